#!/usr/bin/env bash
# Installs what building and testing Nodeloom needs, on a Debian machine.
# Packages come from ci-packages.txt files (one per folder that needs any);
# nothing is installed that is already there.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)

wanted=$(cat "$top"/scripts/ci-packages.txt "$top"/*/ci-packages.txt 2>/dev/null \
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

# The viewer page's script is bundled from npm packages at build time. Most
# machines of ours carry Node.js already; Debian's packages stand in otherwise.
if ! command -v npm >/dev/null 2>&1; then
  echo "setup: installing nodejs npm" >&2
  "${sudo_cmd[@]}" apt-get update -q
  "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends nodejs npm
fi
