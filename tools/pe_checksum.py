#!/usr/bin/env python3
"""Makes a Windows program what an Authenticode signature leaves when it is taken off again: its length a
multiple of 8 (zeros appended) and its PE header's checksum the file's own.

    pe_checksum.py FILE

osslsigncode pads a program to 8 bytes before it appends a signature and writes the checksum when it
signs or removes one; a program already so gets its own bytes back from `osslsigncode
remove-signature`, so the unsigned build's digest can be checked against the signed exe. Both steps
depend on the bytes only, so builds stay reproducible.
"""
import array
import struct
import sys


def checksum(data, field):
    """The PE checksum of data: its 16-bit words summed with end-around carry, the checksum field's
    own four bytes (at offset field) left out, plus the file's length."""
    words = array.array("H", data + b"\0" * (len(data) % 2))
    if sys.byteorder != "little":
        words.byteswap()
    total = sum(words) - sum(words[field // 2:field // 2 + 2])
    while total >> 16:
        total = (total & 0xFFFF) + (total >> 16)
    return (total + len(data)) & 0xFFFFFFFF


def main(argv):
    if len(argv) != 2:
        sys.exit(__doc__)
    with open(argv[1], "rb") as f:
        data = f.read()
    if data[:2] != b"MZ" or len(data) < 0x40:
        sys.exit(f"{argv[1]}: not a Windows program")
    header = struct.unpack_from("<I", data, 0x3C)[0]
    if data[header:header + 4] != b"PE\0\0":
        sys.exit(f"{argv[1]}: not a Windows program")
    # The checksum sits 64 bytes into the optional header, after the 4-byte signature and 20-byte file
    # header, in both the 32- and the 64-bit layout.
    field = header + 24 + 64
    if field % 2:
        sys.exit(f"{argv[1]}: its PE header is not on a 2-byte boundary")
    data += b"\0" * (-len(data) % 8)
    data = data[:field] + struct.pack("<I", checksum(data, field)) + data[field + 4:]
    with open(argv[1], "wb") as f:
        f.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
