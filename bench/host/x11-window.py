#!/usr/bin/env python3
"""Takes the top-level windows of one process off the screen and back, as a window manager
does when it minimises a window or switches to another workspace. Without a window manager
(Xvfb) this is the only way to hide a window from outside.

    x11-window.py unmap PID      unmaps the process's viewable top-level windows, prints their ids
    x11-window.py map ID...      maps those windows again
"""
import ctypes
import ctypes.util
import sys

xlib = ctypes.CDLL(ctypes.util.find_library("X11"))
xlib.XOpenDisplay.restype = ctypes.c_void_p
xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
xlib.XDefaultRootWindow.restype = ctypes.c_ulong
xlib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
xlib.XInternAtom.restype = ctypes.c_ulong
xlib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
xlib.XQueryTree.argtypes = [
    ctypes.c_void_p,
    ctypes.c_ulong,
    ctypes.POINTER(ctypes.c_ulong),
    ctypes.POINTER(ctypes.c_ulong),
    ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
    ctypes.POINTER(ctypes.c_uint),
]
xlib.XGetWindowProperty.argtypes = [
    ctypes.c_void_p,
    ctypes.c_ulong,
    ctypes.c_ulong,
    ctypes.c_long,
    ctypes.c_long,
    ctypes.c_int,
    ctypes.c_ulong,
    ctypes.POINTER(ctypes.c_ulong),
    ctypes.POINTER(ctypes.c_int),
    ctypes.POINTER(ctypes.c_ulong),
    ctypes.POINTER(ctypes.c_ulong),
    ctypes.POINTER(ctypes.c_void_p),
]
xlib.XUnmapWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
xlib.XMapWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
xlib.XFlush.argtypes = [ctypes.c_void_p]
xlib.XFree.argtypes = [ctypes.c_void_p]


class WindowAttributes(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int),
                ("border_width", ctypes.c_int), ("depth", ctypes.c_int), ("visual", ctypes.c_void_p),
                ("root", ctypes.c_ulong), ("class_", ctypes.c_int), ("bit_gravity", ctypes.c_int),
                ("win_gravity", ctypes.c_int), ("backing_store", ctypes.c_int),
                ("backing_planes", ctypes.c_ulong), ("backing_pixel", ctypes.c_ulong),
                ("save_under", ctypes.c_int), ("colormap", ctypes.c_ulong), ("map_installed", ctypes.c_int),
                ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
                ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p)]


IS_VIEWABLE = 2
xlib.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(WindowAttributes)]


def window_pid(display, window, atom):
    kind = ctypes.c_ulong()
    fmt = ctypes.c_int()
    count = ctypes.c_ulong()
    after = ctypes.c_ulong()
    data = ctypes.c_void_p()
    status = xlib.XGetWindowProperty(
        display, window, atom, 0, 1, 0, 0, ctypes.byref(kind), ctypes.byref(fmt),
        ctypes.byref(count), ctypes.byref(after), ctypes.byref(data))
    if status != 0 or not data.value:
        return None
    pid = ctypes.cast(data, ctypes.POINTER(ctypes.c_ulong))[0] if count.value == 1 else None
    xlib.XFree(data)
    return pid


def main():
    if len(sys.argv) < 3 or sys.argv[1] not in ("unmap", "map"):
        print(__doc__.strip(), file=sys.stderr)
        return 2
    display = xlib.XOpenDisplay(None)
    if not display:
        print("x11-window: no display", file=sys.stderr)
        return 1
    if sys.argv[1] == "map":
        for window in sys.argv[2:]:
            xlib.XMapWindow(display, int(window))
        xlib.XFlush(display)
        return 0
    pid = int(sys.argv[2])
    root = xlib.XDefaultRootWindow(display)
    atom = xlib.XInternAtom(display, b"_NET_WM_PID", 0)
    parent = ctypes.c_ulong()
    root_out = ctypes.c_ulong()
    children = ctypes.POINTER(ctypes.c_ulong)()
    count = ctypes.c_uint()
    xlib.XQueryTree(display, root, ctypes.byref(root_out), ctypes.byref(parent), ctypes.byref(children),
                    ctypes.byref(count))
    found = 0
    for i in range(count.value):
        window = children[i]
        if window_pid(display, window, atom) != pid:
            continue
        attributes = WindowAttributes()
        xlib.XGetWindowAttributes(display, window, ctypes.byref(attributes))
        if attributes.map_state != IS_VIEWABLE:
            continue
        xlib.XUnmapWindow(display, window)
        print(window)
        found += 1
    if children:
        xlib.XFree(children)
    xlib.XFlush(display)
    if found == 0:
        print(f"x11-window: no window of process {pid} on the screen", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
