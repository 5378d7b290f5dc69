#!/usr/bin/env bash
# make uninstall: removes what make install recorded of its install under
# DESTDIR and PREFIX (scripts/install.sh): those files, then those of the
# directories it made that are empty now. Nothing else is touched, so an
# install under another DESTDIR or PREFIX, or a Debian package of plebix,
# stays as it is.
#   uninstall.sh BUILD PREFIX   (DESTDIR from the environment)
set -euo pipefail
build=$1 prefix=${2%/}
dest="${DESTDIR:-}"
record="${PLEBIX_INSTALL_RECORD:-$build/installed-files}"
case "$dest" in "" | /*) ;; *) dest="$PWD/$dest" ;; esac
root="$dest$prefix"
mine() { [ -f "$record" ] && awk -F'\t' -v r="$root" -v k="$1" '$1 == k && $2 == r { print $3 }' "$record"; }
if [ -z "$(mine f)" ]; then
  echo "plebix: $build holds no record of an install under $root: nothing removed" >&2
  exit 1
fi
removed=0
while IFS= read -r path; do
  if [ -f "$path" ] || [ -L "$path" ]; then
    rm -f -- "$path"
    echo "-- Removed: $path"
    removed=$((removed + 1))
  fi
done < <(mine f)
# Directories deepest first; one that holds something else now stays.
mine d | awk '{ print length($0) "\t" $0 }' | sort -rn | cut -f2- | while IFS= read -r dir; do
  if [ -d "$dir" ] && rmdir -- "$dir" 2>/dev/null; then echo "-- Removed: $dir/"; fi
done
awk -F'\t' -v r="$root" '$2 != r' "$record" >"$record.new"
mv "$record.new" "$record"
echo "plebix: $removed file(s) removed from $root"
