#!/usr/bin/env python3
"""What the installer's process holds, from a copy of its /proc/PID/smaps (resident KiB):
anonymous against file-backed memory, split by what it is, and the largest anonymous regions.

    memory_breakdown.py SMAPS [PROGRAM.exe]

With the program's file the anonymous copy of its image (Wine reads an image whose sections are
not page-aligned in the file into private memory) is told apart. Thread stacks are the blocks of
the program's stack reserve plus Wine's 1 MiB kernel stack; Wine clears 960 KiB of each new
thread's stack when the thread starts, so each costs about 1 MiB however little it uses."""

import re
import struct
import sys


def regions(path):
    found, current = [], None
    for line in open(path, encoding="utf-8", errors="replace"):
        m = re.match(r"^([0-9a-f]+)-([0-9a-f]+) (\S+) \S+ \S+ \S+\s*(.*)$", line)
        if m:
            current = {"start": int(m[1], 16), "end": int(m[2], 16), "perm": m[3], "path": m[4].strip()}
            found.append(current)
            continue
        m = re.match(r"^(\w+):\s+(\d+) kB", line)
        if m and current is not None:
            current[m[1]] = int(m[2])
    return found


def pe_layout(path):
    """(image base, size of its loaded sections, stack reserve) of a 32-bit PE file; sections
    that are discarded at load (debug information) do not count."""
    data = open(path, "rb").read(8192)
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    sections, optional_size = struct.unpack_from("<HxxxxxxxxxxxxH", data, pe + 6)
    optional = pe + 24
    base, = struct.unpack_from("<I", data, optional + 28)
    stack, = struct.unpack_from("<I", data, optional + 72)
    size = 0
    for i in range(sections):
        header = optional + optional_size + 40 * i
        virtual_size, address = struct.unpack_from("<II", data, header + 8)
        flags, = struct.unpack_from("<I", data, header + 36)
        if not flags & 0x02000000:  # IMAGE_SCN_MEM_DISCARDABLE
            size = max(size, address + virtual_size)
    return base, size, stack


def kind_of_file(path):
    if path.startswith("/SYSV"):
        return "shared memory (the window's X11 surface)"
    if "/i386-windows/" in path:
        return "Wine's Windows DLLs"
    if "/i386-unix/" in path:
        return "Wine's Unix parts"
    if re.search(r"\.(ttf|ttc|otf|fon)$", path, re.I):
        return "fonts"
    if path.endswith(".nls"):
        return "Wine's locale tables"
    if re.search(r"\.so(\.|$)", path):
        return "system libraries (libc, gnutls, X11, freetype, ...)"
    if re.search(r"\.exe$", path, re.I):
        return "the program's image (mapped)"
    return "other files"


def main():
    found = regions(sys.argv[1])
    base = size = image_end = 0
    stack_block = 0x2FE000  # 2 MiB reserve + 1 MiB kernel stack - guard pages
    if len(sys.argv) > 2:
        base, size, reserve = pe_layout(sys.argv[2])
        stack_block = reserve + 0x100000 - 0x2000
    image_end = (base + size + 0xFFFF) & ~0xFFFF
    anonymous = {}
    files = {}
    largest = []
    for r in found:
        anon = r.get("Anonymous", 0)
        rss = r.get("Rss", 0)
        if base and base <= r["start"] < base + size:
            what = "the program's image (read in by Wine)"
        elif r["path"] == "[heap]":
            what = "the Unix side's C heap ([heap])"
        elif r["path"] in ("[stack]", "[vvar]", "[vdso]") or r["path"].startswith("[stack"):
            what = "Wine's Unix stack"
        elif not r["path"] and r["end"] - r["start"] == stack_block:
            what = "thread stacks"
        elif base and not r["path"] and image_end <= r["start"] < image_end + 0x20000:
            # Wine puts the main thread's stack (the reserve, its kernel stack) right after the
            # image, and clears 960 KiB of it too.
            what = "the main thread's stack"
        elif not r["path"] and r["start"] >= 0x7C000000:
            what = "Wine's Unix side (mmap above the program's space)"
        elif not r["path"]:
            what = "Windows heaps and bitmaps (the program's and its DLLs')"
        else:
            what = None
        if what is not None and anon:
            anonymous[what] = anonymous.get(what, 0) + anon
            if what.startswith("Windows heaps"):
                largest.append((anon, r))
        # Pages of a file that were written to (relocated DLL code, data) are anonymous too.
        if r["path"] and not r["path"].startswith("["):
            kind = kind_of_file(r["path"])
            files[kind] = files.get(kind, 0) + rss - anon
            if anon:
                anonymous["written pages of mapped files (relocated DLLs, their data)"] = (
                    anonymous.get("written pages of mapped files (relocated DLLs, their data)", 0) + anon)
    stacks = sum(1 for r in found if not r["path"] and r["end"] - r["start"] == stack_block)
    total = sum(r.get("Rss", 0) for r in found)
    anon_total = sum(anonymous.values())
    print("  resident %d KiB: anonymous %d KiB, file-backed %d KiB" % (total, anon_total, total - anon_total))
    for what, kib in sorted(anonymous.items(), key=lambda item: -item[1]):
        extra = " (%d threads)" % stacks if what == "thread stacks" else ""
        print("    anonymous  %7d KiB  %s%s" % (kib, what, extra))
    for what, kib in sorted(files.items(), key=lambda item: -item[1]):
        print("    file       %7d KiB  %s" % (kib, what))
    print("  largest Windows-side regions (heaps, bitmaps):")
    for anon, r in sorted(largest, key=lambda item: -item[0])[:6]:
        print("    %08x-%08x %6d KiB of %6d KiB" % (r["start"], r["end"], anon, (r["end"] - r["start"]) // 1024))


main()
