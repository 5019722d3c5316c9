#!/usr/bin/env bash
# Remakes docs/viewer.png: the page of the films preset (the shape of the
# MovieLens 100k ratings, 943 users and 1,682 items, with groups of taste),
# made with the build's nodeloom-gen, nodeloom (threshold 0.15, 20
# neighbours) and nodeloom-export with the preset's ratings and its films'
# genres as node data, coloured by genre.
# Given the ml32m document (nodeloom 0.15 20 show on the ml32m lists), it
# also remakes docs/community-map.png: that page's first view, the map of
# its communities.
#   export/tools/update_screenshot.sh [BUILD_DIR [ML32M_DOCUMENT]]
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
work="$build/export/screenshot"
mkdir -p "$work"
"$build/nodeloom-gen" films "$work" --seed 1 >/dev/null
(cd "$work" && "$build/nodeloom" ratings.csv userssims.csv itemssims.csv 0.15 20 show >/dev/null)
"$build/nodeloom-export" --to html -o "$work/films.view.html" --ratings "$work/ratings.csv" \
  --node-data "$work/items-data.csv" "$work/ratings.xml"
node "$top/export/tools/screenshot.mjs" "$build/export/viewer/node_modules" "$work/films.view.html" "$top/docs/viewer.png" \
  genres
if [[ -n "${2:-}" ]]; then
  "$build/nodeloom-export" --to html -o "$work/ml32m.view.html" "$2"
  node "$top/export/tools/screenshot.mjs" "$build/export/viewer/node_modules" "$work/ml32m.view.html" \
    "$top/docs/community-map.png" --first-view
  rm "$work/ml32m.view.html"
fi
