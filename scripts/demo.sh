#!/usr/bin/env bash
# Starts a local demo session of the door in ./demo.
set -euo pipefail
build=${1:-build}
echo "plebix demo: nothing to show yet"
