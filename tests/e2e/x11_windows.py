"""Finding a program's top-level window on the X display by its title, for the end-to-end tools that
talk to the window from another X client."""

from Xlib import X, error


def find_window(dpy, title):
    """The viewable top-level window titled `title`, or None. Without a window manager (bare Xvfb)
    top-level windows are children of the root window."""
    for window in dpy.screen().root.query_tree().children:
        try:
            if window.get_attributes().map_state != X.IsViewable:
                continue
            name = window.get_full_text_property(dpy.intern_atom("_NET_WM_NAME"), dpy.intern_atom("UTF8_STRING"))
            if (name or window.get_wm_name()) == title:
                return window
        except error.XError:
            continue
    return None
