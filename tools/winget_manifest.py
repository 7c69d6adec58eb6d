#!/usr/bin/env python3
"""The package-manager manifest of a release: a winget multi-file manifest (version, installer and
default-locale files, manifest version 1.10.0) for the shipped setup at its download address.

    winget_manifest.py --exe QuarnGame-Setup.exe --url https://... --version 3.3.3 --out DIR
    winget_manifest.py --check --url https://...     (only whether the address can be used)

Writes DIR/QuarnGame.QuarnGame.yaml, DIR/QuarnGame.QuarnGame.installer.yaml and
DIR/QuarnGame.QuarnGame.locale.en-US.yaml, and prints their folder. The installer's digest is taken from
the exe itself, so the manifest always names the bytes that ship."""
import argparse
import hashlib
import pathlib
import re
import sys

PACKAGE = "QuarnGame.QuarnGame"
MANIFEST_VERSION = "1.10.0"
LOCALE = "en-US"
# As the application's uninstall entry names it, so that winget sees an installed copy and its upgrades.
DISPLAY_NAME = "QUARN GAME"
PUBLISHER = "QUARN GAME"
# Not a Custom switch, which would be added to every install: only when a folder is asked for.
INSTALL_LOCATION = '--dir="<INSTALLPATH>"'
# The unattended install's exit codes other than 0 and 3010's meaning (see the README).
RETURN_CODES = [(1618, "installInProgress"), (3010, "rebootRequiredToFinish"), (1603, "contactSupport"),
                (1639, "invalidParameter")]


def usable_url(url):
    """The schema's form of an installer address, https:// only, in printable ASCII (anything else
    percent-encoded) without spaces, quotes or backslashes: nothing a YAML line or a shell could misread."""
    return re.fullmatch(r"https://[!#-&(-\[\]-~]+", url) is not None and len(url) <= 2048


def quoted(text):
    """A YAML single-quoted scalar: nothing inside is read as YAML syntax."""
    return "'" + text.replace("'", "''") + "'"


def header(kind):
    return (f"# yaml-language-server: $schema=https://aka.ms/winget-manifest.{kind}.{MANIFEST_VERSION}.schema.json\n"
            "\n")


def manifests(url, sha256, version):
    common = f"PackageIdentifier: {PACKAGE}\nPackageVersion: {quoted(version)}\n"
    version_file = (header("version") + common + f"DefaultLocale: {LOCALE}\nManifestType: version\n"
                    f"ManifestVersion: {MANIFEST_VERSION}\n")
    codes = "".join(f"  - InstallerReturnCode: {code}\n    ReturnResponse: {response}\n"
                    for code, response in RETURN_CODES)
    installer_file = (
        header("installer") + common +
        "InstallerType: exe\n"
        "Scope: machine\n"
        "ElevationRequirement: elevatesSelf\n"
        "InstallModes:\n  - interactive\n  - silent\n  - silentWithProgress\n"
        "InstallerSwitches:\n"
        "  Silent: --install\n"
        "  SilentWithProgress: --install\n"
        f"  InstallLocation: {quoted(INSTALL_LOCATION)}\n"
        "ExpectedReturnCodes:\n" + codes +
        "AppsAndFeaturesEntries:\n"
        f"  - DisplayName: {quoted(DISPLAY_NAME)}\n"
        f"    Publisher: {quoted(PUBLISHER)}\n"
        f"    DisplayVersion: {quoted(version)}\n"
        "Installers:\n"
        "  - Architecture: x64\n"
        f"    InstallerUrl: {quoted(url)}\n"
        f"    InstallerSha256: {quoted(sha256)}\n"
        f"ManifestType: installer\nManifestVersion: {MANIFEST_VERSION}\n")
    locale_file = (
        header("defaultLocale") + common +
        f"PackageLocale: {LOCALE}\n"
        f"Publisher: {quoted(PUBLISHER)}\n"
        f"PackageName: {quoted(DISPLAY_NAME)}\n"
        "License: Proprietary\n"
        "ShortDescription: "
        + quoted("The QUARN GAME desktop application, with the WireSock VPN Client and the optional Windows "
                 "Packet Filter driver it uses.") + "\n"
        f"ManifestType: defaultLocale\nManifestVersion: {MANIFEST_VERSION}\n")
    return {f"{PACKAGE}.yaml": version_file, f"{PACKAGE}.installer.yaml": installer_file,
            f"{PACKAGE}.locale.{LOCALE}.yaml": locale_file}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--check", action="store_true")
    parser.add_argument("--exe", type=pathlib.Path)
    parser.add_argument("--url", required=True)
    parser.add_argument("--version")
    parser.add_argument("--out", type=pathlib.Path)
    args = parser.parse_args()
    if not usable_url(args.url):
        sys.exit(f"the download address must be an https:// address in printable ASCII without spaces, quotes or "
                 f"backslashes: {args.url}")
    if args.check:
        return
    if not (args.exe and args.version and args.out):
        parser.error("--exe, --version and --out are needed to write the manifest")
    if not re.fullmatch(r"[0-9]+(\.[0-9]+){1,3}", args.version):
        sys.exit(f"winget manifest: not a version: {args.version}")
    sha256 = hashlib.sha256(args.exe.read_bytes()).hexdigest().upper()
    args.out.mkdir(parents=True, exist_ok=True)
    for name, text in manifests(args.url, sha256, args.version).items():
        (args.out / name).write_text(text, encoding="utf-8", newline="\n")
    print(args.out)


if __name__ == "__main__":
    main()
