#!/usr/bin/python3
"""Reads what the X server shows of a window, as a person would see it (not the web view's own
snapshot, which paints the page afresh): the share of its pixels that are near white, the colour of
the tiles' names and of no part of the background picture.

    window-pixels.py --title Quenzar

Prints one line of JSON: the window's width and height and how many of its pixels are near white.
Exits 1 when no window has that title.
"""

import argparse
import json
import sys

from Xlib import X, display

from x11_windows import find_window


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--title", required=True)
    options = parser.parse_args()
    dpy = display.Display()
    window = find_window(dpy, options.title)
    if window is None:
        print(f"window-pixels: no window titled {options.title!r}", file=sys.stderr)
        sys.exit(1)
    geometry = window.get_geometry()
    image = window.get_image(0, 0, geometry.width, geometry.height, X.ZPixmap, 0xFFFFFFFF)
    # 32 bits per pixel, blue-green-red-unused.
    pixels = memoryview(image.data).cast("I")
    bright = 0
    for value in pixels:
        if (value & 0xFF) > 200 and ((value >> 8) & 0xFF) > 200 and ((value >> 16) & 0xFF) > 200:
            bright += 1
    print(json.dumps({"width": geometry.width, "height": geometry.height, "bright": bright}))


if __name__ == "__main__":
    main()
