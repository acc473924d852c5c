#!/usr/bin/env python3
"""Makes a choice in the window as a screen reader does: through AT-SPI, with the action a radio
button offers (Toggle, as Orca's), not with the mouse or the keys.

Usage: atspi_choose.py PID CAPTION [ACTION]

Finds, within 20 s, the radio button titled CAPTION in the accessible tree of the program with
process id PID, and runs ACTION on it (Toggle unless given). Exits 0 once done, 1 when there is no
such button or action, 77 when pyatspi cannot be imported.
"""

import sys

try:
    import atspi_tree
except ImportError:
    sys.exit(77)


def main():
    pid, caption = int(sys.argv[1]), sys.argv[2]
    action_name = sys.argv[3] if len(sys.argv) > 3 else "Toggle"
    button = atspi_tree.wait_for(
        pid, lambda n: n.name == caption and n.getRoleName() == "radio button")
    if button is None:
        print(f"no radio button {caption!r} in the accessible tree of process {pid} within 20 s")
        return 1
    action = button.queryAction()
    names = [action.getName(i) for i in range(action.nActions)]
    if action_name not in names:
        print(f"{caption!r} offers {names}, not {action_name!r}")
        return 1
    action.doAction(names.index(action_name))
    return 0


if __name__ == "__main__":
    sys.exit(main())
