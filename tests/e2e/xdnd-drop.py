#!/usr/bin/python3
"""Drops URIs onto a window the way a file manager does, over the X drag-and-drop protocol (XDND),
without moving the pointer: enter, one position, drop, and the data when the window asks for it.

    xdnd-drop.py --title Quenzar --x 400 --y 300 [--timeout 10] uri [uri...]

(x, y) is a point inside the window. Prints one line of JSON: whether the window accepted the
drag at that point, whether it reported the drop finished, and which types it asked for. Exits 1
when the window is not found or does not answer in time.
"""

import argparse
import json
import sys
import time

from Xlib import X, Xatom, display
from Xlib.protocol import event

from x11_windows import find_window

XDND_VERSION = 5


def fail(message):
    print(f"xdnd-drop: {message}", file=sys.stderr)
    sys.exit(1)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--title", required=True)
    parser.add_argument("--x", type=int, required=True)
    parser.add_argument("--y", type=int, required=True)
    parser.add_argument("--timeout", type=float, default=10)
    parser.add_argument("uris", nargs="+")
    options = parser.parse_args()

    dpy = display.Display()
    root = dpy.screen().root
    atom = dpy.intern_atom
    target = find_window(dpy, options.title)
    if target is None:
        fail(f"no window titled {options.title!r}")
    aware = target.get_full_property(atom("XdndAware"), X.AnyPropertyType)
    if aware is None:
        fail("the window takes no drops (no XdndAware)")
    version = min(XDND_VERSION, aware.value[0])

    uri_list = atom("text/uri-list")
    plain = atom("text/plain")
    targets = atom("TARGETS")
    payload = "".join(f"{uri}\r\n" for uri in options.uris).encode()
    source = root.create_window(0, 0, 1, 1, 0, X.CopyFromParent)
    source.set_selection_owner(atom("XdndSelection"), X.CurrentTime)
    dpy.flush()

    def send(name, data):
        message = event.ClientMessage(window=target, client_type=atom(name), data=(32, data))
        target.send_event(message, event_mask=0)
        dpy.flush()

    origin = target.translate_coords(root, 0, 0)
    x_root, y_root = -origin.x + options.x, -origin.y + options.y
    now = X.CurrentTime
    send("XdndEnter", [source.id, version << 24, uri_list, plain, X.NONE])
    send("XdndPosition", [source.id, 0, (x_root << 16) | y_root, now, atom("XdndActionCopy")])

    asked = []
    accepted = None
    finished = False
    dropped = False
    deadline = time.monotonic() + options.timeout
    while time.monotonic() < deadline and not finished:
        if dpy.pending_events() == 0:
            time.sleep(0.01)
            continue
        received = dpy.next_event()
        if received.type == X.SelectionRequest:
            wanted = dpy.get_atom_name(received.target)
            asked.append(wanted)
            prop = received.property if received.property != X.NONE else received.target
            if received.target == targets:
                received.requestor.change_property(prop, Xatom.ATOM, 32, [targets, uri_list, plain])
            elif received.target in (uri_list, plain):
                received.requestor.change_property(prop, received.target, 8, payload)
            else:
                prop = X.NONE
            notify = event.SelectionNotify(
                time=received.time,
                requestor=received.requestor,
                selection=received.selection,
                target=received.target,
                property=prop,
            )
            received.requestor.send_event(notify, event_mask=0)
            dpy.flush()
        elif received.type == X.ClientMessage:
            kind = dpy.get_atom_name(received.client_type)
            if kind == "XdndStatus" and accepted is None:
                accepted = bool(received.data[1][1] & 1)
                if accepted:
                    send("XdndDrop", [source.id, 0, now, 0, 0])
                    dropped = True
                else:
                    send("XdndLeave", [source.id, 0, 0, 0, 0])
                    break
            elif kind == "XdndFinished":
                finished = True
    if accepted is None:
        fail("the window did not answer the drag")
    print(json.dumps({"accepted": accepted, "dropped": dropped, "finished": finished, "asked": asked}))


if __name__ == "__main__":
    main()
