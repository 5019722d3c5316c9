#!/usr/bin/env bash
# Export's fixture documents are nodeloom's own output: this script makes
# each of them by running nodeloom on the inputs it comes from.
#
#   export/tools/update_fixtures.sh NODELOOM          rewrites the fixtures
#   export/tools/update_fixtures.sh --check NODELOOM  changes nothing; fails,
#                                                     naming each fixture that
#                                                     is not what NODELOOM
#                                                     writes now
#
# A fixture's run is a folder with the arguments (args, one per line) and the
# input files (in/), as driver/testdata's end-to-end cases are; the run gets
# LC_ALL=C as those do, so its numbers have a full stop.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)

check=0
if [[ ${1:-} == --check ]]; then
  check=1
  shift
fi
if [[ $# -ne 1 ]]; then
  echo "usage: export/tools/update_fixtures.sh [--check] NODELOOM" >&2
  exit 2
fi
nodeloom=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")

# Each fixture and the run that writes it.
fixtures=(
  "export/testdata/sample.xml export/testdata/sample-inputs"
  "export/fuzz/seeds/sample.xml export/testdata/sample-inputs"
  "export/fuzz/seeds/edge_value_texts.xml driver/testdata/edge_value_texts"
  "export/fuzz/seeds/empty_graph.xml driver/testdata/empty_tables"
  "export/fuzz/seeds/escaped_names.xml driver/testdata/escaped_names"
  "export/fuzz/seeds/linking_edges.xml driver/testdata/linking_show_fifth_user"
)

work=$(mktemp -d "${TMPDIR:-/tmp}/nodeloom-fixtures-XXXXXX")
trap 'rm -rf "$work"' EXIT
stale=0
for entry in "${fixtures[@]}"; do
  read -r fixture run <<<"$entry"
  rm -rf "$work/run"
  mkdir "$work/run"
  cp -R "$top/$run/in/." "$work/run/"
  mapfile -t args <"$top/$run/args"
  if ! (cd "$work/run" && LC_ALL=C "$nodeloom" "${args[@]}" >/dev/null 2>"$work/errors"); then
    echo "nodeloom failed on $run: $(tail -n 1 "$work/errors")" >&2
    exit 1
  fi
  # The document is named after the source data file.
  document="$work/run/${args[0]%.*}.xml"
  if ((check)); then
    if ! cmp -s "$document" "$top/$fixture"; then
      echo "$fixture is not what nodeloom writes for $run; run export/tools/update_fixtures.sh" >&2
      stale=1
    fi
  else
    cp "$document" "$top/$fixture"
  fi
done
exit "$stale"
