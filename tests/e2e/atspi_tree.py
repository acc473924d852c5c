"""The accessible tree of one program, as the AT-SPI scripts here walk it."""

import time

import pyatspi


def find(node, pred, depth=0):
    """The first node at or below `node` for which `pred` holds, or None."""
    if node is None or depth > 14:
        return None
    try:
        if pred(node):
            return node
        for child in node:
            found = find(child, pred, depth + 1)
            if found is not None:
                return found
    except Exception:  # a node that went away while being read
        return None
    return None


def wait_for(pid, pred, seconds=20):
    """The first node of process `pid` for which `pred` holds, waited for up to `seconds`."""
    deadline = time.time() + seconds
    while time.time() < deadline:
        for app in pyatspi.Registry.getDesktop(0):
            try:
                if app is None or app.get_process_id() != pid:
                    continue
            except Exception:
                continue
            found = find(app, pred)
            if found is not None:
                return found
        time.sleep(0.3)
    return None
