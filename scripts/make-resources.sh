#!/usr/bin/env bash
# Regenerates the embedded logo (resources/tarnwick_logo.png) and user manual
# (resources/Tarnwick_Manual_eng.pdf) from their sources in resources/src/. The generated files are
# committed, so a normal build never runs this. Needs Debian's librsvg2-bin, pandoc and weasyprint.
set -euo pipefail

REPO_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
SRC="$REPO_ROOT/resources/src"
OUT="$REPO_ROOT/resources"

for tool in rsvg-convert pandoc weasyprint; do
    if ! command -v "$tool" >/dev/null; then
        echo "make-resources: $tool is missing (apt-get install librsvg2-bin pandoc weasyprint)" >&2
        exit 1
    fi
done

WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT

# The logo's text uses the plug-in's own typefaces, which are not installed system-wide.
cat >"$WORK/fonts.conf" <<CONF
<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "fonts.dtd">
<fontconfig>
  <dir>$OUT/fonts</dir>
  <cachedir>$WORK/fontconfig-cache</cachedir>
  <include ignore_missing="yes">/etc/fonts/fonts.conf</include>
</fontconfig>
CONF
export FONTCONFIG_FILE="$WORK/fonts.conf"

rsvg-convert --width 160 --height 160 --format png "$SRC/logo.svg" --output "$OUT/tarnwick_logo.png"

# The HTML sits next to the stylesheet so the relative font and logo paths resolve.
pandoc "$SRC/manual.md" --from markdown --to html5 --standalone --toc --toc-depth 2 \
    --template "$SRC/manual-template.html" --output "$SRC/manual.html"
weasyprint --pdf-version 1.6 --optimize-size all "$SRC/manual.html" "$OUT/Tarnwick_Manual_eng.pdf"
rm -f "$SRC/manual.html"

ls -l "$OUT/tarnwick_logo.png" "$OUT/Tarnwick_Manual_eng.pdf"
