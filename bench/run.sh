#!/usr/bin/env bash
# Runs every benchmark program of a build and prints their figures, then one
# table of every figure against its goal.
#
#   bash bench/run.sh [build-dir]      (default: build; `make bench` calls it)
#
# Each program prints lines for the reader and, for each figure, one line
#   @figure<TAB>name<TAB>goal<TAB>floor<TAB>ours<TAB>ratio<TAB>PASS|FAIL|INFO
# (bench/figures.h), the floor measured in the same run. The table at the end
# has them all. Exits 0 only when every program ran, printed its figures and
# every figure with a goal met it; INFO figures have none.
#
# The peak memory figure needs the door of a Release build: PLEBIX_RELEASE_DOOR
# names one, else the door is built in RELEASE_BUILD (default build-release, as
# `make release` does), with no tests or benchmarks.
#
# Takes about three minutes: the idle figures are measured over windows of
# seconds (monitor_bench ~35 s, list_bench ~35 s, chat_bench ~30 s, kill_soak ~20 s, rss_bench
# ~20 s, marquee_bench ~20 s, idle_cpu ~12 s, export_bench ~8 s, charset_bench
# ~5 s, poll_bench ~5 s, startup_bench ~3 s, the rest a second or less; net_bench,
# plbnet at a thousand boards, ~45 s and 1.2 GB of disk), plus the
# Release build of the door when it is not there yet. Each program runs in a
# fresh temporary directory.
set -u

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(dirname "$here")"
build="${1:-build}"
bin_dir="$(cd "$build/bench" 2>/dev/null && pwd)" || {
  echo "bench/run.sh: no $build/bench; build first (make build, or cmake --build $build)" >&2
  exit 1
}

failed=()
figures="$(mktemp "${TMPDIR:-/tmp}/plebix-figures-XXXXXX")"
trap 'rm -f "$figures"' EXIT

# Seconds since `start` (in nanoseconds, from date +%s%N), with one decimal.
seconds_since() {
  local tenths=$((($(date +%s%N) - $1) / 100000000))
  echo "$((tenths / 10)).$((tenths % 10))"
}

total_start=$(date +%s%N)

if [[ -z "${PLEBIX_RELEASE_DOOR:-}" ]]; then
  release="${RELEASE_BUILD:-build-release}"
  [[ "$release" = /* ]] || release="$root/$release"
  echo "== the door of a Release build, in $release"
  if cmake -S "$root" -B "$release" -DCMAKE_BUILD_TYPE=Release -DPLEBIX_TESTS=OFF -DPLEBIX_BENCH=OFF \
      >/dev/null && cmake --build "$release" --target plebix -j"$(nproc)" >/dev/null; then
    export PLEBIX_RELEASE_DOOR="$release/plebix"
  else
    echo "   the Release build failed"
  fi
  echo
fi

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
  before=$(wc -l <"$figures")
  # Figure lines go to the table and are shown as one readable line each.
  (cd "$work" && "$program") | while IFS= read -r line; do
    if [[ "$line" == @figure$'\t'* ]]; then
      printf '%s\n' "$line" >>"$figures"
      IFS=$'\t' read -r _ f_name f_goal f_floor f_ours f_ratio f_verdict <<<"$line"
      printf '   [%s] %s: %s; floor %s; %s (goal %s)\n' "$f_verdict" "$f_name" "$f_ours" "$f_floor" "$f_ratio" \
        "$f_goal"
    else
      printf '%s\n' "$line"
    fi
  done
  code=${PIPESTATUS[0]}
  took="$(seconds_since "$start")"
  rm -rf "$work"
  printf -- "-- %s: exit code %d, %s s\n\n" "$name" "$code" "$took"
  [[ $code -eq 0 ]] || failed+=("$name (exit code $code)")
  (($(wc -l <"$figures") > before)) || failed+=("$name (printed no figure)")
done

echo "all benchmarks: $(seconds_since "$total_start") s"
echo
# The table: every figure, its goal, its floor, ours and the ratio.
awk -F'\t' '
  { for (i = 2; i <= 7; ++i) { cell[NR, i] = $i; if (length($i) > width[i]) width[i] = length($i) } }
  END {
    split("figure goal floor ours ratio verdict", head, " ")
    for (i = 2; i <= 7; ++i) if (length(head[i - 1]) > width[i]) width[i] = length(head[i - 1])
    line = ""
    for (i = 2; i <= 7; ++i) line = line sprintf("%-*s  ", width[i], head[i - 1])
    print line
    line = ""
    for (i = 2; i <= 7; ++i) { rule = sprintf("%*s", width[i], ""); gsub(/ /, "-", rule); line = line rule "  " }
    print line
    for (r = 1; r <= NR; ++r) {
      line = ""
      for (i = 2; i <= 7; ++i) line = line sprintf("%-*s  ", width[i], cell[r, i])
      print line
    }
  }' "$figures"
echo

misses=$(awk -F'\t' '$7 == "FAIL"' "$figures" | wc -l)
if [[ ${#failed[@]} -gt 0 ]]; then
  printf "failed: %s\n" "${failed[@]}"
fi
if ((misses > 0)); then
  echo "$misses figure(s) miss their goal"
fi
if [[ ${#failed[@]} -gt 0 ]] || ((misses > 0)); then
  exit 1
fi
echo "every benchmark ran, and every figure meets its goal"
