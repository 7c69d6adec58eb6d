#!/usr/bin/env python3
"""Fuzzes the reader of an MSI's summary information stream (tools/msi_tables.py). Properties: it
refuses with its own error or returns every property its section lists (none given twice), only known
ones, each of its one type, which written again as a property set read back the same; a summary of any known properties and values, written as a
property set, reads back unchanged."""
import os
import struct
import sys

here = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [here, os.path.join(here, "..", "..", "tools")]
import msi_tables  # noqa: E402
import pyfuzz  # noqa: E402

FMTID = bytes.fromhex("e0859ff2f94f6810ab9108002b27b3d9")
T = msi_tables


def encode(values):
    """A property set stream holding values ({id: value}), its strings in the code page property 1 names."""
    codec = {None: "cp1252", 0: "cp1252", 65001: "utf-8"}.get(values.get(T.CODEPAGE), f"cp{values.get(T.CODEPAGE)}")
    bodies = []
    for pid, value in values.items():
        vtype = T.SUMMARY_TYPES[pid]
        if vtype == T.VT_I2:
            body = struct.pack("<IH", vtype, value) + b"\0\0"
        elif vtype == T.VT_I4:
            body = struct.pack("<Ii", vtype, value)
        elif vtype == T.VT_FILETIME:
            body = struct.pack("<IQ", vtype, value)
        else:
            text = value.encode(codec) + b"\0"
            body = struct.pack("<II", vtype, len(text)) + text + b"\0" * (-len(text) % 4)
        bodies.append((pid, body))
    offset, index, data = 8 + 8 * len(bodies), b"", b""
    for pid, body in bodies:
        index += struct.pack("<II", pid, offset + len(data))
        data += body
    section = struct.pack("<II", 8 + len(index) + len(data), len(bodies)) + index + data
    return struct.pack("<HHI16sI", 0xFFFE, 0, 0x20A, b"\0" * 16, 1) + struct.pack("<16sI", FMTID, 48) + section


def generate(rng):
    values = {}
    if rng.random() < 0.5:
        values[T.CODEPAGE] = rng.choice([1252, 65001, 1256])
    for pid in rng.sample(sorted(T.SUMMARY_TYPES), rng.randint(0, 6)):
        vtype = T.SUMMARY_TYPES[pid]
        if pid == T.CODEPAGE:
            continue
        if vtype == T.VT_I4:
            values[pid] = rng.randint(-2**31, 2**31 - 1)
        elif vtype == T.VT_FILETIME:
            values[pid] = rng.getrandbits(64)
        else:
            values[pid] = "".join(rng.choice(["x64;1033", "Intel", ";", " ", "\n", "7\tx64", "é"]) for _ in range(rng.randint(0, 4)))
            if values.get(T.CODEPAGE) == 1256:
                values[pid] = values[pid].replace("é", "\u0627")
    data = encode(values)
    got = T.parse_summary_stream(data)
    assert got == values, f"a written summary reads back as {got!r}, not {values!r}"
    return data


def check(data):
    try:
        values = T.parse_summary_stream(data)
    except T.MsiReadError:
        return
    # Every property the section lists was read: none was dropped for another of the same number.
    start = struct.unpack_from("<I", data, 44)[0]
    assert struct.unpack_from("<I", data, start + 4)[0] == len(values), "the section lists more properties than were read"
    for pid, value in values.items():
        assert pid in T.SUMMARY_TYPES, f"an unknown property {pid} was read"
        want = str if T.SUMMARY_TYPES[pid] == T.VT_LPSTR else int
        assert isinstance(value, want), f"property {pid} read as {type(value).__name__}"
    try:
        again = encode(values)
    except UnicodeEncodeError:
        return
    assert T.parse_summary_stream(again) == values, "the summary read does not read back the same"


if __name__ == "__main__":
    sys.exit(pyfuzz.run(check, tokens=[b"\0\0\0\0", b"\xff\xff\xff\xff", b"\x1e\0\0\0", b"\x40\0\0\0", b"\x07\0\0\0"],
                        generate=generate))
