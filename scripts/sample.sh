#!/usr/bin/env bash
# Builds the three programs and runs them on the examples of examples/:
# installs what is missing (scripts/setup.sh), builds nodeloom,
# nodeloom-prepare and nodeloom-export in build/ (Release), then
#   - in build/club/, goes from the film club's ratings file to a page:
#     nodeloom-prepare, nodeloom, nodeloom-export, as the README shows;
#   - in build/sample/, makes the graph of the sample matrices and its page;
# and ends by naming the pages to open. The working tree stays clean.
#
# NODELOOM_JOBS sets how many jobs build at once (default: every core).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/scripts/setup.sh"

build="$top/build"
jobs=${NODELOOM_JOBS:-$(nproc)}
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release
cmake --build "$build" -j "$jobs" --target nodeloom nodeloom-prepare nodeloom-export

# The film club: 30 members rate 24 films, one rating a line.
club="$build/club"
mkdir -p "$club"
cp "$top"/examples/club-ratings.csv "$top"/examples/club-films.csv "$club"/
cd "$club"
# The three matrices, the films named by their titles.
"$build/nodeloom-prepare" club-ratings.csv --item-names club-films.csv
# Similarities above 0.3, at most 10 neighbours per member and per film.
"$build/nodeloom" club-ratings-matrix.csv club-ratings-users.csv club-ratings-items.csv 0.3 10 show
# The page, with the ratings' values and the films' data (year, ratings,
# mean rating) that nodeloom-prepare wrote beside the three.
"$build/nodeloom-export" --to html --ratings club-ratings-matrix.csv \
  --node-data club-ratings-items-data.csv club-ratings-matrix.xml

# The book club's matrices, as they stand in examples/.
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
echo "The film club, from its ratings file, is in $club:"
for file in club-ratings-matrix.csv club-ratings-users.csv club-ratings-items.csv club-ratings-items-data.csv \
  club-ratings-matrix.xml; do
  echo "  $club/$file"
done
echo "The graph of the sample matrices is in $sample:"
for file in ratings.xml ratings.html ratings.prop; do
  echo "  $sample/$file"
done
echo "Open these pages in a browser:"
echo "  $club/club-ratings-matrix.view.html    the film club"
echo "  $sample/ratings.view.html    the sample"
