#!/usr/bin/env bash
# Installs what building and testing Nodeloom needs, on a Debian machine.
#
#   scripts/setup.sh [--no-export] [--fuzz] [--format]
#
# Packages come from ci-packages.txt files (one per folder that needs any);
# nothing is installed that is already there. --no-export leaves out what
# only nodeloom-export needs (its list, Node.js and npm); --fuzz adds the
# lists of the fuzz targets (*/fuzz/ci-packages.txt: clang and libFuzzer);
# --format adds CI's format check (.ci/ci-packages.txt: clang-format).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)

export_wanted=1
lists=("$top"/scripts/ci-packages.txt "$top"/*/ci-packages.txt)
for argument in "$@"; do
  case "$argument" in
    --no-export) export_wanted=0 ;;
    --fuzz) lists+=("$top"/*/fuzz/ci-packages.txt) ;;
    --format) lists+=("$top"/.ci/ci-packages.txt) ;;
    *) echo "usage: scripts/setup.sh [--no-export] [--fuzz] [--format]" >&2; exit 2 ;;
  esac
done
if (( ! export_wanted )); then
  kept=()
  for list in "${lists[@]}"; do
    [[ "$list" == "$top"/export/* ]] || kept+=("$list")
  done
  lists=("${kept[@]}")
fi

wanted=$(cat "${lists[@]}" 2>/dev/null \
         | sed 's/#.*//' | tr -s ' \t' '\n' | sort -u | grep -v '^$' || true)
missing=()
for pkg in $wanted; do
  status=$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$pkg")
done
sudo_cmd=()
[[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
if (( ${#missing[@]} > 0 )); then
  echo "setup: installing ${missing[*]}" >&2
  "${sudo_cmd[@]}" apt-get update -q
  "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# The viewer page's script of nodeloom-export is bundled from npm packages at
# build time. Most machines of ours carry Node.js already; Debian's packages
# stand in otherwise.
if (( export_wanted )) && ! command -v npm >/dev/null 2>&1; then
  echo "setup: installing nodejs npm" >&2
  "${sudo_cmd[@]}" apt-get update -q
  "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends nodejs npm
fi
