#!/usr/bin/python3
"""Times a summon of the running product from outside, as a person sees it: from the start of
`quenzar-dashboard --toggle` to the first frame on the X display that shows the window with its
launcher open. Run by summon.mjs inside a private session bus, with the sandbox's environment.

    summon-watch.py PROGRAM REPEATS

The launcher is recognised by pixels: points that differ between the window without and with the
launcher open, and that hold still in both (the live panels change every second), are read from
the display until they all show the launcher. Prints one line of JSON: the summons and the floor
(`xdotool windowactivate --sync` of an already mapped bare GTK window), in milliseconds.
"""

import json
import os
import random
import subprocess
import sys
import time

from Xlib import X, display

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "e2e"))
from x11_windows import find_window  # noqa: E402

TITLE = "Quenzar"
POINTS = 24


def wait_until(condition, what, seconds=60.0):
    end = time.monotonic() + seconds
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > end:
            raise SystemExit(f"summon-watch: timed out waiting for {what}")
        time.sleep(0.005)


def snapshot(window):
    geometry = window.get_geometry()
    image = window.get_image(0, 0, geometry.width, geometry.height, X.ZPixmap, 0xFFFFFFFF)
    return geometry.width, geometry.height, memoryview(image.data).cast("I")


def pixel(window, x, y):
    try:
        return memoryview(window.get_image(x, y, 1, 1, X.ZPixmap, 0xFFFFFFFF).data).cast("I")[0]
    except Exception:  # an unmapped window has no pixels
        return None


def settled(window):
    """Two snapshots a second apart once the page has settled: nearly all their pixels alike (the
    live panels go on changing)."""
    end = time.monotonic() + 90.0
    width, height, earlier = snapshot(window)
    while True:
        time.sleep(1.0)
        later = snapshot(window)[2]
        alike = sum(1 for i in range(0, width * height, 7) if earlier[i] == later[i])
        if alike > 0.9 * (width * height // 7) or time.monotonic() > end:
            return width, height, earlier, later
        earlier = later


def steady_points(window, toggle):
    """Points that tell the launcher apart, with the launcher's colour at each."""
    width, height, without, without_later = settled(window)
    toggle()  # hides
    wait_until(lambda: find_window(display_, TITLE) is None, "the window to hide")
    toggle()  # shows with the launcher
    shown = wait_until(lambda: find_window(display_, TITLE), "the window to show")
    with_launcher, with_later = settled(shown)[2:]
    candidates = [
        i
        for i in range(0, width * height, 7)
        if without[i] == without_later[i] and with_launcher[i] == with_later[i] and without[i] != with_launcher[i]
    ]
    if len(candidates) < POINTS:
        raise SystemExit("summon-watch: the launcher does not change the window's pixels")
    chosen = random.Random(7).sample(candidates, POINTS)
    return [(i % width, i // width, with_launcher[i]) for i in chosen]


def main():
    program, repeats = sys.argv[1], int(sys.argv[2])
    global display_
    display_ = display.Display()
    first = subprocess.Popen([program], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        window = wait_until(lambda: find_window(display_, TITLE), "the first window", 90.0)

        def toggle():
            subprocess.run([program, "--toggle"], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

        points = steady_points(window, toggle)
        summons = []
        handed = []
        for _ in range(repeats):
            toggle()
            wait_until(lambda: find_window(display_, TITLE) is None, "the window to hide")
            time.sleep(0.5)
            start = time.monotonic()
            toggle()
            handed.append((time.monotonic() - start) * 1000)
            window = wait_until(lambda: find_window(display_, TITLE), "the window to show", 10.0)
            wait_until(
                lambda: all(pixel(window, x, y) == colour for x, y, colour in points), "the launcher to show", 10.0
            )
            summons.append((time.monotonic() - start) * 1000)
            time.sleep(0.5)
        floors = bare_window_floor(repeats)
        print(json.dumps({"summons": summons, "handed": handed, "floors": floors}))
    finally:
        first.terminate()
        first.wait(timeout=30)


BARE_WINDOW = """
import gi
gi.require_version("Gtk", "3.0")
from gi.repository import Gtk
window = Gtk.Window(title="Bare")
window.set_default_size(400, 300)
window.connect("destroy", Gtk.main_quit)
window.show_all()
Gtk.main()
"""


def bare_window_floor(repeats):
    """`xdotool windowactivate --sync` of an already mapped bare GTK window, in milliseconds."""
    bare = subprocess.Popen(["/usr/bin/python3", "-c", BARE_WINDOW])
    try:
        window = wait_until(lambda: find_window(display_, "Bare"), "the bare window", 30.0)
        floors = []
        for _ in range(repeats):
            start = time.monotonic()
            subprocess.run(["xdotool", "windowactivate", "--sync", str(window.id)], check=False, timeout=5)
            floors.append((time.monotonic() - start) * 1000)
        return floors
    finally:
        bare.terminate()
        bare.wait(timeout=30)


display_ = None

if __name__ == "__main__":
    main()
