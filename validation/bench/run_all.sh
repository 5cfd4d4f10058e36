#!/usr/bin/env bash
# Every benchmark figure in one run, for a quiet machine: ours / libqpdf (pikepdf) over the
# labelled real samples, thread scaling, peak RSS per file, the per-stage share of the
# time, the Flate decoder against zlib, and the growth rows (pages, fonts, annotations,
# structure elements at N..8N).
# Environment: REPEAT (rounds, default 5), THREADS (default 8), SCALING=1 adds the
# synthetic scaling families (10^3..10^5 units), JOBS (build jobs, default 4).
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$root/build/bench"
repeat="${REPEAT:-5}"
"$root/scripts/setup" >/dev/null
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDORV_BUILD_PYTHON=ON \
  -DPython_EXECUTABLE="$root/.venv/bin/python" -DDORV_BUILD_TESTS=OFF -DDORV_BUILD_BENCH=ON \
  >/dev/null
cmake --build "$build" --target validate_bench inflate_bench _dorv -j "${JOBS:-4}" >/dev/null
# pikepdf stays out of the product's environment: a venv of its own beside the build.
venv="$build/venv"
requirements="$root/validation/bench/requirements.txt"
if [ ! -x "$venv/bin/python" ]; then "$root/.venv/bin/python" -m venv "$venv"; fi
if [ ! -f "$venv/.installed" ] || [ "$requirements" -nt "$venv/.installed" ]; then
  "$venv/bin/python" -m pip install -q -r "$requirements"
  touch "$venv/.installed"
fi
samples="${SAMPLES:-$root/../shared/samples}"
[ -d "$samples" ] || samples="$root/../../shared/samples"
bench="$build/validation/validate_bench"
echo "== machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo "== side by side, threads, memory"
status=0
PYTHONPATH="$build/python:$root" "$venv/bin/python" "$root/validation/bench/compare.py" \
  "$samples/real" "$bench" --repeat "$repeat" --threads "${THREADS:-8}" || status=1
echo "== time per stage"
"$bench" "$samples" --stages --repeat "$repeat" || status=1
echo "== Flate decoder against zlib's inflate, and its Adler-32 against zlib's, every Flate stream of the real samples"
"$build/validation/inflate_bench" "$samples"/real/*.pdf || status=1
echo "== growth rows"
"$bench" "$samples" --only growth --repeat 3
if [ "${SCALING:-0}" = 1 ]; then
  echo "== synthetic scaling families"
  "$bench" "$samples" --only scaling --max-scale 100000
fi
exit "$status"
