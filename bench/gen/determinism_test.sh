#!/usr/bin/env bash
# The same preset and seed give the same bytes, whatever the thread count;
# another seed gives other bytes.
set -euo pipefail
gen=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
for preset in small films; do
  "$gen" $preset "$scratch/a" --seed 11 --threads 1 >/dev/null
  "$gen" $preset "$scratch/b" --seed 11 --threads 5 >/dev/null
  "$gen" $preset "$scratch/c" --seed 12 --threads 5 >/dev/null
  for file in ratings.csv userssims.csv itemssims.csv; do
    cmp "$scratch/a/$file" "$scratch/b/$file"
    if cmp -s "$scratch/a/$file" "$scratch/c/$file"; then
      echo "$preset: seed 12 gave the same $file as seed 11" >&2
      exit 1
    fi
  done
done
if ls "$scratch"/*/*.part >/dev/null 2>&1; then
  echo "temporary .part files left behind" >&2
  exit 1
fi
echo "same seed, same bytes: ok"
