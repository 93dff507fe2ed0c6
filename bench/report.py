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

MEMORY_GOAL = 320  # bytes per master entry, two snapshots, nothing to do
SIMULATED_LIMIT = 3 << 30  # bytes a snapshot of the simulated size may take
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
    # The mount table names ext4 as such; statfs gives one magic for ext2, ext3 and ext4.
    for command in (["findmnt", "-n", "-o", "FSTYPE", "-T", path], ["stat", "-f", "-c", "%T", path]):
        try:
            found = subprocess.run(command, capture_output=True, text=True)
        except FileNotFoundError:
            continue
        if found.returncode == 0 and found.stdout.strip():
            return found.stdout.strip()
    return "unknown"


def load_text():
    one, five, _ = os.getloadavg()
    return f"{one:.2f} (1 min), {five:.2f} (5 min)"


def seconds_text(case, key=None):
    if not case.results:
        return "-"
    if len(case.results) == 1:
        return f"{case.best(key):.2f} (1 run)"
    return f"{case.best(key):.2f} ({case.median(key):.2f})"


def qor_cases(cases):
    return [case for case in cases if case.label.startswith("QOR Mirror")]


def runner_name(case):
    return case.label.split(", ")[1]


def comparison_row(label, cases, reference, goal):
    """One job: each runner's best seconds and CPU, the other tool's, each
    runner's ratio to it, the program's to the engine, and the verdict."""
    ours = qor_cases(cases)
    times = [f"{seconds_text(case)}, {case.best_cpu():.2f} CPU" for case in ours]
    ratios = [case.best() / reference.best() for case in ours]
    ratio_cells = [f"{ratio:.2f}x" for ratio in ratios]
    between = [f"{ours[1].best() / ours[0].best():.2f}"] if len(ours) > 1 else []
    verdict = ""
    if goal is not None:
        verdict = f"<= {goal:.1f}x: " + ", ".join(
            f"{runner_name(case)} {'met' if ratio <= goal else 'missed'}"
            for case, ratio in zip(ours, ratios))
    cells = ([label] + times +
             [f"`{reference.label}` {seconds_text(reference)}, {reference.best_cpu():.2f} CPU"] +
             ratio_cells + between + [verdict])
    return "| " + " | ".join(cells) + " |"


def bytes_per_entry(peak_kib, baseline_kib, entries):
    return max(0, peak_kib - baseline_kib) * 1024 / entries


def memory_row(label, cases, baselines, entries, goal):
    figures = [(case, bytes_per_entry(case.peak_kib(), baselines[case.label], entries))
               for case in qor_cases(cases)]
    cells = [label, f"{entries:,}"] + [
        f"{case.peak_kib() / 1024:.1f} MiB, {per_entry:.0f} B" for case, per_entry in figures]
    verdict = ""
    if goal is not None:
        verdict = f"<= {goal} B: " + ", ".join(
            f"{runner_name(case)} {'met' if per_entry <= goal else 'missed'}"
            for case, per_entry in figures)
    return "| " + " | ".join(cells + [verdict]) + " |"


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
    runner_text = " and ".join(runner.name for runner in run.runners)
    labels = [runner.label for runner in run.runners]
    two = len(labels) > 1
    out = [
        f"Date: {datetime.date.today().isoformat()}. Machine: {machine_text()}; trees on "
        f"{run.file_system}. Load average at the start {run.load_at_start}, at the "
        f"end {run.load_at_end}.",
        "",
        f"Command: `{command}`. Jobs run by {runner_text}, side by side with the other tools.",
        "",
        f"Method: each tool runs once to warm the page cache, then {run.runs} timed "
        f"round{'s' if run.runs != 1 else ''} in which each tool runs once "
        "(`sync` before each run, outside the timing). "
        "Seconds are wall-clock time of the whole process, best of the timed runs (median in "
        "parentheses); CPU is user + system seconds of the best-CPU run. Ratios are QOR Mirror's "
        "best over the other tool's best: below 1.0x QOR Mirror is faster. A tool whose warm-up "
        f"run took longer than {SLOW_RUN_SECONDS} s is timed once. Peak memory is the maximum "
        f"resident set size, {peak_source}.",
        "",
        f"Tree: {tree.files - tree.big_files:,} files of 0 to 8 KiB in {tree.directories - 1:,} "
        f"nested directories, and {tree.big_files} of {tree.big_file_size >> 20} MiB; "
        f"{tree.entries:,} entries, {tree.bytes / (1 << 20):,.0f} MiB. System tree: a copy of "
        f"`{run.system_source}` ({run.system_entries:,} entries) and a copy of that copy.",
        "",
        "| job | " + " | ".join(f"QOR Mirror, {label}: s" for label in labels) +
        " | other tool: s | " + " | ".join(f"{label} ratio" for label in labels) +
        (" | program / engine" if two else "") + " | goal |",
        "| --- | " + "---: | " * len(labels) + "--- | " + "---: | " * len(labels) +
        ("---: | " if two else "") + "--- |",
        comparison_row("initial full mirror (empty mirror, Size+Time)", run.initial,
                       run.initial[-2], 0.8),
        comparison_row("initial full mirror (empty mirror, Size+Time)", run.initial,
                       run.initial[-1], None),
        comparison_row("full mirror, nothing to do (Size+Time)", run.nothing, run.nothing[-1],
                       0.7),
        comparison_row("Size+Binary of identical trees" + (
            "" if len(run.runners) == 1 else " (the program: a full mirror with Size+Binary, "
            "which scans and compares every pair, then has nothing to do)"),
            run.compare, run.compare[-1], 0.5),
        comparison_row(f"nothing to do on a copy of `{run.system_source}` (Size+Time)",
                       run.system, run.system[-1], 0.7),
        "",
        "Peak memory less that of the same program on a tree of one 2 MiB file (collator "
        "loaded, transfer buffers touched), per entry of the master tree. A job on two trees "
        "holds two snapshots:",
        "",
        "| job | entries | " +
        " | ".join(f"{label}: peak, bytes per entry" for label in labels) + " | goal |",
        "| --- | ---: | " + "---: | " * len(labels) + "--- |",
        memory_row("initial full mirror (one snapshot, an empty one)", run.initial,
                   run.baseline_kib, tree.entries, None),
        memory_row("nothing to do (two snapshots)", run.nothing, run.baseline_kib, tree.entries,
                   MEMORY_GOAL),
        memory_row("Size+Binary of identical trees (two snapshots)", run.compare,
                   run.baseline_kib, tree.entries, None),
        memory_row(f"nothing to do on the copy of `{run.system_source}`", run.system,
                   run.baseline_kib, run.system_entries, MEMORY_GOAL),
    ]
    out += [
        "",
        "Scan and sort alone: `bench/qor_scan_sort` runs `ScanTree` (enumeration, one item per "
        "entry, sort) on empty files in directories of 1,000 entries while a second thread "
        "consumes its reports as the window does, then `SortItems` once more on the same items. "
        "Growth is measured on the CPU seconds of the working thread, which other programs on "
        "the machine do not inflate; wall seconds best (median). Memory: peak less the "
        f"{run.scan_baseline_kib / 1024:.1f} MiB of a scan of one file, per entry.",
        "",
        "| entries | ScanTree wall s | ScanTree CPU s | CPU us per entry | growth | "
        "SortItems CPU s | growth | n log n growth | bytes per entry | verdict |",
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
        per_entry = bytes_per_entry(scan.peak_kib(), run.scan_baseline_kib, count)
        out.append(f"| {count:,} | {seconds_text(scan, SCAN_WALL)} | {scan.best(SCAN_CPU):.3f} | "
                   f"{scan.best(SCAN_CPU) / count * 1e6:.2f} | {scan_growth:.2f} | "
                   f"{scan.best(SORT_CPU):.3f} | {sort_growth:.2f} | {bound:.2f} | "
                   f"{per_entry:.0f} | {verdict} |")
    out += ["", "The verdict is on `ScanTree`, scan and sort together; the growth of "
            "`SortItems` alone is shown beside it."]
    simulated = run.simulated
    if simulated is not None and simulated.results:
        result = simulated.results[0]
        entries = int(result.value("simulated_entries"))
        peak = result.value("simulated_peak_bytes")
        largest_count, largest = run.scans[-1]
        sort_growth = result.value("simulated_sort_cpu_seconds") / largest.best(SORT_CPU)
        bound = n_log_n(entries) / n_log_n(largest_count)
        out += [
            "",
            f"A simulated snapshot (`qor_scan_sort --simulate {entries}`): {entries:,} items in "
            "directories of 1,000, named as the benchmark names its files, built in memory and "
            "sorted as a scan sorts them.",
            "",
            "| entries | peak memory | bytes per entry | held after the sort | sort CPU s | "
            f"growth from {largest_count:,} | n log n growth | fits in 3 GiB |",
            "| ---: | ---: | ---: | ---: | ---: | ---: | ---: | --- |",
            f"| {entries:,} | {peak / (1 << 20):,.0f} MiB | {peak / entries:.0f} | "
            f"{result.value('simulated_held_bytes') / (1 << 20):,.0f} MiB | "
            f"{result.value('simulated_sort_cpu_seconds'):.2f} | {sort_growth:.2f} | "
            f"{bound:.2f} | {'yes' if peak <= SIMULATED_LIMIT else 'no'} |",
        ]
    problems = [f"- CHECK FAILED for {case.label}: {problem}"
                for case in run.all_cases() for problem in case.problems]
    checked = ("the log lines of every job by colour (the program's from its log file), the "
               "first mirrors against the master with diff -rq and an rsync dry run")
    out += ["", f"Checks: {checked}: " + ("all as expected." if not problems else "")]
    out += problems
    return out
