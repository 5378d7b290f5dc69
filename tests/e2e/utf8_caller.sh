#!/usr/bin/env bash
# A remote caller at a real UTF-8 terminal (tmux), the door on the pane's
# terminal as a stdio host runs it: the start-up probe finds UTF-8, the menu's
# art and boxes stand where a local session has them, and a question typed as
# "Café über naïve" is added. Then a caller on a CP437 terminal (the same pane
# behind cp437_relay.py, as behind luit): the probe finds CP437, the menu looks
# the same, and the question shows as it was typed.
door=$1
source "$(dirname "$0")/lib.sh"
relay="$(cd "$(dirname "$0")" && pwd)/cp437_relay.py"
[ -x /usr/bin/python3 ] || { echo "/usr/bin/python3 missing: skipped"; exit 125; }
cp "$(dirname "$0")/../data/dropfiles/door-sys-remote/DOOR.SYS" "$work/DOOR.SYS"
printf 'Node 1\r\n' > "$work/plb1.cfg"

check_menu() {
  wait_for "Quit to the BbS" || return 1
  check_row 19 11 "$(printf '▄%.0s' $(seq 58))"
  check_row 1 6 "$(printf '▄%.0s' $(seq 70))"
  check_row 12 6 "┌$(printf '─%.0s' $(seq 68))┐"
  check_row 13 6 "│"
  check_row 13 75 "│"
  check_row 16 6 "└$(printf '─%.0s' $(seq 68))┘"
  check_row 20 11 "Vote on Topic  (V)"
  check_row 24 50 "(Q) Quit to the BbS"
  # Nothing of the probe is left where it ran.
  if screen | grep -qF -- "├╢"; then echo "FAIL: the probe's glyphs are on the screen"; failures=$((failures + 1)); fi
}

# The UTF-8 caller adds the question.
start_door "$door plb1.cfg"
check_menu || finish
keys a
wait_for "Enter Your Question" || finish
keys -l "Café über naïve"
keys Enter
wait_for "Enter Possible Answers" || finish
check_row 6 5 "Café über naïve"
keys -l "Grüß Gott"
keys Enter
keys -l "Nein"
keys Enter Enter
wait_for "Anonymous" || finish
keys n
wait_for "own options" || finish
keys Y
wait_for "save this new question" || finish
keys y
wait_for "Quit to the BbS" || finish
keys q
wait_for "ENTER" || finish
keys Enter
wait_exit 0
$T kill-session -t door
head -c 16 "$work/PLB31.QST" | cmp -s - <(printf 'Caf\x82 \x81ber na\x8bve\0') ||
  { echo "FAIL: the question was not stored in CP437"; failures=$((failures + 1)); }

# The CP437 caller sees it.
rm -f "$work/exit_code"
start_door "$relay $door plb1.cfg"
check_menu || finish
keys v
wait_for "Choose a question" || finish
wait_for "1. Café über naïve" || finish
keys 1
wait_for "Grüß Gott" || finish
keys q Enter
wait_for "Quit to the BbS" || finish
keys q
wait_for "ENTER" || finish
keys Enter
wait_exit 0
finish
