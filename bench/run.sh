#!/usr/bin/env bash
# Runs every benchmark program of a build and prints their figures.
#
#   bash bench/run.sh [build-dir]      (default: build; `make bench` calls it)
#
# Takes about 175 seconds: the marquee's 30-second idle measurement, plbnet's
# thousand boards, the monitor's and the kill soak are most of it (net_bench
# ~45 s and 1.2 GB of disk, marquee_bench ~36 s, monitor_bench ~23 s,
# kill_soak ~20 s, chat_bench ~15 s, export_bench ~7 s, idle_cpu ~5 s,
# charset_bench ~5 s, poll_bench ~3 s, poll_stress ~1 s, screen_bench ~1 s).
# Builds nothing: the programs are those of bench/*.cpp, found in <build-dir>/bench.
# Each runs in a fresh temporary directory. Exits 1 when a program is missing or
# fails (a failed check or a crash); the others still run.
set -u

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="${1:-build}"
bin_dir="$(cd "$build/bench" 2>/dev/null && pwd)" || {
  echo "bench/run.sh: no $build/bench; build first (make build, or cmake --build $build)" >&2
  exit 1
}

failed=()
# Seconds since `start` (in nanoseconds, from date +%s%N), with one decimal.
seconds_since() {
  local tenths=$((($(date +%s%N) - $1) / 100000000))
  echo "$((tenths / 10)).$((tenths % 10))"
}

total_start=$(date +%s%N)
for src in "$here"/*.cpp; do
  name="$(basename "$src" .cpp)"
  program="$bin_dir/$name"
  echo "== $name"
  if [[ ! -x "$program" ]]; then
    echo "   not built: $program"
    failed+=("$name (not built)")
    continue
  fi
  work="$(mktemp -d "${TMPDIR:-/tmp}/plebix-bench-XXXXXX")"
  start=$(date +%s%N)
  (cd "$work" && "$program")
  code=$?
  took="$(seconds_since "$start")"
  rm -rf "$work"
  printf -- "-- %s: exit code %d, %s s\n\n" "$name" "$code" "$took"
  [[ $code -eq 0 ]] || failed+=("$name (exit code $code)")
done

echo "all benchmarks: $(seconds_since "$total_start") s"
if [[ ${#failed[@]} -gt 0 ]]; then
  printf "failed: %s\n" "${failed[@]}"
  exit 1
fi
echo "every benchmark ran and passed its checks"
