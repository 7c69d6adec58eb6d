#!/usr/bin/env python3
"""Whether a file carries an Authenticode signature whose digest matches it, who signed it, and whether
the signer's chain is trusted by the system's roots, read from `osslsigncode verify`.

    authenticode.py describe FILE     signature, digest, signer, chain and the signer certificate's
                                      SHA-256 fingerprint, one `what: value` a line; exit 1 when the
                                      file carries no signature whose digest matches it

osslsigncode's exit code is the same for a tampered file and for an intact one whose chain is not
trusted, so its report is read instead: each signature's "Current" and "Calculated" digest lines must
agree. It runs with -ignore-cdp (no network) and the system's roots (Debian's bundle, which lacks some
code-signing roots: an untrusted chain is for the reader to weigh, not a forged file).
"""
import dataclasses
import re
import subprocess
import sys
import tempfile


class VerifyOutputError(Exception):
    """osslsigncode's report cannot be read without doubt."""


@dataclasses.dataclass
class Signature:
    present: bool
    digest_matches: bool = False
    # What differs when the digest does not match: the name of the first differing digest.
    mismatch: str = ""
    subject: str = ""
    serial: str = ""
    # True, False, or None when osslsigncode did not get as far as the chain.
    chain_trusted: object = None
    chain_note: str = ""

    def chain_text(self):
        if self.chain_trusted:
            return "trusted by the system's roots"
        if self.chain_trusted is None:
            return "not checked"
        return "not trusted by the system's roots" + (f" ({self.chain_note})" if self.chain_note else "")


_BLOCK = re.compile(r"Signature Index: (\d+)  \((Primary|Nested) Signature\)")
_DIGEST = re.compile(r"(Current|Calculated) (message digest|DigitalSignature|MsiDigitalSignatureEx) *: "
                     r"([0-9A-F]+) *(MISMATCH!!!)?")


def parse_verify_output(stdout, stderr=""):
    """A Signature from the text osslsigncode verify wrote. Signatures after the primary (nested ones)
    must have matching digests too; the signer and chain are the primary signature's."""
    lines = stdout.split("\n")
    starts = [i for i, line in enumerate(lines) if line.startswith("Signature Index:")]
    if not starts:
        # PE files and MSI packages say it in different words.
        if re.search(r"^(No signature found|MSI file has no signature)$", stderr, re.M):
            return Signature(present=False)
        raise VerifyOutputError("the report names no signature and does not say the file has none")
    blocks = []
    for n, start in enumerate(starts):
        head = _BLOCK.fullmatch(lines[start])
        if head is None or int(head.group(1)) != n or (head.group(2) == "Primary") != (n == 0):
            raise VerifyOutputError(f"signature heading {n} does not parse: {lines[start][:80]!r}")
        blocks.append(lines[start + 1:starts[n + 1] if n + 1 < len(starts) else len(lines)])

    result = Signature(present=True, digest_matches=True)
    for n, block in enumerate(blocks):
        current, calculated = {}, {}
        for line in block:
            if not line.startswith(("Current ", "Calculated ")):
                continue
            digest = _DIGEST.fullmatch(line.rstrip())
            if digest is None:
                raise VerifyOutputError(f"signature {n}: a digest line does not parse: {line[:80]!r}")
            side = current if digest.group(1) == "Current" else calculated
            if digest.group(2) in side:
                raise VerifyOutputError(f"signature {n}: two {digest.group(1)} {digest.group(2)} lines")
            side[digest.group(2)] = (digest.group(3), bool(digest.group(4)))
        if not current:
            raise VerifyOutputError(f"signature {n}: no Current digest line")
        for what, (value, _) in current.items():
            if what not in calculated:
                raise VerifyOutputError(f"signature {n}: a Current {what} without its Calculated one")
            other, flagged = calculated[what]
            if other != value or flagged:
                if result.digest_matches:
                    result.mismatch = what
                result.digest_matches = False
        if n == 0:
            _read_signer(block, result)
    return result


def _read_signer(block, result):
    """The signer's subject and serial, and the chain's result, from the primary signature's lines."""
    try:
        at = block.index("Signer's certificate:")
    except ValueError:
        return
    for line in block[at + 1:]:
        field = re.fullmatch(r"\t\t(Subject|Serial) *: (.*)", line)
        if field and field.group(1) == "Subject" and not result.subject:
            result.subject = field.group(2)
        elif field and field.group(1) == "Serial" and not result.serial:
            result.serial = field.group(2)
        if result.subject and result.serial:
            break
    for line in block:
        if line == "Signing certificate chain verified using:":
            result.chain_trusted = True
        elif line == "Failed signing certificate chain retrieved from the signature:":
            result.chain_trusted = False
        elif line.startswith("\tError: ") and not result.chain_note:
            result.chain_note = line[len("\tError: "):]


def verify(path, tool="osslsigncode"):
    run = subprocess.run([tool, "verify", "-ignore-cdp", "-in", path], capture_output=True)
    return parse_verify_output(run.stdout.decode("utf-8", "replace"), run.stderr.decode("utf-8", "replace"))


def signer_fingerprint(path, serial, tool="osslsigncode"):
    """The SHA-256 fingerprint of the certificate with this serial among the file's signature's
    certificates (the signer's), as openssl writes it; empty when it cannot be found."""
    with tempfile.TemporaryDirectory() as d:
        sig = f"{d}/signature.pem"
        run = subprocess.run([tool, "extract-signature", "-pem", "-in", path, "-out", sig], capture_output=True)
        if run.returncode != 0:
            return ""
        certs = subprocess.run(["openssl", "pkcs7", "-in", sig, "-print_certs"], capture_output=True, text=True)
        for pem in re.findall(r"-----BEGIN CERTIFICATE-----.*?-----END CERTIFICATE-----", certs.stdout, re.S):
            info = subprocess.run(["openssl", "x509", "-noout", "-serial", "-fingerprint", "-sha256"],
                                  input=pem, capture_output=True, text=True).stdout
            found = dict(line.split("=", 1) for line in info.splitlines() if "=" in line)
            if found.get("serial", "").upper() == serial.upper():
                return found.get("sha256 Fingerprint", "")
    return ""


def main(argv):
    if len(argv) != 3 or argv[1] != "describe":
        sys.exit(__doc__)
    try:
        sig = verify(argv[2])
    except VerifyOutputError as e:
        sys.exit(f"{argv[2]}: osslsigncode's report cannot be read: {e}")
    if not sig.present:
        print("signature: none")
        return 1
    print(f"signature: {'digest matches the file' if sig.digest_matches else 'digest does not match the file'}")
    print(f"signer: {sig.subject or '(not shown)'}")
    print(f"certificate sha256: {signer_fingerprint(argv[2], sig.serial) or '(not found)'}")
    print(f"chain: {sig.chain_text()}")
    return 0 if sig.digest_matches else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
