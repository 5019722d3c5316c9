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
# shellcheck source=driver/changed_while_read.sh
source "$here/changed_while_read.sh"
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
  wait_until_mapped "$pid"
  truncate -s 1000 userssims.csv
  wait "$pid"
  status=$?
  case $status in
    0)
      echo "attempt $attempt: the cut came after the file was read; again"
      continue ;;
    2)
      check_failed_run "$expected" || exit 1
      if ls ./*.tmp-* >/dev/null 2>&1; then
        echo "the failed run left a temporary"
        exit 1
      fi
      echo "attempt $attempt: status 2, $expected"
      exit 0 ;;
    *)
      report_other_status "$status"
      exit 1 ;;
  esac
done
echo "no attempt cut the file while it was read"
exit 1
