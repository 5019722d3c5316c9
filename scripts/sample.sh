#!/usr/bin/env bash
# Builds nodeloom and nodeloom-export and runs them on the sample matrices of
# examples/: installs what is missing (scripts/setup.sh), builds both programs
# in build/ (Release), copies the samples to build/sample/ and writes the
# graph and its browser page there, so the working tree stays clean.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/scripts/setup.sh"

build="$top/build"
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release
cmake --build "$build" -j "$(nproc)" --target nodeloom nodeloom-export

sample="$build/sample"
mkdir -p "$sample"
cp "$top"/examples/ratings.csv "$top"/examples/users.csv "$top"/examples/items.csv "$sample"/
cd "$sample"
# Similarities above 0.6, at most 3 neighbours per reader and per book, and
# readers or books without such a neighbour kept when they rated (or were
# rated by) a connected one.
"$build/nodeloom" ratings.csv users.csv items.csv 0.6 3 show
# The page that today's browsers open, offline, from the document.
"$build/nodeloom-export" --to html ratings.xml

echo
echo "The graph of the sample is in $sample:"
for file in ratings.xml ratings.html ratings.prop; do
  echo "  $sample/$file"
done
echo "Open this one in a browser:"
echo "  $sample/ratings.view.html"
