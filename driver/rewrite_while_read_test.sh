#!/usr/bin/env bash
# A real nodeloom process whose users' similarity file is written over in
# place, at the same size, while it reads it (seen mapped in /proc/PID/maps):
# the run must end with status 2 and "the file changed while it was read",
# and write no output. A run that ends 0 must have written the graph of the
# file as it was before the rewrite; anything else (a mixture of both
# versions, above all) fails the test.
#
#   driver/rewrite_while_read_test.sh NODELOOM
#
# The rewrite can come too late, once the file is checked (the run then
# completes with the old graph); such an attempt proves nothing and is
# repeated, up to eight times.
set -u
nodeloom=$1
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=driver/changed_while_read.sh
source "$here/changed_while_read.sh"
work=$(mktemp -d "${TMPDIR:-/tmp}/nodeloom-rewrite-XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
bash "$here/large_inputs.sh" || exit 1
mv userssims.csv whole.csv
# The variant: every digit after a row's name moved by five, the names, the
# header and the comment lines kept, so the size stays and every row reads.
python3 - <<'PY' || exit 1
data = open('whole.csv', 'rb').read()
lines = data.split(b'\n')
shift = bytes.maketrans(b'0123456789', b'5678901234')
def moved(line):
    if b',' not in line or line.startswith(b'#'):
        return line
    name, rest = line.split(b',', 1)
    return name + b',' + rest.translate(shift)
variant = b'\n'.join(lines[:3] + [moved(l) for l in lines[3:]])
assert len(variant) == len(data)
open('variant.csv', 'wb').write(variant)
PY
cp whole.csv userssims.csv
"$nodeloom" ratings.csv userssims.csv itemssims.csv 0.3 20 show >/dev/null 2>&1 || exit 1
mv ratings.xml old.xml
expected='nodeloom: error: Cannot read file "userssims.csv": the file changed while it was read'

for attempt in 1 2 3 4 5 6 7 8; do
  rm -f ratings.xml ratings.html ratings.prop
  cp whole.csv userssims.csv
  # A day back, so that the rewrite moves the times whatever the clock's grain.
  touch -d '-1 day' userssims.csv
  "$nodeloom" ratings.csv userssims.csv itemssims.csv 0.3 20 show >/dev/null 2>errors.txt &
  pid=$!
  wait_until_mapped "$pid"
  dd if=variant.csv of=userssims.csv conv=notrunc bs=4M status=none
  wait "$pid"
  status=$?
  case $status in
    0)
      if ! cmp -s ratings.xml old.xml; then
        echo "status 0 with a graph that is not the file's as it was before the rewrite"
        exit 1
      fi
      echo "attempt $attempt: the rewrite came after the file was checked; again"
      continue ;;
    2)
      check_failed_run "$expected" || exit 1
      echo "attempt $attempt: status 2, $expected"
      exit 0 ;;
    *)
      report_other_status "$status"
      exit 1 ;;
  esac
done
echo "no attempt wrote the file over while it was read"
exit 1
