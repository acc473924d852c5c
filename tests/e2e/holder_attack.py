#!/usr/bin/env python3
"""Random clipboard holders against the real window, for long runs by hand.

Usage: holder_attack.py PROGRAM SELECTION_HOLDER [--rounds N] [--seed S]

Each round writes a random text (breaks, U+FEFF, U+0000, noncharacters and astral characters among
plain letters, from none to 300 K characters), has selection_holder serve it in its random mode and
pastes it into the input box of PROGRAM (best built with AddressSanitizer), under a private Xvfb and
openbox. When the holder gave the box's own request a sound answer, the input box must then hold the
bytes exactly; whatever the answers, the program must stay up. Exit code 0 means every round held.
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
ENDS = ("sent", "spoilt", "stalled")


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

    def answered(self):
        """Whether the box's request and, where it fell back, Qt's have both been answered."""
        ways = [l for l in self.lines if l.startswith("way")]
        ends = [l for l in self.lines if l in ENDS]
        return (ways and ways[0] in SOUND and ends) or len(ends) >= 2

    def close(self):
        self.proc.kill()
        self.proc.wait()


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
    try:
        main_window = session.open_editor(decode=False)
        content = os.path.join(session.dir, "content")
        for r in range(args.rounds):
            text = "".join(rnd.choice(ALPHABET) for _ in range(rnd.choice([0, 1, 3, 50, 2000, 70000, 300000])))
            data = text.encode("utf-8")
            with open(content, "wb") as f:
                f.write(data)
            holder = Holder(args.holder, args.seed * 1000 + r, content, session.env)
            session.click_input(main_window)
            session.key("ctrl+a")
            session.key("ctrl+v")
            deadline = time.time() + 30
            while time.time() < deadline and not holder.answered() and holder.read(0.5):
                pass
            time.sleep(0.3)
            if len(session.windows()) > 1:
                session.key("Return")  # an error box
            if not session.alive():
                print("round %d: the program ended (exit code %s); the holder said %s" %
                      (r, session.app.returncode, holder.lines))
                return 1
            first = next((l for l in holder.lines if l.startswith("way")), None)
            expected = data if first in SOUND and data else None
            got = b""
            for _ in range(40):
                session.click_input(main_window)
                session.key("ctrl+a")
                got = session.run(["xclip", "-o", "-selection", "primary", "-t", "UTF8_STRING"], check=False).stdout
                if expected is None or got == expected:
                    break
                time.sleep(0.25)
            held = expected is None or got == expected
            failures += 0 if held else 1
            print("round %d: %d bytes, the holder said %s: %s, the box holds %d bytes" %
                  (r, len(data), holder.lines[1:],
                   "fell back to Qt" if expected is None else "exact" if held else "WRONG", len(got)), flush=True)
            holder.close()
    finally:
        session.close()
    print("%s: %d rounds, %d wrong" % ("PASS" if failures == 0 else "FAIL", args.rounds, failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
