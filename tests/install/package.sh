#!/usr/bin/env bash
# make deb: the package CPack builds from the build directory: its name, its
# control fields (the version the programs print, dependencies found in the
# binaries), exactly the files of an install under /usr, owned by root, and
# programs that run from the unpacked package.
#   package.sh BUILD_DIR VERSION PROGRAM...
build=$1 version=$2
shift 2
programs=("$@")
source "$(dirname "$0")/lib.sh"
for tool in dpkg-deb dpkg-shlibdeps dpkg; do
  command -v "$tool" >/dev/null || { echo "$tool missing (Debian's dpkg-dev): skipped"; exit 125; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

if ! (cd "$build" && cpack -G DEB -B "$work/out") >"$work/cpack.out" 2>&1; then
  fail "cpack"; cat "$work/cpack.out"; finish
fi
arch=$(dpkg --print-architecture)
deb="$work/out/plebix_${version}_$arch.deb"
made=$(cd "$work/out" && ls ./*.deb)
[ "$made" = "./plebix_${version}_$arch.deb" ] || { fail "packages made: $made"; finish; }

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = plebix ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version)"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture: $(field Architecture)"
[[ "$(field Maintainer)" == ?*" <"?*"@"?*">" ]] || fail "Maintainer is not 'name <address>': $(field Maintainer)"
[ -n "$(field Section)" ] || fail "no Section"
depends=$(field Depends)
for library in libc6 libstdc++6; do
  [[ ", $depends" == *", $library "* ]] || fail "Depends lacks $library: $depends"
done
description=$(field Description)
[ "$(echo "$description" | head -1)" = "poll door for bulletin-board systems" ] ||
  fail "summary: $(echo "$description" | head -1)"
(($(echo "$description" | wc -l) >= 3)) || fail "no long description: $description"

# Every entry: directories leading to the files, nothing else, all root's.
listing=$(dpkg-deb -c "$deb")
got=$(echo "$listing" | awk '{print $6}' | sed 's|^\./||; s|/$||' | grep -v '^$' | LC_ALL=C sort)
want=$(expected_files | sed 's|^|usr/|' | while read -r f; do
  echo "$f"
  d=$(dirname "$f")
  while [ "$d" != . ]; do echo "$d"; d=$(dirname "$d"); done
done | LC_ALL=C sort -u)
[ "$got" = "$want" ] || fail "package contents:"$'\n'"$got"$'\n'"want:"$'\n'"$want"
owners=$(echo "$listing" | awk '{print $2}' | sort -u)
[ "$owners" = root/root ] || fail "owners: $owners"
for program in "${programs[@]}"; do
  echo "$listing" | grep -q "^-rwxr-xr-x .* \./usr/bin/$program$" || fail "usr/bin/$program not mode 755"
done

# Debian's own checker: no error and no warning (its infos are looked at by hand).
if command -v lintian >/dev/null; then
  lintian --fail-on error,warning "$deb" >"$work/lintian.out" 2>&1 ||
    { fail "lintian:"; cat "$work/lintian.out"; }
else
  echo "lintian missing (Debian's lintian): the package's lint skipped"
fi
for program in "${programs[@]}"; do
  [[ "$description" == *"$program"* ]] || fail "the description does not name $program"
done

dpkg-deb -x "$deb" "$work/unpacked"
doc="$work/unpacked/usr/share/doc/plebix"
[ "$(gzip -dc "$doc/changelog.gz" | head -1)" = "plebix ($version) unstable; urgency=medium" ] ||
  fail "the changelog's first line: $(gzip -dc "$doc/changelog.gz" | head -1)"
[ "$(head -1 "$doc/copyright")" = "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ] ||
  fail "the copyright file is not in the machine-readable form"
check_versions "$work/unpacked/usr/bin" "$version"
help=$("$work/unpacked/usr/bin/plebix" -help)
code=$?
[ "$code" = 1 ] || fail "plebix -help ended with $code"
[[ "$help" == "AVALIABLE COMMAND LINE OPTIONS "* ]] || fail "plebix -help printed: $help"
finish
