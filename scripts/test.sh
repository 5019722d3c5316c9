#!/usr/bin/env bash
# Builds everything and runs every test. With --sanitize, builds in a separate
# tree with AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/scripts/setup.sh"

build="$top/build"
flags=(-DCMAKE_BUILD_TYPE=Release)
if [[ "${1:-}" == "--sanitize" ]]; then
  build="$top/build-sanitize"
  flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DNODELOOM_SANITIZE=ON)
fi
[[ -n "${CI:-}" ]] && flags+=(-DNODELOOM_WERROR=ON)

jobs=$(nproc)
cmake -S "$top" -B "$build" "${flags[@]}"
cmake --build "$build" -j "$jobs"
ctest --test-dir "$build" --output-on-failure -j "$jobs"
