#!/usr/bin/env bash
# make uninstall: after make install under a DESTDIR (a stage), it removes what
# that install put there and nothing else: the stage is left empty, an install
# of the same build into another tree (standing for the live system) is left as
# it was, and so is a file of someone else's in a directory the install shared.
#   uninstall.sh SOURCE_DIR BUILD_DIR PROGRAM...
source_dir=$1 build=$2
shift 2
programs=("$@")
source "$(dirname "$0")/lib.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export PLEBIX_INSTALL_RECORD="$work/installed-files"
install() { DESTDIR="$1" bash "$source_dir/scripts/install.sh" "$build" "$2" >"$work/out" 2>&1 || { fail "install to $1$2"; cat "$work/out"; }; }
uninstall() { DESTDIR="$1" bash "$source_dir/scripts/uninstall.sh" "$build" "$2" >"$work/out" 2>&1; }
tree() { (cd "$1" && find . -printf '%p %y %s %m\n' | LC_ALL=C sort); }

live="$work/live" stage="$work/stage"
mkdir -p "$live/usr/local/share/man/man1"
echo "not plebix's" >"$live/usr/local/share/man/man1/other.1.gz"
pristine=$(tree "$live")
install "$live" /usr/local
install "$stage" /usr/local
install "$stage" /opt/plebix
[ "$(cd "$stage/usr/local" && find . -type f -printf '%P\n' | LC_ALL=C sort)" = "$(expected_files)" ] ||
  fail "the stage does not hold the install"
before=$(tree "$live")

uninstall "$stage" /usr/local || { fail "uninstall of the stage's /usr/local"; cat "$work/out"; }
[ "$(tree "$live")" = "$before" ] || fail "the uninstall changed the other tree"
[ ! -e "$stage/usr" ] || fail "left in the stage: $(cd "$stage" && find usr)"
[ "$(cd "$stage/opt/plebix" && find . -type f -printf '%P\n' | LC_ALL=C sort)" = "$(expected_files)" ] ||
  fail "the install under another prefix of the same stage lost files"

# A second uninstall of the same place finds nothing of its own and says so.
if uninstall "$stage" /usr/local; then fail "a second uninstall succeeded"; fi
grep -q "no record of an install under $stage/usr/local" "$work/out" || fail "second uninstall said: $(cat "$work/out")"

uninstall "$stage" /opt/plebix || fail "uninstall of the stage's /opt/plebix"
[ -z "$(find "$stage" -mindepth 1 2>/dev/null)" ] || fail "the stage is not empty: $(cd "$stage" && find .)"

# The tree standing for the live system: its own directories and the file that
# was there before stay; everything of plebix goes.
uninstall "$live" /usr/local || fail "uninstall of the live tree"
[ "$(tree "$live")" = "$pristine" ] || fail "after the uninstall the live tree holds: $(tree "$live")"
finish
