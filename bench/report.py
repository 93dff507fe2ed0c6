"""The benchmark's figures as Markdown."""

import datetime
import math
import os
import platform
import subprocess

from measure import SLOW_RUN_SECONDS

SCAN_CPU = "scan_and_sort_cpu_seconds"
SCAN_WALL = "scan_and_sort_seconds"
SORT_CPU = "sort_cpu_seconds"
SORT_WALL = "sort_seconds"

MEMORY_GOAL = 512  # bytes per entry
GROWTH_TOLERANCE = 1.10  # timing noise allowed before a growth counts as worse than n log n


def machine_text():
    cpu = "unknown CPU"
    try:
        with open("/proc/cpuinfo") as info:
            for line in info:
                if line.startswith("model name"):
                    cpu = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    return f"{os.cpu_count()} cores ({cpu}), Linux {platform.release()}"


def file_system_of(path):
    found = subprocess.run(["stat", "-f", "-c", "%T", path], capture_output=True, text=True)
    return found.stdout.strip() or "unknown"


def load_text():
    one, five, _ = os.getloadavg()
    return f"{one:.2f} (1 min), {five:.2f} (5 min)"


def seconds_text(case, key=None):
    if len(case.results) == 1:
        return f"{case.best(key):.3f} (1 run)"
    return f"{case.best(key):.3f} ({case.median(key):.3f})"


def comparison_row(label, ours, theirs, goal):
    ratio = ours.best() / theirs.best()
    verdict = ""
    if goal is not None:
        verdict = f"<= {goal:.1f}x: " + ("met" if ratio <= goal else "missed")
    return (f"| {label} | {seconds_text(ours)} | {ours.best_cpu():.2f} | `{theirs.label}` | "
            f"{seconds_text(theirs)} | {theirs.best_cpu():.2f} | {ratio:.2f}x | {verdict} |")


def bytes_per_entry(peak_kib, baseline_kib, entries):
    return max(0, peak_kib - baseline_kib) * 1024 / entries


def memory_row(label, case, baseline_kib, entries):
    per_entry = bytes_per_entry(case.peak_kib(), baseline_kib, entries)
    verdict = "met" if per_entry <= MEMORY_GOAL else "missed"
    return f"| {label} | {case.peak_kib() / 1024:.1f} | {entries:,} | {per_entry:.0f} | {verdict} |"


def n_log_n(n):
    return n * math.log2(n)


def format_report(run):
    """run: the namespace that bench.py fills while it measures."""
    command = "bench/run.sh" + (" --quick" if run.quick else "")
    if run.runs != 3:
        command += f" --runs {run.runs}"
    tree = run.tree
    peak_source = ("reported by GNU time" if run.gnu_time else
                   "from wait4 of a child forked by the harness (GNU time is missing), so it "
                   "includes the harness's own resident pages at the fork")
    out = [
        f"Date: {datetime.date.today().isoformat()}. Machine: {machine_text()}; trees on "
        f"{run.file_system}. Load average at the start {run.load_at_start}, at the "
        f"end {load_text()}.",
        "",
        f"Command: `{command}`. Jobs run by {run.runner.name}.",
        "",
        f"Method: each tool runs once to warm the page cache, then {run.runs} timed "
        f"round{'s' if run.runs != 1 else ''} in which each tool runs once, side by side "
        "(`sync` before each run, outside the timing). "
        "Seconds are wall-clock time of the whole process, best of the timed runs (median in "
        "parentheses); CPU is user + system seconds of the best-CPU run. Ratios are QOR Mirror's "
        "best over the other tool's best: below 1.0x QOR Mirror is faster. A tool whose warm-up "
        f"run took longer than {SLOW_RUN_SECONDS} s is timed once. Peak memory is the maximum "
        f"resident set size, {peak_source}.",
        "",
        f"Tree: {tree.files - tree.big_files:,} files of 0 to 8 KiB in {tree.directories - 1:,} "
        f"nested directories, and {tree.big_files} of {tree.big_file_size >> 20} MiB; "
        f"{tree.entries:,} entries, {tree.bytes / (1 << 20):,.0f} MiB.",
        "",
        "| measurement | QOR Mirror s | CPU s | other tool | other s | CPU s | ratio | goal |",
        "| --- | ---: | ---: | --- | ---: | ---: | ---: | --- |",
        comparison_row("initial full mirror (empty mirror, Size+Time)", run.initial[0],
                       run.initial[1], 1.0),
        comparison_row("initial full mirror (empty mirror, Size+Time)", run.initial[0],
                       run.initial[2], None),
        comparison_row("full mirror, nothing to do (Size+Time)", run.nothing[0], run.nothing[1],
                       1.0),
        comparison_row("compare (Size+Binary) of identical trees" if run.runner.runs_compare_job
                       else "full mirror (Size+Binary) of identical trees: scans and compares "
                       "every pair", run.compare[0], run.compare[1], 1.0),
        "",
        f"Peak memory less the {run.job_baseline_kib / 1024:.1f} MiB of the same program on a "
        "tree of one 2 MiB file (collator loaded, transfer buffers touched). A job on two trees "
        "holds two snapshots, and the count is of the master's entries:",
        "",
        "| job | peak MiB | entries | bytes per entry | goal <= 512 |",
        "| --- | ---: | ---: | ---: | --- |",
        memory_row("initial full mirror", run.initial[0], run.job_baseline_kib, tree.entries),
        memory_row("nothing to do", run.nothing[0], run.job_baseline_kib, tree.entries),
        memory_row("Size+Binary compare", run.compare[0], run.job_baseline_kib, tree.entries),
    ]
    for count, scan in run.scans:
        out.append(memory_row(f"`qor_scan_sort`, one snapshot (less "
                              f"{run.scan_baseline_kib / 1024:.1f} MiB)", scan,
                              run.scan_baseline_kib, count))
    out += [
        "",
        "Scan and sort alone: `bench/qor_scan_sort` runs `ScanTree` (enumeration, one item per "
        "entry, sort) on empty files in directories of 1,000 entries while a second thread "
        "consumes its reports as the window does, then `SortItems` once more on the same items. "
        "Growth is measured on the CPU seconds of the working thread, which other programs on "
        "the machine do not inflate; wall seconds best (median).",
        "",
        "| entries | ScanTree wall s | ScanTree CPU s | CPU us per entry | growth | "
        "SortItems wall s | SortItems CPU s | growth | n log n growth | verdict |",
        "| ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: | --- |",
    ]
    first_count, first = run.scans[0]
    for count, scan in run.scans:
        scan_growth = scan.best(SCAN_CPU) / first.best(SCAN_CPU)
        sort_growth = scan.best(SORT_CPU) / first.best(SORT_CPU)
        bound = n_log_n(count) / n_log_n(first_count)
        verdict = ""
        if scan is not first:
            verdict = ("no worse than n log n" if scan_growth <= bound * GROWTH_TOLERANCE
                       else "worse than n log n")
        out.append(f"| {count:,} | {seconds_text(scan, SCAN_WALL)} | {scan.best(SCAN_CPU):.3f} | "
                   f"{scan.best(SCAN_CPU) / count * 1e6:.2f} | {scan_growth:.2f} | "
                   f"{seconds_text(scan, SORT_WALL)} | {scan.best(SORT_CPU):.3f} | "
                   f"{sort_growth:.2f} | {bound:.2f} | {verdict} |")
    out += ["", "The verdict is on `ScanTree`, scan and sort together; the growth of "
            "`SortItems` alone is shown beside it."]
    problems = [f"- CHECK FAILED for {case.label}: {problem}"
                for case in run.all_cases() for problem in case.problems]
    checked = ("the log lines of every job by colour, " if run.runner.reports_log else
               "(the unattended program logs nothing to check) ")
    checked += "the first mirror against the master with diff -rq and an rsync dry run"
    out += ["", f"Checks: {checked}: " + ("all as expected." if not problems else "")]
    out += problems
    return out
