#!/usr/bin/env python3
"""Random clipboard holders against the real window, for long runs by hand.

Usage: holder_attack.py PROGRAM SELECTION_HOLDER [--rounds N] [--seed S]

Each round writes a random text (breaks, U+FEFF, U+0000, noncharacters and astral characters among
plain letters, from none to 300 K characters), has selection_holder serve it in its random mode and
pastes it into the input box of PROGRAM (best built with AddressSanitizer), under a private Xvfb and
openbox. When the holder gave the box's request a sound answer, the input box must then hold the
bytes exactly; otherwise it must hold exactly what it held before. Either way the paste must have
ended within 10 s of the key, and the program must stay up. Exit code 0 means every round held.
"""

import argparse
import os
import random
import select
import subprocess
import sys
import time

import monkey

# Line breaks are left out: the box turns a pasted LF into CR LF, so the bytes would differ.
ALPHABET = ["a", "b", " ", "\u00e9", "\u65e5", "\U0001F600", "\u2029", "\ufdd0", "\ufeff", "\u0000", "\ufffe",
            "&", "#", ";"]
SOUND = ("way 0", "way 1")  # the whole text in one property, or in pieces
DRIP = "way 9"  # sound, if slow: whether it ends in time depends on its pace and the text's length
BOUND = 10  # seconds from the key within which every paste must have ended
SLACK = 2  # seconds more for the checks themselves: a click, a selection and a read


class Holder:
    """selection_holder serving one file, and the lines it says."""

    def __init__(self, path, seed, content, env):
        self.proc = subprocess.Popen([path, "random", str(seed), content], env=env, stdout=subprocess.PIPE)
        self.pending = b""
        self.lines = []
        self.ended = False
        deadline = time.time() + 10
        while "ready" not in self.lines:
            if time.time() > deadline or not self.read(1):
                raise monkey.Failure("the holder did not take the clipboard")

    def read(self, timeout):
        """Takes what the holder has said within `timeout` seconds; False once it has ended."""
        ready, _, _ = select.select([self.proc.stdout], [], [], timeout)
        if ready:
            chunk = os.read(self.proc.stdout.fileno(), 4096)
            if not chunk:
                self.ended = True
                return False
            *done, self.pending = (self.pending + chunk).split(b"\n")
            self.lines += [d.decode() for d in done]
        return True

    def close(self):
        self.proc.kill()
        self.proc.wait()


def read_box(session, main_window):
    """The input box's bytes through the primary selection (the holder keeps the clipboard), or None
    when the window did not answer within a few seconds."""
    session.click_input(main_window)
    session.key("ctrl+a")
    try:
        return session.run(["xclip", "-o", "-selection", "primary", "-t", "UTF8_STRING"], check=False,
                           timeout=3).stdout
    except subprocess.TimeoutExpired:
        return None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("program")
    parser.add_argument("holder")
    parser.add_argument("--rounds", type=int, default=25)
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()
    rnd = random.Random(args.seed)
    session = monkey.Session(args.program, None)
    failures = 0
    slowest = 0.0
    # What the input box holds. It is never empty: ctrl+a in an empty box claims no selection, and
    # the read would then come back at once, before the paste has ended.
    held = b"start"
    try:
        main_window = session.open_editor(decode=False)
        session.type(held.decode())
        session.wait(lambda: read_box(session, main_window) == held, 10, "the box to hold what was typed")
        content = os.path.join(session.dir, "content")
        for r in range(args.rounds):
            text = "".join(rnd.choice(ALPHABET) for _ in range(rnd.choice([0, 1, 3, 50, 2000, 70000, 300000])))
            data = text.encode("utf-8")
            with open(content, "wb") as f:
                f.write(data)
            holder = Holder(args.holder, args.seed * 1000 + r, content, session.env)
            session.click_input(main_window)
            session.key("ctrl+a")
            start = time.time()
            session.key("ctrl+v")
            # The box's request says which way the holder drew; the box is then read until it holds
            # what that way allows: the text after a sound answer, what it held before otherwise.
            while time.time() < start + BOUND and not any(l.startswith("way") for l in holder.lines) and \
                    holder.read(0.2):
                pass
            way = next((l for l in holder.lines if l.startswith("way")), None)
            got = None
            elapsed = 0.0
            while time.time() < start + BOUND + SLACK + 10:
                if len(session.windows()) > 1:
                    session.key("Return")  # an error box
                got = read_box(session, main_window)
                elapsed = time.time() - start
                holder.read(0)
                allowed = {held}
                if data and (way in SOUND or (way == DRIP and "sent" in holder.lines)):
                    allowed = {data} if way in SOUND else {data, held}
                if got in allowed:
                    break
                time.sleep(0.25)
            if not session.alive():
                print("round %d: the program ended (exit code %s); the holder said %s" %
                      (r, session.app.returncode, holder.lines))
                return 1
            ok = got in allowed and elapsed <= BOUND + SLACK
            failures += 0 if ok else 1
            slowest = max(slowest, elapsed)
            print("round %d: %d bytes, the holder said %s: the box holds %s bytes, %s, after %.1f s" %
                  (r, len(data), holder.lines[1:], "no" if got is None else len(got),
                   "WRONG" if got not in allowed else "too late" if not ok else
                   "the text" if got == data and data else "as before", elapsed), flush=True)
            if got is not None:
                held = got
            holder.close()
    finally:
        session.close()
    print("%s: %d rounds, %d wrong, the slowest paste ended %.1f s after its key" %
          ("PASS" if failures == 0 else "FAIL", args.rounds, failures, slowest))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
