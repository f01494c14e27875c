#!/usr/bin/python3
"""A stand-in for the desktop portal's GlobalShortcuts interface on a private session bus. It answers
CreateSession and BindShortcuts as the real portal does (a Response signal on the request object),
prints each bound shortcut as "bound <id> <description> <preferred trigger>", and activates the
shortcut "show" for each line "activate" read from standard input. Prints "ready" once it owns its
name."""
import sys

from gi.repository import Gio, GLib

NAME = "org.freedesktop.portal.Desktop"
PATH = "/org/freedesktop/portal/desktop"
INTERFACE = "org.freedesktop.portal.GlobalShortcuts"
XML = f"""<node><interface name="{INTERFACE}">
  <method name="CreateSession"><arg type="a{{sv}}" direction="in"/><arg type="o" direction="out"/></method>
  <method name="BindShortcuts"><arg type="o" direction="in"/><arg type="a(sa{{sv}})" direction="in"/>
    <arg type="s" direction="in"/><arg type="a{{sv}}" direction="in"/><arg type="o" direction="out"/></method>
  <signal name="Activated"><arg type="o"/><arg type="s"/><arg type="t"/><arg type="a{{sv}}"/></signal>
  <property name="version" type="u" access="read"/>
</interface></node>"""

connection = None
session = None


def escaped(sender):
    return sender[1:].replace(".", "_")


def respond(path, results):
    def send():
        connection.emit_signal(None, path, "org.freedesktop.portal.Request", "Response",
                               GLib.Variant("(ua{sv})", (0, results)))
        connection.flush_sync(None)
        return False
    GLib.idle_add(send)


def on_call(conn, sender, path, interface, method, params, invocation):
    global session
    if method == "CreateSession":
        options = params.unpack()[0]
        request = f"{PATH}/request/{escaped(sender)}/{options['handle_token']}"
        session = f"{PATH}/session/{escaped(sender)}/{options['session_handle_token']}"
        invocation.return_value(GLib.Variant("(o)", (request,)))
        respond(request, {"session_handle": GLib.Variant("s", session)})
    elif method == "BindShortcuts":
        handle, shortcuts, _parent, options = params.unpack()
        request = f"{PATH}/request/{escaped(sender)}/{options['handle_token']}"
        invocation.return_value(GLib.Variant("(o)", (request,)))
        bound = []
        for shortcut_id, properties in shortcuts:
            print("bound", shortcut_id, properties.get("description"), properties.get("preferred_trigger"), flush=True)
            bound.append((shortcut_id, {"description": GLib.Variant("s", properties.get("description", "")),
                                        "trigger_description": GLib.Variant("s", "Super+Spazio")}))
        respond(request, {"shortcuts": GLib.Variant("a(sa{sv})", bound)})


def on_property(conn, sender, path, interface, name):
    return GLib.Variant("u", 1)


def on_input(channel, condition):
    line = channel.readline()
    if not line:
        loop.quit()
        return False
    if line.strip() == "activate" and session is not None:
        connection.emit_signal(None, PATH, INTERFACE, "Activated",
                               GLib.Variant("(osta{sv})", (session, "show", 0, {})))
        connection.flush_sync(None)
        print("activated", flush=True)
    return True


def on_bus(conn, name):
    global connection
    connection = conn
    info = Gio.DBusNodeInfo.new_for_xml(XML).interfaces[0]
    conn.register_object(PATH, info, on_call, on_property, None)


def on_name(conn, name):
    print("ready", flush=True)


loop = GLib.MainLoop()
Gio.bus_own_name(Gio.BusType.SESSION, NAME, Gio.BusNameOwnerFlags.NONE, on_bus, on_name, lambda *a: loop.quit())
GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.IO_IN | GLib.IO_HUP, on_input)
loop.run()
