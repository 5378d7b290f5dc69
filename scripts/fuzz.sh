#!/usr/bin/env bash
# Builds the fuzz targets of tests/fuzz with clang (libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer) in their own build folder and runs each in turn.
#
#   bash scripts/fuzz.sh [seconds-per-target] [target ...]
#                        (default: $FUZZ_SECONDS, else 60; every target)
#
# `make fuzz` calls it (FUZZ_SECONDS=60), .ci/run too with a few seconds. Each
# target starts from its seeds in tests/data/fuzz/<name>/ and from what earlier
# runs found, kept in <build>/corpus/<name>/ (never in the tree). A finding (a
# crash, a sanitizer report, a failed check, a leak, a hang) ends that target and
# its input is kept in <build>/findings/<name>/; the script then exits 1.
# Without clang it says that fuzzing was skipped and exits 0.
set -uo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-${FUZZ_SECONDS:-60}}"
shift || true
build="${FUZZ_BUILD:-build-fuzz}"
jobs="${JOBS:-$(nproc)}"
(( jobs > 8 )) && jobs=8

cc="$(command -v clang || true)"
cxx="$(command -v clang++ || true)"
if [[ -z "$cc" || -z "$cxx" ]]; then
  echo "plebix: clang is not installed: fuzzing skipped (scripts/install-deps.sh installs it)"
  exit 0
fi

echo "== building the fuzz targets in $build with $("$cxx" --version | head -1)"
if ! cmake -S . -B "$build" -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" \
     -DPLEBIX_FUZZ=ON -DPLEBIX_TESTS=OFF -DPLEBIX_BENCH=OFF >/dev/null; then
  echo "plebix: the fuzzing build could not be configured" >&2
  exit 1
fi
if ! cmake --build "$build" --target fuzz_targets -j"$jobs"; then
  echo "plebix: the fuzz targets did not build" >&2
  exit 1
fi

build_dir="$(cd "$build" && pwd)"
targets=("$@")
if ((${#targets[@]} == 0)); then
  for program in "$build"/tests/fuzz/fuzz_*; do
    [[ -x "$program" ]] && targets+=("$(basename "$program" | sed 's/^fuzz_//')")
  done
fi
if ((${#targets[@]} == 0)); then
  echo "plebix: no fuzz targets were built" >&2
  exit 1
fi

failed=()
for name in "${targets[@]}"; do
  program="$build/tests/fuzz/fuzz_$name"
  # Absolute paths: some targets work in a directory of their own.
  seeds="$PWD/tests/data/fuzz/$name"
  corpus="$build_dir/corpus/$name"
  findings="$build_dir/findings/$name"
  mkdir -p "$corpus" "$findings"
  echo "== fuzz_$name: ${seconds} s"
  if [[ ! -x "$program" ]]; then
    echo "   not built: $program"
    failed+=("$name (not built)")
    continue
  fi
  if [[ ! -d "$seeds" ]]; then
    echo "   no seeds in $seeds"
    failed+=("$name (no seeds)")
    continue
  fi
  # New inputs go into the first folder, the corpus; the seeds are only read.
  ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:symbolize=1" \
  UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
    "$program" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$findings/" "$corpus" "$seeds" >"$build/fuzz_$name.log" 2>&1
  code=$?
  grep -E "^(#[0-9]+.*DONE|stat::number_of_executed_units|stat::peak_rss_mb)" "$build/fuzz_$name.log" | sed 's/^/   /'
  if ((code != 0)); then
    echo "   FINDING (exit code $code); the report:"
    grep -E "ERROR|SUMMARY|check failed|runtime error|Test unit written" "$build/fuzz_$name.log" | head -20 | sed 's/^/   /'
    echo "   full log: $build/fuzz_$name.log"
    failed+=("$name")
  fi
done

if ((${#failed[@]} > 0)); then
  printf "fuzzing found something in: %s\n" "${failed[*]}"
  exit 1
fi
echo "fuzzing: ${#targets[@]} targets ran ${seconds} s each, no finding"
