#!/usr/bin/env bash
# Installs the Debian packages a build needs, when any of them is missing, and
# fetches the pinned YAML library source into build-deps/.
# Usage: scripts/install-deps.sh [build|test|bench]
set -euo pipefail

packages=(g++ lld cmake make pkg-config rapidjson-dev libtomlplusplus-dev libutf8proc-dev)
case "${1:-build}" in
  build) ;;
  test) packages+=(libgtest-dev clang libclang-rt-14-dev) ;;
  # nlohmann-json3-dev: for the bare-library JSON program the bench compares with.
  bench) packages+=(gcc nlohmann-json3-dev) ;;
  *) echo "usage: $0 [build|test|bench]" >&2; exit 2 ;;
esac

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done

if [[ ${#missing[@]} -gt 0 ]]; then
  echo "installing: ${missing[*]}" >&2
  sudo=()
  [[ $(id -u) -eq 0 ]] || sudo=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo[@]}" apt-get update -qq >&2
  "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
fi

"$(dirname "$0")/fetch-libfyaml.sh"
