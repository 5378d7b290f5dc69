#!/usr/bin/env bash
# Two boards on this machine share a poll over a real FTN echo: each has its
# own door directory, crashmail tosses and scans, binkd carries the packets
# between 127.0.0.1 ports. A caller on board A adds a question with the built
# door; plbnet, crashmail and binkd take it to board B, where callers vote and
# add an answer of their own; a caller on A votes; after a second cycle both
# boards' results screens show the same totals. Then a duplicated packet, an
# old packet replayed, stored copies of old messages and a kill of plbnet in
# the middle of an import leave the totals right.
#   two_boards.sh PLEBIX PLBNET
door=$1
PLBNET=$2
source "$(dirname "$0")/../lib.sh"
source "$(dirname "$0")/lib_ftn.sh"
trap 'ftn_stop_mailers; [ -n "${KEEP_WORK:-}" ] && cp -a "$work" "$KEEP_WORK"; cleanup' EXIT
# A test stopped from outside (ctest's timeout) still stops the mailers.
trap 'exit 1' TERM INT HUP

ftn_board a 1 "Board A"
ftn_board b 2 "Board B"
ftn_link a b
ftn_configure
ftn_start_mailers || finish

# Both boards join before the question is asked (Share New shares what comes after).
for id in a b; do check "plbnet's first run on $id" ftn_plbnet "$id" run; done

ask_question a "Alice Caller"

# Cycle 1: A's news to B.
ftn_board_cycle a
check "A's packet waits for B" test -n "$(find "$work/a/out" -name '*.pkt')"
ftn_call a b
ftn_wait_until "A's packet in B's inbound" 30 sh -c "ls '$work/b/in' | grep -qi '\.pkt$'"
cp "$work/b/in/"*.pkt "$work/first.pkt"
ftn_board_cycle b
check "B's door holds the question" test "$(votes_of b total)" = 0
[ -n "${STOP_AFTER_CYCLE1:-}" ] && finish

# Callers vote: two on B (one adds an answer of his own), one on A.
session b "Bob Caller" && vote A nano && quit_door
session b "Dave Caller" && vote 2 && quit_door
session a "Carol Caller" && vote 1 && quit_door
expect_votes b "Emacs=0 vi=1 nano=1 total=2"
expect_votes a "Emacs=1 vi=0 total=1"

# Cycle 2: B's news to A (B calls A), A's back to B (A calls B).
ftn_board_cycle b
ftn_call b a
ftn_wait_until "B's packet in A's inbound" 30 sh -c "ls '$work/a/in' | grep -qi '\.pkt$'"
# A copy of the packet, to bring it back later as a duplicate.
mkdir -p "$work/saved"
cp "$work/a/in/"*.pkt "$work/saved/"
ftn_board_cycle a
ftn_call a b
ftn_wait_until "A's packet in B's inbound" 30 sh -c "ls '$work/b/in' | grep -qi '\.pkt$'"
ftn_board_cycle b
expect_votes a "Emacs=1 vi=1 nano=1 total=3"
expect_votes b "Emacs=1 vi=1 nano=1 total=3"

session a "Alice Caller" && table_a=$(results_table) && quit_door
session b "Bob Caller" && table_b=$(results_table) && quit_door
check "A's results show the three votes" grep -q "ToTal VoTes:  3" <<<"$table_a"
check "A's results show nano" grep -q "nano" <<<"$table_a"
[ "$table_a" = "$table_b" ] || { echo "FAIL: the results differ:"; echo "$table_a"; echo "$table_b"; failures=$((failures + 1)); }

# A duplicated packet: B's packet of cycle 2 once more in A's inbound. The
# tosser's dupe check takes it out; plbnet would count nothing twice anyway.
for pkt in "$work/saved/"*.pkt; do cp "$pkt" "$work/a/in/0000dup1.pkt"; done
ftn_board_cycle a
check "crashmail saw the duplicate" grep -q "Duplicate" "$work/a/log/crashmail.log"
expect_votes a "Emacs=1 vi=1 nano=1 total=3"

# The same and older messages as a tosser without a dupe check stores them:
# every message B's area holds, copied into it again under new numbers.
area_copies() {  # area_copies ID: each tossed-in message once more, newest first
  local dir="$work/$1/areas/polls" n f
  n=$(ls "$dir" | sed -n 's/^\([0-9]*\)\.msg$/\1/p' | sort -n | tail -1)
  for f in $(ls "$dir" | sed -n 's/^\([0-9]*\)\.msg$/\1/p' | sort -rn); do
    [ "$f" -ge 2 ] || continue
    n=$((n + 1))
    cp "$dir/$f.msg" "$dir/$n.msg"
  done
}
area_copies b
check "plbnet import on B" ftn_plbnet b import
expect_votes b "Emacs=1 vi=1 nano=1 total=3"
grep -q "already known" "$work/b/door/PLBNET.LOG" || { echo "FAIL: B's log says nothing of the known states"; failures=$((failures + 1)); }

# A packet replayed a day later: A's first packet (the question with no votes)
# comes to B again after the tosser's dupe list has let it go; the tosser
# stores it, and plbnet keeps the newer states.
rm -f "$work/b/crashmail.dupes"
cp "$work/first.pkt" "$work/b/in/0000old1.pkt"
ftn_board_cycle b
check "the replayed message reached B's area" grep -q "Area POLLS" "$work/b/log/crashmail.log"
expect_votes b "Emacs=1 vi=1 nano=1 total=3"

# plbnet killed in the middle of an import: Erin votes on A; on B the import is
# killed at its first record write (the journal written, the record not), then,
# after a vote on B meanwhile, at the last step (the records written, the
# journal not cleared). Each next run puts the totals right.
session a "Erin Caller" && vote 1 && quit_door
ftn_board_cycle a
ftn_call a b
ftn_wait_until "A's packet in B's inbound" 30 sh -c "ls '$work/b/in' | grep -qi '\.pkt$'"
ftn_crashmail b TOSS
killed_import() {  # killed_import SYSCALL WHEN: plbnet import on B, killed at that call
  strace -f -o /dev/null -e trace="$1" -e inject="$1:signal=KILL:when=$2" \
    "$PLBNET" -config "$work/b/plbnet.cfg" import
  local code=$?
  [ "$code" = 137 ] || { echo "FAIL: plbnet was not killed at $1 $2 (exit $code)"; failures=$((failures + 1)); }
}
killed_import pwrite64 1
check "the journal stayed" grep -q "^change " "$work/b/door/PLBNET.REC"
expect_votes b "Emacs=1 vi=1 nano=1 total=3"
session b "Fay Caller" && vote 2 && quit_door
expect_votes b "Emacs=1 vi=2 nano=1 total=4"
check "plbnet import on B after the kill" ftn_plbnet b import
expect_votes b "Emacs=2 vi=2 nano=1 total=5"
check "the journal is cleared" sh -c "! grep -q '^change ' '$work/b/door/PLBNET.REC'"

session a "Gil Caller" && vote 1 && quit_door
ftn_board_cycle a
ftn_call a b
ftn_wait_until "A's packet in B's inbound" 30 sh -c "ls '$work/b/in' | grep -qi '\.pkt$'"
ftn_crashmail b TOSS
killed_import rename 3
check "the journal stayed" grep -q "^change " "$work/b/door/PLBNET.REC"
expect_votes b "Emacs=3 vi=2 nano=1 total=6"
check "plbnet run on B after the kill" ftn_plbnet b run
expect_votes b "Emacs=3 vi=2 nano=1 total=6"

# And back to A: both boards end with the same totals.
ftn_crashmail b SCAN
ftn_call b a
ftn_wait_until "B's packet in A's inbound" 30 sh -c "ls '$work/a/in' | grep -qi '\.pkt$'"
ftn_board_cycle a
expect_votes a "Emacs=3 vi=2 nano=1 total=6"
session a "Alice Caller" && table_a=$(results_table) && quit_door
session b "Bob Caller" && table_b=$(results_table) && quit_door
check "A's results show six votes" grep -q "ToTal VoTes:  6" <<<"$table_a"
[ "$table_a" = "$table_b" ] || { echo "FAIL: the results differ:"; echo "$table_a"; echo "$table_b"; failures=$((failures + 1)); }

finish
