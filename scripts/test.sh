#!/usr/bin/env bash
# Builds everything and runs every test.
#
#   scripts/test.sh [--sanitize | --thread-sanitize] [--no-export] [--werror]
#
#   --sanitize         builds in build-sanitize/ with AddressSanitizer and
#                      UndefinedBehaviorSanitizer and runs every test there
#                      (without MPI, whose own allocations the leak check
#                      would report; the plain build runs the MPI test)
#   --thread-sanitize  builds in build-tsan/ with ThreadSanitizer and runs the
#                      tests whose code runs threads (CTest label "threaded")
#   --no-export        leaves out nodeloom-export, so neither Node.js nor npm
#                      is installed or needed
#   --werror           treats compiler warnings as errors (also when CI is set)
#
# NODELOOM_JOBS sets how many jobs build and test at once (default: every core).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)

build="$top/build"
flags=(-DCMAKE_BUILD_TYPE=Release)
setup=()
ctest_filter=()
werror=${CI:+ON}
export_built=ON
for argument in "$@"; do
  case "$argument" in
    --sanitize)
      build="$top/build-sanitize"
      flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DNODELOOM_SANITIZE=ON -DNODELOOM_BUILD_MPI=OFF) ;;
    --thread-sanitize)
      build="$top/build-tsan"
      flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DNODELOOM_THREAD_SANITIZE=ON -DNODELOOM_BUILD_MPI=OFF)
      ctest_filter=(-L threaded) ;;
    --no-export)
      export_built=OFF ;;
    --werror)
      werror=ON ;;
    *)
      echo "usage: scripts/test.sh [--sanitize | --thread-sanitize] [--no-export] [--werror]" >&2
      exit 2 ;;
  esac
done
# These settings are passed every time, so that none stays behind in the
# build tree's cache from an earlier run; the tests always include bench/'s.
flags+=(-DNODELOOM_WERROR="${werror:-OFF}" -DNODELOOM_BUILD_EXPORT="$export_built" -DNODELOOM_BUILD_BENCH=ON)
[[ "$export_built" == ON ]] || setup+=(--no-export)

bash "$top/scripts/setup.sh" "${setup[@]}"

jobs=${NODELOOM_JOBS:-$(nproc)}
cmake -S "$top" -B "$build" "${flags[@]}"
cmake --build "$build" -j "$jobs"
# halt_on_error makes a data race fail its test rather than only print;
# scripts/lsan.supp names the leaks of the system's libraries.
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ${TSAN_OPTIONS:-}" \
LSAN_OPTIONS="suppressions=$top/scripts/lsan.supp print_suppressions=0 ${LSAN_OPTIONS:-}" \
  ctest --test-dir "$build" --output-on-failure -j "$jobs" "${ctest_filter[@]}"
