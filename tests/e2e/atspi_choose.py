#!/usr/bin/env python3
"""Makes a choice in the window as a screen reader does: through AT-SPI, with the action a radio
button offers (Toggle, as Orca's), not with the mouse or the keys.

Usage: atspi_choose.py PID CAPTION [ACTION]

Finds, within 20 s, the radio button titled CAPTION in the accessible tree of the program with
process id PID, and runs ACTION on it (Toggle unless given). Exits 0 once done, 1 when there is no
such button or action, 77 when pyatspi cannot be imported.
"""

import sys
import time

try:
    import pyatspi
except ImportError:
    sys.exit(77)


def find(node, caption, depth=0):
    if node is None or depth > 12:
        return None
    try:
        if node.name == caption and node.getRoleName() == "radio button":
            return node
        for child in node:
            found = find(child, caption, depth + 1)
            if found is not None:
                return found
    except Exception:  # a node that went away while being read
        return None
    return None


def main():
    pid, caption = int(sys.argv[1]), sys.argv[2]
    action_name = sys.argv[3] if len(sys.argv) > 3 else "Toggle"
    deadline = time.time() + 20
    while time.time() < deadline:
        for app in pyatspi.Registry.getDesktop(0):
            try:
                if app is None or app.get_process_id() != pid:
                    continue
            except Exception:
                continue
            button = find(app, caption)
            if button is None:
                continue
            action = button.queryAction()
            names = [action.getName(i) for i in range(action.nActions)]
            if action_name not in names:
                print(f"{caption!r} offers {names}, not {action_name!r}")
                return 1
            action.doAction(names.index(action_name))
            return 0
        time.sleep(0.3)
    print(f"no radio button {caption!r} in the accessible tree of process {pid} within 20 s")
    return 1


if __name__ == "__main__":
    sys.exit(main())
