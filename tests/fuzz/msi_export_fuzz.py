#!/usr/bin/env python3
"""Fuzzes the reader of `msiinfo export -s FILE Property` (tools/msi_tables.py). Properties: it refuses
with its own error or returns a table that, written again as msitools writes it, is the input itself
(so no row was lost, merged or made up: a value cannot pose as a row); a table of any names and values,
line breaks, quotes and backslashes among them, written as msitools writes it, reads back unchanged."""
import os
import sys

here = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [here, os.path.join(here, "..", "..", "tools")]
import msi_tables  # noqa: E402
import pyfuzz  # noqa: E402

HEAD = "CREATE TABLE `Property` (`Property` CHAR(72) NOT NULL, `Value` CHAR(0) NOT NULL LOCALIZABLE PRIMARY KEY `Property`)"


def quoted(text):
    """A string as msitools' export writes it: four characters escaped, everything else as it is."""
    return "'" + "".join({"\n": "\\n", "\r": "\\r", "\\": "\\\\", "'": "\\'"}.get(c, c) for c in text) + "'"


def render(table, head=HEAD):
    rows = [f"INSERT INTO `Property` (`Property`, `Value`) VALUES ({quoted(k)}, {quoted(v)})" for k, v in table.items()]
    return "\n".join([head, *rows]) + "\n"


ALPHABET = ["a", "Z", "0", " ", "\t", "\n", "\r", "'", "\\", "\\n", "`", ")", "(", ",", "é", "\u0627", "\x01",
            "ProductName", "INSERT INTO `Property` (`Property`, `Value`) VALUES ('X', 'Y')"]


def generate(rng):
    table = {}
    for _ in range(rng.randint(0, 6)):
        name = "".join(rng.choice(ALPHABET) for _ in range(rng.randint(1, 4)))
        table[name] = "".join(rng.choice(ALPHABET) for _ in range(rng.randint(0, 6)))
    text = render(table)
    got = msi_tables.parse_property_export(text)
    assert got == table, f"a written table reads back as {got!r}, not {table!r}"
    return text.encode()


def check(data):
    text = data.decode("utf-8", "replace")
    try:
        table = msi_tables.parse_property_export(text)
    except msi_tables.MsiReadError:
        return
    head = text.split("\n", 1)[0]
    assert render(table, head) == text, "the table read differs from the text it was read from"


if __name__ == "__main__":
    sys.exit(pyfuzz.run(check, tokens=["\\n", "\\r", "\\'", "\\\\", "'", "\n", "\r", "\t", "', '", "')",
                                       "INSERT INTO `Property` (`Property`, `Value`) VALUES ('", "ProductName"],
                        generate=generate))
