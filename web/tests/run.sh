#!/usr/bin/env bash
# The page's tests: type-checks the page's messages between app.js and worker.js
# (tsc with web/jsconfig.json), serves the built page on 127.0.0.1, runs every
# web/tests/*.test.js with node's test runner (the browser tests drive
# /usr/bin/chromium headless), then stops the server. Builds nothing.
#
#     web/tests/run.sh PAGE_FOLDER [NATIVE_PROGRAM]
#
# PAGE_FOLDER is the built page (build-web/page), with the page in one file beside it
# (build-web/polyfit.html); NATIVE_PROGRAM the console program built natively
# (build/polyfit by default), whose output the saved reports must equal.
# The packages come from `npm ci --prefix web`.
set -euo pipefail
repository=$(cd "$(dirname "$0")/../.." && pwd)
if [ $# -lt 1 ] || [ $# -gt 2 ]; then
  echo "usage: web/tests/run.sh PAGE_FOLDER [NATIVE_PROGRAM]"
  exit 2
fi
page_folder=$(cd "$1" && pwd)
native=$(realpath "${2:-$repository/build/polyfit}")
one_file=$(dirname "$page_folder")/polyfit.html
for needed in "$page_folder/index.html" "$page_folder/worker.js" "$one_file" "$native" \
  "$repository/web/node_modules/playwright-core" "$repository/web/node_modules/axe-core" \
  "$repository/web/node_modules/typescript" "${POLYFIT_CHROMIUM:-/usr/bin/chromium}"; do
  if [ ! -e "$needed" ]; then
    echo "missing: $needed (build the page and the program, run npm ci --prefix web," \
      "apt-get install chromium)"
    exit 2
  fi
done

"$repository/web/node_modules/.bin/tsc" -p "$repository/web/jsconfig.json"
echo "type check of the page's messages: no error"

scratch=$(mktemp -d)
node "$repository/web/tests/server.mjs" "$page_folder" --port-file "$scratch/port" &
server=$!
trap 'kill "$server" 2>/dev/null; wait "$server" 2>/dev/null; rm -rf "$scratch"' EXIT
for _ in $(seq 100); do
  [ -s "$scratch/port" ] && break
  kill -0 "$server" 2>/dev/null || { echo "the server did not start"; exit 1; }
  sleep 0.1
done
[ -s "$scratch/port" ] || { echo "the server did not start"; exit 1; }

export POLYFIT_PAGE_URL="http://127.0.0.1:$(cat "$scratch/port")/"
export POLYFIT_NATIVE="$native"
export POLYFIT_PAGE_FOLDER="$page_folder"
export POLYFIT_ONE_FILE="$one_file"
cd "$repository/web"
node --test tests/*.test.js
