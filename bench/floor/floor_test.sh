#!/usr/bin/env bash
# Both floors see every field: the last one of a line without a line end,
# empty ones between commas, and the empty line that CR LF after LF opens.
set -euo pipefail
build=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
printf 'a,b\r\n,1,,2.5\n\r\n-0.25,x' > "$scratch/one.csv"
printf '7' > "$scratch/two.csv"
check() {
  local got
  got=$("$build/$1" "$scratch/one.csv" "$scratch/two.csv")
  if [[ "$got" != "$2" ]]; then
    echo "$1: expected \"$2\", got \"$got\"" >&2
    exit 1
  fi
}
check nodeloom-floor-fields "fields 10, field bytes 13"
check nodeloom-floor-parse "numbers 4, sum 10.250000, empty 3, other 3"
if "$build/nodeloom-floor-parse" "$scratch/missing.csv" 2>"$scratch/err"; then
  echo "a missing file was not an error" >&2
  exit 1
fi
grep -qx "nodeloom-floor-parse: cannot open $scratch/missing.csv: No such file or directory" "$scratch/err"
echo "floors: ok"
