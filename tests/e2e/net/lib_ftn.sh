# Boards of an FTN echo on this machine for the plbnet end-to-end tests: each
# board has its own door directory, crashmail (the tosser) and binkd (the
# mailer), listening on 127.0.0.1 on a port of its own picked at run time. The
# echo POLLS is a *.msg area on every board.
#
#   source lib_ftn.sh                  (after tests/e2e/lib.sh: $work, fail counters)
#   ftn_board a 1 "Board A"            board a, address 2:999/1
#   ftn_link a b                       a and b exchange the echo
#   ftn_start_mailers                  a binkd server per board
#   ftn_export a; ftn_call a b; ftn_toss b
#
# binkd and crashmail are Debian's packages; a test without them skips (125).
BINKD=$(command -v binkd || echo /usr/sbin/binkd)
CRASHMAIL=$(command -v crashmail || echo /usr/bin/crashmail)
if [ ! -x "$BINKD" ] || [ ! -x "$CRASHMAIL" ]; then
  echo "binkd or crashmail is not installed (Debian packages binkd, crashmail; scripts/install-deps.sh installs them): skipped"
  exit 125
fi
command -v python3 >/dev/null || { echo "python3 missing: skipped"; exit 125; }

declare -A ftn_node ftn_port ftn_name ftn_links ftn_format
ftn_boards=()

# A free port on 127.0.0.1 (the kernel picks it; binkd binds it right after).
ftn_free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()'
}

ftn_board() {  # ftn_board ID NODE "NAME" [MSG|JAM]
  local id=$1 dir="$work/$1"
  ftn_format[$id]=${4:-MSG}
  ftn_boards+=("$id")
  ftn_node[$id]=$2
  ftn_name[$id]=$3
  ftn_port[$id]=$(ftn_free_port)
  ftn_links[$id]=""
  mkdir -p "$dir"/{door,in,in-unsec,btmp,out,tmp,log,areas/polls,areas/jam,areas/bad,areas/netmail}
}

ftn_link() {  # ftn_link A B: both directions
  ftn_links[$1]="${ftn_links[$1]} $2"
  ftn_links[$2]="${ftn_links[$2]} $1"
}

# Writes every board's binkd.conf, crashmail.prefs and plbnet.cfg; `extra` lines
# for plbnet.cfg come from ftn_plbnet_extra_<id> when set.
ftn_configure() {
  local id other dir
  for id in "${ftn_boards[@]}"; do
    dir="$work/$id"
    {
      echo "domain testnet $dir/out 2"
      echo "address 2:999/${ftn_node[$id]}@testnet"
      echo "sysname \"${ftn_name[$id]}\""
      echo "sysop \"Sysop $id\""
      echo "location \"Test lab\""
      echo "nodeinfo 115200,TCP,BINKP"
      echo "listen 127.0.0.1:${ftn_port[$id]}"
      echo "log $dir/log/binkd.log"
      echo "loglevel 4"
      echo "conlog 0"
      echo "pid-file $dir/binkd.pid"
      echo "inbound $dir/in"
      echo "inbound-nonsecure $dir/in-unsec"
      echo "temp-inbound $dir/btmp"
      echo "try 3"
      echo "hold 1m"
      for other in ${ftn_links[$id]}; do
        echo "node 2:999/${ftn_node[$other]}@testnet 127.0.0.1:${ftn_port[$other]} $(ftn_password "$id" "$other")"
      done
    } >"$dir/binkd.conf"
    {
      echo "SYSOP \"Sysop $id\""
      echo "LOGFILE \"$dir/log/crashmail.log\""
      echo "LOGLEVEL 4"
      echo "DUPEFILE \"$dir/crashmail.dupes\" 10000"
      echo "DUPEMODE BAD"
      echo "INBOUND \"$dir/in\""
      echo "OUTBOUND \"$dir/out\""
      echo "TEMPDIR \"$dir/tmp\""
      echo "CREATEPKTDIR \"$dir/tmp\""
      echo "PACKETDIR \"$dir/out\""
      echo "STATSFILE \"$dir/crashmail.stats\""
      echo "CHECKSEENBY"
      echo "CHECKPKTDEST"
      echo "MSG_HIGHWATER"
      echo ""
      echo "AKA 2:999/${ftn_node[$id]}"
      echo "DOMAIN \"testnet\""
      echo ""
      for other in ${ftn_links[$id]}; do echo "NODE 2:999/${ftn_node[$other]} \"\" \"\""; done
      echo ""
      echo "NETMAIL \"NETMAIL\" 2:999/${ftn_node[$id]} MSG \"$dir/areas/netmail\""
      echo "AREA \"BAD\" 2:999/${ftn_node[$id]} MSG \"$dir/areas/bad\""
      echo "AREA \"POLLS\" 2:999/${ftn_node[$id]} ${ftn_format[$id]} \"$(ftn_area "$id")\""
      for other in ${ftn_links[$id]}; do echo "EXPORT 2:999/${ftn_node[$other]}"; done
    } >"$dir/crashmail.prefs"
    {
      echo "; plbnet of ${ftn_name[$id]}"
      echo "DoorDir $dir/door"
      echo "Address 2:999/${ftn_node[$id]}@testnet"
      echo "BoardName ${ftn_name[$id]}"
      echo "AreaPath $(ftn_area "$id")"
      echo "AreaFormat ${ftn_format[$id]}"
      local extra="ftn_plbnet_extra_$id"
      [ -n "${!extra:-}" ] && printf '%s\n' "${!extra}"
    } >"$dir/plbnet.cfg"
    printf 'SysopName Sysop %s\r\nAllowAdd Yes\r\nViewUnanswered Yes\r\n' "$id" >"$dir/door/plb1.cfg"
  done
}

# The echo's message base of board ID: a *.msg directory, or a JAM base name.
ftn_area() { if [ "${ftn_format[$1]}" = JAM ]; then echo "$work/$1/areas/jam/polls"; else echo "$work/$1/areas/polls"; fi; }

# The session password of a link, the same on both ends.
ftn_password() { if [[ $1 < $2 ]]; then echo "pw$1$2"; else echo "pw$2$1"; fi; }

ftn_pids=()
ftn_start_mailers() {
  local id
  for id in "${ftn_boards[@]}"; do
    setsid "$BINKD" -s "$work/$id/binkd.conf" </dev/null >"$work/$id/log/binkd.out" 2>&1 &
    ftn_pids+=("$!")
  done
  for id in "${ftn_boards[@]}"; do
    ftn_wait_until "binkd of $id listening" 30 ftn_listening "${ftn_port[$id]}" || return 1
  done
}

ftn_listening() { python3 -c "import socket,sys; s=socket.socket(); s.settimeout(1); s.connect(('127.0.0.1',$1)); s.close()" 2>/dev/null; }

ftn_stop_mailers() {
  local pid
  for pid in "${ftn_pids[@]}"; do
    kill "$pid" 2>/dev/null
  done
  for pid in "${ftn_pids[@]}"; do
    wait "$pid" 2>/dev/null
  done
  ftn_pids=()
}

# ftn_wait_until WHAT SECONDS COMMAND...: polls COMMAND until it succeeds.
ftn_wait_until() {
  local what=$1 end=$((SECONDS + $2))
  shift 2
  until "$@"; do
    if ((SECONDS >= end)); then
      echo "FAIL: timeout waiting for $what"
      failures=$((failures + 1))
      return 1
    fi
    sleep 0.1
  done
}

# crashmail names its packets after the current second, and two runs of one
# board in the same second can give one name twice (the second packet replaces
# the first in the outbound). So a board's runs are a second apart.
declare -A ftn_last_run
ftn_crashmail() {  # ftn_crashmail ID ARGS...
  local id=$1
  shift
  local last=${ftn_last_run[$id]:-0}
  while (($(date +%s) <= last)); do sleep 0.05; done
  "$CRASHMAIL" SETTINGS "$work/$id/crashmail.prefs" "$@" >>"$work/$id/log/crashmail.out" 2>&1
  local code=$?
  ftn_last_run[$id]=$(date +%s)
  return $code
}

ftn_plbnet() {  # ftn_plbnet ID COMMAND...: plbnet of board ID
  "$PLBNET" -config "$work/$1/plbnet.cfg" "${@:2}"
}

# One board's side of a cycle: toss what came in, plbnet run, scan what it wrote.
ftn_board_cycle() {
  local id=$1
  ftn_crashmail "$id" TOSS || { echo "FAIL: crashmail TOSS on $id"; failures=$((failures + 1)); }
  ftn_plbnet "$id" run || { echo "FAIL: plbnet run on $id: $?"; failures=$((failures + 1)); }
  ftn_crashmail "$id" SCAN || { echo "FAIL: crashmail SCAN on $id"; failures=$((failures + 1)); }
}

# FROM calls TO with binkd: FROM's mail for TO goes over, TO's for FROM comes back.
ftn_call() {
  local from=$1 to=$2
  "$BINKD" -p -P "2:999/${ftn_node[$to]}@testnet" "$work/$from/binkd.conf" </dev/null \
    >>"$work/$from/log/binkd-call.out" 2>&1 || { echo "FAIL: binkd session $from -> $to"; failures=$((failures + 1)); }
}

# Packets waiting in ID's outbound for other boards.
ftn_outbound_empty() { ! find "$work/$1/out" -name '*.pkt' -o -name '*.?lo' | grep -q .; }

# ---- the door's callers and the poll "Which editor do you prefer?" ----
# (these need tests/e2e/lib.sh's tmux helpers and $door)

# A caller's session on board ID's door, in the tmux pane.
session() {  # session ID "Caller Name"
  # A session that outlives the callers' keeps the tmux server up: killing the
  # last session ends the server, and a new one could then reach it as it goes.
  $T has-session -t keep 2>/dev/null || $T new-session -d -s keep -x 80 -y 25 "sleep 100000"
  $T kill-session -t door 2>/dev/null
  rm -f "$work/exit_code"
  $T new-session -d -s door -x 80 -y 25 -c "$work/$1/door" \
    "sh -c '$door plb1.cfg -local -USERNAME $2; echo \$? > $work/exit_code; sleep 30'"
  $T set-option -t door status off >/dev/null
  wait_for "Quit to the BbS" 20
}
quit_door() {
  keys q
  wait_for "Press [ENTER] to continue" 20 && keys Enter
  wait_exit 0 20
}
# At the menu: vote on the only question left for this caller, by answer number
# or, with "A text", by an answer of the caller's own.
vote() {
  keys v
  wait_for "Which editor do you prefer?" 20 || return
  keys 1
  wait_for "Enter answer number" 20 || return
  if [ "$1" = A ]; then
    keys A Enter
    wait_for "Please enter your new answer" 20 || return
    keys "$2" Enter
  else
    keys "$1" Enter
  fi
  wait_for "ToTal VoTes:" 20 && keys Enter
  wait_for "You have voted on all the questions." 20 && keys Enter
  wait_for "Quit to the BbS" 20
}
# The results table of the question as the caller sees it: the rows from the
# question's line to the total.
results_table() {
  keys s
  wait_for "Which editor do you prefer?" 20 || return
  keys 1
  wait_for "ToTal VoTes:" 20 || return
  screen | sed -n '/\[=- Which editor/,/ToTal VoTes/p' | grep -v "Question created by"
  keys Enter
  wait_for "View Results" 20 && keys q
  wait_for "Quit to the BbS" 20
}
check() {  # check WHAT COMMAND...: counts a failure when COMMAND fails
  local what=$1
  shift
  "$@" || { echo "FAIL: $what"; failures=$((failures + 1)); }
}
# The votes of answer TEXT on board ID's question file, as the door stores them.
votes_of() {  # votes_of ID TEXT
  python3 - "$work/$1/door/PLB31.QST" "$2" <<'PY'
import struct, sys
data = open(sys.argv[1], 'rb').read()
for at in range(0, len(data) - 869, 870):
    r = data[at:at + 870]
    if not r[0:71].split(b'\0')[0].startswith(b'Which editor') or r[796]:
        continue
    count = struct.unpack_from('<h', r, 761)[0]
    total = struct.unpack_from('<H', r, 793)[0]
    if sys.argv[2] == 'total':
        print(total); break
    for i in range(count):
        if r[71 + 46 * i:117 + 46 * i].split(b'\0')[0].decode('cp437') == sys.argv[2]:
            print(struct.unpack_from('<H', r, 763 + 2 * i)[0]); break
    break
PY
}
expect_votes() {  # expect_votes ID "Emacs=1 vi=1 nano=1 total=3"
  local pair got
  for pair in $2; do
    got=$(votes_of "$1" "${pair%%=*}")
    [ "$got" = "${pair#*=}" ] || { echo "FAIL: board $1: ${pair%%=*} has '$got' votes, want ${pair#*=}"; failures=$((failures + 1)); }
  done
}


# The question, asked by a caller on board ID with the door.
ask_question() {  # ask_question ID "Caller Name"
  session "$1" "$2" || return
  keys a
  wait_for "Enter Your Question" 20
  keys "Which editor do you prefer?" Enter
  wait_for "Enter Possible Answers" 20
  keys Emacs Enter vi Enter Enter
  wait_for "Do you want to be Anonymous?" 20 && keys n
  wait_for "Should voters be able to add their own options?" 20 && keys y
  wait_for "Do you wish to save this new question?" 20 && keys y
  wait_for "Quit to the BbS" 20
  quit_door
}

# A packet has arrived in board ID's inbound.
ftn_wait_inbound() { ftn_wait_until "a packet in $1's inbound" 30 sh -c "ls '$work/$1/in' | grep -qi '\\.pkt\$'"; }
