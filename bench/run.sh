#!/usr/bin/env bash
# Builds velmo (static release), a static C floor and bare-library programs,
# makes the input files under bench/out/, measures start-up and decoding, and
# prints one table on standard output. Progress goes to standard error.
#
#   bench/run.sh              full run (a few minutes at most)
#   BENCH_QUICK=1 bench/run.sh  smoke run: same table, far fewer repetitions
#
# BENCH_BUILD names the build folder (default: build-bench at the top).
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
top=$(dirname "$here")
out="$here/out"
build="${BENCH_BUILD:-$top/build-bench}"
quick="${BENCH_QUICK:-0}"
cxx="${CXX:-g++}"
cc="${CC:-gcc}"

say() { printf '%s\n' "$*" >&2; }
# num FORMAT EXPRESSION...: the expressions worked out by awk, then formatted.
num() {
    local f=$1
    shift
    local IFS=,
    awk -v f="$f" "BEGIN { printf f, $* }"
}

if [[ "$quick" == 1 ]]; then
    start_runs=100 start_warmup=10 decode_rounds=2
else
    start_runs=2000 start_warmup=50 decode_rounds=7
fi

# --- build ------------------------------------------------------------------
"$top/scripts/install-deps.sh" bench
mkdir -p "$out"
say "building velmo (Release, static) in $build"
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVELMO_STATIC=ON -DVELMO_TESTS=OFF >"$out/cmake.log"
cmake --build "$build" -j "$(nproc)" --target velmo >>"$out/cmake.log" 2>&1 || {
    tail -n 30 "$out/cmake.log" >&2
    exit 1
}
velmo="$build/velmo"

say "building the floor, the bare-library programs and the generator"
# The same optimisation as CMake's Release build of velmo, and static too.
opt=(-O3 -DNDEBUG -Wall -Wextra -Werror)
"$cc" "${opt[@]}" -static -o "$out/floor" "$here/floor.c"
"$cxx" -std=c++20 "${opt[@]}" -static -o "$out/bare_json" "$here/bare_json.cpp"
"$cxx" -std=c++20 "${opt[@]}" -static -o "$out/bare_rapidjson" "$here/bare_rapidjson.cpp"
"$cxx" -std=c++20 "${opt[@]}" -static -o "$out/bare_toml" "$here/bare_toml.cpp"
# The same libfyaml velmo links: the copy its build compiled from build-deps/.
"$cxx" -std=c++20 "${opt[@]}" -static -o "$out/bare_yaml" "$here/bare_yaml.cpp" \
    -isystem "$top/build-deps/libfyaml-0.8/include" "$build/libvelmo_fyaml.a"
"$cxx" -std=c++20 -O2 -Wall -Wextra -Werror -o "$out/gen" "$here/gen.cpp"
"$cc" -O2 -Wall -Wextra -Werror -o "$out/interleave" "$here/interleave.c"

# --- inputs -----------------------------------------------------------------
formats=(json toml yaml properties hcl dotenv ini)
sizes=(16 64)
fold_keys=320000
mib=1048576
say "making the inputs"
for f in "${formats[@]}"; do
    for s in "${sizes[@]}"; do "$out/gen" "$f" $((s * mib)) "$out/in-${s}m.$f"; done
    "$out/gen" "$f" clash "$fold_keys" "$out/clash.$f"
    "$out/gen" "$f" distinct "$fold_keys" "$out/distinct.$f"
done
rm -rf "$out/home-empty" "$out/home-yaml"
mkdir -p "$out/home-empty" "$out/home-yaml"
cp "$here/small.velmo.yaml" "$out/home-yaml/.velmo.yaml"

# --- measuring --------------------------------------------------------------
# Start-up: one interleave run holds the floor and every case, so each round
# meets them all under the same load; a ratio is the median of the per-round
# ratios to the floor. Both programs run from copies side by side in out/, so
# neither gains from where its file lies.
cp "$velmo" "$out/velmo"
declare -A SMS SRAT SQ1 SQ3 SRSS
say "start-up: $start_runs rounds of the floor and four cases"
while IFS=$'\t' read -r label ms ratio q1 q3 rss; do
    SMS[$label]=$ms SRAT[$label]=$ratio SQ1[$label]=$q1 SQ3[$label]=$q3 SRSS[$label]=$rss
done < <("$out/interleave" -r "$start_runs" -w "$start_warmup" \
    floor HOME="$out/home-empty" "$out/floor" \
    -- "install abc" HOME="$out/home-empty" "$out/velmo" install abc \
    -- "--help" HOME="$out/home-empty" "$out/velmo" --help \
    -- "update, .velmo.yaml in HOME" HOME="$out/home-yaml" "$out/velmo" update \
    -- "__complete \"\"" HOME="$out/home-empty" "$out/velmo" __complete "")
start_cases=("install abc" "--help" "update, .velmo.yaml in HOME" "__complete \"\"")

# --- the table --------------------------------------------------------------
mibk() { num '%6.1f MiB' "$1 / 1024"; }
fsize() { stat -c %s "$1"; }
check() { # label condition
    if [[ $(num '%d' "($2) ? 1 : 0") == 1 ]]; then printf '%s met' "$1"; else printf '%s MISSED' "$1"; fi
}

fmt='%-35s %10s  %-28s %10s  %s\n'
# shellcheck disable=SC2059
{
    printf "$fmt" CASE "TIME (ms)" "RATIO (quartiles)" "PEAK RSS" TARGETS
    printf "$fmt" "floor (static C, one line)" "$(num '%.3f' "${SMS[floor]}")" "" "$(mibk "${SRSS[floor]}")" ""
    for label in "${start_cases[@]}"; do
        printf "$fmt" "start: $label" "$(num '%.3f' "${SMS[$label]}")" \
            "$(num '%.3f x floor (%.3f-%.3f)' "${SRAT[$label]}" "${SQ1[$label]}" "${SQ3[$label]}")" \
            "$(mibk "${SRSS[$label]}")" \
            "$(check 'time<=1.10xfloor' "${SRAT[$label]} <= 1.10"); $(check 'RSS<=2MiB' "${SRSS[$label]} <= 2048")"
    done
} >"$out/table.txt"
# --- decoding ---------------------------------------------------------------
# Each comparison runs its programs in rounds, in an order that rotates from
# round to round (interleave), so changes in the machine's load meet them
# alike. Times are medians; a ratio is the median of the per-round ratios to
# the comparison's first program; RSS the largest peak seen.
declare -A DMS DRAT DRSS DOK
compare() { # name label command... [-- label command...]
    local name=$1 label ms ratio q1 q3 rss
    shift
    say "decoding: $name"
    while IFS=$'\t' read -r label ms ratio q1 q3 rss; do
        DMS[$name/$label]=$ms DRAT[$name/$label]=$ratio DRSS[$name/$label]=$rss
    done < <("$out/interleave" -r "$decode_rounds" -w 1 "$@")
}
# Whether velmo reads and decodes the file: a timing of a failed read means
# nothing.
reads() { "$velmo" update --config "$1" 2>/dev/null | grep -qF -- "Using config file: $1"; }

for f in "${formats[@]}"; do
    f16="$out/in-16m.$f" f64="$out/in-64m.$f"
    DOK[$f]=0
    reads "$f16" && reads "$f64" && reads "$out/clash.$f" && reads "$out/distinct.$f" && DOK[$f]=1
    [[ ${DOK[$f]} == 1 ]] || continue
    case $f in
        json) compare "$f" bare "$out/bare_json" "$f16" -- rapidjson "$out/bare_rapidjson" "$f16" -- velmo "$velmo" update --config "$f16" ;;
        toml | yaml) compare "$f" bare "$out/bare_$f" "$f16" -- velmo "$velmo" update --config "$f16" ;;
        *) compare "$f" velmo "$velmo" update --config "$f16" ;;
    esac
    compare "$f growth" v16 "$velmo" update --config "$f16" -- v64 "$velmo" update --config "$f64"
    compare "$f fold" distinct "$velmo" update --config "$out/distinct.$f" -- clash "$velmo" update --config "$out/clash.$f"
done

dfmt='%-24s %10s  %-34s %8s %10s  %-22s %s\n'
# shellcheck disable=SC2059
{
    printf "$dfmt" CASE "TIME (ms)" RATIO MiB/s "PEAK RSS" "MEM RATIO" TARGETS
    for f in "${formats[@]}"; do
        f16="$out/in-16m.$f"
        size=$(fsize "$f16")
        if [[ ${DOK[$f]} != 1 ]]; then
            printf "$dfmt" "$f" "-" "" "" "" "" "a run failed or a file was not read: MISSED"
            continue
        fi
        ms=${DMS[$f/velmo]} rss=${DRSS[$f/velmo]}
        speed=$(num '%.1f' "$size / $mib / ($ms / 1000)")
        ratio="" memratio=$(num '%.2f x file' "$rss * 1024 / $size") targets=""
        case $f in
            json)
                ratio=$(num '%.2f x nlohmann, %.2f x rapidjson' "${DRAT[$f/velmo]}" "${DRAT[$f/velmo]} / ${DRAT[$f/rapidjson]}")
                memratio=$(num '%.2f x nlohmann' "$rss / ${DRSS[$f/bare]}")
                targets="$(check 'time<=1.0xnlohmann' "${DRAT[$f/velmo]} <= 1.0"); $(check 'RSS<=2.5xnlohmann' "$rss <= 2.5 * ${DRSS[$f/bare]}")"
                ;;
            toml)
                ratio=$(num '%.2f x toml++' "${DRAT[$f/velmo]}")
                memratio=$(num '%.2f x toml++' "$rss / ${DRSS[$f/bare]}")
                targets="$(check 'time<=1.2xtoml++' "${DRAT[$f/velmo]} <= 1.2"); $(check 'RSS<=1.5xtoml++' "$rss <= 1.5 * ${DRSS[$f/bare]}")"
                ;;
            yaml)
                ratio=$(num '%.2f x libfyaml' "${DRAT[$f/velmo]}")
                memratio=$(num '%.2f x libfyaml' "$rss / ${DRSS[$f/bare]}")
                targets="$(check 'time<=1.8xlibfyaml' "${DRAT[$f/velmo]} <= 1.8"); $(check 'RSS<=2.5xlibfyaml' "$rss <= 2.5 * ${DRSS[$f/bare]}")"
                ;;
            *)
                targets="$(check '>=80MiB/s' "$speed >= 80"); $(check 'RSS<=3xfile' "$rss * 1024 <= 3 * $size")"
                ;;
        esac
        printf "$dfmt" "$f 16 MiB" "$(num '%.1f' "$ms")" "$ratio" "$speed" "$(mibk "$rss")" "$memratio" "$targets"
        growth=${DRAT[$f growth/v64]}
        printf "$dfmt" "$f 64 MiB" "$(num '%.1f' "${DMS[$f growth/v64]}")" "$(num '%.2f x(16 MiB)' "$growth")" \
            "$(num '%.1f' "$(fsize "$out/in-64m.$f") / $mib / (${DMS[$f growth/v64]} / 1000)")" \
            "$(mibk "${DRSS[$f growth/v64]}")" "$(num '%.2f x file' "${DRSS[$f growth/v64]} * 1024 / $(fsize "$out/in-64m.$f")")" \
            "$(check '64/16<=4.5' "$growth <= 4.5")"
        # Per MiB: the two files differ a little in size.
        perMiB=$(num '%.6f' "${DRAT[$f fold/clash]} * $(fsize "$out/distinct.$f") / $(fsize "$out/clash.$f")")
        printf "$dfmt" "$f $((fold_keys / 1000))k keys, 1 folded" "$(num '%.1f' "${DMS[$f fold/clash]}")" \
            "$(num '%.2f x distinct keys, per MiB' "$perMiB")" \
            "$(num '%.1f' "$(fsize "$out/clash.$f") / $mib / (${DMS[$f fold/clash]} / 1000)")" \
            "$(mibk "${DRSS[$f fold/clash]}")" "" \
            "$(check 'fold<=1.2xdistinct' "$perMiB <= 1.2")"
    done
} >"$out/decode.txt"
# grep finds nothing when every target is met (or none): not a failure here.
met=$(cat "$out/table.txt" "$out/decode.txt" | { grep -o ' met' || true; } | wc -l)
missed=$(cat "$out/table.txt" "$out/decode.txt" | { grep -o 'MISSED' || true; } | wc -l)
cat "$out/table.txt"
echo
cat "$out/decode.txt"
printf 'targets: %d met, %d missed  (%s, %s CPUs; %s rounds of start-up)\n' "$met" "$missed" \
    "$(uname -srm)" "$(nproc)" "$start_runs"
