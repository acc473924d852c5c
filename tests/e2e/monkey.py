#!/usr/bin/env python3
"""A GUI monkey: drives the built program in a real X window under a private Xvfb, as a person with a
keyboard and a clipboard would, and after every step compares both boxes with a model.

Usage: monkey.py PROGRAM ORACLE [--steps N] [--seed S] [--direction encode|decode] [--log FILE]

PROGRAM is the program to drive (best built with AddressSanitizer), ORACLE the monkey_oracle next to
it, which converts exactly as the program does. The monkey types, deletes, moves and selects with keys
whose effect on the caret it can foresee (arrows, Ctrl+Home, Ctrl+End, Ctrl+A), cuts, copies and
pastes through the X clipboard (xclip), undoes and redoes, and reads the boxes back through the
clipboard. A step that goes wrong is printed with the steps before it, and the run stops there with
exit code 1; exit code 0 means every step agreed with the model.
"""

import argparse
import os
import random
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time

MARKER = "<nothing copied>"


def units_of(text):
    data = text.encode("utf-16-le", "surrogatepass")
    return [int.from_bytes(data[i:i + 2], "little") for i in range(0, len(data), 2)]


def text_of(units):
    return b"".join(u.to_bytes(2, "little") for u in units).decode("utf-16-le", "surrogatepass")


def show(units, limit=60):
    out = []
    for u in units[:limit]:
        out.append(chr(u) if 0x20 <= u < 0x7F and u != 0x5C else "\\u%04x" % u)
    return "".join(out) + ("…" if len(units) > limit else "")


def inside_pair(t, p):
    if p <= 0 or p >= len(t):
        return False
    return (t[p - 1] == 13 and t[p] == 10) or (0xD800 <= t[p - 1] < 0xDC00 and 0xDC00 <= t[p] < 0xE000)


def user_breaks(units):
    out, i = [], 0
    while i < len(units):
        u = units[i]
        if u in (13, 10):
            if u == 13 and i + 1 < len(units) and units[i + 1] == 10:
                i += 1
            out += [13, 10]
        else:
            out.append(u)
        i += 1
    return out


class Failure(Exception):
    pass


class Session:
    """Xvfb, openbox, the program and the X tools, all ended by close()."""

    def __init__(self, program, log):
        self.dir = tempfile.mkdtemp(prefix="orlavane-monkey.")
        self.procs = []
        self.server = None
        self.xvfb = None
        self.log = log
        try:
            self.start(program)
        except BaseException:
            self.close()
            raise

    def start_display(self):
        """A private Xvfb on a display number it picks itself. A server that dies while it starts, or
        reports a display nobody can reach, is shown (with its own words) and tried again."""
        for attempt in range(1, 4):
            read_fd, write_fd = os.pipe()
            xvfb_log = os.path.join(self.dir, "xvfb.%d.log" % attempt)
            with open(xvfb_log, "w") as log:
                self.xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-nolisten", "tcp", "-noreset",
                                              "-screen", "0", "1280x800x24"], pass_fds=(write_fd,),
                                             stdout=log, stderr=log)
            os.close(write_fd)
            display = self.read_display(read_fd, 20)
            self.env = dict(os.environ, DISPLAY=":" + display, QT_QPA_PLATFORM="xcb",
                            XDG_RUNTIME_DIR=self.dir, ASAN_OPTIONS="detect_leaks=0")
            for name in ("WAYLAND_DISPLAY", "QT_SCALE_FACTOR", "QT_SCREEN_SCALE_FACTORS", "QT_STYLE_OVERRIDE",
                         "QT_QPA_PLATFORMTHEME"):
                self.env.pop(name, None)
            try:
                if display.isdigit():
                    self.wait(lambda: self.run(["xdotool", "getdisplaygeometry"], check=False).returncode == 0,
                              20, "Xvfb on :" + display)
                    return
                problem = "Xvfb reported no display (exit code %s)" % self.xvfb.poll()
            except (Failure, subprocess.TimeoutExpired) as e:
                problem = str(e)
            with open(xvfb_log) as log:
                said = log.read().strip()
            print("attempt %d: %s%s" % (attempt, problem, "; it said:\n" + said if said else ""), flush=True)
            self.xvfb.kill()
            self.xvfb.wait()
        raise Failure("Xvfb did not start in 3 attempts")

    @staticmethod
    def read_display(fd, seconds):
        """The display number the server writes on `fd` once it accepts connections ("" if it dies or
        says nothing in time). The number and its line end come in two writes, and a pipe closed after
        the first makes the second fail, which the server takes for a fatal error: so the pipe stays
        open until the line is whole."""
        said = b""
        deadline = time.time() + seconds
        try:
            while b"\n" not in said:
                ready, _, _ = select.select([fd], [], [], max(0, deadline - time.time()))
                chunk = os.read(fd, 16) if ready else b""
                if not chunk:
                    return ""
                said += chunk
            return said.decode().strip()
        finally:
            os.close(fd)

    def start(self, program):
        self.start_display()
        rc = os.path.join(self.dir, "rc.xml")
        with open(rc, "w") as f:
            f.write('<?xml version="1.0"?><openbox_config xmlns="http://openbox.org/3.4/rc">'
                    '<desktops><number>1</number></desktops></openbox_config>')
        self.procs.append(subprocess.Popen(["openbox", "--config-file", rc], env=self.env,
                                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        time.sleep(0.5)
        self.app_log = open(self.log, "w") if self.log else subprocess.DEVNULL
        self.app = subprocess.Popen([program], env=self.env, stdout=self.app_log, stderr=self.app_log)
        self.procs.append(self.app)

    def run(self, args, check=True, data=None, timeout=10):
        result = subprocess.run(args, env=self.env, input=data, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                timeout=timeout)
        if check and result.returncode != 0:
            raise Failure("%s failed" % " ".join(args))
        return result

    def wait(self, predicate, seconds, what):
        deadline = time.time() + seconds
        while time.time() < deadline:
            if predicate():
                return
            time.sleep(0.05)
        raise Failure("waited %s s for %s" % (seconds, what))

    def key(self, *keys):
        self.run(["xdotool", "key", "--delay", "10"] + list(keys))

    def type(self, text):
        self.run(["xdotool", "type", "--delay", "10", text])

    def windows(self):
        out = self.run(["xdotool", "search", "--all", "--pid", str(self.app.pid), "--onlyvisible", "--name",
                        "^Orlavane$"], check=False).stdout.decode().split()
        return out

    def serve(self, data):
        """Offers `data` (bytes) as the clipboard's UTF-8 text until someone takes the clipboard over."""
        if self.server is not None and self.server.poll() is None:
            self.server.kill()
            self.server.wait()
        path = os.path.join(self.dir, "clip")
        with open(path, "wb") as f:
            f.write(data)
        with open(path, "rb") as f:
            self.server = subprocess.Popen(["xclip", "-quiet", "-i", "-selection", "clipboard", "-t", "UTF8_STRING"],
                                           stdin=f, env=self.env, stdout=subprocess.DEVNULL,
                                           stderr=subprocess.DEVNULL)
        self.wait(lambda: self.clipboard() == data, 5, "xclip to take the clipboard")

    def clipboard(self):
        try:
            return self.run(["xclip", "-o", "-selection", "clipboard", "-t", "UTF8_STRING"], check=False,
                            timeout=5).stdout
        except subprocess.TimeoutExpired:
            return None

    def open_editor(self, decode):
        """Waits for the window, makes the choice in it, and puts the keyboard in the input box;
        returns the window."""
        self.wait(lambda: len(self.windows()) == 1, 30, "the window")
        main = self.windows()[0]
        geometry = self.run(["xdotool", "getwindowgeometry", main]).stdout.decode()
        w, h = [int(v) for v in geometry.split("Geometry:")[1].split()[0].split("x")]
        x = w * (76 if decode else 26) // 100
        self.run(["xdotool", "mousemove", "--window", main, str(x), str(h * 56 // 100), "click", "1"])
        time.sleep(1)
        self.click_input(main)
        time.sleep(0.3)
        return main

    def click_input(self, main):
        self.run(["xdotool", "mousemove", "--window", main, "60", "30", "click", "1"])

    def alive(self):
        return self.app.poll() is None

    def close(self):
        for p in [self.server] + self.procs[::-1] + [self.xvfb]:
            if p is not None and p.poll() is None:
                p.terminate()
                try:
                    p.wait(3)
                except subprocess.TimeoutExpired:
                    p.kill()
        shutil.rmtree(self.dir, ignore_errors=True)


class Monkey:
    def __init__(self, session, oracle, seed, decode):
        self.s = session
        self.rng = random.Random(seed)
        self.decode = decode
        self.oracle = subprocess.Popen([oracle], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.text, self.anchor, self.caret = [], 0, 0
        self.states, self.current = [[]], 0
        self.out = []
        self.history = []
        self.boxes = 0

    # The model ---------------------------------------------------------------------------------

    def convert(self, units):
        self.oracle.stdin.write(("d " if self.decode else "e ") + "".join("%04x" % u for u in units) + "\n")
        self.oracle.stdin.flush()
        answer = self.oracle.stdout.readline().rstrip("\n")
        if answer.startswith("R"):
            hexes = answer[2:]
            return "result", [int(hexes[i:i + 4], 16) for i in range(0, len(hexes), 4)]
        return ("abandoned", None) if answer == "A" else ("error", answer[2:])

    def selection(self):
        return min(self.anchor, self.caret), max(self.anchor, self.caret)

    def replace(self, units):
        a, b = self.selection()
        self.text[a:b] = units
        self.anchor = self.caret = a + len(units)

    def record(self):
        del self.states[self.current + 1:]
        self.states.append(list(self.text))
        self.current += 1

    # Talking to the window ---------------------------------------------------------------------

    def note(self, what):
        self.history.append(what)
        del self.history[:-15]

    def changed(self):
        """After one change of the input: the conversion's outcome, with the error box dismissed."""
        outcome, value = self.convert(self.text)
        if outcome == "result":
            self.out = value
        main = self.main
        if outcome == "error":
            try:
                self.s.wait(lambda: any(w != main for w in self.s.windows()), 5, "the error box")
            except Failure:
                raise Failure("no error box for a bad number (%s)" % value)
            self.boxes += 1
            self.s.key("Return")
            self.s.wait(lambda: all(w == main for w in self.s.windows()), 5, "the error box to go")
        elif len(self.s.windows()) > 1:
            raise Failure("an error box nobody expected")

    def copy(self, keys, expect_empty=False):
        """The clipboard's text after `keys` (which copy something), as units."""
        self.s.serve(MARKER.encode())
        self.s.key(*keys)
        got = None
        deadline = time.time() + (0.6 if expect_empty else 5)
        while time.time() < deadline:
            got = self.s.clipboard()
            if got is not None and got != MARKER.encode():
                break
            time.sleep(0.05)
        if got is None or got == MARKER.encode():
            return []
        return units_of(got.decode("utf-8", "surrogateescape"))

    def read_output(self):
        return self.copy(["Tab", "ctrl+a", "ctrl+c", "shift+Tab"], expect_empty=not self.out)

    def read_input(self):
        got = self.copy(["ctrl+a", "ctrl+c"], expect_empty=not self.text)
        self.s.key("ctrl+End")
        return got

    def check_output(self):
        got = self.read_output()
        # UTF-8, the X clipboard's text, has no way to write a lone surrogate: Qt sends "?" for it.
        expected = [u if not 0xD800 <= u < 0xE000 or inside_pair(self.out, i + 1) or inside_pair(self.out, i)
                    else 0x3F for i, u in enumerate(self.out)]
        if got != expected:
            raise Failure("output box: expected %s (%d units), got %s (%d units)" %
                          (show(self.out), len(self.out), show(got), len(got)))

    def check_input(self):
        got = self.read_input()
        self.anchor = self.caret = len(self.text)
        if got != self.text:
            raise Failure("input box: expected %s (%d units), got %s (%d units)" %
                          (show(self.text), len(self.text), show(got), len(got)))

    # Random material ---------------------------------------------------------------------------

    def paste_text(self, clean=False):
        r = self.rng
        if self.decode and clean:
            numbers = [65, 66, 32, 13, 10, 8233, 64976, 0, 65279, 160, 233]
            return units_of("".join("&#%d;" % r.choice(numbers + list(range(97, 123)))
                                    for _ in range(r.randint(5, 40) if r.random() < 0.9 else r.randint(800, 1500))))
        if self.decode:
            numbers = [65, 66, 32, 13, 10, 8233, 64976, 64977, 0, 65279, 133, 160, 8232, 233, 27721, 65601]
            parts = []
            for _ in range(r.randint(1, 8) if r.random() < 0.85 else r.randint(700, 1500)):
                x = r.random()
                if x < 0.8:
                    parts.append("&#%d;" % r.choice(numbers + list(range(97, 123))))
                elif x < 0.88:
                    parts.append(r.choice(["&#x41;", "&#$42;", "&# 67;", "x", " ", "\r\n", "\n"]))
                elif x < 0.95:
                    parts.append(r.choice(["&#", "&#6", "5"]))
                elif x < 0.98:
                    parts.append(r.choice([";", "&#;"]))
                else:
                    parts.append("&#6x;")
            return units_of("".join(parts))
        pieces = ["word ", "ab", "\r", "\n", "\r\n", "\u2029", "\ufdd0", "\ufdd1", "\u2028", "\u0085", "\u00a0",
                  "\ufeff", "\u0000", "\U0001F600", "\u00e9", "\u6f22", ";", "&#65;", "\t"]
        parts = [r.choice(pieces) for _ in range(r.randint(1, 10))]
        if r.random() < 0.15:
            parts.append(r.choice(["x", "ab ", "&#120;"]) * r.randint(1500, 3000))
        units = units_of("".join(parts))
        # A leading U+FEFF and a trailing U+0000 are lost by Qt's X11 clipboard (a known fault of its
        # own, in e2e_test.sh): kept out here so that the monkey finds others.
        while units and units[0] == 0xFEFF:
            units.pop(0)
        while units and units[-1] == 0:
            units.pop()
        return units or [0x78]

    # One step ----------------------------------------------------------------------------------

    def step(self):
        r = self.rng.random()
        if self.decode and r >= 0.62 and self.convert(self.text)[0] != "result":
            r = 0.86  # starting over is likelier than anything else once the input gives no result
        a, b = self.selection()
        has_selection = a != b
        if r < 0.25:
            if self.decode:
                # Mostly a whole reference, a key at a time (each key converts the input again).
                if self.rng.random() < 0.8:
                    typed = "&#%d;" % self.rng.choice([65, 66, 13, 10, 8233, 64976, 0, 160, 97, 122, 65601])
                else:
                    typed = self.rng.choice("&#0123456789; x")
                self.note("type %r at %d+%d" % (typed, a, b - a))
                for ch in typed:
                    self.s.type(ch)
                    self.replace(units_of(ch))
                    self.record()
                    self.changed()
            else:
                odd = self.rng.random() < 0.1
                if odd:
                    # Through a key that xdotool binds to the character just for it, as a keyboard
                    # layout would send it; the pause lets the program read the changed key map.
                    word = self.rng.choice(["\u2029", "\u2028", "\ufdd0", "\U0001F600", "\u00e9", "\u00a0"])
                else:
                    word = "".join(self.rng.choice("abcxyz ;&#019") for _ in range(self.rng.randint(1, 6)))
                self.note("type %r at %d+%d" % (word, a, b - a))
                if odd:
                    self.s.run(["xdotool", "type", "--delay", "150", word])
                else:
                    self.s.type(word)
                for ch in word:
                    self.replace(units_of(ch))
                    self.record()
                self.changed()
        elif r < 0.30:
            self.note("Return at %d+%d" % (a, b - a))
            self.s.key("Return")
            self.replace([13, 10])
            self.record()
            self.changed()
        elif r < 0.42:
            back = self.rng.random() < 0.5
            self.note("%s at %d+%d" % ("BackSpace" if back else "Delete", a, b - a))
            self.s.key("BackSpace" if back else "Delete")
            if has_selection:
                del self.text[a:b]
            elif back and a > 0:
                n = 2 if inside_pair(self.text, a - 1) else 1
                del self.text[a - n:a]
                a -= n
            elif not back and a < len(self.text):
                n = 2 if inside_pair(self.text, a + 1) else 1
                del self.text[a:a + n]
            else:
                return
            self.anchor = self.caret = a
            self.record()
            self.changed()
        elif r < 0.62:
            self.move()
            return
        elif r < 0.70:
            cut = self.rng.random() < 0.5
            self.note("%s at %d+%d" % ("ctrl+x" if cut else "ctrl+c", a, b - a))
            got = self.copy(["ctrl+x" if cut else "ctrl+c"], expect_empty=not has_selection)
            if has_selection and got != self.text[a:b]:
                raise Failure("copied %s, selected %s" % (show(got), show(self.text[a:b])))
            if cut and has_selection:
                del self.text[a:b]
                self.anchor = self.caret = a
                self.record()
                self.changed()
        elif r < 0.84:
            clip = self.paste_text()
            self.note("paste %s (%d units) at %d+%d" % (show(clip, 40), len(clip), a, b - a))
            self.s.serve(text_of(clip).encode("utf-8", "surrogatepass"))
            self.s.key("ctrl+v")
            self.replace(user_breaks(clip))
            self.record()
            self.changed()
        elif r < 0.92 and not self.decode:
            redo = self.rng.random() < 0.35
            self.note("redo" if redo else "undo")
            self.s.key("ctrl+shift+z" if redo else "ctrl+z")
            got = self.read_input()
            self.anchor = self.caret = len(got)
            if redo:
                candidates = range(self.current + 1, len(self.states))
            else:
                candidates = range(self.current - 1, -1, -1)
            for k in candidates:
                if self.states[k] == got:
                    self.current = k
                    break
            else:
                if got != self.text or (self.current > 0 and not redo) or \
                        (redo and self.current + 1 < len(self.states)):
                    raise Failure("%s gave %s (%d units), which the box never held before or after" %
                                  ("redo" if redo else "undo", show(got), len(got)))
            self.text = got
            self.out = self.convert(got)[1]
        elif self.decode and self.convert(self.text)[0] != "result":
            # A bad number makes every later change an error too, and a stray ";" abandons them: the user
            # starts over with a clean text, so that most steps have a result to compare.
            clip = self.paste_text(clean=True)
            self.note("select all and paste %s (%d units)" % (show(clip, 40), len(clip)))
            self.s.key("ctrl+a")
            self.anchor, self.caret = 0, len(self.text)
            self.s.serve(text_of(clip).encode("utf-8", "surrogatepass"))
            self.s.key("ctrl+v")
            self.replace(user_breaks(clip))
            self.record()
            self.changed()
        else:
            self.note("check the input")
            self.check_input()
            return
        self.check_output()

    def move(self):
        a, b = self.selection()
        r = self.rng.random()
        t = self.text
        if r < 0.15:
            self.note("ctrl+Home")
            self.s.key("ctrl+Home")
            self.anchor = self.caret = 0
        elif r < 0.3:
            self.note("ctrl+End")
            self.s.key("ctrl+End")
            self.anchor = self.caret = len(t)
        elif r < 0.35:
            self.note("ctrl+a")
            self.s.key("ctrl+a")
            self.anchor, self.caret = 0, len(t)
        else:
            shift = self.rng.random() < 0.5
            if a != b and not shift:
                return
            left = self.rng.random() < 0.5
            n = self.rng.randint(1, 6)
            self.note("%s%s x%d from %d+%d" % ("shift+" if shift else "", "Left" if left else "Right", n, a, b - a))
            self.s.run(["xdotool", "key", "--delay", "5"] +
                       [("shift+" if shift else "") + ("Left" if left else "Right")] * n)
            for _ in range(n):
                c = self.caret
                if left and c > 0:
                    c -= 2 if inside_pair(t, c - 1) else 1
                elif not left and c < len(t):
                    c += 2 if inside_pair(t, c + 1) else 1
                self.caret = c
            if not shift:
                self.anchor = self.caret

    def start(self):
        self.main = None
        self.main = self.s.open_editor(self.decode)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("program")
    parser.add_argument("oracle")
    parser.add_argument("--steps", type=int, default=300)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--direction", choices=["encode", "decode"], default="encode")
    parser.add_argument("--log", default=None, help="where the program's own output goes")
    args = parser.parse_args()
    for tool in ("Xvfb", "xdotool", "xclip", "openbox"):
        if shutil.which(tool) is None:
            print("SKIP: not installed: %s" % tool)
            return 77
    try:
        session = Session(args.program, args.log)
    except Failure as e:
        print("FAIL: %s, seed %d: %s" % (args.direction, args.seed, e))
        return 1
    monkey = Monkey(session, args.oracle, args.seed, args.direction == "decode")
    started = time.time()
    step = 0
    try:
        monkey.start()
        for step in range(args.steps):
            monkey.step()
            if not session.alive():
                raise Failure("the program ended (exit code %s)" % session.app.returncode)
        monkey.check_input()
        monkey.check_output()
    except (Failure, subprocess.TimeoutExpired) as e:
        alive = session.alive()
        print("FAIL: %s, seed %d, step %d: %s%s" % (args.direction, args.seed, step, e,
                                                    "" if alive else " (the program is gone)"))
        for line in monkey.history:
            print("    " + line)
        print("    the model's input: %s (%d units)" % (show(monkey.text, 200), len(monkey.text)))
        session.close()
        return 1
    print("PASS: %s, seed %d: %d steps in %.0f s, %d error boxes, input %d units, output %d units" %
          (args.direction, args.seed, args.steps, time.time() - started, monkey.boxes, len(monkey.text),
           len(monkey.out)))
    session.close()
    return 0


if __name__ == "__main__":
    signal.signal(signal.SIGTERM, lambda *a: sys.exit(1))
    sys.exit(main())
