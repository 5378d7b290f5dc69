#!/usr/bin/env bash
# The door in a local session at a real terminal (tmux): the menu's layout cell by
# cell, keys in either case, the information screens, and Q with exit code 0.
door=$1
source "$(dirname "$0")/lib.sh"
printf 'SysopName Sysop\r\nAllowAdd Yes\r\n' > "$work/plb1.cfg"
start_door "$door plb1.cfg -local -USERNAME Tmux Caller"
wait_for "Quit to the BbS" || finish
check_row 20 11 "Vote on Topic  (V)"
check_row 20 50 "(K)"
check_row 20 55 "Info & Credits"
check_row 21 30 '/=------= =------=\'
check_row 22 11 "Add a Topic  (A)"
check_row 22 29 "<=-"
check_row 22 47 "-=>"
check_row 22 52 "(S)   See Results"
check_row 23 30 '\=------= =------=/'
check_row 24 11 "Page The Sysop (P)"
check_row 24 50 "(Q) Quit to the BbS"
check_row 19 11 "$(printf '▄%.0s' $(seq 58))"
# The top bar spans the box below it; the box has its side bars.
check_row 1 6 "$(printf '▄%.0s' $(seq 70))"
check_row 12 6 "┌$(printf '─%.0s' $(seq 68))┐"
check_row 13 6 "│"
check_row 13 75 "│"
check_row 16 6 "└$(printf '─%.0s' $(seq 68))┘"
# Keys that do nothing redraw the menu; '?' too.
keys x 5 '?'
wait_for "Quit to the BbS"
# The sysop's keys work in either case too: V and s, with no question file yet.
for key in V s; do
  keys $key
  wait_for "No questions have been created so far." || break
  keys Enter
  wait_for "Quit to the BbS" || break
done
# K: two keys for the marquees, then Enter twice.
keys k
wait_for "Press a key to continue..."
for row in 12 13 14; do check_row $row 6 "│"; check_row $row 75 "│"; done
keys a b
wait_for "Press [ENTER] to continue"
keys Enter
wait_for "Thank you for voting on this board!"
for row in 12 13 14 15; do check_row $row 6 "│"; check_row $row 75 "│"; done
keys Enter
wait_for "Quit to the BbS"
keys q
wait_for "Press [ENTER] to continue"
keys Enter
wait_exit 0
grep -q "User has voted on 0 question(s)" "$work/PLB31.LOG" || { echo "FAIL: votes line missing"; failures=$((failures + 1)); }
grep -q "Exiting door with errorlevel 0" "$work/PLB31.LOG" || { echo "FAIL: exit line missing"; failures=$((failures + 1)); }
finish
