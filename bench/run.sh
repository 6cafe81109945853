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
    start_runs=100 start_rounds=2 start_warmup=10 rss_runs=1 decode_rounds=2
else
    start_runs=1000 start_rounds=5 start_warmup=20 rss_runs=3 decode_rounds=7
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
cat >"$out/home-yaml/.velmo.yaml" <<'EOF'
# velmo settings
Registry: https://packages.example.org/stable
Mirrors:
  - https://mirror-a.example.org
  - https://mirror-b.example.org
Cache:
  Dir: /var/cache/velmo
  MaxSizeMB: 512
Verbose: false
EOF

# --- measuring --------------------------------------------------------------
# Median peak resident set (KiB) of a few runs of a command.
peak_kib() {
    local i
    for ((i = 0; i < rss_runs; i++)); do
        /usr/bin/time -f %M -o "$out/rss.txt" "$@" >/dev/null 2>&1 || true
        tail -n 1 "$out/rss.txt"
    done | sort -n | sed -n "$(((rss_runs + 1) / 2))p"
}


declare -A T SD RSS RAT RATSD FLOOR FLOORSD OK
rows=()

# The run times (seconds) of result number $2 (from 0) of a hyperfine export.
hf_times() { # file index
    awk -v want="$2" '/"times": \[/ { n++; inside = (n == want + 1); next }
        inside && /\]/ { inside = 0 }
        inside { gsub(/[ ,]/, ""); print }' "$1"
}

# Mean, standard deviation, median and a robust spread (interquartile range
# / 1.349, the standard deviation a normal distribution with that range
# would have) of the numbers in a file, one a line.
stats() {
    sort -g "$1" | awk '{ x[NR] = $1; s += $1; q += $1 * $1 }
        function at(p,  k) { k = int(p * (NR - 1)) + 1; return x[k] + (p * (NR - 1) - (k - 1)) * (x[k + 1 <= NR ? k + 1 : k] - x[k]) }
        END { m = s / NR; v = q / NR - m * m; if (v < 0) v = 0
              printf "%.9f %.9f %.9f %.9f\n", m, sqrt(v * NR / (NR > 1 ? NR - 1 : 1)), at(0.5), (at(0.75) - at(0.25)) / 1.349 }'
}

# Start-up: each case alternates with the floor over several hyperfine
# calls, so both meet the same changes in the machine's load. The ratio is
# taken of the medians, which a few slow runs on a busy machine don't move.
start_case() { # label home command...
    local label=$1 home=$2
    shift 2
    local cmd r json
    cmd=$(printf '%q ' "$@")
    say "start-up: $label"
    : >"$out/floor-times.txt"
    : >"$out/velmo-times.txt"
    for ((r = 0; r < start_rounds; r++)); do
        json="$out/start-${#rows[@]}-$r.json"
        HOME="$home" hyperfine -N --style none --warmup "$start_warmup" --runs $((start_runs / start_rounds)) \
            --export-json "$json" "$out/floor" "$cmd" >>"$out/hyperfine.log" 2>&1
        hf_times "$json" 0 >>"$out/floor-times.txt"
        hf_times "$json" 1 >>"$out/velmo-times.txt"
    done
    local fm fs fmed fr vm vs vmed vr
    read -r fm fs fmed fr < <(stats "$out/floor-times.txt")
    read -r vm vs vmed vr < <(stats "$out/velmo-times.txt")
    T[$label]=$vm SD[$label]=$vs FLOOR[$label]=$fm FLOORSD[$label]=$fs
    RAT[$label]=$(num '%.6f' "$vmed / $fmed")
    RATSD[$label]=$(num '%.6f' "($vmed / $fmed) * sqrt(($vr / $vmed)^2 + ($fr / $fmed)^2)")
    RSS[$label]=$(HOME="$home" peak_kib "$@")
    rows+=("start|$label")
}

start_case "install abc" "$out/home-empty" "$velmo" install abc
start_case "--help" "$out/home-empty" "$velmo" --help
start_case "update, .velmo.yaml in HOME" "$out/home-yaml" "$velmo" update
start_case "__complete \"\"" "$out/home-empty" "$velmo" __complete ""
RSS[floor]=$(peak_kib "$out/floor")

# --- the table --------------------------------------------------------------
ms() { num '%8.3f +- %-7.3f' "$1 * 1000" "$2 * 1000"; }
mibk() { num '%6.1f MiB' "$1 / 1024"; }
fsize() { stat -c %s "$1"; }
check() { # label condition
    if [[ $(num '%d' "($2) ? 1 : 0") == 1 ]]; then printf '%s met' "$1"; else printf '%s MISSED' "$1"; fi
}

fmt='%-35s %-22s %-20s %9s %11s %-16s %s\n'
# shellcheck disable=SC2059
{
    printf "$fmt" CASE "TIME mean +- sd (ms)" RATIO MiB/s "PEAK RSS" "MEM RATIO" TARGETS
    floor_sum=0 floor_sd=0 floor_n=0
    for row in "${rows[@]}"; do
        IFS='|' read -r kind label _ _ <<<"$row"
        [[ $kind == start ]] || continue
        floor_sum=$(num '%.9f' "$floor_sum + ${FLOOR[$label]}") floor_n=$((floor_n + 1))
        floor_sd=$(num '%.9f' "$floor_sd + ${FLOORSD[$label]}")
    done
    printf "$fmt" "floor (static C, one line)" "$(ms "$floor_sum / $floor_n" "$floor_sd / $floor_n")" \
        "" "" "$(mibk "${RSS[floor]}")" "" ""
    for row in "${rows[@]}"; do
        IFS='|' read -r kind label f s <<<"$row"
        case $kind in
            start)
                printf "$fmt" "start: $label" "$(ms "${T[$label]}" "${SD[$label]}")" \
                    "$(num '%.2f +- %.2f xfloor' "${RAT[$label]}" "${RATSD[$label]}")" "" \
                    "$(mibk "${RSS[$label]}")" "" \
                    "$(check 'time<=1.2xfloor' "${RAT[$label]} <= 1.2"); $(check 'RSS<=4MiB' "${RSS[$label]} <= 4096")"
                ;;
        esac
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
                targets="(its targets come with the YAML port)"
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
            "$([[ $f == yaml ]] && echo '(with the YAML port)' || check 'fold<=1.2xdistinct' "$perMiB <= 1.2")"
    done
} >"$out/decode.txt"
met=$(cat "$out/table.txt" "$out/decode.txt" | grep -o ' met' | wc -l)
missed=$(cat "$out/table.txt" "$out/decode.txt" | grep -o 'MISSED' | wc -l)
cat "$out/table.txt"
echo
cat "$out/decode.txt"
printf 'targets: %d met, %d missed  (%s, %s CPUs; %s runs per start-up case)\n' "$met" "$missed" \
    "$(uname -srm)" "$(nproc)" "$start_runs"
