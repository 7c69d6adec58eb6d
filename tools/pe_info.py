#!/usr/bin/env python3
"""What a Windows executable says about itself, read with Debian's pefile.

    pe_info.py version FILE     the version resource: the fixed versions and every string, one a line
    pe_info.py nsis FILE        whether it is a program built with NSIS, and for which machine
    pe_info.py compare A B      whether two builds are the same bytes; where they differ, which header
                                fields and which sections, with the first differing offset of each
"""
import hashlib
import sys

import pefile

MACHINES = {0x14C: "x86, 32-bit", 0x8664: "x86-64", 0xAA64: "ARM64"}
# NSIS's first header, at a 512-byte boundary after the program stub: flags, then this signature.
NSIS_SIGNATURE = b"\xef\xbe\xad\xdeNullsoftInst"


def load(path):
    """The parsed headers and resources of a program; None when the file is no Windows program."""
    try:
        pe = pefile.PE(path, fast_load=True)
    except (pefile.PEFormatError, OSError):
        return None
    pe.parse_data_directories(directories=[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_RESOURCE"]])
    return pe


def dotted(ms, ls):
    return f"{ms >> 16}.{ms & 0xFFFF}.{ls >> 16}.{ls & 0xFFFF}"


def version_info(pe):
    """The version resource as {name: text}: FileVersion and ProductVersion of the fixed part (as
    "fixed FileVersion", "fixed ProductVersion") and every string of the string tables. Empty when the
    program has none."""
    info = {}
    fixed = getattr(pe, "VS_FIXEDFILEINFO", None)
    if fixed:
        f = fixed[0]
        info["fixed FileVersion"] = dotted(f.FileVersionMS, f.FileVersionLS)
        info["fixed ProductVersion"] = dotted(f.ProductVersionMS, f.ProductVersionLS)
    for group in getattr(pe, "FileInfo", None) or []:
        for entry in group:
            for table in getattr(entry, "StringTable", []):
                for key, value in table.entries.items():
                    info[key.decode("utf-8", "replace")] = value.decode("utf-8", "replace")
    return info


def nsis_machine(path, pe):
    """The program's machine when it carries NSIS's signature after its image, else None."""
    with open(path, "rb") as f:
        data = f.read()
    start = max(s.PointerToRawData + s.SizeOfRawData for s in pe.sections) if pe.sections else 0
    at = data.find(NSIS_SIGNATURE, start)
    while at != -1:
        if (at - 4) % 512 == 0:
            return MACHINES.get(pe.FILE_HEADER.Machine, hex(pe.FILE_HEADER.Machine))
        at = data.find(NSIS_SIGNATURE, at + 1)
    return None


def section_name(section):
    return section.Name.rstrip(b"\0").decode("ascii", "replace")


def first_difference(a, b):
    n = min(len(a), len(b))
    for i in range(n):
        if a[i] != b[i]:
            return i
    return n


def compare(path_a, path_b):
    """Lines saying where two programs differ; empty when they are the same bytes."""
    a, b = open(path_a, "rb").read(), open(path_b, "rb").read()
    if a == b:
        return []
    lines = [f"sizes {len(a)} and {len(b)}; first different byte at offset {first_difference(a, b):#x}"]
    pa, pb = pefile.PE(data=a, fast_load=True), pefile.PE(data=b, fast_load=True)
    for header in ("FILE_HEADER", "OPTIONAL_HEADER"):
        da, db = getattr(pa, header).dump_dict(), getattr(pb, header).dump_dict()
        for field in da:
            if isinstance(da[field], dict) and da[field] != db.get(field):
                lines.append(f"{header}.{field}: {da[field].get('Value')} / {db.get(field, {}).get('Value')}")
    sections_b = {s.Name: s for s in pb.sections}
    for s in pa.sections:
        name = section_name(s)
        t = sections_b.pop(s.Name, None)
        if t is None:
            lines.append(f"section {name}: only in the first")
            continue
        da, db = s.get_data(), t.get_data()
        if da != db:
            at = first_difference(da, db)
            lines.append(f"section {name}: {len(da)} / {len(db)} bytes, first difference at RVA "
                         f"{s.VirtualAddress + at:#x} (sha256 {hashlib.sha256(da).hexdigest()[:16]} / "
                         f"{hashlib.sha256(db).hexdigest()[:16]})")
    for t in sections_b.values():
        lines.append(f"section {section_name(t)}: only in the second")
    overlay_a, overlay_b = pa.get_overlay() or b"", pb.get_overlay() or b""
    if overlay_a != overlay_b:
        lines.append(f"data after the image: {len(overlay_a)} / {len(overlay_b)} bytes")
    return lines


def main(argv):
    if len(argv) == 3 and argv[1] in ("version", "nsis"):
        pe = load(argv[2])
        if pe is None:
            sys.exit(f"{argv[2]}: not a Windows program")
        if argv[1] == "version":
            for key, value in version_info(pe).items():
                print(f"{key}: {value}")
            return 0
        machine = nsis_machine(argv[2], pe)
        print(f"built with NSIS ({machine})" if machine else "not built with NSIS")
        return 0 if machine else 1
    if len(argv) == 4 and argv[1] == "compare":
        lines = compare(argv[2], argv[3])
        for line in lines:
            print(line)
        return 1 if lines else 0
    sys.exit(__doc__)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
