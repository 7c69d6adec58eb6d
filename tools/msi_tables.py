#!/usr/bin/env python3
"""What an MSI package says it is, read so that no value can pose as another row.

    msi_tables.py properties FILE     the Property table, one NAME=VALUE a line (values escaped)
    msi_tables.py summary FILE        the summary information, one ID=VALUE a line

The Property table is read from `msiinfo export -s` (msitools), which writes each row as an SQL
statement with line breaks, quotes and backslashes escaped; the plain export does not escape them, so a
value holding a line break could add a row of its own. Every line must parse, and a property given twice
refuses the table. The summary information is read from its own stream, a binary property set, with
every offset and length checked and a property given twice refused.
"""
import codecs
import re
import struct
import subprocess
import sys


class MsiReadError(Exception):
    """The package's tables cannot be read without doubt; the text says where."""


# One row of the Property table as `msiinfo export -s` writes it. A quoted string holds any character
# but a quote, a backslash or a line break, or one of the four escapes msitools writes for them.
_QUOTED = r"'((?:[^'\\\n\r]|\\[nr\\'])*)'"
_PROPERTY_ROW = re.compile(r"INSERT INTO `Property` \(`Property`, `Value`\) VALUES \(" + _QUOTED + ", " + _QUOTED + r"\)")
_PROPERTY_TABLE = re.compile(r"CREATE TABLE `Property` \(`Property` CHAR\(\d+\) NOT NULL, `Value` CHAR\(\d+\) NOT NULL"
                             r"( LOCALIZABLE)? PRIMARY KEY `Property`\)")
_UNESCAPE = {"n": "\n", "r": "\r", "\\": "\\", "'": "'"}


def _unquote(text):
    return re.sub(r"\\(.)", lambda m: _UNESCAPE[m.group(1)], text)


def escaped(value):
    """A value as one printable line: line breaks, tabs and other control characters as escapes."""
    out = []
    for ch in value:
        if ch == "\\":
            out.append("\\\\")
        elif ch == "\n":
            out.append("\\n")
        elif ch == "\r":
            out.append("\\r")
        elif ch == "\t":
            out.append("\\t")
        elif ord(ch) < 0x20 or ord(ch) == 0x7F:
            out.append(f"\\x{ord(ch):02x}")
        else:
            out.append(ch)
    return "".join(out)


def parse_property_export(text):
    """{name: value} from the text of `msiinfo export -s FILE Property`."""
    if not text.endswith("\n"):
        raise MsiReadError("the Property table's export does not end with a line break")
    lines = text[:-1].split("\n")
    if not _PROPERTY_TABLE.fullmatch(lines[0]):
        raise MsiReadError(f"line 1 is not the Property table's definition: {escaped(lines[0])[:120]}")
    props = {}
    for number, line in enumerate(lines[1:], start=2):
        row = _PROPERTY_ROW.fullmatch(line)
        if row is None:
            raise MsiReadError(f"line {number} of the Property table does not parse: {escaped(line)[:120]}")
        name, value = _unquote(row.group(1)), _unquote(row.group(2))
        if name in props:
            raise MsiReadError(f"the property {escaped(name)} appears twice in the Property table")
        props[name] = value
    return props


# The summary information stream: a property set (the OLE property set format) whose first section
# has this format identifier.
SUMMARY_STREAM = "\x05SummaryInformation"
_SUMMARY_FMTID = bytes.fromhex("e0859ff2f94f6810ab9108002b27b3d9")
VT_I2, VT_I4, VT_LPSTR, VT_FILETIME = 2, 3, 0x1E, 0x40
# The summary properties a package may hold, with the one type each has.
SUMMARY_TYPES = {1: VT_I2, 2: VT_LPSTR, 3: VT_LPSTR, 4: VT_LPSTR, 5: VT_LPSTR, 6: VT_LPSTR, 7: VT_LPSTR,
                 8: VT_LPSTR, 9: VT_LPSTR, 11: VT_FILETIME, 12: VT_FILETIME, 13: VT_FILETIME, 14: VT_I4,
                 15: VT_I4, 16: VT_I4, 18: VT_LPSTR, 19: VT_I4}
TEMPLATE = 7
CODEPAGE = 1


def _codec(codepage):
    """The text encoding of a summary's code page (1252 where it names none)."""
    name = "cp1252" if codepage in (None, 0) else "utf-8" if codepage == 65001 else f"cp{codepage}"
    try:
        codecs.lookup(name)
    except LookupError:
        raise MsiReadError(f"the summary information names an unknown code page {codepage}")
    return name


def parse_summary_stream(data):
    """{property id: value} from the bytes of the summary information stream: ints for the number
    types, text for strings, the raw 64-bit count for times."""

    def need(offset, size, what):
        if offset < 0 or offset + size > len(data):
            raise MsiReadError(f"the summary information is cut short in {what}")
        return data[offset:offset + size]

    order, version, _, _, sections = struct.unpack("<HHI16sI", need(0, 28, "its header"))
    if order != 0xFFFE or version not in (0, 1):
        raise MsiReadError("the summary information is not a property set")
    if sections < 1:
        raise MsiReadError("the summary information has no section")
    fmtid, start = struct.unpack("<16sI", need(28, 20, "its section list"))
    if fmtid != _SUMMARY_FMTID:
        raise MsiReadError("the summary information's first section is not the summary's")
    size, count = struct.unpack("<II", need(start, 8, "its section header"))
    section = need(start, size, "its section")
    if size < 8 or count > (size - 8) // 8:
        raise MsiReadError("the summary information's section is smaller than its property list")
    raw = {}
    for i in range(count):
        pid, offset = struct.unpack_from("<II", section, 8 + 8 * i)
        if pid in raw:
            raise MsiReadError(f"the summary property {pid} appears twice")
        if pid not in SUMMARY_TYPES:
            raise MsiReadError(f"the summary information holds an unknown property {pid}")
        if offset < 8 + 8 * count or offset + 4 > size:
            raise MsiReadError(f"the summary property {pid} lies outside its section")
        raw[pid] = offset
    values, strings = {}, {}
    for pid, offset in raw.items():
        vtype = struct.unpack_from("<I", section, offset)[0]
        if vtype != SUMMARY_TYPES[pid]:
            raise MsiReadError(f"the summary property {pid} has the type {vtype:#x}, not {SUMMARY_TYPES[pid]:#x}")
        body = offset + 4
        width = {VT_I2: 2, VT_I4: 4, VT_FILETIME: 8, VT_LPSTR: 4}[vtype]
        if body + width > size:
            raise MsiReadError(f"the summary property {pid} runs past its section")
        if vtype == VT_I2:
            values[pid] = struct.unpack_from("<H", section, body)[0]
        elif vtype == VT_I4:
            values[pid] = struct.unpack_from("<i", section, body)[0]
        elif vtype == VT_FILETIME:
            values[pid] = struct.unpack_from("<Q", section, body)[0]
        else:
            length = struct.unpack_from("<I", section, body)[0]
            if body + 4 + length > size:
                raise MsiReadError(f"the summary property {pid} runs past its section")
            text = section[body + 4:body + 4 + length]
            # A string ends with its one terminating zero; a zero inside would hide what follows.
            if length and text[-1:] == b"\0":
                text = text[:-1]
            if b"\0" in text:
                raise MsiReadError(f"the summary property {pid} holds a zero byte inside its text")
            strings[pid] = text
    codec = _codec(values.get(CODEPAGE))
    for pid, text in strings.items():
        try:
            values[pid] = text.decode(codec)
        except UnicodeDecodeError:
            raise MsiReadError(f"the summary property {pid} is not text of its code page")
    return values


def _msiinfo(*args, binary=False):
    run = subprocess.run(["msiinfo", *args], capture_output=True)
    if run.returncode != 0:
        problem = run.stderr.decode("utf-8", "replace").strip().splitlines()
        raise MsiReadError(f"msiinfo {args[0]} failed: {problem[-1] if problem else 'exit ' + str(run.returncode)}")
    if binary:
        return run.stdout
    try:
        return run.stdout.decode("utf-8")
    except UnicodeDecodeError:
        raise MsiReadError(f"msiinfo {args[0]} wrote text that is not UTF-8")


def read_properties(path):
    return parse_property_export(_msiinfo("export", "-s", path, "Property"))


def read_summary(path):
    return parse_summary_stream(_msiinfo("extract", path, SUMMARY_STREAM, binary=True))


GUID = re.compile(r"\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\}")


def is_guid(text):
    """Whether text is a GUID as Windows Installer writes its codes: braces, upper-case hexadecimal."""
    return GUID.fullmatch(text) is not None


def template_platform(template):
    """The platform of a summary Template ("x64;1033" gives "x64")."""
    return template.partition(";")[0]


def main(argv):
    if len(argv) != 3 or argv[1] not in ("properties", "summary"):
        sys.exit(__doc__)
    try:
        table = read_properties(argv[2]) if argv[1] == "properties" else read_summary(argv[2])
    except MsiReadError as e:
        sys.exit(f"{argv[2]}: {e}")
    for key, value in table.items():
        print(f"{key}={escaped(value) if isinstance(value, str) else value}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
