#!/usr/bin/env python3
"""The setup's imports, static and delayed, are all known DLLs, which Windows maps from the system folder
whatever lies beside the exe. Any other system DLL (dwmapi, version, WebView2Loader...) is loaded at run
time from the system folder only, never through an import the loader would resolve from the exe's own
folder.

  check_imports.py <objdump> <nm> <shipped.exe> <unstripped.exe>

The static imports are read from the shipped exe's import table. The delayed ones have no table the
linker fills in: their descriptors are found by their symbols in the unstripped copy of the same link.
"""
import re
import struct
import subprocess
import sys

KNOWN = set("""advapi32.dll clbcatq.dll combase.dll comdlg32.dll coml2.dll difxapi.dll gdi32.dll imagehlp.dll
imm32.dll kernel32.dll msctf.dll msvcrt.dll normaliz.dll nsi.dll ole32.dll oleaut32.dll psapi.dll rpcrt4.dll
sechost.dll setupapi.dll shell32.dll shlwapi.dll user32.dll wldap32.dll ws2_32.dll""".split())


def run(*args):
    return subprocess.run(args, check=True, capture_output=True, text=True).stdout


class Image:
    """Reads an exe's bytes by virtual address, through its section table."""

    def __init__(self, path):
        with open(path, "rb") as f:
            self.data = f.read()
        pe = struct.unpack_from("<I", self.data, 0x3C)[0]
        if self.data[pe:pe + 4] != b"PE\0\0":
            raise ValueError(f"{path} is not a PE image")
        sections, optional_size = struct.unpack_from("<H12xH", self.data, pe + 6)
        self.base = struct.unpack_from("<Q", self.data, pe + 24 + 24)[0]
        self.sections = []
        at = pe + 24 + optional_size
        for _ in range(sections):
            virtual_size, rva, raw_size, raw_at = struct.unpack_from("<IIII", self.data, at + 8)
            self.sections.append((rva, min(virtual_size, raw_size), raw_at))
            at += 40

    def offset(self, rva):
        for start, size, raw_at in self.sections:
            if start <= rva < start + size:
                return raw_at + rva - start
        raise ValueError(f"address 0x{rva:x} lies in no section")

    def dwords(self, va, count):
        return struct.unpack_from(f"<{count}I", self.data, self.offset(va - self.base))

    def string(self, rva):
        at = self.offset(rva)
        return self.data[at:self.data.index(b"\0", at)].decode("ascii")


def static_imports(objdump, exe):
    return {line.split()[-1].lower() for line in run(objdump, "-p", exe).splitlines() if "DLL Name:" in line}


def delay_imports(nm, exe):
    image = Image(exe)
    names = set()
    for line in run(nm, exe).splitlines():
        m = re.match(r"([0-9a-f]+) \w __DELAY_IMPORT_DESCRIPTOR_", line)
        if m:
            # Attributes, then the DLL name's address relative to the image.
            attributes, name_rva = image.dwords(int(m.group(1), 16), 2)
            if attributes != 1:
                raise ValueError(f"delay descriptor at {m.group(1)} is not address-relative")
            names.add(image.string(name_rva).lower())
    return names


def main():
    objdump, nm, shipped, unstripped = sys.argv[1:5]
    static = static_imports(objdump, shipped)
    if not static:
        print(f"FAIL: no import table read from {shipped}")
        return 1
    delayed = delay_imports(nm, unstripped)
    known = set(KNOWN)
    # comctl32 version 6 comes from the side-by-side store when the exe's manifest asks for it by name.
    with open(shipped, "rb") as f:
        if b"Microsoft.Windows.Common-Controls" in f.read():
            known.add("comctl32.dll")
    bad = [(kind, d) for kind, dlls in (("imports", static), ("delay-imports", delayed)) for d in sorted(dlls)
           if d not in known]
    for kind, d in bad:
        print(f"FAIL: the setup {kind} {d}, which is not a known DLL")
    if not bad:
        print("ok: imports " + " ".join(sorted(static)) + "; delay-imports " + (" ".join(sorted(delayed)) or "none"))
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
