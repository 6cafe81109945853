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
    start_runs=100 start_rounds=2 start_warmup=10 decode_min_runs=2 decode_max_runs=2 rss_runs=1
else
    start_runs=1000 start_rounds=5 start_warmup=20 decode_min_runs=3 decode_max_runs=10 rss_runs=3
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
"$cxx" -std=c++20 "${opt[@]}" -static -o "$out/bare_toml" "$here/bare_toml.cpp"
# The same libfyaml velmo links: the copy its build compiled from build-deps/.
"$cxx" -std=c++20 "${opt[@]}" -static -o "$out/bare_yaml" "$here/bare_yaml.cpp" \
    -isystem "$top/build-deps/libfyaml-0.8/include" "$build/libvelmo_fyaml.a"
"$cxx" -std=c++20 -O2 -Wall -Wextra -Werror -o "$out/gen" "$here/gen.cpp"

# --- inputs -----------------------------------------------------------------
formats=(json toml yaml properties hcl dotenv ini)
sizes=(1 4 16)
mib=1048576
say "making the inputs"
for f in "${formats[@]}"; do
    for s in "${sizes[@]}"; do "$out/gen" "$f" $((s * mib)) "$out/in-${s}m.$f"; done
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
# Pulls "mean" and "stddev" (seconds) of result number $2 (from 0) out of a
# hyperfine JSON export.
hf_field() { # file index field
    sed -n "s/^ *\"$3\": *\([-0-9.eE+]*\),*$/\1/p" "$1" | sed -n "$(($2 + 1))p"
}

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

# Decoding: one velmo run per file; a run counts only when the file was read.
decode_case() { # label expect-line command...
    local label=$1 expect=$2
    shift 2
    local json="$out/decode-${#rows[@]}.json"
    say "decoding: $label"
    rm -f "$json"
    if "$@" 2>/dev/null | grep -qF -- "$expect"; then OK[$label]=1; else OK[$label]=0; fi
    # A run that fails (or a file that was not read) gets no figures.
    if [[ ${OK[$label]} == 1 ]] && hyperfine -N --style none --warmup 1 --min-runs "$decode_min_runs" \
        --max-runs "$decode_max_runs" --export-json "$json" "$(printf '%q ' "$@")" >>"$out/hyperfine.log" 2>&1; then
        T[$label]=$(hf_field "$json" 0 mean) SD[$label]=$(hf_field "$json" 0 stddev)
        RSS[$label]=$(peak_kib "$@")
    else
        OK[$label]=0
    fi
}

for f in "${formats[@]}"; do
    for s in "${sizes[@]}"; do
        file="$out/in-${s}m.$f"
        decode_case "$f $s MiB" "Using config file: $file" "$velmo" update --config "$file"
        rows+=("decode|$f $s MiB|$f|$s")
    done
    case $f in
        json | toml | yaml)
            file="$out/in-16m.$f"
            decode_case "$f 16 MiB bare" "ok" "$out/bare_$f" "$file"
            rows+=("bare|$f 16 MiB bare|$f|16")
            ;;
    esac
done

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
            decode)
                size=$(fsize "$out/in-${s}m.$f")
                one="$f 1 MiB" json16="json 16 MiB"
                if [[ ${OK[$label]} != 1 ]]; then
                    printf "$fmt" "$f $s MiB" "-" "" "" "" "" "run failed or file not read: MISSED"
                    continue
                fi
                ratio="" targets=""
                [[ $s == 1 || ${OK[$one]} != 1 ]] || ratio=$(num '%.2f x(1 MiB)' "${T[$label]} / ${T[$one]}")
                if [[ $s == 16 ]]; then
                    if [[ ${OK[$one]} == 1 ]]; then
                        targets=$(check '16/1<=20' "${T[$label]} / ${T[$one]} <= 20")
                    else
                        targets="16/1 not compared: MISSED"
                    fi
                    case $f in
                        json | toml | yaml) ;;
                        *)
                            if [[ ${OK[$json16]} == 1 ]]; then
                                targets+="; $(check '>=json speed' "${T[$label]} / $size <= ${T[$json16]} / $(fsize "$out/in-16m.json")")"
                            else
                                targets+="; json speed not compared: MISSED"
                            fi
                            targets+="; $(check 'RSS<=8xfile' "${RSS[$label]} * 1024 <= 8 * $size")"
                            ;;
                    esac
                fi
                printf "$fmt" "$f $s MiB" "$(ms "${T[$label]}" "${SD[$label]}")" "$ratio" \
                    "$(num '%.1f' "$size / $mib / ${T[$label]}")" \
                    "$(mibk "${RSS[$label]}")" "$(num '%.2f xfile' "${RSS[$label]} * 1024 / $size")" "$targets"
                ;;
            bare)
                v="$f 16 MiB" size=$(fsize "$out/in-16m.$f")
                if [[ ${OK[$label]} != 1 ]]; then
                    printf "$fmt" "$f 16 MiB, bare library" "-" "" "" "" "" "bare run failed: MISSED"
                    continue
                fi
                ratio="" memratio="" targets="not compared, velmo's run failed: MISSED"
                if [[ ${OK[$v]} == 1 ]]; then
                    ratio=$(num 'velmo %.2f xbare' "${T[$v]} / ${T[$label]}")
                    memratio=$(num 'velmo %.2f xbare' "${RSS[$v]} / ${RSS[$label]}")
                    targets="$(check 'time<=1.3xbare' "${T[$v]} <= 1.3 * ${T[$label]}"); $(check 'RSS<=1.5xbare' "${RSS[$v]} <= 1.5 * ${RSS[$label]}")"
                fi
                printf "$fmt" "$f 16 MiB, bare library" "$(ms "${T[$label]}" "${SD[$label]}")" "$ratio" \
                    "$(num '%.1f' "$size / $mib / ${T[$label]}")" "$(mibk "${RSS[$label]}")" "$memratio" "$targets"
                ;;
        esac
    done
} >"$out/table.txt"
met=$(grep -o ' met' "$out/table.txt" | wc -l)
missed=$(grep -o 'MISSED' "$out/table.txt" | wc -l)
cat "$out/table.txt"
printf 'targets: %d met, %d missed  (%s, %s CPUs; %s runs per start-up case)\n' "$met" "$missed" \
    "$(uname -srm)" "$(nproc)" "$start_runs"
