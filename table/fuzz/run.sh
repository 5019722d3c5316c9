#!/usr/bin/env bash
# Builds the table text fuzz target with clang's libFuzzer, AddressSanitizer
# and UndefinedBehaviorSanitizer, and runs it for a bounded time.
#
#   table/fuzz/run.sh [seconds] [jobs]     (defaults: 60 seconds, 1 job)
#
# The build goes to build-fuzz/ at the top of the tree; findings and the
# grown corpus stay under build-fuzz/table-fuzz/. Needs clang and the
# libFuzzer runtime (Debian: clang, libclang-rt-dev or libclang-rt-14-dev).
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
seconds=${1:-60}
jobs=${2:-1}
clang=$(command -v clang++ || command -v clang++-14)
build="$top/build-fuzz"
work="$build/table-fuzz"

cmake -S "$top" -B "$build" -DCMAKE_CXX_COMPILER="$clang" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DNODELOOM_BUILD_TESTS=OFF -DNODELOOM_TABLE_FUZZ=ON \
  -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer" \
  > "$build.configure.log"
cmake --build "$build" --target table_text_fuzz -j "$(nproc)"

mkdir -p "$work/corpus" "$work/findings"
cd "$work"
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
parallel=()
(( jobs > 1 )) && parallel=(-jobs="$jobs" -workers="$jobs")
# -timeout catches hangs; -rss_limit_mb catches runaway memory.
"$build/table/table_text_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -max_len=4096 "${parallel[@]}" -artifact_prefix="$work/findings/" \
  -print_final_stats=1 "$work/corpus" "$top/table/fuzz/seeds"
