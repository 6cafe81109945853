#!/usr/bin/env bash
# Builds the fuzz targets with clang into build-fuzz/ and runs them.
# Usage: fuzz/run.sh TARGET[,TARGET...]|all SECONDS
#   TARGET is one of: run json toml yaml properties hcl dotenv ini.
# Each target runs for SECONDS, all of them in parallel. Any crash, sanitizer
# report, leak, timeout (10 s for one input) or memory use above 2 GiB makes
# the script fail; the input that caused it is kept in build-fuzz/artifacts/.
# FUZZ_FLAGS adds libFuzzer flags to every target, e.g. FUZZ_FLAGS=-detect_leaks=0.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

all_targets=(run json toml yaml properties hcl dotenv ini)
if [[ $# -ne 2 || ! "$2" =~ ^[0-9]+$ ]]; then
  echo "usage: $0 TARGET[,TARGET...]|all SECONDS  (targets: ${all_targets[*]})" >&2
  exit 2
fi
if [[ "$1" == all ]]; then
  targets=("${all_targets[@]}")
else
  IFS=, read -r -a targets <<<"$1"
  for t in "${targets[@]}"; do
    [[ " ${all_targets[*]} " == *" $t "* ]] || { echo "unknown target: $t" >&2; exit 2; }
  done
fi
seconds=$2

# Absolute paths: the run target changes its current folder at start-up.
build=$root/build-fuzz
cxx=$(command -v clang++-14 || command -v clang++ || true)
cc=$(command -v clang-14 || command -v clang || true)
[[ -n "$cxx" && -n "$cc" ]] || { echo "clang is needed: scripts/install-deps.sh test" >&2; exit 2; }
CC=$cc CXX=$cxx cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVELMO_FUZZ=ON -DVELMO_TESTS=OFF -DVELMO_WERROR="${VELMO_WERROR:-OFF}" >/dev/null
cmake --build "$build" -j "$(nproc)" --target "${targets[@]/%/_fuzz}"

# The longest input each target is given: enough to nest past the decoders'
# depth bound; dotenv also gets lines of more than 64 KiB, which it reads whole.
max_len() {
  case $1 in
    run) echo 4096 ;;
    dotenv) echo 140000 ;;
    *) echo 40000 ;;
  esac
}
# The public conformance suites the tests read seed the JSON, TOML and YAML
# targets too.
conformance=$root/tests/data/conformance
extra_seeds() {
  case $1 in
    json) echo "$conformance/json/test_parsing" ;;
    toml) echo "$conformance/toml" ;;
    yaml) yaml_inputs ;;
  esac
}
# The YAML suite keeps each input beside its expected events; only the inputs
# are seeds.
yaml_inputs() {
  local dir=$build/seeds/yaml
  if [[ ! -d "$dir" ]]; then
    mkdir -p "$dir"
    for f in "$conformance"/yaml/*/in.yaml; do
      ln -s "$f" "$dir/$(basename "$(dirname "$f")").yaml"
    done
  fi
  echo "$dir"
}

mkdir -p "$build/artifacts"
pids=()
for t in "${targets[@]}"; do
  work="$build/corpus/$t"  # new inputs land here, not in the tree
  mkdir -p "$work"
  seeds=("$root/fuzz/corpus/$t")
  extra=$(extra_seeds "$t")
  [[ -n "$extra" && -d "$extra" ]] && seeds+=("$extra")
  dict=()
  [[ -f "$root/fuzz/$t.dict" ]] && dict=("-dict=$root/fuzz/$t.dict")
  "$build/fuzz/${t}_fuzz" "$work" "${seeds[@]}" "${dict[@]}" \
    -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len="$(max_len "$t")" \
    -print_final_stats=1 -artifact_prefix="$build/artifacts/${t}-" ${FUZZ_FLAGS:-} \
    >"$build/$t.log" 2>&1 &
  pids+=($!)
done

status=0
for i in "${!targets[@]}"; do
  t=${targets[$i]}
  if wait "${pids[$i]}"; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$build/$t.log" | tail -1)
    echo "fuzz $t: ok, ${runs:-?} runs in ${seconds} s"
  else
    status=1
    echo "fuzz $t: FAILED, see $build/$t.log:" >&2
    grep -E "ERROR|SUMMARY|Test unit written|runtime error" "$build/$t.log" | head -20 >&2 || true
  fi
done
exit $status
