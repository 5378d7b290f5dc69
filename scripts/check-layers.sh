#!/usr/bin/env bash
# Checks that every include of the door's own headers runs down the layers, never up.
#
#   bash scripts/check-layers.sh [source-dir]   (default: the tree this script is in)
#   bash scripts/check-layers.sh --self-test    (shows that a wrong include is caught)
#
# The layers, from the bottom up, are the folders below; ARCHITECTURE.md describes
# them and CMakeLists.txt builds one static library for each. A file belongs to the
# deepest folder of the list that holds it; it may include headers of its own layer
# and of the layers before it. Every file under door/ must belong to a layer.
# The program folders outside door/ may include only the door folders and headers
# listed for them: config/ (plbcfg) door/kit/os, monitor/ (plbmon) the text, the
# screen and the console, export/ (plbexp) door/text, door/kit/os and the poll
# files' records and locked opens, never the session; net/ (plbnet) the same.
# Prints each wrong include as "file:line: ..." and exits 1 when there is one.
set -u

layers=(
  door/text
  door/kit/os
  door/kit/screen
  door/kit/console
  door/kit
  door/kit/sysop
  door/session/shared
  door/polls
  door/session
)

# Program folders and the door folders or headers each may include ("" for none).
programs=(
  "config|door/kit/os"
  "monitor|door/text door/kit/screen door/kit/console"
  "export|door/text door/kit/os door/kit/clock.h door/polls/records.h door/polls/record_io.h door/polls/shared_file.h"
  "net|door/text door/kit/os door/kit/clock.h door/polls/records.h door/polls/record_io.h door/polls/shared_file.h"
)

# The index in `layers` of the layer that holds `path`, or -1.
layer_of() {
  local path=$1 best=-1 best_length=0 i
  for i in "${!layers[@]}"; do
    if [[ $path == "${layers[$i]}"/* ]] && ((${#layers[$i]} > best_length)); then
      best=$i
      best_length=${#layers[$i]}
    fi
  done
  echo "$best"
}

# Prints "file:line:header" for each include of a door/ header in the files given.
door_includes() {
  grep -HnoE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"door/[^"]+"' "$@" |
    sed -E 's/^([^:]+):([0-9]+):.*"(door\/[^"]+)"$/\1:\2:\3/'
}

check_tree() {
  local root=$1 failures=0 file line header own theirs
  cd "$root" || return 2
  while IFS= read -r file; do
    own=$(layer_of "$file")
    if ((own < 0)); then
      echo "$file: in no layer (add its folder to scripts/check-layers.sh and ARCHITECTURE.md)"
      failures=$((failures + 1))
      continue
    fi
    while IFS=: read -r file line header; do
      theirs=$(layer_of "$header")
      if ((theirs < 0)); then
        echo "$file:$line: includes $header, which is in no layer"
        failures=$((failures + 1))
      elif ((theirs > own)); then
        echo "$file:$line: includes $header of ${layers[$theirs]}, a layer above ${layers[$own]}"
        failures=$((failures + 1))
      fi
    done < <(door_includes "$file")
  done < <(find door -type f \( -name '*.h' -o -name '*.cpp' \) | sort)
  local entry program allowed folder ok
  for entry in "${programs[@]}"; do
    program=${entry%%|*}
    allowed=${entry#*|}
    [[ -d $program ]] || continue
    while IFS=: read -r file line header; do
      ok=0
      for folder in $allowed; do
        [[ $header == "$folder" || $header == "$folder"/* ]] && ok=1
      done
      if ((ok == 0)); then
        echo "$file:$line: includes $header; $program/ may include only: ${allowed:-nothing of door/}"
        failures=$((failures + 1))
      fi
    done < <(find "$program" -type f \( -name '*.h' -o -name '*.cpp' \) -print0 |
      xargs -0 -r grep -HnoE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"door/[^"]+"' |
      sed -E 's/^([^:]+):([0-9]+):.*"(door\/[^"]+)"$/\1:\2:\3/')
  done
  if ((failures > 0)); then
    echo "check-layers: $failures include(s) against the layer order" >&2
    return 1
  fi
  echo "check-layers: every include runs down the layers"
}

# A small tree: the check must pass on it, then fail once one wrong include is added.
self_test() {
  local tree
  tree=$(mktemp -d "${TMPDIR:-/tmp}/check-layers-XXXXXX") || return 2
  trap 'rm -rf "$tree"' RETURN
  mkdir -p "$tree/door/text" "$tree/door/kit/screen" "$tree/door/session/shared" "$tree/config" \
    "$tree/monitor" "$tree/export" "$tree/net"
  printf '#pragma once\n' >"$tree/door/text/low.h"
  printf '#include "door/text/low.h"\n' >"$tree/door/kit/mid.h"
  printf '#include "door/text/low.h"\n' >"$tree/door/kit/screen/cells.h"
  printf '#include "door/kit/mid.h"\n#include "door/text/low.h"\n' \
    >"$tree/door/session/shared/high.cpp"
  mkdir -p "$tree/door/kit/os"
  printf '#pragma once\n' >"$tree/door/kit/os/files.h"
  printf '#include "door/kit/os/files.h"\n' >"$tree/config/tool.cpp"
  printf '#include "door/kit/screen/cells.h"\n#include "door/text/low.h"\n' >"$tree/monitor/main.cpp"
  printf '#include "door/polls/records.h"\n#include "door/text/low.h"\n' >"$tree/export/main.cpp"
  printf '#include "door/polls/shared_file.h"\n#include "door/kit/os/files.h"\n' >"$tree/net/main.cpp"
  local cases=(
    "door/text/low.h|#include \"door/kit/mid.h\""
    "door/kit/mid.h|  #  include \"door/session/shared/effects.h\""
    "door/kit/screen/cells.h|#include \"door/kit/mid.h\""
    "door/kit/console/wire.h|#include \"door/kit/mid.h\""
    "door/kit/os/files.h|#include \"door/kit/mid.h\""
    "door/session/shared/high.cpp|#include \"door/polls/records.h\""
    "config/tool.cpp|#include \"door/text/low.h\""
    "monitor/main.cpp|#include \"door/kit/mid.h\""
    "export/main.cpp|#include \"door/polls/poll_files.h\""
    "export/main.cpp|#include \"door/polls/records.h.bak\""
    "export/main.cpp|#include \"door/session/startup.h\""
    "net/main.cpp|#include \"door/polls/poll_store.h\""
    "net/main.cpp|#include \"door/kit/door.h\""
    "door/session/shared/high.cpp|#include \"door/nowhere/piece.h\""
    "door/radio/piece.cpp|#include \"door/text/low.h\""
  )
  if ! (check_tree "$tree" >/dev/null); then
    echo "self-test: the check refused a sound tree" >&2
    return 1
  fi
  local entry file text
  for entry in "${cases[@]}"; do
    file=${entry%%|*}
    text=${entry#*|}
    mkdir -p "$(dirname "$tree/$file")"
    cp -a "$tree" "$tree.saved"
    printf '%s\n' "$text" >>"$tree/$file"
    if (check_tree "$tree" >/dev/null 2>&1); then
      echo "self-test: not caught: $file: $text" >&2
      rm -rf "$tree.saved"
      return 1
    fi
    rm -rf "$tree"
    mv "$tree.saved" "$tree"
  done
  echo "check-layers self-test: every wrong include was caught"
}

if [[ ${1:-} == --self-test ]]; then
  self_test
else
  check_tree "${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}"
fi
