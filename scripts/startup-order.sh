#!/usr/bin/env bash
# Writes cmake/startup-order.txt: the symbols velmo runs on its common start-up
# command lines, those shared by most lines first. The release link places
# them side by side, so a run touches few pages of the binary. A stale list
# only costs speed: symbols it names that no longer exist are ignored, and new
# ones go after it in the linker's own order.
#   scripts/startup-order.sh [VELMO_BINARY]   (default build/velmo; needs valgrind)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
velmo=$(realpath "${1:-$top/build/velmo}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/empty" "$work/yaml"
printf 'Registry: https://packages.example.org\nCache:\n  Dir: /var/cache/velmo\nVerbose: false\n' \
  >"$work/yaml/.velmo.yaml"

profile() {  # HOME ARGS...
  local home=$1
  shift
  HOME=$home valgrind --tool=callgrind --demangle=no --callgrind-out-file="$work/cg.$#.$RANDOM" \
    "$velmo" "$@" >/dev/null 2>&1 || true
}
profile "$work/empty" install abc
profile "$work/empty" --help
profile "$work/empty" __complete ""
profile "$work/yaml" update
profile "$work/empty" update
profile "$work/empty" help install

# Callgrind names each function once per profile ("fn=(id) name" or
# "cfn=(id) name"); count the profiles that ran it.
for f in "$work"/cg.*; do
  sed -n 's/^c\{0,1\}fn=([0-9]*) \(.*\)$/\1/p' "$f" | grep -v -e '^(' -e '^0x' | sort -u
done | sort | uniq -c | sort -k1,1nr -k2,2 | awk '{print $2}' >"$top/cmake/startup-order.txt"
echo "wrote $(wc -l <"$top/cmake/startup-order.txt") symbols to cmake/startup-order.txt" >&2
