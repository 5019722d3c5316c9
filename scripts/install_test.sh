#!/usr/bin/env bash
# Installs a build into a fresh prefix and runs the installed programs, by
# their bare names from PREFIX/bin, in a fresh folder on the film club of
# examples/: what they write must be byte for byte what the build tree's
# programs write, so nothing they need is left behind in the build tree.
#
#   scripts/install_test.sh BUILD_DIR EXAMPLES_DIR [--no-export]
set -euo pipefail
build=$1
examples=$2
with_export=1
[[ "${3:-}" == --no-export ]] && with_export=0

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"

fail() {
  echo "install test: $*" >&2
  exit 1
}

cmake --install "$build" --prefix "$prefix" >"$work/install.log" ||
  { cat "$work/install.log" >&2; fail "cmake --install failed"; }

expected="nodeloom nodeloom-prepare"
((with_export)) && expected="nodeloom nodeloom-export nodeloom-prepare"
installed=$(cd "$prefix/bin" && ls | tr '\n' ' ' | sed 's/ $//')
[[ "$installed" == "$expected" ]] || fail "$prefix/bin holds \"$installed\", expected \"$expected\""

# The chain of the README, once with the installed programs on PATH and once
# with the build tree's.
run_chain() {
  local folder=$1 bin=$2
  mkdir -p "$folder"
  cp "$examples/club-ratings.csv" "$examples/club-films.csv" "$folder"/
  (
    cd "$folder"
    export PATH="$bin:/usr/bin:/bin"
    nodeloom-prepare --help >help.txt
    nodeloom-prepare -q club-ratings.csv --item-names club-films.csv
    nodeloom club-ratings-matrix.csv club-ratings-users.csv club-ratings-items.csv 0.3 10 show 2>nodeloom.err
    if ((with_export)); then
      nodeloom-export --to html --ratings club-ratings-matrix.csv --node-data club-ratings-items-data.csv \
        club-ratings-matrix.xml 2>export.err
    fi
  ) || fail "the chain failed with the programs of $bin"
}

# The build tree's programs are reached through links in a folder of their
# own, so that PATH holds nothing else of the build tree.
mkdir "$work/build-bin"
for program in $expected; do ln -s "$(cd "$build" && pwd)/$program" "$work/build-bin/$program"; done
run_chain "$work/installed" "$prefix/bin"
run_chain "$work/built" "$work/build-bin"

grep -q '^usage: nodeloom-prepare' "$work/installed/help.txt" ||
  fail "nodeloom-prepare --help printed: $(head -c 200 "$work/installed/help.txt")"
outputs=(help.txt nodeloom.err club-ratings-matrix.csv club-ratings-users.csv club-ratings-items.csv
         club-ratings-items-data.csv club-ratings-matrix.xml club-ratings-matrix.html club-ratings-matrix.prop)
((with_export)) && outputs+=(club-ratings-matrix.view.html export.err)
for file in "${outputs[@]}"; do
  [[ -s "$work/installed/$file" ]] || fail "the installed programs wrote no $file"
  cmp "$work/built/$file" "$work/installed/$file" || fail "$file differs between the build and the install"
done
echo "install test: ${#outputs[@]} files alike from $prefix/bin"
