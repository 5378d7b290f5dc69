#!/usr/bin/env bash
# Store and forward through a hub: board B links A and C, and D, whose tosser
# files the echo into a JAM base; C and D have no link but B. A question asked on
# A reaches C and D through B, votes on C reach A through B, and every board
# shows the same totals.
#   hub.sh PLEBIX PLBNET
door=$1
PLBNET=$2
source "$(dirname "$0")/../lib.sh"
source "$(dirname "$0")/lib_ftn.sh"
trap 'ftn_stop_mailers; [ -n "${KEEP_WORK:-}" ] && cp -a "$work" "$KEEP_WORK"; cleanup' EXIT
# A test stopped from outside (ctest's timeout) still stops the mailers.
trap 'exit 1' TERM INT HUP

ftn_board a 1 "Board A"
ftn_board b 2 "Hub B"
ftn_board c 3 "Board C"
ftn_board d 4 "Board D" JAM
ftn_link a b
ftn_link b c
ftn_link b d
ftn_configure
ftn_start_mailers || finish
for id in a b c d; do check "plbnet's first run on $id" ftn_plbnet "$id" run; done

ask_question a "Alice Caller"
# A -> B -> C and D. The hub forwards while it tosses.
ftn_board_cycle a
ftn_call a b
ftn_wait_inbound b
ftn_board_cycle b
for id in c d; do
  ftn_call "$id" b
  ftn_wait_inbound "$id"
  ftn_board_cycle "$id"
done
expect_votes c "Emacs=0 vi=0 total=0"
expect_votes d "Emacs=0 vi=0 total=0"

# Votes on A, on the hub and on C (one with an answer of its own).
session a "Carol Caller" && vote 1 && quit_door
session b "Hugo Caller" && vote 2 && quit_door
session c "Cleo Caller" && vote A nano && quit_door

# C -> B -> A and D; A -> B -> C and D. Each board calls the hub in turn until
# everybody's news has gone round: C's first, then A's.
ftn_board_cycle c
ftn_call c b
ftn_wait_inbound b
ftn_board_cycle b
ftn_board_cycle a
ftn_call a b
ftn_wait_inbound a
ftn_board_cycle a
ftn_crashmail a SCAN
ftn_call a b
ftn_wait_inbound b
ftn_board_cycle b
for id in c d; do
  ftn_call "$id" b
  ftn_wait_inbound "$id"
  ftn_board_cycle "$id"
done
ftn_call a b
ftn_board_cycle a

for id in a b c d; do expect_votes "$id" "Emacs=1 vi=1 nano=1 total=3"; done
session c "Cleo Caller" && table_c=$(results_table) && quit_door
session d "Dora Caller" && table_d=$(results_table) && quit_door
session a "Alice Caller" && table_a=$(results_table) && quit_door
check "C's results show three votes" grep -q "ToTal VoTes:  3" <<<"$table_c"
for t in "$table_d" "$table_a"; do
  [ "$t" = "$table_c" ] || { echo "FAIL: the results differ:"; echo "$table_c"; echo "$t"; failures=$((failures + 1)); }
done
check "D read the JAM base the tosser wrote" test -s "$work/d/areas/jam/polls.jhr"
finish
