#!/usr/bin/env bash
# Fetches the YAML library's source, pinned to one version of Debian's source
# package, into build-deps/ (ignored by git); CMake builds it with velmo's own
# flags, so every build (release, sanitizers, fuzzing) gets a matching copy.
#
# Debian 12 ships libfyaml 0.7.12, which crashes on some small hostile files;
# the next release's package, 0.8-1, does not. Its Debian packaging carries no
# patches, so the upstream tarball in the package is the whole source. The
# file is fetched with apt's own downloader and checked against its pinned
# SHA-256; the system's apt sources are not touched.
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
version=0.8
file=libfyaml_${version}.orig.tar.gz
sha256=ee015417f26eebe1132f12b163cb0ff36b263ebb93950c83d71ea8d91fefda61
url=http://deb.debian.org/debian/pool/main/libf/libfyaml/$file
dest=$top/build-deps/libfyaml-$version

[[ -f "$dest/.fetched" ]] && exit 0

echo "fetching libfyaml $version (Debian source package libfyaml $version-1)" >&2
work=$(mktemp -d "$top/build-deps.XXXXXX")
chmod 755 "$work"  # apt's downloader runs as its own user
trap 'rm -rf "$work"' EXIT
/usr/lib/apt/apt-helper download-file "$url" "$work/$file" "SHA256:$sha256" >&2
# apt-helper checks the hash already; this keeps the pin visible and cheap.
echo "$sha256  $work/$file" | sha256sum -c --quiet -
mkdir -p "$work/src"
tar -xzf "$work/$file" -C "$work/src" --strip-components=1
[[ "$(cat "$work/src/.tarball-version")" == "$version" ]] || { echo "unexpected libfyaml version" >&2; exit 1; }
rm -rf "$dest"
mkdir -p "$(dirname "$dest")"
mv "$work/src" "$dest"
touch "$dest/.fetched"
