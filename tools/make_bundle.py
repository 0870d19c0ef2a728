#!/usr/bin/env python3
"""make_bundle.py STUB RELEASE OUT: the one file a person downloads.

Appends to the bundle program STUB an archive of the release folder RELEASE
(kestrelon_setup.exe, the payload folder Kestrelon with its list, and
NotoEmoji.ttf when there) in the format of bundle/bundle_format.h, and writes
OUT. Files are grouped by kind (their extension), so that like lies beside
like in a stream, and cut into --streams LZMA streams (2 unless told) of
about equal size, compressed in parallel, which the bundle unpacks one per
processor.

--damage NAME=VALUE makes a deliberately damaged bundle for the tests:
  entry-name=TEXT   the last file entry's path becomes TEXT
  size-beyond=1     the first stream claims more bytes than the file has
  wrong-digest=1    the last file's SHA-256 in the index is wrong (its
                    contents then differ from it)
"""
import argparse
import concurrent.futures
import hashlib
import lzma
import os
import struct
import sys

MAGIC = b"KSTBNDL1"
MAX_DICT = 64 * 1024 * 1024


def release_files(root):
    """Folders and files below root, as (relative path with backslashes, full path)."""
    folders, files = [], []
    for dirpath, dirnames, filenames in os.walk(root):
        dirnames.sort()
        for name in dirnames + filenames:
            full = os.path.join(dirpath, name)
            if os.path.islink(full):
                sys.exit(f"make_bundle.py: {full} is a link; a release holds plain files only")
        rel_dir = os.path.relpath(dirpath, root)
        for name in dirnames:
            folders.append(os.path.normpath(os.path.join(rel_dir, name)).replace("/", "\\"))
        for name in sorted(filenames):
            full = os.path.join(dirpath, name)
            files.append((os.path.normpath(os.path.join(rel_dir, name)).replace("/", "\\"), full))
    return folders, files


def kind_key(entry):
    path = entry[0]
    base = path.rsplit("\\", 1)[-1].lower()
    extension = base.rsplit(".", 1)[-1] if "." in base else ""
    return (extension, base, path.lower())


def split_streams(files, count):
    """Cuts the files, in kind order, into at most count runs of about equal size."""
    ordered = sorted(files, key=kind_key)
    total = sum(os.path.getsize(full) for _, full in ordered) or 1
    runs, current, size = [], [], 0
    for entry in ordered:
        current.append(entry)
        size += os.path.getsize(entry[1])
        if len(runs) < count - 1 and size >= total * (len(runs) + 1) / count:
            runs.append(current)
            current = []
    if current:
        runs.append(current)
    return [run for run in runs if run]


def dictionary_for(size):
    d = 1 << 16
    while d < size and d < MAX_DICT:
        d <<= 1
    return d


def compresses(path):
    """Whether LZMA gains on the file: tried on its first MiB. What does not
    compress goes into a stored stream, which unpacks at the disk's rate, not
    at LZMA's rate for literals (about 16 MB/s)."""
    with open(path, "rb") as f:
        sample = f.read(1 << 20)
    if len(sample) < 4096:
        return True
    return len(lzma.compress(sample, format=lzma.FORMAT_ALONE, preset=1)) < 0.97 * len(sample)


def compress(job):
    paths, level = job
    data = b"".join(open(p, "rb").read() for p in paths)
    if level is None:
        return len(data), data, 1
    if level == 0:
        # Quickest of all, for test bundles of data that does not compress.
        lzma1 = {"preset": 0, "dict_size": 1 << 16, "mf": lzma.MF_HC3, "nice_len": 5, "depth": 1, "mode": lzma.MODE_FAST}
    else:
        lzma1 = {"preset": level | lzma.PRESET_EXTREME if level == 9 else level, "dict_size": dictionary_for(len(data))}
    filters = [dict(id=lzma.FILTER_LZMA1, **lzma1)]
    packed = lzma.compress(data, format=lzma.FORMAT_ALONE, filters=filters)
    return len(data), packed, 0


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("stub")
    parser.add_argument("release")
    parser.add_argument("out")
    # Two streams: both cores of a small machine, for about 2 % more bytes than
    # one (four cost about 7 %).
    parser.add_argument("--streams", type=int, default=2)
    parser.add_argument("--level", type=int, default=9, help="the LZMA preset, 0 to 9 (9, extreme, by default)")
    parser.add_argument("--no-stored", action="store_true",
                        help="pack every file with LZMA, also what does not compress (slow test bundles)")
    parser.add_argument("--damage", action="append", default=[])
    args = parser.parse_args()
    damage = dict(item.split("=", 1) for item in args.damage)

    for needed in ("kestrelon_setup.exe", os.path.join("Kestrelon", "quarlix.exe")):
        if not os.path.isfile(os.path.join(args.release, needed)):
            sys.exit(f"make_bundle.py: {args.release} has no {needed}")
    folders, files = release_files(args.release)
    with concurrent.futures.ProcessPoolExecutor() as pool:
        packable = [True] * len(files) if args.no_stored else list(pool.map(compresses, [full for _, full in files]))
    stored = [f for f, p in zip(files, packable) if not p]
    runs = split_streams([f for f, p in zip(files, packable) if p], max(1, args.streams))
    levels = [args.level] * len(runs)
    if stored:
        runs.append(sorted(stored, key=kind_key))
        levels.append(None)

    with concurrent.futures.ProcessPoolExecutor(max_workers=len(runs) or 1) as pool:
        results = list(pool.map(compress, [([full for _, full in run], level) for run, level in zip(runs, levels)]))

    stub = open(args.stub, "rb").read()
    streams, entries, blobs, offset = [], [], [], 0
    for number, (run, (unpacked, packed, method)) in enumerate(zip(runs, results)):
        streams.append((offset, len(packed), unpacked, method, 0))
        blobs.append(packed)
        at = 0
        for rel, full in run:
            content = open(full, "rb").read()
            entries.append((1, rel, number, at, len(content), hashlib.sha256(content).digest()))
            at += len(content)
        offset += len(packed)
    records = [(0, rel, 0, 0, 0, bytes(32)) for rel in folders] + entries

    if "entry-name" in damage:
        kind, _, stream, at, size, digest = records[-1]
        records[-1] = (kind, damage["entry-name"], stream, at, size, digest)
    if damage.get("wrong-digest"):
        kind, rel, stream, at, size, digest = records[-1]
        records[-1] = (kind, rel, stream, at, size, bytes([digest[0] ^ 1]) + digest[1:])
    if damage.get("size-beyond"):
        first, packed_size, unpacked, method, reserved = streams[0]
        streams[0] = (first, packed_size + (1 << 20), unpacked, method, reserved)

    index = struct.pack("<II", len(streams), len(records))
    for stream in streams:
        index += struct.pack("<QQQII", *stream)
    for kind, rel, stream, at, size, digest in records:
        path = rel.encode("utf-8")
        index += struct.pack("<BBHIQQ", kind, 0, len(path), stream, at, size) + digest + path
    archive = b"".join(blobs)
    index_offset = len(archive)
    archive += index
    archive += bytes((-(len(stub) + len(archive) + 64)) % 8)
    footer = MAGIC + struct.pack("<QQII", len(archive) + 64, index_offset, len(index), 0) + hashlib.sha256(index).digest()
    archive += footer
    with open(args.out + ".new", "wb") as out:
        out.write(stub)
        out.write(archive)
    os.replace(args.out + ".new", args.out)
    total = sum(size for _, _, _, _, size, _ in entries)
    kept = sum(1 for s in streams if s[3] == 1)
    print(f"{args.out}: {len(stub) + len(archive)} bytes, {len(entries)} files of {total} bytes in {len(streams)} streams"
          f" ({kept} stored)")


if __name__ == "__main__":
    main()
