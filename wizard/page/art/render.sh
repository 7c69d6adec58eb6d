#!/bin/sh
# Renders the page artwork from its SVG sources at the pixel sizes the page is built around.
# Needs rsvg-convert (Debian: librsvg2-bin). The word mark is outlined, so no font is needed.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
rsvg-convert --width 826 --height 708 --format png -o "$here/../logo.png" "$here/logo.svg"
rsvg-convert --width 1081 --height 187 --format png -o "$here/../wordmark.png" "$here/wordmark.svg"
