#!/usr/bin/env bash
# Remakes docs/viewer.png: runs the viewer's browser test against a build and
# keeps the screenshot it takes.   export/tools/update_screenshot.sh [BUILD_DIR]
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
python=/usr/bin/python3
[[ -x $python ]] || python=$(command -v python3)
node "$top/export/tests/viewer_browser_test.mjs" \
  --exporter "$build/nodeloom-export" \
  --modules "$build/export/viewer/node_modules" \
  --generator "$top/export/tools/generate_document.py" \
  --python "$python" \
  --testdata "$top/export/testdata" \
  --work "$build/export/screenshot" \
  --screenshot "$top/docs/viewer.png"
