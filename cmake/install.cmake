# Installing as a Linux program (make install, make deb): the programs into bin,
# their manual pages into share/man/man1, the README and an example node
# configuration into share/doc/plebix, the documents the README links into
# share/doc/plebix/docs, where its links find them. The door itself writes nothing under the
# prefix: its poll files and log live in the door directory the sysop chose.
include(GNUInstallDirs)

# The programs a sysop installs. Each has its manual page in man/<program>.1.in,
# which the tests check; a new program is one more name here.
set(PLEBIX_PROGRAMS plebix plbcfg plbmon plbexp plbnet)

set(plebix_man_pages "")
foreach(program IN LISTS PLEBIX_PROGRAMS)
  set(page ${CMAKE_BINARY_DIR}/man/${program}.1)
  configure_file(${CMAKE_SOURCE_DIR}/man/${program}.1.in ${page} @ONLY)
  # Compressed as Debian keeps manual pages; -n leaves out the name and the time,
  # so the same page always gives the same bytes.
  add_custom_command(OUTPUT ${page}.gz
                     COMMAND gzip -9nc ${page} > ${page}.gz
                     DEPENDS ${page}
                     COMMENT "Compressing the manual page ${program}(1)")
  list(APPEND plebix_man_pages ${page}.gz)
endforeach()
add_custom_target(plebix_man_pages ALL DEPENDS ${plebix_man_pages})

# The package's copyright in Debian's machine-readable form, the licence's
# text from LICENSE (one blank in front of each line, "." for an empty one),
# and its changelog from the version and the release date.
set(PLEBIX_MAINTAINER "plebix maintainers <maintainers@plebix.invalid>" CACHE STRING
    "The package's Maintainer field: name <address>")
file(READ ${CMAKE_SOURCE_DIR}/LICENSE plebix_license)
string(FIND "${plebix_license}" "Permission is hereby granted" plebix_grant)
string(SUBSTRING "${plebix_license}" ${plebix_grant} -1 plebix_license)
string(STRIP "${plebix_license}" plebix_license)
string(REPLACE "\n\n" "\n.\n" plebix_license "${plebix_license}")
string(REPLACE "\n" "\n " PLEBIX_LICENSE_TEXT " ${plebix_license}")
configure_file(${CMAKE_SOURCE_DIR}/cmake/copyright.in ${CMAKE_BINARY_DIR}/doc/copyright @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/cmake/changelog.in ${CMAKE_BINARY_DIR}/doc/changelog @ONLY)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/doc/changelog.gz
                   COMMAND gzip -9nc ${CMAKE_BINARY_DIR}/doc/changelog > ${CMAKE_BINARY_DIR}/doc/changelog.gz
                   DEPENDS ${CMAKE_BINARY_DIR}/doc/changelog
                   COMMENT "Compressing the changelog")
add_custom_target(plebix_changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/doc/changelog.gz)

install(TARGETS ${PLEBIX_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${plebix_man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/docs/plb1.cfg
              ${CMAKE_BINARY_DIR}/doc/copyright ${CMAKE_BINARY_DIR}/doc/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The README's documents, read offline as the README links them (its pictures
# stay in the sources). tests/install/lib.sh lists them too.
set(PLEBIX_DOCUMENTS callers-line.md keys-and-charsets.md sysop-console.md shared-polls.md
    poll-files.md
    control-codes.md developers.md)
list(TRANSFORM PLEBIX_DOCUMENTS PREPEND ${CMAKE_SOURCE_DIR}/docs/)
install(FILES ${PLEBIX_DOCUMENTS} DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)

# The Debian package (make deb): what make install lays out, under /usr.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME plebix)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_CONTACT "${PLEBIX_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${PLEBIX_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "poll door for bulletin-board systems")
# CPack puts the summary in front of this, as the package's first line.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "plebix is a door that a BBS starts for a caller: callers vote on
questions, add answers of their own, add questions with up to fifteen answers
and look at the results as a table of votes, percentages and bar graphs. The
sysop deletes questions and resets the polls. Every node of the board shares
the same poll files.
.
The package holds five programs: plebix, the door; plbcfg, which writes the
configuration file of one node by asking questions; plbmon, the sysop's
monitor that watches a caller's session from a second terminal, with the sysop
keys, the chat and a shell; plbexp, which writes the results as a bulletin,
plain text, CSV, JSON or a web page while the nodes go on; and plbnet, which
shares the polls with other boards over an FTN echomail area.")
set(CPACK_DEBIAN_PACKAGE_SECTION comm)
# plbnet carries the polls over a mailer and a tosser of the sysop's choice.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "binkd, crashmail")
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The libraries the programs need, as dpkg-shlibdeps finds them in the binaries.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_SOURCE_GENERATOR "")
include(CPack)
