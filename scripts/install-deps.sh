#!/usr/bin/env bash
# Installs the Debian packages that building and testing plebix need, if missing,
# and any further packages named as arguments.
# dpkg-dev: dpkg-shlibdeps for the package's dependencies (make deb and its test);
# groff-base: the check of the manual pages; python3: the README's links checked,
# and the export's CSV and JSON read back with Python's own readers. binkd and
# crashmail: the mailer and the tosser plbnet's end-to-end tests run as real
# peers; strace kills plbnet at a chosen call in them.
# chromium, tidy, w3m and libpng-dev: the export's web page drawn by a browser (read
# back as a PNG), checked by HTML Tidy and shown by a text browser.
# make bench also asks for strace (bench/run.sh: the system calls a vote makes and the
# files the door reads at start-up, which the floors follow).
# With --programs it only checks what building the programs needs (make install,
# make deb), and the packages named after it: it names what is missing and the
# command that installs it, and installs nothing.
set -euo pipefail
check_only=0
if [ "${1:-}" = --programs ]; then
  check_only=1
  shift
  packages=(g++ cmake make gzip "$@")
else
  # clang and its runtime libraries (libFuzzer, the sanitizers) are for `make fuzz`.
  packages=(g++ cmake make pkg-config libgtest-dev libgmock-dev libvterm-dev tmux clang libclang-rt-dev dpkg-dev groff-base python3 binkd crashmail strace
            chromium tidy w3m libpng-dev "$@")
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]} == 0)); then
  exit 0
fi
if ((check_only)); then
  echo "plebix: building the programs needs these Debian packages: ${missing[*]}" >&2
  echo "plebix: install them with: sudo apt-get install ${missing[*]}" >&2
  exit 1
fi
echo "plebix: installing missing build packages: ${missing[*]}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then
  sudo="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq "${missing[@]}"
