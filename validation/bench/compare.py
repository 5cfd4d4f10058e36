"""Side-by-side figures over the labelled real sample files, from Python in one process.

- ours / theirs: exhaustive validation of every labelled file under its declared profile
  through `_dorv`, against libqpdf (through pikepdf) opening each file and decoding every
  stream; the two alternate for --repeat rounds and the best round of each counts.
- thread scaling: the same validations from 1 thread and from --threads threads (the
  module releases the interpreter lock while it validates), the threads (started before
  the clock starts) taking files from one shared list; for comparison, the same through ThreadPoolExecutor.map (which adds a
  round trip through the submitting thread per file) and a reference load of pure
  lock-free hashing that shows what this machine's threads give at best.
- peak RSS per file: each file validated in a child process of the C++ benchmark
  (`validate_bench --validate-once`), which reports its own peak (VmHWM), against 20
  times the file's size plus a constant.

Usage: compare.py SAMPLES_DIR VALIDATE_BENCH [--repeat N] [--threads N]
pikepdf is a benchmark-only dependency (validation/bench/requirements.txt).
"""

import argparse
import concurrent.futures
import hashlib
import os
import subprocess
import sys
import threading
import time

import _dorv
import pikepdf

# Peak RSS allowed beyond 20 times the file's size: the benchmark process itself
# (about 6 MiB idle) and the validator's fixed tables and buffers.
RSS_CONSTANT_MIB = 16


def labelled(directory):
    files = []
    with open(os.path.join(directory, "LABELS.tsv"), encoding="utf-8") as labels:
        next(labels)
        for line in labels:
            name, profile = line.rstrip("\n").split("\t")[:2]
            files.append((os.path.join(directory, name), profile))
    return files


def validate(entry):
    path, profile = entry
    try:
        _dorv.validate_pdf(path, profile=profile)
    except _dorv.ValidationError:
        pass


def ours(files):
    for entry in files:
        validate(entry)


def theirs(files):
    for path, _ in files:
        try:
            with pikepdf.open(path) as pdf:
                for obj in pdf.objects:
                    if isinstance(obj, pikepdf.Stream):
                        try:
                            obj.read_bytes()
                        except Exception:  # noqa: BLE001 - a stream qpdf cannot decode
                            pass
        except Exception:  # noqa: BLE001 - a file qpdf cannot open
            pass


def timed(run, files):
    wall, cpu = time.perf_counter(), time.process_time()
    run(files)
    return time.perf_counter() - wall, time.process_time() - cpu


def side_by_side(files, repeat):
    best = {"ours": [1e300, 1e300], "theirs": [1e300, 1e300]}
    for _ in range(repeat):
        for name, run in (("ours", ours), ("theirs", theirs)):
            wall, cpu = timed(run, files)
            best[name] = [min(best[name][0], wall), min(best[name][1], cpu)]
    (ow, oc), (tw, tc) = best["ours"], best["theirs"]
    print(f"ours vs libqpdf {pikepdf.__libqpdf_version__} (pikepdf {pikepdf.__version__}), "
          f"{len(files)} labelled files, best of {repeat}:")
    print(f"  ours   (exhaustive validation, declared profile) {ow:8.3f} s wall  {oc:8.3f} s CPU")
    print(f"  theirs (open + decode every stream)              {tw:8.3f} s wall  {tc:8.3f} s CPU")
    print(f"  ratio ours / theirs: {ow / tw:.3f} wall, {oc / tc:.3f} CPU (target <= 1.0)")


def run_threads(task, files, count):
    """Wall and CPU time of `count` threads that each take the next file until none is left.

    The threads are started before the clock starts and wait at a barrier: starting a
    thread waits for the interpreter lock, which the threads already working hold in
    turn, so starting them inside the timed part staggered the eighth thread's first file
    by several milliseconds."""
    pending = iter(files)
    ready = threading.Barrier(count + 1)

    def worker():
        ready.wait()
        for entry in pending:  # the interpreter lock makes each next() atomic
            task(entry)

    threads = [threading.Thread(target=worker) for _ in range(count)]
    for thread in threads:
        thread.start()
    start, cpu = time.perf_counter(), time.process_time()
    ready.wait()
    for thread in threads:
        thread.join()
    return time.perf_counter() - start, time.process_time() - cpu


def run_pool(task, files, count):
    with concurrent.futures.ThreadPoolExecutor(max_workers=count) as pool:
        # The pool's threads are started (and idle) before the clock starts, as in a
        # long-running program that keeps its pool.
        ready = threading.Barrier(count)
        list(pool.map(lambda _: ready.wait(), range(count)))
        start, cpu = time.perf_counter(), time.process_time()
        list(pool.map(task, files))
        return time.perf_counter() - start, time.process_time() - cpu


def hash_task(size):
    # Work of about a validation's length that releases the interpreter lock and touches
    # no shared state: what this machine's threads can give at best.
    data = os.urandom(size)
    return lambda _entry: hashlib.sha512(data).digest()


def thread_scaling(files, threads, repeat):
    def best(run, task, count):
        return min((run(task, files, count) for _ in range(repeat)), key=lambda r: r[0])

    print(f"thread scaling ({len(files)} files, exhaustive, {os.cpu_count()} cores, "
          f"best of {repeat}):")
    rows = (
        ("validation, threads sharing the file list", run_threads, validate),
        ("validation, ThreadPoolExecutor.map", run_pool, validate),
        ("reference: SHA-512 of 200 KB per file", run_threads, hash_task(200_000)),
    )
    for label, run, task in rows:
        (one, one_cpu), (many, many_cpu) = best(run, task, 1), best(run, task, threads)
        print(f"  {label}: 1 thread {one:.3f} s, {threads} threads {many:.3f} s: "
              f"{one / many:.2f}x")
        # Busy cores on average: well below the thread count on an idle machine means
        # the threads wait for one another (or for the interpreter lock).
        print(f"    CPU time {one_cpu:.3f} s and {many_cpu:.3f} s: {one_cpu / one:.1f} and "
              f"{many_cpu / many:.1f} cores busy on average")
    print(f"  target: >= 5x at {threads} threads on {threads} cores (first row)")


def peak_rss_kib(command):
    # The child reads its own peak (VmHWM): the kernel's rusage figure for a child would
    # include this interpreter's memory at the fork.
    done = subprocess.run(command, capture_output=True, text=True, check=False)
    return int(done.stdout.split()[0])


def memory(files, bench):
    idle = peak_rss_kib([bench, "--idle"])
    rows = []
    for path, profile in files:
        size = os.path.getsize(path)
        peak = peak_rss_kib([bench, "--validate-once", path, profile])
        rows.append((os.path.basename(path), size, peak))
    constant = RSS_CONSTANT_MIB * 1024
    over = [r for r in rows if r[2] > 20 * r[1] / 1024 + constant]
    needed = max(r[2] - 20 * r[1] / 1024 for r in rows)
    largest = max(rows, key=lambda r: r[2])
    # The ratio means little for small files, whose peak is the constant part.
    big = [r for r in rows if r[1] >= 256 * 1024] or rows
    worst = max(big, key=lambda r: (r[2] - idle) / (r[1] / 1024))
    print(f"peak RSS per file (one child process each; idle process {idle / 1024:.1f} MiB; "
          f"bound 20 x size + {RSS_CONSTANT_MIB} MiB):")
    print(f"  largest peak: {largest[2] / 1024:.1f} MiB for {largest[0]} "
          f"({largest[1] / 1e6:.2f} MB)")
    print(f"  worst (peak - idle) / size among files of 256 KB or more: "
          f"{(worst[2] - idle) / (worst[1] / 1024):.1f} for {worst[0]} "
          f"({worst[1] / 1e3:.0f} KB, peak {worst[2] / 1024:.1f} MiB)")
    print(f"  constant the samples need beside 20 x size: {max(needed, 0) / 1024:.1f} MiB")
    print(f"  files over the bound: {len(over)}")
    for name, size, peak in over:
        print(f"    OVER {name}: {size} bytes, peak {peak / 1024:.1f} MiB")
    print("  per file (size KB, peak MiB, name):")
    for name, size, peak in sorted(rows, key=lambda r: -r[2]):
        print(f"    {size / 1e3:9.1f} {peak / 1024:7.1f}  {name}")
    return len(over)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("samples")
    parser.add_argument("bench")
    parser.add_argument("--repeat", type=int, default=5)
    parser.add_argument("--threads", type=int, default=8)
    parser.add_argument("--skip", default="", help="comma list of: ratio,threads,memory")
    args = parser.parse_args()
    files = labelled(args.samples)
    skip = set(filter(None, args.skip.split(",")))
    if "ratio" not in skip:
        side_by_side(files, args.repeat)
    if "threads" not in skip:
        thread_scaling(files, args.threads, max(1, args.repeat // 2))
    over = 0
    if "memory" not in skip:
        over = memory(files, args.bench)
    sys.stdout.flush()
    return 1 if over else 0


if __name__ == "__main__":
    sys.exit(main())
