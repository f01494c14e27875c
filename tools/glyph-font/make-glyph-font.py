#!/usr/bin/python3
"""Builds the page's glyph font: every character the page's sources draw that none of its three
text families (DM Sans, DM Mono, Manrope, as declared in fonts.css) contains, taken from DejaVu
Sans (free licence, Debian's fonts-dejavu-core). The fullwidth plus sign, which DejaVu lacks, is
DejaVu's plus centred in a full-width advance.

    make-glyph-font.py OUTPUT.woff2        build the font
    make-glyph-font.py --check FONT        fail when a drawn character is in no shipped font
"""
import io
import re
import sys
from pathlib import Path

from fontTools import subset
from fontTools.pens.recordingPen import DecomposingRecordingPen
from fontTools.pens.transformPen import TransformPen
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.ttLib import TTFont

ROOT = Path(__file__).resolve().parents[2]
SOURCE_FONT = Path("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf")
FAMILY = "Quenzar Glyphs"
FULLWIDTH_PLUS = 0xFF0B
# Characters outside any font's business: white space and invisible marks.
IGNORED = {0xFEFF, 0x200B, 0x200C, 0x200D, 0x00A0}


def page_characters():
    """Every non-ASCII character in the page's code, markup and styles (tests excluded)."""
    files = [ROOT / "ui" / "index.html"]
    files += [p for p in (ROOT / "ui" / "src").rglob("*.js") if not p.name.endswith(".test.js")]
    files += list((ROOT / "ui" / "src" / "styles").glob("*.css"))
    found = {}
    for path in files:
        text = path.read_text(encoding="utf-8")
        # Comments are not drawn.
        if path.suffix in (".js", ".css"):
            text = re.sub(r"/\*.*?\*/", "", text, flags=re.S)
        if path.suffix == ".js":
            text = re.sub(r"^\s*//.*$", "", text, flags=re.M)
        for char in text:
            code = ord(char)
            if code > 0x7E and code not in IGNORED:
                found.setdefault(code, path.relative_to(ROOT))
    return found


def parse_ranges(text):
    codes = set()
    for part in text.split(","):
        part = part.strip().upper().removeprefix("U+")
        if not part:
            continue
        if "-" in part:
            low, high = part.split("-")
            codes.update(range(int(low, 16), int(high, 16) + 1))
        else:
            codes.add(int(part, 16))
    return codes


def text_family_coverage():
    """Characters the declared text faces really contain, within their unicode-range."""
    css = (ROOT / "ui" / "src" / "styles" / "fonts.css").read_text(encoding="utf-8")
    covered = set()
    for face in re.findall(r"@font-face\s*{(.*?)}", css, flags=re.S):
        url = re.search(r"url\('@fontsource/([^']+)'\)", face)
        ranges = re.search(r"unicode-range:([^;]+);", face)
        if not url or not ranges:
            continue
        font = TTFont(ROOT / "node_modules" / "@fontsource" / url.group(1))
        covered |= set(font.getBestCmap()) & parse_ranges(ranges.group(1))
    return covered


def wanted_characters():
    drawn = page_characters()
    covered = text_family_coverage()
    return {code: where for code, where in drawn.items() if code not in covered}


def add_fullwidth_plus(font):
    glyph_set = font.getGlyphSet()
    plus = font.getBestCmap()[ord("+")]
    width = font["head"].unitsPerEm
    advance, _ = font["hmtx"][plus]
    pen = DecomposingRecordingPen(glyph_set)
    glyph_set[plus].draw(pen)
    out = TTGlyphPen(None)
    pen.replay(TransformPen(out, (1, 0, 0, 1, (width - advance) / 2, 0)))
    name = "uniFF0B"
    font["glyf"][name] = out.glyph()
    font["glyf"][name].recalcBounds(font["glyf"])
    font["hmtx"][name] = (width, font["glyf"][name].xMin)
    if name not in font.getGlyphOrder():
        font.setGlyphOrder(font.getGlyphOrder() + [name])
    for table in font["cmap"].tables:
        if table.isUnicode():
            table.cmap[FULLWIDTH_PLUS] = name


def build(output):
    wanted = wanted_characters()
    font = TTFont(SOURCE_FONT)
    cmap = font.getBestCmap()
    missing = [code for code in wanted if code not in cmap and code != FULLWIDTH_PLUS]
    if missing:
        for code in missing:
            print(f"make-glyph-font: U+{code:04X} ({chr(code)}) in {wanted[code]} is in no font", file=sys.stderr)
        return 1
    options = subset.Options()
    options.flavor = "woff2"
    options.layout_features = ["*"]
    options.name_IDs = ["*"]
    options.notdef_outline = True
    subsetter = subset.Subsetter(options)
    # The plus is kept for the fullwidth copy made from it.
    subsetter.populate(unicodes=[code for code in wanted if code != FULLWIDTH_PLUS] + [ord("+")])
    subsetter.subset(font)
    if FULLWIDTH_PLUS in wanted:
        add_fullwidth_plus(font)
    for record in font["name"].names:
        if record.nameID in (1, 4, 16):
            record.string = FAMILY
        elif record.nameID == 6:
            record.string = FAMILY.replace(" ", "")
    font.flavor = "woff2"
    buffer = io.BytesIO()
    font.save(buffer)
    Path(output).write_bytes(buffer.getvalue())
    return 0


def check(path):
    wanted = wanted_characters()
    cmap = TTFont(path).getBestCmap()
    missing = [code for code in wanted if code not in cmap]
    for code in missing:
        print(f"U+{code:04X} ({chr(code)}) from {wanted[code]} is in no shipped font", file=sys.stderr)
    if not missing:
        print(f"{len(wanted)} characters beyond the text fonts, all in {path}")
    return 1 if missing else 0


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--check":
        return check(sys.argv[2])
    if len(sys.argv) == 2 and not sys.argv[1].startswith("-"):
        return build(sys.argv[1])
    print(__doc__.strip(), file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main())
