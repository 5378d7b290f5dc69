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

declare -A ftn_node ftn_port ftn_name ftn_links
ftn_boards=()

# A free port on 127.0.0.1 (the kernel picks it; binkd binds it right after).
ftn_free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()'
}

ftn_board() {  # ftn_board ID NODE "NAME"
  local id=$1 dir="$work/$1"
  ftn_boards+=("$id")
  ftn_node[$id]=$2
  ftn_name[$id]=$3
  ftn_port[$id]=$(ftn_free_port)
  ftn_links[$id]=""
  mkdir -p "$dir"/{door,in,in-unsec,btmp,out,tmp,log,areas/polls,areas/bad,areas/netmail}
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
      echo "AREA \"POLLS\" 2:999/${ftn_node[$id]} MSG \"$dir/areas/polls\""
      for other in ${ftn_links[$id]}; do echo "EXPORT 2:999/${ftn_node[$other]}"; done
    } >"$dir/crashmail.prefs"
    {
      echo "; plbnet of ${ftn_name[$id]}"
      echo "DoorDir $dir/door"
      echo "Address 2:999/${ftn_node[$id]}@testnet"
      echo "BoardName ${ftn_name[$id]}"
      echo "AreaPath $dir/areas/polls"
      echo "AreaFormat MSG"
      local extra="ftn_plbnet_extra_$id"
      [ -n "${!extra:-}" ] && printf '%s\n' "${!extra}"
    } >"$dir/plbnet.cfg"
    printf 'SysopName Sysop %s\r\nAllowAdd Yes\r\nViewUnanswered Yes\r\n' "$id" >"$dir/door/plb1.cfg"
  done
}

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
