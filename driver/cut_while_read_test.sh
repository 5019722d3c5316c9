#!/usr/bin/env bash
# A real nodeloom process whose users' similarity file is cut short while it
# reads it (seen mapped in /proc/PID/maps): the run must end with status 2
# and the file's error line, and write no output; a bus error fails the test.
#
#   driver/cut_while_read_test.sh NODELOOM
#
# The cut can come too late, once the file is read (the run then completes);
# such an attempt proves nothing and is repeated, up to five times.
set -u
nodeloom=$1
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/nodeloom-cut-XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1

bash "$here/large_inputs.sh" || exit 1
mv userssims.csv whole.csv
expected='nodeloom: error: Cannot read file "userssims.csv": the file changed size while it was read'

for attempt in 1 2 3 4 5; do
  rm -f ratings.xml ratings.html ratings.prop
  cp whole.csv userssims.csv
  "$nodeloom" ratings.csv userssims.csv itemssims.csv 0.3 20 show >/dev/null 2>errors.txt &
  pid=$!
  until grep -qs userssims.csv "/proc/$pid/maps"; do
    kill -0 "$pid" 2>/dev/null || break
  done
  truncate -s 1000 userssims.csv
  wait "$pid"
  status=$?
  case $status in
    0)
      echo "attempt $attempt: the cut came after the file was read; again"
      continue ;;
    2)
      if [[ "$(tail -n 1 errors.txt)" != "$expected" ]]; then
        echo "status 2, but the last line is: $(tail -n 1 errors.txt)"
        exit 1
      fi
      for output in ratings.xml ratings.html ratings.prop; do
        if [[ -e $output ]]; then
          echo "the failed run wrote $output"
          exit 1
        fi
      done
      if ls ./*.tmp-* >/dev/null 2>&1; then
        echo "the failed run left a temporary"
        exit 1
      fi
      echo "attempt $attempt: status 2, $expected"
      exit 0 ;;
    *)
      echo "status $status (a signal is 128 + its number); last line: $(tail -n 1 errors.txt)"
      exit 1 ;;
  esac
done
echo "no attempt cut the file while it was read"
exit 1
