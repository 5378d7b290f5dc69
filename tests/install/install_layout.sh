#!/usr/bin/env bash
# make install: what `cmake --install` (the command of the Makefile's install
# target) lays out under DESTDIR and a prefix, file by file; the installed
# programs answer -version; the links of the installed README and documents
# lead to installed files; the installed door runs a session from its installed
# place, with the installed example configuration, and writes nothing under the
# prefix while it does.
#   install_layout.sh BUILD_DIR VERSION PROGRAM...
build=$1 version=$2
shift 2
programs=("$@")
here=$(dirname "$0")
source "$here/../e2e/lib.sh"  # tmux, $work (removed at the end), wait_for, keys, wait_exit
source "$here/lib.sh"

for prefix in /usr/local /opt/plebix; do
  dest="$work/root${prefix//\//_}"
  if ! DESTDIR="$dest" cmake --install "$build" --prefix "$prefix" >"$work/install.out" 2>&1; then
    fail "install to $prefix"; cat "$work/install.out"; finish
  fi
  got=$(cd "$dest$prefix" 2>/dev/null && find . \( -type f -o -type l \) -printf '%P\n' | LC_ALL=C sort)
  [ "$got" = "$(expected_files)" ] || fail "files under $prefix:"$'\n'"$got"$'\n'"want:"$'\n'"$(expected_files)"
  outside=$(cd "$dest" && find . -mindepth 1 -maxdepth 1 -printf '%P\n')
  [ "$outside" = "$(echo "$prefix" | cut -d/ -f2)" ] || fail "files outside $prefix: $outside"
  for program in "${programs[@]}"; do
    [ -x "$dest$prefix/bin/$program" ] || fail "$prefix/bin/$program is not executable"
    gzip -t "$dest$prefix/share/man/man1/$program.1.gz" || fail "$program.1.gz is no gzip file"
  done
  for file in share/doc/plebix/README.md share/doc/plebix/plb1.cfg $(expected_files | grep '^share/doc/plebix/docs/'); do
    [ "$(stat -c %a "$dest$prefix/$file")" = 644 ] || fail "$file is not mode 644"
  done
  check_versions "$dest$prefix/bin" "$version"
done

# The README's links lead to its documents and their headings, in the sources
# (pictures too) and where the install put them (the pictures stay behind).
links=$(python3 "$here/doc_links.py" "$here/../..") || fail "broken links in the sources:"$'\n'"$links"
links=$(python3 "$here/doc_links.py" --no-pictures "$work/root_usr_local/usr/local/share/doc/plebix") ||
  fail "broken links in the installed documents:"$'\n'"$links"

# A sysop's first session: the example configuration in a door directory, the
# door by its name from the installed bin.
dest="$work/root_usr_local"
mkdir "$work/door"
cp "$dest/usr/local/share/doc/plebix/plb1.cfg" "$work/door/"
find "$dest" -printf '%p %s %m %T@\n' | sort >"$work/before"
start_door "cd door && PATH=$dest/usr/local/bin:/usr/bin:/bin plebix plb1.cfg -local -USERNAME Test Sysop"
wait_for "Quit to the BbS" 20 || finish
keys q
wait_for "Press [ENTER] to continue" 20
keys Enter
wait_exit 0 20
find "$dest" -printf '%p %s %m %T@\n' | sort >"$work/after"
cmp -s "$work/before" "$work/after" || fail "the session changed the installed tree: $(diff "$work/before" "$work/after")"
grep -q "Test Sysop entering door" "$work/door/PLB31.LOG" || fail "no log entry in the door directory"
[ -f "$work/door/PLB31.USR" ] || fail "no user file in the door directory"
finish
