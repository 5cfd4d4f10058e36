"""Writes Flate streams found in PDF files as seeds for the Flate fuzz target:

    python scripts/flate_seeds.py OUTPUT_DIR DIR...

Each seed is the target's mode byte for a raw stream (without a cap, or with a cap
around the output's size) and the stream's first 64 KiB. A few streams per file, at
most 600 in all, each kept once.
"""
import hashlib
import pathlib
import re
import sys

PER_FILE = 4
TOTAL = 600
MAX_BYTES = 64 * 1024


def streams(data):
    for m in re.finditer(rb"stream\r?\n", data):
        start = m.end()
        end = data.find(b"endstream", start)
        body = data[start:end if end >= 0 else len(data)][:MAX_BYTES]
        # A zlib header: deflate, a window of at most 32 KiB, a matching check.
        if len(body) > 2 and body[0] & 0x0F == 8 and body[0] >> 4 <= 7 \
                and (body[0] * 256 + body[1]) % 31 == 0:
            yield body


def main():
    out = pathlib.Path(sys.argv[1])
    out.mkdir(parents=True, exist_ok=True)
    seen = set()
    for root in sys.argv[2:]:
        for path in sorted(pathlib.Path(root).rglob("*")):
            if len(seen) >= TOTAL:
                break
            if not path.is_file():
                continue
            for count, body in enumerate(streams(path.read_bytes())):
                digest = hashlib.sha1(body).hexdigest()
                if count >= PER_FILE or len(seen) >= TOTAL:
                    break
                if digest in seen:
                    continue
                seen.add(digest)
                mode = b"\x00" if len(seen) % 2 else b"\x04"
                (out / digest).write_bytes(mode + body)
    print("flate seeds: %d streams in %s" % (len(seen), out))


if __name__ == "__main__":
    main()
