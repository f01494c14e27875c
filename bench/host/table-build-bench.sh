#!/usr/bin/env bash
# Seconds for the asset table's generation, compilation and link: once for the real page and
# once for a set grown to 25 MB with incompressible pictures.
set -euo pipefail
build=${1:?build dir}
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

measure() {
  local dist=$1 label=$2
  local start end
  start=$(date +%s.%N)
  "$build/tools/embed-assets/embed-assets" "$dist" "$work/table.cpp" "$work/blob.bin" >/dev/null
  local generated
  generated=$(date +%s.%N)
  c++ -std=c++20 -O2 -I"$root/src" -c "$work/table.cpp" -o "$work/table.o"
  sed "s|@QUENZAR_ASSET_BLOB@|$work/blob.bin|" "$root/src/assets/asset_blob.S.in" > "$work/blob.S"
  c++ -c "$work/blob.S" -o "$work/blob.o"
  c++ -o "$work/lookup" "$root/bench/host/table_link_probe.cpp" -I"$root/src" "$work/table.o" "$work/blob.o" \
    "$build/src/assets/libquenzar_assets.a" "$build/src/common/libquenzar_common.a" -lbrotlidec -lbrotlienc -pthread
  end=$(date +%s.%N)
  printf '%s: %s bytes of files, generation %.2f s, generation + compilation + link %.2f s (aim < 10 s)\n' \
    "$label" "$(du -sb "$dist" | cut -f1)" "$(awk "BEGIN{print $generated - $start}")" "$(awk "BEGIN{print $end - $start}")"
  "$work/lookup"
}

measure "$root/dist" "page build"

grown="$work/grown"
cp -r "$root/dist" "$grown"
mkdir -p "$grown/extra"
size=$(du -sb "$grown" | cut -f1)
i=0
while ((size < 25 * 1024 * 1024)); do
  head -c $((1024 * 1024)) /dev/urandom > "$grown/extra/picture-$i.png"
  size=$((size + 1024 * 1024))
  i=$((i + 1))
done
for n in $(seq 1 400); do printf '<svg xmlns="http://www.w3.org/2000/svg"><text>%d</text></svg>' "$n" > "$grown/extra/icon-$n.svg"; done
measure "$grown" "set grown to 25 MB"
