#!/usr/bin/env python3
"""Reads a text box as a screen reader does, through AT-SPI, and compares it with a file.

Usage: atspi_read.py PID NAME FILE

Finds the text box whose accessible name is NAME in the program with process id PID and compares
the text AT-SPI gives for it, and its character count, with the UTF-8 text of FILE (line breaks as
LF, as a screen reader is given them). Walking the box by lines (AT-SPI's line boundary) must also
give FILE's lines, each a line of its own or, where the box wraps it on the screen, the lines it is
wrapped into. Exits 0 when all agree, 1 otherwise (saying what differs), 77 without pyatspi.
"""

import sys

try:
    import atspi_tree
    import pyatspi
except ImportError:
    sys.exit(77)


def lines_of(text_iface, count):
    """The lines a reader moves through, in order, from the start."""
    lines, offset = [], 0
    while offset <= count:
        line, start, end = text_iface.getTextAtOffset(offset, pyatspi.TEXT_BOUNDARY_LINE_START)
        lines.append(line)
        if end < offset:
            break
        offset = end + 1
    return lines


def main():
    pid, name, path = int(sys.argv[1]), sys.argv[2], sys.argv[3]
    with open(path, encoding="utf-8") as f:
        expected = f.read()
    box = atspi_tree.wait_for(pid, lambda n: n.getRoleName() == "text" and n.name == name)
    if box is None:
        print(f"no text box named {name!r} in process {pid}")
        return 1
    text_iface = box.queryText()
    count = text_iface.characterCount
    got = text_iface.getText(0, -1)
    if got != expected or count != len(expected):
        at = next((i for i, (a, b) in enumerate(zip(got, expected)) if a != b), min(len(got), len(expected)))
        print(f"read {count} characters, {got.count(chr(10))} line breaks, {got.count(chr(0x2028))} U+2028;"
              f" expected {len(expected)}, {expected.count(chr(10))}, {expected.count(chr(0x2028))};"
              f" first difference at {at}: {got[at:at + 20]!r} for {expected[at:at + 20]!r}")
        return 1
    lines = lines_of(text_iface, count)
    wanted = expected.split("\n")
    joined = "".join(lines)
    if len(lines) < len(wanted) or joined.replace("\u2028", "") != "".join(wanted).replace("\u2028", ""):
        print(f"{len(lines)} lines read for {len(wanted)} lines of text")
        return 1
    print(f"read {count} characters in {len(lines)} lines")
    return 0


if __name__ == "__main__":
    sys.exit(main())
