#!/usr/bin/python3
# Plays the user at GNOME's remote-desktop approval dialog, through
# accessibility (AT-SPI): ticks its check box ("Allow Remote Interaction")
# and presses its confirming button. Waits for the dialog up to the seconds
# given (10 by default); prints "approved" and exits 0 once it has pressed,
# exits 1 when no dialog came.
import sys
import time

import pyatspi

# GTK names a button by its mnemonic and its label ("_Share Share").
CONFIRM = {"share", "allow", "ok", "continue"}


def controls(root):
    """The check boxes and push buttons under root, walked without recursion."""
    boxes, buttons, stack = [], [], [root]
    while stack:
        node = stack.pop()
        try:
            role = node.getRole()
            children = [node.getChildAtIndex(i) for i in range(node.childCount)]
        except Exception:
            continue
        if role == pyatspi.ROLE_CHECK_BOX:
            boxes.append(node)
        elif role in (pyatspi.ROLE_PUSH_BUTTON, pyatspi.ROLE_TOGGLE_BUTTON):
            buttons.append(node)
        stack.extend(child for child in children if child is not None)
    return boxes, buttons


def press(node):
    action = node.queryAction()
    for i in range(action.nActions):
        if action.getName(i) in ("click", "press", "activate", "toggle"):
            return action.doAction(i)
    return action.doAction(0)


def main():
    limit = float(sys.argv[1]) if len(sys.argv) > 1 else 10
    end = time.monotonic() + limit
    while time.monotonic() < end:
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            application = desktop.getChildAtIndex(i)
            if application is None or "portal" not in (application.name or ""):
                continue
            boxes, buttons = controls(application)
            confirm = [b for b in buttons if (b.name or "").split()[-1:] and (b.name or "").split()[-1].lower() in CONFIRM]
            if not confirm:
                continue
            for box in boxes:
                if not box.getState().contains(pyatspi.STATE_CHECKED):
                    press(box)
            time.sleep(0.2)
            press(confirm[0])
            print("approved", flush=True)
            return 0
        time.sleep(0.2)
    return 1


sys.exit(main())
