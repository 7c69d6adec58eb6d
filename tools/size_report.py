#!/usr/bin/env python3
"""Size report of the setup exe: what ships, what the carried files take, and what the program itself
costs (against the 450 KB goal), grouped by where the bytes come from, by object and by library.

    size_report.py --exe SHIPPED.exe --twin UNSTRIPPED.exe --map LINK.map --nm NM [--addr2line ADDR2LINE]
                   [--top N] [--refuse LIBRARY ...]

The shipped copy gives the sizes; the unstripped twin (same link, symbols kept) gives the spans of the
carried installers and page files; the linker map gives every kept input section with its size and the
object or library member it came from. The program's own code is optimised at link time, so the map
shows it as one object of the link's own: its bytes are told apart by the twin's symbols (each one's
span up to the next), and each function is given to the source file its first line is in (--addr2line,
from the twin's line information): one of ours, a header of ours, or a library's template.

--refuse names a library the program must not link (a file name such as libpthread.a): the report then
fails, naming each of its members and the chain of references that brought it in, so that a change
reaching the POSIX thread layer again is seen where it happens, not only as a larger figure.
"""
import argparse
import bisect
import collections
import os
import re
import subprocess
import sys

GOAL = 450 * 1024  # 460,800 bytes: the program's share the setup must stay within

# Spans linked in as read-only data: begin/end symbol pairs in the twin.
CARRIED = [
    ("payload", "application installer", "quarn_payload_app"),
    ("payload", "VPN client package", "quarn_payload_wiresock"),
    ("payload", "driver package", "quarn_payload_wpf"),
    ("page", "page index.html", "quarn_asset_page"),
    ("page", "page logo.png", "quarn_asset_logo"),
    ("page", "page wordmark.png", "quarn_asset_wordmark"),
]

# libstdc++ members by what they implement (matched against the member's name, first match wins).
LIBSTDCXX_GROUPS = [
    ("libstdc++ floating-point to_chars", r"floating_to_chars|floating_from_chars"),
    ("libstdc++ std::filesystem", r"^(cow-)?(fs_|std-fs|fs-)|filesystem|^(cow-)?(fs_)?(dir|ops|path)\.o$"),
    ("libstdc++ locale facets (num/money/time/messages/ctype/codecvt)",
     r"locale|facets|codecvt|ctype|monetary|numeric|time_members|messages|collate|c\+\+locale|"
     r"wlocale|cxx11-wlocale|locale_init|localename|^time|^numpunct|^moneypunct"),
    ("libstdc++ iostreams / string & file streams",
     r"ios|stream|streambuf|fstream|sstream|basic_file|stdio_|compatibility|globals_io"),
    ("libstdc++ strings", r"string-inst|cow-string|string|snprintf_lite|functexcept|cow-stdexcept|stdexcept"),
    ("libstdc++ exceptions / RTTI / demangler",
     r"^eh_|cp-demangle|type_info|tinfo|vterminate|guard|pure|new_|del_|bad_|cxx11-ios_failure|system_error"),
    ("libstdc++ threads / chrono / other", r"."),
]


def run(cmd):
    return subprocess.run(cmd, check=True, capture_output=True, text=True).stdout


def carried_spans(nm, twin):
    addr = {}
    for line in run([nm, twin]).splitlines():
        parts = line.split()
        if len(parts) == 3:
            addr[parts[2]] = int(parts[0], 16)
    spans = []
    for kind, label, sym in CARRIED:
        b, e = addr.get(sym + "_begin"), addr.get(sym + "_end")
        if b is None or e is None:
            sys.exit(f"size report: the twin has no {sym}_begin/_end symbols")
        spans.append((kind, label, e - b))
    return spans


SECTION_LINE = re.compile(r"^ (\S+)?\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+(\S.*)$")
OUTPUT_LINE = re.compile(r"^(\.\S+|/DISCARD/)\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)")


def input_sections(map_path):
    """(output section, input section name, size, origin, address) for every kept input section."""
    lines = open(map_path, encoding="utf-8", errors="replace").read().splitlines()
    try:
        start = lines.index("Linker script and memory map")
    except ValueError:
        sys.exit("size report: not a GNU ld map file")
    out, pending, result = None, None, []
    for line in lines[start + 1:]:
        m = OUTPUT_LINE.match(line)
        if m or re.match(r"^(\.\S+|/DISCARD/)\s*$", line):
            out = line.split()[0]
            pending = None
            continue
        if out is None or out == "/DISCARD/" or out.startswith(".debug") or out.startswith(".zdebug"):
            continue
        stripped = line.strip()
        # A long input section name stands alone; its address, size and origin follow on the next line.
        if re.match(r"^ [.*A-Za-z_$][^\s]*$", line) and not stripped.startswith("*"):
            pending = stripped
            continue
        m = SECTION_LINE.match(line)
        if m and (m.group(1) or pending):
            name = m.group(1) or pending
            pending = None
            size = int(m.group(3), 16)
            origin = m.group(4).strip()
            if size and not name.startswith("*") and not origin.startswith("0x"):
                result.append((out, name, size, origin, int(m.group(2), 16)))
        else:
            pending = None
    return result


def member(origin):
    m = re.match(r"^(.*)\(([^)]*)\)$", origin)
    return (os.path.basename(m.group(1)), m.group(2)) if m else (None, os.path.basename(origin))


def symbol_family(section_name):
    """What a function- or data-section of one of our objects holds, from its mangled name."""
    sym = section_name.split("$", 1)[1] if "$" in section_name else ""
    if not sym:
        return None
    if "8nlohmann" in sym:
        return "nlohmann-json (inlined in our objects)"
    if "10filesystem" in sym:
        return "std::filesystem templates (inlined in our objects)"
    if re.search(r"basic_[io]?(string|f)?stream|basic_(stream|string|file)buf|St13basic_filebuf|St14basic_ifstream|"
                 r"St14basic_ofstream|St13basic_fstream|(18|19)basic_[io]?stringstream", sym):
        return "stream templates (inlined in our objects)"
    return None


def is_lto_object(origin):
    return re.search(r"\.ltrans\d*\.(ltrans\.)?o$", origin) is not None


def twin_symbols(nm, twin):
    """(address, name) of every defined code and data symbol of the twin, sorted by address."""
    out = []
    for line in run([nm, "-n", "--defined-only", twin]).splitlines():
        parts = line.split()
        if len(parts) == 3 and parts[1] in "TtRrDdBb" and not parts[2].startswith("."):
            out.append((int(parts[0], 16), parts[2]))
    out.sort()
    return out


OUR_FOLDERS = re.compile(r"(?:^|/)((?:runtime|stages|startup|wizard|payloads|tools)/[^:]*)$")


def source_files(addr2line, twin, addresses):
    """Address -> the source file its line information names (our files relative to the checkout)."""
    if not addresses or not addr2line:
        return {}
    text = "\n".join(f"{a:#x}" for a in addresses) + "\n"
    out = subprocess.run([addr2line, "-e", twin], input=text, capture_output=True, text=True).stdout.splitlines()
    files = {}
    for a, line in zip(addresses, out):
        path = os.path.normpath(line.rsplit(":", 1)[0]) if ":" in line else "??"
        m = OUR_FOLDERS.search(path.replace("\\", "/"))
        files[a] = m.group(1) if m else path
    return files


def source_label(path, sym):
    """What a piece of link-time optimised code is, from the file its first line is in."""
    family = symbol_family(".text$" + sym)
    if "nlohmann" in path:
        return "nlohmann-json (inlined in our objects)", path
    if OUR_FOLDERS.search(path):
        stem = os.path.basename(path)
        if stem.endswith((".cpp", ".c")):
            return "our code: " + re.sub(r"\.(cpp|c)$", "", stem), path
        return "our code: inline functions of our headers", path
    if family:
        return family, sym
    if "c++" in path or "/include/" in path:
        return "library templates (inlined in our objects)", os.path.basename(path)
    return "our code: unnamed (no line information)", sym


def lto_pieces(section, symbols, addresses, files):
    """The link-time optimised section's bytes, each symbol's span up to the next: (label, part, size)."""
    out, name, size, origin, addr = section
    end = addr + size
    if out in (".pdata", ".xdata"):
        return [("our code: unwind tables (the file that keeps exceptions)", "unwind tables", size)]
    i = bisect.bisect_left(addresses, addr)
    pieces = []
    first = addresses[i] if i < len(addresses) and addresses[i] < end else end
    if first > addr:
        pieces.append(("our code: constants without a symbol (literals)", "unnamed", first - addr))
    while i < len(addresses) and addresses[i] < end:
        start, sym = symbols[i]
        j = i + 1
        while j < len(addresses) and addresses[j] == start:
            j += 1
        stop = min(addresses[j] if j < len(addresses) else end, end)
        if out == ".text":
            label, part = source_label(files.get(start, "??"), sym)
        else:
            family = symbol_family(".rdata$" + sym)
            label, part = (family, sym) if family else ("our code: data with a symbol (tables, vtables)", sym)
        pieces.append((label, part, stop - start))
        i = j
    return pieces


def classify(origin, section_name):
    lib, obj = member(origin)
    if lib is None and " " in origin or origin == "dll stuff":
        return "linker-made (relocations, import thunks)", origin
    # Our objects: given directly, from our libraries, or from the exe's own objects (CMake links those
    # as objects.a).
    if lib is None or lib.startswith("libquarn") or lib == "objects.a":
        if obj in ("crt2.o", "crtbegin.o", "crtend.o", "dllcrt2.o"):
            return "mingw CRT start-up", obj
        name = re.sub(r"\.(cpp|c|S|rc)\.(obj|res)$|\.(obj|res|o)$", "", obj)
        if obj.endswith(".S.obj"):
            # The carried installers and page files (.incbin data), reported on their own.
            return "carried files", name
        if obj.endswith(".res"):
            return "resources (icon, manifest, version)", name
        family = symbol_family(section_name)
        if family:
            return family, name
        return "our code: " + name, name
    if lib == "libstdc++.a":
        for label, pattern in LIBSTDCXX_GROUPS:
            if re.search(pattern, obj):
                return label, obj
    if lib in ("libgcc.a", "libgcc_eh.a"):
        return "libgcc (unwinder, helpers)", obj
    if lib.startswith("libwinpthread") or lib == "libpthread.a":
        return "winpthreads", obj
    if lib in ("libmingwex.a", "libmingw32.a", "libmsvcrt.a", "libmoldname.a") or lib.startswith("libmsvcr"):
        return "mingw CRT (" + lib + ")", obj
    return "import stubs and other libraries", lib


def library_of(label, origin):
    lib, _ = member(origin)
    if label.startswith("our code") or "inlined in our objects" in label:
        return "our code (the product's libraries and the exe's objects)"
    if label == "resources (icon, manifest, version)":
        return "resources"
    if lib is None:
        return label
    return lib


def pulled_members(map_path):
    """The map's first part: each archive member linked, with the file and symbol that asked for it."""
    pulled = {}
    with open(map_path, encoding="utf-8", errors="replace") as f:
        lines = f.read().split("\n")
    if not lines or not lines[0].startswith("Archive member included"):
        return pulled
    i = 2
    while i + 1 < len(lines) and lines[i].strip():
        member_line, by_line = lines[i].strip(), lines[i + 1].strip()
        # "FILE (SYMBOL)", with "(symbol from plugin)" between them for a link-time optimised object.
        by, _, symbol = by_line.partition(" (")
        symbol = symbol.removeprefix("symbol from plugin) (").removesuffix(")")
        pulled[member_line] = (by, symbol)
        i += 2
    return pulled


def refused_links(pulled, refused):
    """Lines naming every member of a refused library, each with the references that brought it in."""
    out = []
    for member_path, (by, symbol) in sorted(pulled.items()):
        library = os.path.basename(member_path.split("(")[0])
        if library not in refused:
            continue
        chain, seen = [f"{os.path.basename(member_path)} <- {os.path.basename(by)} ({symbol})"], {member_path}
        while by in pulled and by not in seen:
            seen.add(by)
            by, symbol = pulled[by]
            chain.append(f"{os.path.basename(by)} ({symbol})")
        out.append(" <- ".join(chain))
    return out


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--exe", required=True, help="the shipped (stripped) exe")
    ap.add_argument("--twin", required=True, help="the same link with its symbols")
    ap.add_argument("--map", required=True, help="the linker map of that link")
    ap.add_argument("--nm", default="nm")
    ap.add_argument("--addr2line", help="addr2line of the toolchain, for link-time optimised code")
    ap.add_argument("--top", type=int, default=25)
    ap.add_argument("--refuse", action="append", default=[], help="a library the program must not link")
    a = ap.parse_args()

    exe_size = os.path.getsize(a.exe)
    spans = carried_spans(a.nm, a.twin)
    payloads = sum(s for k, _, s in spans if k == "payload")
    pages = sum(s for k, _, s in spans if k == "page")
    program = exe_size - payloads - pages

    print(f"exe {os.path.basename(a.exe)}: {exe_size:,} bytes")
    for kind, label, size in spans:
        print(f"  carried {label:<22} {size:>12,}")
    print(f"  carried installers together     {payloads:>12,}")
    print(f"  page files together             {pages:>12,}")
    print(f"program share (exe - installers - page files): {program:,} bytes")
    print(f"goal {GOAL // 1024} KB = {GOAL:,} bytes (1 KB = 1,024 bytes); ratio program/goal: {program / GOAL:.3f}"
          f" ({'within' if program <= GOAL else 'over by ' + format(program - GOAL, ',') + ' bytes'})")

    sections = input_sections(a.map)
    symbols = twin_symbols(a.nm, a.twin) if any(is_lto_object(sec[3]) for sec in sections) else []
    addresses = [addr for addr, _ in symbols]
    files = source_files(a.addr2line, a.twin, addresses)
    by_out = collections.Counter()
    groups = collections.Counter()
    parts = collections.defaultdict(collections.Counter)
    objects = collections.Counter()
    libraries = collections.Counter()
    for sec in sections:
        out, name, size, origin, _ = sec
        by_out[out] += size
        # Zero-filled data takes no room in the file.
        if out in (".bss", ".tbss"):
            continue
        if is_lto_object(origin):
            pieces = lto_pieces(sec, symbols, addresses, files)
        else:
            label, part = classify(origin, name)
            pieces = [(label, part, size)]
        for label, part, piece in pieces:
            # Carried files are reported above.
            if label == "carried files":
                continue
            groups[label] += piece
            parts[label][part] += piece
            library = library_of(label, origin)
            libraries[library] += piece
            if is_lto_object(origin):
                objects[(label[len("our code: "):] if label.startswith("our code: ") else label, "ours")] += piece
            else:
                objects[(member(origin)[1], library)] += piece

    print("\nkept sections of the link (bytes, before file alignment; .rdata includes the carried files):")
    for out, size in by_out.most_common():
        print(f"  {out:<12} {size:>12,}")
    total_groups = sum(groups.values())
    print(f"\nlargest contributors to the program (code and data by origin; "
          f"{total_groups:,} bytes attributed, carried files left out):")
    for label, size in groups.most_common(a.top):
        top_parts = ", ".join(f"{p} {s:,}" for p, s in parts[label].most_common(4))
        print(f"  {size:>10,}  {label}")
        if not label.startswith("our code: ") or "inline" in label:
            print(f"              e.g. {top_parts}")
    ours = collections.Counter({k: v for k, v in groups.items() if k.startswith("our code")})
    print(f"  (our own code together: {sum(ours.values()):,} bytes)")

    print(f"\nlargest contributors by object (ours by the symbols each defines; library members as linked):")
    for (obj, library), size in objects.most_common(a.top):
        print(f"  {size:>10,}  {obj}  [{library}]")
    print("\nby library:")
    for library, size in libraries.most_common():
        print(f"  {size:>10,}  {library}")
    refused = refused_links(pulled_members(a.map), set(a.refuse))
    if refused:
        print("\nlinked although refused:")
        for line in refused:
            print(f"  {line}")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
