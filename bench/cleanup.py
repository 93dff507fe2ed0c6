"""Removing the benchmark's trees. Deleting a million files with data takes many
minutes on a disk mounted with online discard, so the trees go in the background
after the figures are out, and the next run waits until they are gone, so that
their removal never loads the machine during a measurement."""

import os
import subprocess
import time

from measure import say

REMOVING_PREFIX = "qor-bench-removing-"


def _remover_alive(path):
    """True while a process whose command line names path is running."""
    needle = path.encode()
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/cmdline", "rb") as cmdline:
                if needle in cmdline.read().split(b"\0"):
                    return True
        except OSError:
            continue
    return False


def remove_now(path):
    if os.path.lexists(path):
        subprocess.run(["rm", "-rf", "--", path], check=True)


def wait_for_earlier_removals(workdir):
    """Waits for the background removal of an earlier run; removes what a removal
    that did not finish left behind."""
    for name in sorted(os.listdir(workdir)):
        if not name.startswith(REMOVING_PREFIX):
            continue
        path = os.path.join(workdir, name)
        if _remover_alive(path):
            say(f"waiting until an earlier run's trees are removed ({path})")
            while _remover_alive(path):
                time.sleep(1)
        remove_now(path)


def remove_in_background(work):
    """Renames work so that later runs know it is being removed, then starts rm in
    a session of its own, at the lowest CPU and I/O priority. Returns its path."""
    parent, name = os.path.split(work)
    doomed = os.path.join(parent, REMOVING_PREFIX + name.rsplit("-", 1)[-1])
    os.rename(work, doomed)
    subprocess.Popen(["nice", "-n", "19", "ionice", "-c", "3", "rm", "-rf", "--", doomed],
                     stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                     stderr=subprocess.DEVNULL, start_new_session=True)
    return doomed
