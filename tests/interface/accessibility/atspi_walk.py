#!/usr/bin/python3
"""The KelvoVPN window as a screen reader meets it.

Starts the window on a private virtual X server with its own session bus and
accessibility bus, then drives it with key presses only (through the
accessibility registry, as a screen reader's own key handling would) and
reads the accessibility tree after every step. On every screen every
interactive node must have a name, a fitting role and an action, static
texts must offer nothing to do (Qt's generic "SetFocus" aside), and the
focused node must be the one the walk expects. Usage: atspi_walk.py PATH/TO/KelvoVPN
"""
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

TIME_LIMIT = 100  # seconds for the whole walk
STEP_TIMEOUT = 5.0
WIDTH, HEIGHT = 600, 900  # the narrow layout, with the bottom navigation bar

# Key symbols (X11 keysyms).
TAB, RETURN, ESCAPE, LEFT, BACKSPACE = 0xFF09, 0xFF0D, 0xFF1B, 0xFF51, 0xFF08
# Modifiers are held by key code (the X server's standard evdev key map).
ALT_KEYCODE = 64

NAV = ["Home", "Locations", "Settings"]
SETTINGS_ROWS = ["Appearance", "Starting location", "* VPN settings", "Connection help",
                 "KelvoVPN Shield", "How the VPN uses data", "Privacy Policy", "Terms of Use",
                 "Delete installation data", "Open-source licenses"]

# Every screen: the controls pressed to reach it from the one before (by the
# start of their accessible names), the focused node on arrival, the whole
# Tab order from there, and the keys that leave it with the focus after.
# "*" in a name stands for any text.
SCREENS = [
    dict(tag="onboarding", path=[], first="Everyday browsing",
         order=["Everyday browsing", "Get started"], leave=[("press", "Get started")], back="Appearance"),
    dict(tag="home", path=[], first="Appearance",
         order=["Appearance", "Connect", "Change", "*", "KelvoVPN Shield"] + NAV),
    dict(tag="locations", path=["Change"], first="Search countries or cities",
         order=["Search countries or cities", "All", "*"] + NAV,
         leave=[("press", "Home")], back="Home"),
    dict(tag="settings", path=["Settings"], first="Settings",
         order=["Settings"] + SETTINGS_ROWS + ["Home", "Locations"]),
    dict(tag="appearance", path=["Appearance"], first="*", order=["*"], modal=True,
         leave=[("key", ESCAPE)], back="Appearance"),
    dict(tag="starting location", path=["Starting location"], first="Everyday browsing",
         order=["Everyday browsing", "Save preference"], leave=[("key", ESCAPE)], back="Starting location"),
    dict(tag="connection help", path=["Connection help"], first="Done", order=["Done"], modal=True,
         leave=[("key", ESCAPE)], back="Connection help"),
    dict(tag="shield", path=["KelvoVPN Shield"], first="Back", order=["Back", "KelvoVPN Shield"],
         leave=[("key", ESCAPE)], back="KelvoVPN Shield"),
    dict(tag="privacy", path=["How the VPN uses data"], first="Back",
         order=["Back", "How KelvoVPN Shield works", "Read Privacy Policy", "Read Terms of Use", "Done"],
         leave=[("alt", LEFT)], back="How the VPN uses data"),
    dict(tag="privacy policy", path=["Privacy Policy"], first="Back", order=["Back", "Privacy Policy"],
         document="Privacy Policy", leave=[("key", ESCAPE)], back="Privacy Policy"),
    dict(tag="terms of use", path=["Terms of Use"], first="Back", order=["Back", "Terms of Use"],
         document="Terms of Use", leave=[("key", ESCAPE)], back="Terms of Use"),
    dict(tag="licenses", path=["Open-source licenses"], first="Back", order=None),
    dict(tag="license text", path=[TAB, RETURN], first="Back", order=["Back", "*"], document="*",
         leave=[("key", ESCAPE), ("key", ESCAPE)], back="Open-source licenses"),
    dict(tag="delete dialog", path=["Delete installation data"], first="Cancel",
         order=["Cancel", "Delete data"], modal=True, leave=[("key", ESCAPE)], back="Delete installation data"),
]

# Roles a control may have, and roles of text that must offer no action.
CONTROL_ROLES = {"push button", "radio button", "page tab", "entry", "text", "document frame",
                 "list item", "check box", "scroll bar"}
STATIC_ROLES = {"static", "label", "heading"}


class Failure(Exception):
    pass


def matches(pattern, name):
    if pattern == "*":
        return bool(name)
    regex = re.escape(pattern).replace(r"\*", ".*")
    return re.match(regex, name or "") is not None


class Session:
    """Xvfb, a session bus, the accessibility bus and the window, all private."""

    def __init__(self, app):
        self.folder = tempfile.mkdtemp(prefix="kelvo-atspi-")
        self.processes = []
        env = dict(os.environ)
        for key in ("WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "AT_SPI_BUS_ADDRESS"):
            env.pop(key, None)
        display = free_display()
        self.spawn(["Xvfb", ":%d" % display, "-screen", "0", "%dx%dx24" % (WIDTH, HEIGHT), "-nolisten", "tcp"],
                   env)
        wait_for(lambda: os.path.exists("/tmp/.X11-unix/X%d" % display), "the X server")
        env["DISPLAY"] = ":%d" % display
        bus = os.path.join(self.folder, "bus")
        self.spawn(["dbus-daemon", "--session", "--nofork", "--address=unix:path=" + bus], env)
        env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + bus
        wait_for(lambda: os.path.exists(bus), "the session bus")
        self.spawn(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"], env)
        for folder in ("home", "config", "data", "runtime"):
            os.makedirs(os.path.join(self.folder, folder), mode=0o700)
        env.update(HOME=os.path.join(self.folder, "home"), XDG_CONFIG_HOME=os.path.join(self.folder, "config"),
                   XDG_DATA_HOME=os.path.join(self.folder, "data"),
                   XDG_RUNTIME_DIR=os.path.join(self.folder, "runtime"),
                   QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_ACCESSIBILITY="1")
        os.environ.update(DISPLAY=env["DISPLAY"], DBUS_SESSION_BUS_ADDRESS=env["DBUS_SESSION_BUS_ADDRESS"])
        time.sleep(0.3)
        self.spawn([app, "-qwindowgeometry", "%dx%d+0+0" % (WIDTH, HEIGHT)], env)

    def spawn(self, command, env):
        self.processes.append(subprocess.Popen(command, env=env, stdin=subprocess.DEVNULL,
                                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                               start_new_session=True))

    def close(self):
        for process in reversed(self.processes):
            try:
                os.killpg(process.pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
        for process in reversed(self.processes):
            try:
                process.wait(timeout=3)
            except subprocess.TimeoutExpired:
                os.killpg(process.pid, signal.SIGKILL)
                process.wait()
        shutil.rmtree(self.folder, ignore_errors=True)


def free_display():
    """An X display number that no server uses, from the process id up."""
    for number in range(100 + os.getpid() % 400, 1000):
        if not os.path.exists("/tmp/.X11-unix/X%d" % number) and not os.path.exists("/tmp/.X%d-lock" % number):
            return number
    raise Failure("no free X display number")


def pump():
    """Delivers the accessibility events that have arrived."""
    try:
        from gi.repository import GLib
    except ImportError:
        return
    context = GLib.MainContext.default()
    while context.pending():
        context.iteration(False)


def wait_for(condition, what, timeout=STEP_TIMEOUT):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        pump()
        value = condition()
        if value:
            return value
        time.sleep(0.05)
    raise Failure("timed out waiting for " + what)


class Walk:
    def __init__(self, pyatspi):
        self.at = pyatspi
        self.app = wait_for(self.find_app, "the KelvoVPN window on the accessibility bus", timeout=20)
        self.alerts = []
        self.focus = None
        self.at.Registry.registerEventListener(self.on_event, "object:property-change:accessible-name",
                                               "object:state-changed:showing", "object:state-changed:focused")

    def find_app(self):
        desktop = self.at.Registry.getDesktop(0)
        for index in range(desktop.childCount):
            app = desktop.getChildAtIndex(index)
            if app is not None and app.name == "KelvoVPN" and app.childCount > 0:
                return app
        return None

    def on_event(self, event):
        try:
            if event.type.startswith("object:state-changed:focused"):
                if event.detail1:
                    self.focus = event.source
            elif event.source.getRoleName() == "alert":
                self.alerts.append(event.source.name)
        except Exception:
            pass

    # -- the tree --------------------------------------------------------
    def nodes(self):
        found = []

        def visit(node, depth):
            if node is None or depth > 60:
                return
            states = node.getState()
            if not states.contains(self.at.STATE_SHOWING):
                return
            found.append(node)
            for index in range(node.childCount):
                visit(node.getChildAtIndex(index), depth + 1)

        for index in range(self.app.childCount):
            visit(self.app.getChildAtIndex(index), 0)
        return found

    def focused(self):
        """The focused control, as the focus events tell it (a screen reader
        follows the same events); the tree is searched only at the start.
        The window and its root pane report focus too and are passed over."""
        pump()
        node = self.focus
        if node is not None:
            states = node.getState()
            if states.contains(self.at.STATE_FOCUSED) and states.contains(self.at.STATE_SHOWING):
                return node
        for node in self.nodes():
            states = node.getState()
            if states.contains(self.at.STATE_FOCUSED) and states.contains(self.at.STATE_FOCUSABLE) \
                    and node.getRoleName() not in ("frame", "layered pane", "filler", "panel"):
                return node
        return None

    def focused_name(self):
        node = self.focused()
        return node.name if node is not None else None

    def actions(self, node):
        try:
            action = node.queryAction()
        except NotImplementedError:
            return []
        return [action.getName(index) for index in range(action.nActions)]

    def check_control(self, tag, node):
        """A name, a fitting role and something to do with it."""
        role = node.getRoleName()
        actions = [a for a in self.actions(node) if a != "SetFocus"]
        if not node.name:
            raise Failure("%s: a %s without a name" % (tag, role))
        if role not in CONTROL_ROLES:
            raise Failure("%s: %r has the role %s" % (tag, node.name, role))
        if not actions and role not in ("document frame", "entry", "text"):
            raise Failure("%s: %r (%s) has no action to press it" % (tag, node.name, role))

    def check_screen(self, tag, modal=False):
        """Every interactive node: a name, a fitting role, an action. Texts: no action."""
        controls = []
        radios = []
        for node in self.nodes():
            role = node.getRoleName()
            states = node.getState()
            # Qt offers "SetFocus" on every item; what a person can do is the rest.
            actions = [a for a in self.actions(node) if a != "SetFocus"]
            if role in STATIC_ROLES:
                if actions:
                    raise Failure("%s: the text %r offers actions %s" % (tag, node.name, actions))
                continue
            if not actions and role not in CONTROL_ROLES:
                continue
            controls.append(node.name)
            self.check_control(tag, node)
            if role == "radio button":
                radios.append((node.name, states.contains(self.at.STATE_CHECKED)))
        # Each group of options (the chips, the uses, the colour modes)
        # reports which one is checked.
        if radios and not any(checked for _, checked in radios):
            raise Failure("%s: no option reports itself checked among %s" % (tag, radios))
        if modal:
            behind = [name for name in controls if name in NAV or name == "Delete installation data"]
            if behind:
                raise Failure("%s: behind the dialog, %s still show" % (tag, behind))
        return controls

    # -- keys -----------------------------------------------------------
    def key(self, keysym, modifier_keycode=None):
        registry = self.at.Registry
        if modifier_keycode:
            registry.generateKeyboardEvent(modifier_keycode, None, self.at.KEY_PRESS)
        registry.generateKeyboardEvent(keysym, None, self.at.KEY_SYM)
        if modifier_keycode:
            registry.generateKeyboardEvent(modifier_keycode, None, self.at.KEY_RELEASE)
        time.sleep(0.05)
        pump()

    def expect_focus(self, pattern, when):
        try:
            wait_for(lambda: matches(pattern, self.focused_name()), "focus on " + pattern)
        except Failure:
            raise Failure("%s: focus on %r, expected %r" % (when, self.focused_name(), pattern))

    def tab_to(self, pattern, when):
        for _ in range(40):
            node = self.focused()
            if node is not None and matches(pattern, node.name):
                return
            self.key(TAB)
            self.moved_from(node)
        raise Failure("%s: Tab never reaches %r" % (when, pattern))

    def press(self, pattern, when):
        self.tab_to(pattern, when)
        self.key(RETURN)

    def moved_from(self, previous, timeout=1.5):
        """The focused node once the focus has left `previous` (or, for a
        Tab order of one control, `previous` itself after `timeout`)."""
        def moved():
            node = self.focused()
            return node if node is not None and node != previous else None

        try:
            return wait_for(moved, "the focus to move", timeout=timeout)
        except Failure:
            return wait_for(self.focused, "something focused")

    def cycle(self, tag, keysym, modifier=None):
        first = self.focused()
        names = [first.name]
        node = first
        for _ in range(40):
            self.key(keysym, modifier)
            node = self.moved_from(node)
            if node == first:
                return names
            # Controls scrolled out of view are checked as the focus reaches them.
            self.check_control(tag, node)
            names.append(node.name)
        raise Failure("%s: the Tab order does not come round: %s" % (tag, names))


def run(app):
    session = Session(app)
    started = time.monotonic()
    try:
        import pyatspi
        walk = Walk(pyatspi)
        wait_for(lambda: walk.focused() is not None, "the first focused control", timeout=15)
        for screen in SCREENS:
            tag = screen["tag"]
            if time.monotonic() - started > TIME_LIMIT:
                raise Failure("the walk took longer than %d seconds" % TIME_LIMIT)
            for step in screen["path"]:
                if isinstance(step, int):
                    walk.key(step)
                else:
                    walk.press(step, tag)
            walk.expect_focus(screen["first"], tag + " on arrival")
            time.sleep(0.3)  # pages slide in; the screen below hides once they have
            if screen.get("document"):
                document = wait_for(lambda: [n for n in walk.nodes() if n.getRoleName() == "document frame"],
                                    tag + ": its document")[0]
                check_document(walk, tag, document)
            controls = walk.check_screen(tag, screen.get("modal", False))
            if screen["order"] is not None:
                names = walk.cycle(tag, TAB)
                if len(names) != len(screen["order"]) or not all(
                        matches(p, n) for p, n in zip(screen["order"], names)):
                    raise Failure("%s: Tab order %s, expected %s" % (tag, names, screen["order"]))
            if tag == "locations":
                check_search_alert(walk)
            for kind, value in screen.get("leave", []):
                if kind == "press":
                    walk.press(value, tag)
                elif kind == "alt":
                    walk.key(value, ALT_KEYCODE)
                else:
                    walk.key(value)
            if screen.get("back"):
                walk.expect_focus(screen["back"], tag + " after leaving")
            if tag == "settings":
                check_tab_positions(walk)
            print("%-18s %2d controls, focus ok" % (tag, len(controls)))
        print("walk done in %.1f s" % (time.monotonic() - started))
        return 0
    except Failure as failure:
        print("FAIL:", failure, file=sys.stderr)
        return 1
    finally:
        session.close()


def check_document(walk, tag, document):
    """A document's whole text is in the tree: as its text or as its paragraphs."""
    text = ""
    try:
        interface = document.queryText()
        text = interface.getText(0, -1)
    except NotImplementedError:
        pass
    pieces = []

    def gather(node):
        for index in range(node.childCount):
            child = node.getChildAtIndex(index)
            if child is None:
                continue
            try:
                pieces.append(child.queryText().getText(0, -1))
            except NotImplementedError:
                pieces.append(child.name or "")
            gather(child)

    gather(document)
    whole = text + "".join(pieces)
    if len(whole) < 1000:
        raise Failure("%s: the tree holds %d characters of the document" % (tag, len(whole)))


def check_search_alert(walk):
    """Typing in the search field announces the new count through an alert."""
    walk.press("Search countries or cities", "search")
    before = len(walk.alerts)
    walk.at.Registry.generateKeyboardEvent(ord("z"), None, walk.at.KEY_SYM)
    wait_for(lambda: len(walk.alerts) > before, "an alert with the new result count")
    walk.key(BACKSPACE)
    walk.key(ESCAPE)


def check_tab_positions(walk):
    """The navigation's tabs: three page tabs, each at its place in a tab list."""
    tabs = [n for n in walk.nodes() if n.getRoleName() == "page tab"]
    names = [t.name for t in tabs]
    if names != NAV:
        raise Failure("navigation tabs %s" % names)
    for position, tab in enumerate(tabs):
        parent = tab.parent
        if parent.getRoleName() != "page tab list" or parent.childCount != 3 \
                or tab.getIndexInParent() != position:
            raise Failure("tab %r is child %d of %d in a %s" % (tab.name, tab.getIndexInParent(),
                                                               parent.childCount, parent.getRoleName()))


if __name__ == "__main__":
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    sys.exit(run(sys.argv[1]))
