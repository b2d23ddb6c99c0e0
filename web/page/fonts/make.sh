#!/bin/sh
# Remakes the keys panel's font from Debian's fonts-noto-core (SIL Open Font License 1.1) with
# pyftsubset (Debian's fonttools and python3-brotli): Noto Sans for the Greek letters, marks and
# signs, Noto Sans PhagsPa for the white square brackets and Noto Sans Symbols for the angle
# brackets the converter writes (U+2329, U+232A), which Noto Sans lacks.
#   sh web/page/fonts/make.sh
set -eu
cd "$(dirname "$0")"
noto=/usr/share/fonts/truetype/noto
pyftsubset "$noto/NotoSans-Regular.ttf" --flavor=woff2 --output-file=keys-greek.woff2 \
  --layout-features='*' \
  --unicodes='U+0020-007E,U+00B7,U+0300-0301,U+0308,U+0313-0314,U+0342,U+0345,U+0370-03FF,U+1F00-1FFF,U+2013,U+201C-201D,U+2026,U+25CC'
pyftsubset "$noto/NotoSansPhagsPa-Regular.ttf" --flavor=woff2 --output-file=keys-brackets.woff2 \
  --unicodes='U+3008-3009,U+301A-301B'
pyftsubset "$noto/NotoSansSymbols-Regular.ttf" --flavor=woff2 --output-file=keys-angles.woff2 \
  --unicodes='U+2329-232A'
