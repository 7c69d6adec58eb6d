#!/usr/bin/env python3
"""Fuzzes the reader of `osslsigncode verify`'s report (tools/authenticode.py). An input is the report's
standard output, a zero byte, and its standard error. Properties: it refuses with its own error or
returns a result; a report that reads as matching still reads as not matching (or is refused) once any
one of its Calculated digests is changed or flagged MISMATCH, so no change of a digest line can make a
tampered file pass; a generated report matches exactly when each Current digest equals its Calculated."""
import os
import re
import sys

here = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [here, os.path.join(here, "..", "..", "tools")]
import authenticode  # noqa: E402
import pyfuzz  # noqa: E402

CALCULATED = re.compile(r"^Calculated (message digest|DigitalSignature|MsiDigitalSignatureEx) *: ([0-9A-F]+)", re.M)


def split(data):
    out, _, err = data.decode("utf-8", "replace").partition("\0")
    return out, err


def report(rng, blocks):
    """A report of signatures, each a list of (name, current, calculated) digests."""
    lines = ["Current PE checksum   : 000256F9", "Calculated PE checksum: 000256F9", ""]
    for n, digests in enumerate(blocks):
        lines += [f"Signature Index: {n}  ({'Primary' if n == 0 else 'Nested'} Signature)", "",
                  "Message digest algorithm  : SHA256"]
        for name, current, calculated in digests:
            lines.append(f"Current {name}    : {current} ")
            lines.append(f"Calculated {name} : {calculated} " + ("    MISMATCH!!!" if current != calculated else ""))
        lines += ["", "Signer's certificate:", "\t------------------", "\tSigner #0:",
                  "\t\tSubject: /CN=Test", "\t\tSerial : 01", ""]
    return "\n".join(lines + ["Number of verified signatures: 1", "Succeeded", ""])


def generate(rng):
    blocks, matches = [], True
    for _ in range(rng.randint(1, 3)):
        digests = []
        for name in rng.sample(["message digest", "DigitalSignature", "MsiDigitalSignatureEx"], rng.randint(1, 2)):
            current = "".join(rng.choice("0123456789ABCDEF") for _ in range(8))
            calculated = current if rng.random() < 0.7 else current[:-1] + ("0" if current[-1] != "0" else "1")
            matches = matches and current == calculated
            digests.append((name, current, calculated))
        blocks.append(digests)
    text = report(rng, blocks)
    sig = authenticode.parse_verify_output(text)
    assert sig.present and sig.digest_matches == matches, f"a generated report read as matching={sig.digest_matches}"
    return text.encode()


def check(data):
    out, err = split(data)
    try:
        sig = authenticode.parse_verify_output(out, err)
    except authenticode.VerifyOutputError:
        return
    if not sig.digest_matches:
        return
    for m in CALCULATED.finditer(out):
        value = m.group(2)
        changed = value[:-1] + ("0" if value[-1] != "0" else "1")
        for spoilt in (out[:m.start(2)] + changed + out[m.end(2):], out[:m.end(2)] + " MISMATCH!!!" + out[m.end(2):]):
            try:
                again = authenticode.parse_verify_output(spoilt, err)
            except authenticode.VerifyOutputError:
                continue
            # A Calculated line outside any signature, or without a Current one, is not a digest compared.
            if again.digest_matches:
                assert not _compared(spoilt, m.start()), "a changed Calculated digest still reads as matching"


def _compared(text, at):
    """Whether the Calculated line at offset at has a Current line of its name in its signature block."""
    start = text.rfind("Signature Index:", 0, at)
    if start < 0:
        return False
    end = text.find("Signature Index:", at)
    block = text[start:end if end >= 0 else len(text)]
    name = re.match(r"Calculated (.+?) *:", text[at:]).group(1)
    return re.search(rf"^Current {re.escape(name)} *:", block, re.M) is not None


if __name__ == "__main__":
    sys.exit(pyfuzz.run(check, tokens=["MISMATCH!!!", "Current message digest    : ", "Calculated message digest : ",
                                       "Signature Index: 1  (Nested Signature)\n", "\x00No signature found\n",
                                       "Signer's certificate:\n", "\t\tSubject: ", "Current DigitalSignature : "],
                        generate=generate))
