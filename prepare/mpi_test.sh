#!/bin/bash
# nodeloom-prepare --neighbours run by several MPI processes: the files are
# byte for byte those of one process; a failure of any process ends them
# all with status 2 and its message, and a process killed while computing
# ends the others; neither leaves a file or a temporary behind.
#
#   mpi_test.sh NODELOOM_PREPARE [MPIRUN]
set -u
prepare=$1
mpirun=${2:-mpirun}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
run=$work/run  # where the failing runs write: nothing may be left in it
mkdir "$run"
launch=("$mpirun" --oversubscribe)
[ "$(id -u)" = 0 ] && launch+=(--allow-run-as-root)
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# Ratings of skewed item popularity with a few heavy users, so the rows'
# work is uneven and cells tie.
ratings() {  # users items seed
  awk -v users="$1" -v items="$2" -v seed="$3" 'BEGIN {
    s = seed; print "user,item,rating"
    for (u = 1; u <= users; u++) {
      s = (s * 1103515245 + 12345) % 2147483648
      count = (u % 23 == 0) ? int(items / 2) : 3 + s % 12
      for (k = 0; k < count; k++) {
        s = (s * 1103515245 + 12345) % 2147483648
        x = s / 2147483648
        i = 1 + int(items * x * x * x)
        if (seen[u, i]++) continue
        s = (s * 1103515245 + 12345) % 2147483648
        print "u" u ",i" i "," (1 + (s % 9) / 2)
      }
    }
  }'
}

# No file of the run's prefix, no temporary and no lock is left in folder.
nothing_left() {  # what
  local left
  left=$(ls -A "$run")
  [ -z "$left" ] || fail "$1: left behind: $left"
}

ratings 1500 300 3 >"$work/ratings.csv"

# The same bytes as one process, for two measures and two K.
for measure in centred jaccard; do
  for k in 3 40; do
    case="$measure, K $k"
    "$prepare" -q -j 2 -m "$measure" --neighbours "$k" -o "$work/one" "$work/ratings.csv" || fail "$case: one process"
    "${launch[@]}" -n 3 "$prepare" -j 2 -m "$measure" --neighbours "$k" -o "$work/three" "$work/ratings.csv" \
      >"$work/out.txt" 2>"$work/err.txt" || fail "$case: three processes, status $?: $(cat "$work/err.txt")"
    for part in matrix users items items-data; do
      cmp -s "$work/one-$part.csv" "$work/three-$part.csv" || fail "$case: the $part files differ"
    done
    # Process 0 alone speaks, with one line naming the processes.
    grep -qx "nodeloom-prepare: the lists are computed by 3 processes of 2 threads each" "$work/err.txt" ||
      fail "$case: no line naming the processes: $(cat "$work/err.txt")"
    [ "$(grep -c "ratings of 1500 users" "$work/err.txt")" = 1 ] || fail "$case: the reading line is not once"
    rm -f "$work"/one-*.csv "$work"/three-*.csv
  done
done

# The square files stay one process's: refused, status 1, nothing written.
"${launch[@]}" -n 2 "$prepare" -o "$run/sq" "$work/ratings.csv" >/dev/null 2>"$work/err.txt"
status=$?
[ "$status" = 1 ] || fail "square run: status $status"
grep -q "computes neighbour lists only: give --neighbours K" "$work/err.txt" || fail "square run: $(cat "$work/err.txt")"
nothing_left "square run"

# A bad line that only process 1 meets (its copy of the file differs):
# every process ends with status 2 and process 1's message.
{ head -n 700 "$work/ratings.csv"; echo "u9,i3,many"; tail -n +701 "$work/ratings.csv"; } >"$work/ratings-bad.csv"
"${launch[@]}" -n 1 "$prepare" --neighbours 5 -o "$run/out" "$work/ratings.csv" : \
  -n 1 "$prepare" --neighbours 5 -o "$run/out" "$work/ratings-bad.csv" : \
  -n 1 "$prepare" --neighbours 5 -o "$run/out" "$work/ratings.csv" >/dev/null 2>"$work/err.txt"
status=$?
[ "$status" = 2 ] || fail "bad line on process 1: status $status"
grep -q "^nodeloom-prepare: error: .*ratings-bad.csv.*701" "$work/err.txt" ||
  fail "bad line on process 1: the message does not name the file and line: $(cat "$work/err.txt")"
[ "$(grep -c "error:" "$work/err.txt")" = 1 ] || fail "bad line on process 1: not one message: $(cat "$work/err.txt")"
nothing_left "bad line on process 1"

# Process 1 killed while computing: every process ends, none succeeds, and
# nothing is left.
ratings 40000 3000 7 >"$work/ratings-big.csv"
"${launch[@]}" -n 1 "$prepare" -j 1 --neighbours 10 -o "$run/out" "$work/ratings-big.csv" : \
  -n 1 bash -c 'echo $$ >"$0/rank1.pid"; exec "$@"' "$work" "$prepare" -j 1 --neighbours 10 -o "$run/out" \
  "$work/ratings-big.csv" : -n 1 "$prepare" -j 1 --neighbours 10 -o "$run/out" "$work/ratings-big.csv" \
  >/dev/null 2>"$work/err.txt" &
launcher=$!
for _ in $(seq 600); do
  grep -q "the lists are computed by" "$work/err.txt" && break
  sleep 0.05
done
if grep -q "the lists are computed by" "$work/err.txt"; then
  kill -KILL "$(cat "$work/rank1.pid")"
else
  fail "killed process: the computing never started: $(cat "$work/err.txt")"
fi
wait "$launcher"
status=$?
[ "$status" != 0 ] || fail "killed process: the run ended with status 0"
grep -q "wrote" "$work/err.txt" && fail "killed process: the files were written before the kill"
rm -f "$work/rank1.pid"
for _ in $(seq 100); do pgrep -f "$work/ratings-big.csv" >/dev/null || break; sleep 0.1; done
pgrep -f "$work/ratings-big.csv" >/dev/null && fail "killed process: a process is still running"
nothing_left "killed process"

[ "$failures" = 0 ] && echo "all passed"
exit $((failures > 0))
