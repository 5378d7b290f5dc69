# Helpers for the tmux-driven end-to-end scripts. Each script sources this file.
# Usage in a script: door=$1; start_door "cmd..."; wait_for TEXT; keys ...; check_row N COL TEXT
set -u
command -v tmux >/dev/null || { echo "tmux missing: skipped"; exit 125; }
export LANG=C.UTF-8 LC_ALL=C.UTF-8
sock="plebix-e2e-$$-$RANDOM"
T="tmux -L $sock -f /dev/null"
# tmux leaves its socket file behind when its server ends: it is removed here.
sock_file="${TMUX_TMPDIR:-/tmp}/tmux-$(id -u)/$sock"
work=$(mktemp -d)
failures=0
cleanup() { $T kill-server 2>/dev/null || true; rm -f "$sock_file"; rm -rf "$work"; }
trap cleanup EXIT
# A test run that is stopped (a timeout, Ctrl-C) ends through the EXIT trap too.
trap 'exit 130' INT TERM HUP
start_door() {  # start_door COMMAND: runs COMMAND in an 80x25 pane in $work
  $T new-session -d -s door -x 80 -y 25 -c "$work" "sh -c '$1; echo \$? > $work/exit_code; sleep 30'"
  $T set-option -t door status off >/dev/null
}
screen() { $T capture-pane -p -t door; }
wait_for() {  # wait_for TEXT [SECONDS]
  local end=$((SECONDS + ${2:-10}))
  until screen | grep -qF -- "$1"; do
    if ((SECONDS >= end)); then
      echo "FAIL: timeout waiting for '$1'"; screen; failures=$((failures + 1)); return 1
    fi
    sleep 0.1
  done
}
keys() { $T send-keys -t door "$@"; }
check_row() {  # check_row ROW COLUMN TEXT (1-based)
  local line; line=$(screen | sed -n "$1p")
  local got="${line:$(($2 - 1)):${#3}}"
  if [ "$got" != "$3" ]; then
    echo "FAIL: row $1 col $2: expected '$3', got '$got'"; failures=$((failures + 1))
  fi
}
wait_exit() {  # wait_exit EXPECTED_CODE [SECONDS]
  local end=$((SECONDS + ${2:-10}))
  until [ -s "$work/exit_code" ]; do
    if ((SECONDS >= end)); then echo "FAIL: door did not end"; failures=$((failures + 1)); return 1; fi
    sleep 0.1
  done
  local code; code=$(cat "$work/exit_code")
  if [ "$code" != "$1" ]; then echo "FAIL: exit code $code, expected $1"; failures=$((failures + 1)); fi
}
finish() {
  if ((failures > 0)); then echo "$failures check(s) failed"; exit 1; fi
  echo "all checks passed"; exit 0
}
