"""Checks that a mirror the benchmark made is a true copy of its master."""

import subprocess


def verify_copy(master, mirror):
    """Contents equal (diff -rq), file sizes and times equal (rsync dry run)."""
    problems = []
    diff = subprocess.run(["diff", "-rq", "--no-dereference", master, mirror],
                          capture_output=True, text=True)
    if diff.returncode != 0:
        problems.append("diff -rq: " + (diff.stdout + diff.stderr).strip()[:300])
    dry = subprocess.run(["rsync", "-rtln", "-i", "--delete", master + "/", mirror + "/"],
                         capture_output=True, text=True)
    # Directory times are not carried over, by design; any other line is a difference.
    different = [line for line in dry.stdout.splitlines() if not line.startswith(".d")]
    if dry.returncode != 0 or different:
        problems.append("rsync dry run: " + "; ".join(different[:5]) + dry.stderr.strip()[:200])
    return problems
