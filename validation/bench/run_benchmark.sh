#!/usr/bin/env bash
# Builds the whole-validation benchmark as the project ships (optimized, with symbols for
# perf and callgrind) and runs it over the sample files and the synthetic scaling set.
# Extra arguments go to the benchmark: --repeat N, --max-scale N, --no-count, --digest,
# --file PATH, --only samples|objects|long-array|streams|pages|xmp|revisions|operators|
# marked-content|inline-image-starts|read-file.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$root/build/bench"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDORV_BUILD_PYTHON=OFF \
  -DDORV_BUILD_TESTS=OFF -DDORV_BUILD_BENCH=ON >/dev/null
cmake --build "$build" --target validate_bench -j "${JOBS:-4}"
# The samples sit beside the repository (a worktree sits one level deeper).
samples="${SAMPLES:-$root/../shared/samples}"
[ -d "$samples" ] || samples="$root/../../shared/samples"
cd "$root"
exec "$build/validation/validate_bench" "$samples" "$@"
