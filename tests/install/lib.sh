# Helpers for the install checks. Each script sources this file after setting
# `programs` (the names of the installed programs); it may source the tmux
# helpers of tests/e2e/lib.sh before it.
set -u
failures=${failures:-0}

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# The files an install lays out under its prefix, sorted, one a line.
expected_files() {
  local program
  {
    for program in "${programs[@]}"; do
      echo "bin/$program"
      echo "share/man/man1/$program.1.gz"
    done
    echo "share/doc/plebix/README.md"
    echo "share/doc/plebix/plb1.cfg"
    local document
    for document in callers-line keys-and-charsets sysop-console shared-polls poll-files control-codes developers; do
      echo "share/doc/plebix/docs/$document.md"
    done
    echo "share/doc/plebix/copyright"
    echo "share/doc/plebix/changelog.gz"
  } | LC_ALL=C sort
}

# Each installed program, given as a path, answers -version with its name and
# the build's version, and exit code 0.
check_versions() {  # check_versions BIN_DIR VERSION
  local program output code
  for program in "${programs[@]}"; do
    output=$("$1/$program" -version 2>&1)
    code=$?
    [ "$code" = 0 ] || fail "$program -version ended with $code"
    [ "$output" = "$program $2" ] || fail "$program -version printed '$output', want '$program $2'"
  done
}

declare -F finish >/dev/null || finish() {
  if ((failures > 0)); then echo "$failures check(s) failed"; exit 1; fi
  echo "all checks passed"; exit 0
}
