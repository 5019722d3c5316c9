#!/usr/bin/env bash
# Builds the fuzz targets with clang's libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs them side by side for a bounded time.
#
#   scripts/fuzz.sh [--seconds N] [--jobs N] [table] [export] [node-data] [ratings]
#
#   table    table/fuzz/table_text_fuzz.cc: the table text reader and the
#            number conversion
#   export   export/fuzz/export_fuzz.cc: nodeloom-export's GraphXML reader
#            and its GraphML, GEXF and viewer page writers
#   node-data export/fuzz/node_data/node_data_fuzz.cc: nodeloom-export's
#            reading of node data files (--node-data)
#   ratings  prepare/fuzz/ratings_fuzz.cc: nodeloom-prepare's reading of
#            ratings files
#   (no target named: all four)
#   --seconds N   how long each target runs (default 60; CI's smoke run)
#   --jobs N      fuzzing processes per target (default 1)
#
# Installs clang and the libFuzzer runtime when missing (scripts/setup.sh
# --fuzz). The build goes to build-fuzz/ at the top of the tree; each
# target's grown corpus, log and findings stay in build-fuzz/TARGET/. A run
# starts from the seeds/ and regressions/ of the target's inputs folder (the
# table below: FOLDER/fuzz, or export/fuzz/node_data) and fails when a
# check fails, a sanitizer reports, an input runs longer than 10 s or takes
# more than 2 GB. Copy a failing input from build-fuzz/TARGET/findings/ into
# FOLDER/fuzz/regressions/ under a name that says what it caught: the
# ordinary tests replay that folder (TARGET_replay) from then on.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)

seconds=60
jobs=1
targets=()
while (( $# > 0 )); do
  case "$1" in
    --seconds) seconds=$2; shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    table|export|node-data|ratings) targets+=("$1"); shift ;;
    *) echo "usage: scripts/fuzz.sh [--seconds N] [--jobs N] [table] [export] [node-data] [ratings]" >&2; exit 2 ;;
  esac
done
(( ${#targets[@]} > 0 )) || targets=(table export node-data ratings)

bash "$top/scripts/setup.sh" --fuzz

clang=$(command -v clang++ || command -v clang++-14)
build="$top/build-fuzz"
mkdir -p "$build"
cmake -S "$top" -B "$build" -DCMAKE_CXX_COMPILER="$clang" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DNODELOOM_BUILD_TESTS=OFF -DNODELOOM_FUZZ=ON \
  -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer" \
  > "$build/configure.log"

# Per target: its program, the folder of its seeds/, regressions/ and
# dictionary, and the longest input worth trying.
declare -A program=([table]=table/table_text_fuzz [export]=export/export_fuzz
                    [node-data]=export/node_data_fuzz [ratings]=prepare/ratings_fuzz)
declare -A folder=([table]=table/fuzz [export]=export/fuzz [node-data]=export/fuzz/node_data [ratings]=prepare/fuzz)
declare -A max_len=([table]=4096 [export]=16384 [node-data]=4096 [ratings]=4096)
programs=()
for target in "${targets[@]}"; do programs+=("$(basename "${program[$target]}")"); done
cmake --build "$build" --target "${programs[@]}" -j "${NODELOOM_JOBS:-$(nproc)}"

export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
parallel=()
(( jobs > 1 )) && parallel=(-jobs="$jobs" -workers="$jobs")
pids=()
for target in "${targets[@]}"; do
  work="$build/$target"
  mkdir -p "$work/corpus" "$work/findings"
  inputs=("$top/${folder[$target]}/seeds")
  [[ -d "$top/${folder[$target]}/regressions" ]] && inputs+=("$top/${folder[$target]}/regressions")
  dictionary=()
  [[ -f "$top/${folder[$target]}/$target.dict" ]] && dictionary=(-dict="$top/${folder[$target]}/$target.dict")
  echo "fuzz: $target for $seconds s (log: $work/run.log)"
  (cd "$work" && "$build/${program[$target]}" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
     -max_len="${max_len[$target]}" "${parallel[@]}" "${dictionary[@]}" -artifact_prefix="$work/findings/" \
     -print_final_stats=1 "$work/corpus" "${inputs[@]}" > "$work/run.log" 2>&1) &
  pids+=($!)
done

status=0
for i in "${!targets[@]}"; do
  target=${targets[$i]}
  if wait "${pids[$i]}"; then
    echo "fuzz: $target found nothing: $(grep -h -E '^stat::(number_of_executed_units|new_units_added)' "$build/$target/run.log" | tr '\n' ' ')"
  else
    status=1
    echo "fuzz: $target FAILED; the end of its log:" >&2
    tail -n 60 "$build/$target/run.log" >&2
    ls -l "$build/$target/findings" >&2
  fi
done
exit "$status"
