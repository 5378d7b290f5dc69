#!/usr/bin/env bash
# Starts a local demo session of the door at this terminal, in ./demo (kept
# between runs, so questions and votes stay). The demo caller is also the sysop,
# so every key of the menu works.
set -euo pipefail
build=${1:-build}
root=$(cd "$(dirname "$0")/.." && pwd)
door="$root/$build/plebix"
mkdir -p "$root/demo"
cd "$root/demo"
if [ ! -f plb1.cfg ]; then
  printf '%s\r\n' \
    '; plebix demo node' \
    'Node            1' \
    'SysopName       Demo Sysop' \
    'SystemName      The Demo Board' \
    'LogFileName     PLB31.LOG' \
    'InactivityTimeout 600' \
    'ViewUnanswered  Yes' \
    'AllowAdd        Yes' > plb1.cfg
fi
if [ ! -t 0 ] || [ ! -t 1 ]; then
  echo "plebix demo: run 'make run' at a terminal (80x25 or larger)." >&2
  exit 1
fi
echo "plebix demo: starting the door in $root/demo (Q at the menu quits)"
sleep 1
set +e
"$door" plb1.cfg -local -USERNAME Demo Sysop
code=$?
set -e
echo "plebix demo: the door ended with exit code $code; its log is demo/PLB31.LOG"
