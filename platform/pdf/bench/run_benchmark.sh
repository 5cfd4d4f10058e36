#!/usr/bin/env bash
# Compares loading every file of a directory and decoding all its streams with
# `qpdf --check` on the same files, and prints the time ratio.
# Usage: platform/pdf/bench/run_benchmark.sh [directory]   (default ../shared/samples/real)
set -euo pipefail
root=$(cd "$(dirname "$0")/../../.." && pwd)
dir=${1:-}
if [ -z "$dir" ]; then
  for d in "$root/../shared/samples/real" "$root/../../shared/samples/real"; do
    [ -d "$d" ] && dir=$d && break
  done
fi
[ -d "$dir" ] || { echo "no sample directory" >&2; exit 1; }
cmake -S "$root" -B "$root/build/release" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DDORV_BUILD_PYTHON=OFF >/dev/null
cmake --build "$root/build/release" --target dorv_platform -j4 >/dev/null
bench="$root/build/release/pdf_load_bench"
g++ -std=c++20 -O2 -I"$root" "$root/platform/pdf/bench/pdf_load_bench.cpp" \
  "$root/build/release/platform/libdorv_platform.a" -lz -lbrotlidec -lcrypto -pthread -o "$bench"
files=("$dir"/*)
ours=$("$bench" "${files[@]}" 2>/dev/null)
start=$(date +%s.%N)
for f in "${files[@]}"; do qpdf --check "$f" >/dev/null 2>&1 || true; done
end=$(date +%s.%N)
theirs=$(echo "$end - $start" | bc -l)
printf 'files: %d\nload+decode (best of 5): %.3f s\nqpdf --check:            %.3f s\nratio: %.3f\n' \
  "${#files[@]}" "$ours" "$theirs" "$(echo "$ours / $theirs" | bc -l)"
