"""Checks the delay-load tables of the program (AutoUpdate/app/make_delay_import.sh) and lists
the functions' names, one a line. The name table is read by position: the slot k of the
address table finds its name in the slot k of the name table, at one fixed distance for every
DLL. A slot without a name, a name without a slot, or a name that is not a function name fails
the check (the first call would load the wrong function or none).
    delay_imports.py PROGRAM SYMBOLS   (SYMBOLS: the program's debug file, for the tables' places)"""
import struct
import subprocess
import sys


def main(program, symbols):
    data = open(program, "rb").read()
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    opt = pe + 24
    image_base = struct.unpack_from("<I", data, opt + 28)[0]
    sections_at = opt + struct.unpack_from("<H", data, pe + 20)[0]
    sections = {}
    for i in range(struct.unpack_from("<H", data, pe + 6)[0]):
        name, vsize, rva, _, raw = struct.unpack_from("<8sIIII", data, sections_at + 40 * i)
        sections[name.rstrip(b"\0").decode()] = (rva, vsize, raw)

    def word(rva):
        for start, size, raw in sections.values():
            if start <= rva < start + size:
                return struct.unpack_from("<I", data, raw + rva - start)[0]
        return None

    def text(rva):
        for start, size, raw in sections.values():
            if start <= rva < start + size:
                offset = raw + rva - start
                return data[offset:data.index(b"\0", offset)].decode("ascii", "replace")
        return ""

    nm = subprocess.run(["i686-w64-mingw32-nm", symbols], capture_output=True, text=True, check=True).stdout
    tables = {}
    for line in nm.splitlines():
        parts = line.split()
        for kind in ("__IAT_", "__INT_"):
            if len(parts) == 3 and parts[2].startswith(kind) and parts[2].endswith("_delay_a"):
                dll = parts[2][len(kind):-len("_delay_a")]
                tables.setdefault(dll, {})[kind] = int(parts[0], 16) - image_base
    text_start, text_size, _ = sections[".text"]

    def is_thunk(value):
        return value is not None and text_start <= value - image_base < text_start + text_size

    names_at = min(t["__INT_"] for t in tables.values() if "__INT_" in t)
    slots_at = min(t["__IAT_"] for t in tables.values() if "__IAT_" in t)
    distance = slots_at - names_at
    if distance <= 0 or any(t.get("__IAT_", 0) - t.get("__INT_", 0) != distance for t in tables.values()):
        print("FAULT: the name and address tables are not at one distance:", tables)
        return 1
    faults = 0
    for k in range(distance // 4):
        slot, entry = word(slots_at + 4 * k), word(names_at + 4 * k)
        name = "#%d" % (entry & 0xFFFF) if entry and entry & 0x80000000 else text(entry + 2) if entry else ""
        if is_thunk(slot) != bool(entry) or (entry and not (name.isidentifier() or name.startswith("#"))):
            print("FAULT: slot %d: address 0x%x, name entry 0x%x %r" % (k, slot or 0, entry or 0, name))
            faults += 1
        elif entry:
            print(name)
    if is_thunk(word(slots_at + distance)):
        print("FAULT: more address slots than names")
        faults += 1
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
