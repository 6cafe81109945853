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
# The bench's small settings file: a table, a list, plain values.
cp "$top/bench/small.velmo.yaml" "$work/yaml/.velmo.yaml"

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
done | sort | uniq -c | sort -k1,1nr -k2,2 | awk '{print $2}' >"$work/order"

# The C library picks a string function's variant for the processor at start
# (__strlen_evex here, __strlen_avx2 under valgrind's emulated one): after
# the list come the other variants of each variant the profiles ran. memcpy
# and mempcpy run in memmove's code.
nm --defined-only "$velmo" | awk '{print $3}' |
  grep -E '^__[a-z0-9]+_(sse2|ssse3|sse4|avx|evex)' | sort -u >"$work/variants"
awk 'function base(v) { sub(/^__/, "", v); sub(/_.*/, "", v); return v }
     NR == FNR { of[base($1)] = of[base($1)] " " $1; next }
     { print }
     /^__[a-z0-9]+_(sse2|ssse3|sse4|avx|evex)/ { b = base($1); ran[b] = 1; if (b ~ /^memp?cpy$/) ran["memmove"] = 1 }
     END { for (b in ran) { n = split(of[b], e, " "); for (i = 1; i <= n; i++) print e[i] } }' \
  "$work/variants" "$work/order" | awk '!seen[$1]++' >"$top/cmake/startup-order.txt"
echo "wrote $(wc -l <"$top/cmake/startup-order.txt") symbols to cmake/startup-order.txt" >&2
