"""The network benchmark's figures as Markdown."""

import datetime
import subprocess

from report import machine_text

JOB_TITLES = {
    "initial": "initial mirror into an empty directory (Size+Time)",
    "nothing": "full mirror with nothing to do (Size+Time)",
    "compare": "Size+Binary of identical trees",
}
DIRECTION_TITLES = {"backup": "onto the mount", "restore": "from the mount"}
TOOLS = ["qormirror", "cp -a", "rsync -a --delete", "rclone sync", "diff -rq"]

# (job, directory cache) -> (the tool compared with, the largest ratio wanted)
GOALS = {
    ("initial", "off"): ("rclone sync", 0.5),
    ("nothing", "off"): ("rclone sync", 0.5),
    ("compare", "off"): ("diff -rq", 0.3),
    ("nothing", "on"): ("rclone sync", 0.8),
}
REFERENCES = {"initial": "rclone sync", "nothing": "rclone sync", "compare": "diff -rq"}


def tool_versions():
    """The first line each tool gives of its version."""
    commands = [["sshfs", "--version"], ["ssh", "-V"], ["rclone", "version"],
                ["rsync", "--version"], ["cp", "--version"], ["diff", "--version"]]
    versions = []
    for command in commands:
        found = subprocess.run(command, capture_output=True, text=True)
        lines = (found.stdout + found.stderr).splitlines()
        if command[0] == "sshfs":  # it names fusermount3 first
            lines = [line for line in lines if line.startswith("SSHFS")]
        versions.append(lines[0].strip() if lines else command[0])
    return versions


def _seconds(case):
    if not case.results:
        return "failed"
    if len(case.results) == 1:
        return f"{case.best():.1f}"
    return f"{case.best():.1f} ({case.median():.1f})"


def _round_trips(case, entries, result):
    if not case.results:
        return "-"
    return f"{case.best() / (entries * result.round_trip):.2f}"


def _rows(run, cell, ratio_and_goal):
    """One row per job and direction; cell(case, entries, result) fills each tool's."""
    rows = []
    for direction, job in ((d, j) for d in DIRECTION_TITLES for j in JOB_TITLES):
        result = run.results.get((direction, job))
        if result is None:
            continue
        by_tool = {case.label: case for case in result.cases}
        entries = run.small.entries if job == "initial" else run.big.entries
        cells = [JOB_TITLES[job], DIRECTION_TITLES[direction]]
        cells += [cell(by_tool[tool], entries, result) if tool in by_tool else ""
                  for tool in TOOLS]
        if ratio_and_goal:
            cells += _ratio_and_goal(run, job, by_tool)
            cells += [f"{result.round_trip * 1e3:.1f}", "{:.1f} / {:.1f}".format(*result.load)]
        rows.append("| " + " | ".join(cells) + " |")
    return rows


def _ratio_and_goal(run, job, by_tool):
    reference_label = REFERENCES[job]
    ours, reference = by_tool["qormirror"], by_tool[reference_label]
    if not ours.results or not reference.results:
        return ["-", ""]
    ratio = ours.best() / reference.best()
    goal = GOALS.get((job, run.args.dir_cache))
    verdict = ""
    if goal is not None:
        verdict = f"<= {goal[1]:.1f}x: {'met' if ratio <= goal[1] else 'missed'}"
    return [f"{ratio:.2f}x `{reference_label}`", verdict]


def format_report(run):
    args = run.args
    median, mean = run.round_trip
    big, small = run.big, run.small
    header = "| job | direction | " + " | ".join(f"`{tool}`" for tool in TOOLS)
    rule = "| --- | --- |" + " ---: |" * len(TOOLS)
    out = [
        f"Date: {datetime.date.today().isoformat()}. Machine: {machine_text()}. Load average "
        f"at the start {run.load_at_start}, at the end {run.load_at_end}.",
        "",
        f"Command: `{run.command}`. Tools: {'; '.join(run.tool_versions)}.",
        "",
        f"Mount: sshfs from an SSH server of the benchmark's own on 127.0.0.1, through a relay "
        f"holding each chunk {args.delay_ms:g} ms each way, sshfs's directory cache "
        f"{args.dir_cache}{' (as sshfs mounts by default)' if args.dir_cache == 'on' else ''}. "
        f"An lstat of an entry not seen before took {median * 1e3:.2f} ms through it at the "
        f"start (median of 200; mean {mean * 1e3:.2f} ms), and as shown beside each job.",
        "",
        f"Trees: for the jobs with nothing to do, {big.entries:,} entries ({big.files:,} files "
        f"of 0 to 8 KiB, {big.bytes / (1 << 20):.0f} MiB, in {big.directories} directories); "
        f"for the initial mirror, {small.files:,} files in {small.directories} directories "
        f"({small.bytes / (1 << 20):.1f} MiB). Onto the mount: the master on the local disk, "
        "the mirror on the mount; from the mount: the other way round.",
        "",
        "Method: every run starts on a fresh mount (sshfs's and the kernel's caches empty) with "
        "its destination prepared without the network; "
        f"{'one timed run' if run.runs == 1 else f'best of {run.runs} timed runs (median)'} "
        "per tool, the tools of a job one after the other. `qormirror` runs unattended; its "
        "Size+Binary row is a full mirror of identical trees with Size+Binary, which reads and "
        "compares every pair and then has nothing to do. `rclone` uses the mount as a local "
        "path, as every other tool does.",
        "",
        "Seconds, wall-clock:",
        "",
        header + " | `qormirror` / reference | goal | lstat ms | load before / after |",
        rule + " ---: | --- | ---: | ---: |",
    ]
    out += _rows(run, lambda case, entries, result: _seconds(case), True)
    out += [
        "",
        "The same runs in lstat round trips per entry: seconds / (entries x the lstat round "
        "trip measured just before the job). A tool with one call in flight at a time shows "
        "about the calls it makes per entry; below that, calls overlap or a cache answers them.",
        "",
        header + " |",
        rule,
    ]
    out += _rows(run, _round_trips, False)
    problems = [f"- CHECK FAILED for {case.label} ({direction}, {job}): {problem}"
                for (direction, job), result in run.results.items()
                for case in result.cases for problem in case.problems]
    out += ["", "Checks: the log lines of `qormirror` by colour, the initial mirrors against "
            "their master with `diff -rq` and an rsync dry run, and rclone's log of the runs "
            "with nothing to do: " + ("all as expected." if not problems else "")]
    return out + problems
