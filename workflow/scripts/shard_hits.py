"""Cuts a hit file (plain or gzip) into N shards at read-group boundaries.

A read group is a run of consecutive record lines with the same read name
(column 3); blank lines do not break it, and travel with the lines before
them. Every shard is a run of whole groups, in file order, so running a hit
filter on each shard and joining the outputs in order gives the data of one
run on the whole file. Shards are cut near equal byte sizes; there may be
fewer groups than shards, and then the last shards are empty.

    python3 shard_hits.py <hit_file> <shard_1> ... <shard_N>
"""

import gzip
import re
import sys

# Fields are separated by blanks and tabs only, as the tools split them.
FIELD_SEPARATOR = re.compile(rb"[ \t]+")
BLANK = re.compile(rb"[ \t\r\v\f]*\n?")


def open_input(path):
    # The first bytes decide, never the name: the tools read input so too.
    with open(path, "rb") as probe:
        magic = probe.read(2)
    return gzip.open(path, "rb") if magic == b"\x1f\x8b" else open(path, "rb")


def read_name(line):
    fields = FIELD_SEPARATOR.split(line.rstrip(b"\n").strip(b" \t"))
    # A malformed line is left for the tool to refuse with its message.
    # Names compare up to a NUL byte, as the tools compare them.
    return fields[2].split(b"\0")[0] if len(fields) > 2 else line


def total_size(path):
    size = 0
    with open_input(path) as source:
        for block in iter(lambda: source.read(1 << 20), b""):
            size += len(block)
    return size


def shard(path, outputs):
    target = max(1, total_size(path) // len(outputs))
    outs = [open(o, "wb") for o in outputs]
    current = 0
    written = 0
    previous = None
    with open_input(path) as source:
        for line in source:
            if BLANK.fullmatch(line) is None:
                name = read_name(line)
                # A new group may start a new shard once this one is full.
                if name != previous and written >= target * (current + 1) and current + 1 < len(outs):
                    current += 1
                previous = name
            outs[current].write(line)
            written += len(line)
    for o in outs:
        o.close()


if __name__ == "__main__":
    if len(sys.argv) < 3:
        sys.exit("usage: shard_hits.py <hit_file> <shard>...")
    shard(sys.argv[1], sys.argv[2:])
