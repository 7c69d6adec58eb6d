#!/usr/bin/env bash
# Installs what a fresh Debian machine needs to build and test the setup. Idempotent: a second run
# only checks that everything is present.
set -euo pipefail

packages=(
  cmake g++ make git python3 ca-certificates
  libgtest-dev googletest nlohmann-json3-dev
  g++-mingw-w64-x86-64-posix
  clang libclang-rt-14-dev
  wine64 wine nsis wixl
  xvfb x11-apps xdotool imagemagick zopfli librsvg2-bin fonts-noto-core fonts-dejavu-core
  chromium nodejs
  osslsigncode softhsm2 libengine-pkcs11-openssl msitools python3-pefile python3-yaml
  # The release tools' manifest checked against winget's own schemas, and their parsers fuzzed.
  python3-jsonschema python3-hypothesis
  # The Persian page: Chromium draws it with Noto Sans Arabic (fonts-noto-core, above); the Wine tests
  # run the setup under a Persian locale made from this package's sources.
  locales
)

# One query for all (the release command runs this each time); a package dpkg does not know is missing.
installed=$(dpkg-query -W -f='${Package} ${Status}\n' "${packages[@]}" 2>/dev/null | sed -n 's/ install ok installed$//p' || true)
missing=()
for p in "${packages[@]}"; do
  grep -qxF -- "$p" <<<"$installed" || missing+=("$p")
done

if ((${#missing[@]})); then
  if [ "$(id -u)" -ne 0 ]; then
    echo "setup-machine: missing packages (${missing[*]}); run as root" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The release command reads osslsigncode's verify report with no network (-ignore-cdp) and tries the key
# on a small script file: both need osslsigncode 2.8 or later, which Debian 12 has in its backports,
# taken from the mirror the machine already uses.
osslsigncode_version=$(dpkg-query -W -f='${Version}' osslsigncode)
if dpkg --compare-versions "$osslsigncode_version" lt 2.8; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "setup-machine: osslsigncode $osslsigncode_version is older than 2.8; run as root" >&2
    exit 1
  fi
  mirror=$(apt-get indextargets --format '$(REPO_URI) $(RELEASE)' | sed -n 's/ bookworm$//p' | head -n 1)
  echo "deb $mirror bookworm-backports main" >/etc/apt/sources.list.d/bookworm-backports.list
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends -t bookworm-backports osslsigncode
fi

# The page tests' browser driver (playwright-core) needs Node.js 20 or later; Debian 12's own nodejs is
# 18, so the machine image's newer Node.js must be there.
node_major=$(node -p 'process.versions.node.split(".")[0]' 2>/dev/null || echo 0)
if [ "$node_major" -lt 20 ]; then
  echo "setup-machine: Node.js 20 or later is needed for the page tests (found: $(node --version 2>/dev/null || echo none))" >&2
  exit 1
fi
