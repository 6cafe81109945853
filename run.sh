#!/bin/sh
# Builds velmo when needed (installing what is missing) and runs it with the
# given arguments. Only velmo writes to standard output; the build reports on
# standard error, and velmo's exit status is this script's.
#   ./run.sh install foo
set -eu
top=$(cd "$(dirname "$0")" && pwd)
build="$top/build"
"$top/scripts/install-deps.sh" build >&2
log="$build/build.log"
mkdir -p "$build"
if ! { cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVELMO_TESTS=OFF &&
       cmake --build "$build" -j "$(nproc)" --target velmo; } >"$log" 2>&1; then
  cat "$log" >&2
  echo "run.sh: the build failed (log: $log)" >&2
  exit 1
fi
exec "$build/velmo" "$@"
