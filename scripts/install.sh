#!/usr/bin/env bash
# make install: the programs, their manual pages and documents of BUILD under
# DESTDIR and PREFIX, and a record of what this install put there, so that
# make uninstall can take exactly that away again: every file, and each
# directory that did not exist before.
#   install.sh BUILD PREFIX   (DESTDIR from the environment, empty for the live tree)
set -euo pipefail
build=$1 prefix=${2%/}
dest="${DESTDIR:-}"
record="${PLEBIX_INSTALL_RECORD:-$build/installed-files}"
[[ "$prefix" == /* ]] || { echo "plebix: PREFIX must be an absolute path: $prefix" >&2; exit 1; }
case "$dest" in "" | /*) ;; *) dest="$PWD/$dest" ;; esac
root="$dest$prefix"

# What this build installs, relative to the prefix: an install into a stage.
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
DESTDIR="$stage" cmake --install "$build" --prefix "$prefix" >/dev/null
files=$(cd "$stage$prefix" && find . \( -type f -o -type l \) -printf '%P\n' | LC_ALL=C sort)

# The directories the real install is going to make, from the deepest up to the
# first one that is there already.
created=()
while read -r dir; do
  [ -e "$root/$dir" ] || created+=("$root/$dir")
done < <(echo "$files" | while read -r f; do
  d=$(dirname "$f")
  while [ "$d" != . ]; do echo "$d"; d=$(dirname "$d"); done
done | LC_ALL=C sort -u)
d="$root"
while [ -n "$d" ] && [ "$d" != / ] && [ ! -e "$d" ]; do
  created+=("$d")
  d=$(dirname "$d")
done

DESTDIR="$dest" cmake --install "$build" --prefix "$prefix"

# The record keeps earlier installs to other places; a new install to the same
# place adds what is new.
{
  [ -f "$record" ] && cat "$record"
  echo "$files" | while read -r f; do printf 'f\t%s\t%s\n' "$root" "$root/$f"; done
  for d in "${created[@]}"; do printf 'd\t%s\t%s\n' "$root" "$d"; done
} | LC_ALL=C sort -u >"$record.new"
mv "$record.new" "$record"
