"""Times QOR Mirror's jobs against cp -a, rsync -a --delete and diff -rq on trees
of its own and on a copy of a system tree, side by side in one run, with the
engine alone and the program both, and prints the figures as Markdown.

Started by bench/run.sh, which builds the programs and picks the runners."""

import argparse
import os
import subprocess
import sys
import tempfile
import time
import types

import cleanup
import measure
import report
import runners
import trees
from checks import verify_copy
from measure import Case, empty_directory, run_side_by_side, say, then
from runners import SIZE_BINARY, SIZE_TIME

PROFILES = {
    # small files, big files, size of a big file, entries of a quarter of the scan
    # tree, entries of the simulated snapshot, the system tree copied
    "default": (100_000, 3, 64 << 20, 250_000, 10_000_000, "/usr/share"),
    "quick": (2_000, 1, 4 << 20, 10_000, 1_000_000, "/usr/share/doc"),
}
BASELINE_FILE_SIZE = 2 << 20  # touches both 1 MiB buffers of a binary compare


def entries_check(count):
    def check(result):
        found = int(result.value("entries"))
        return None if found == count else f"{found} entries scanned, expected {count}"
    return check


def qor_cases(run, job, command, prepare=None, expected=None):
    """One case per runner for the same job: command(runner) gives its argv."""
    return [Case(f"QOR Mirror, {runner.label}", command(runner),
                 then(prepare(runner) if prepare else None, runner.forget_logs),
                 runners.log_check(runner, expected) if expected is not None else None,
                 runner.environment())
            for runner in run.runners]


def measure_baselines(run, args):
    one_file = os.path.join(run.work, "one-file")
    os.mkdir(one_file)
    with open(os.path.join(one_file, "file.bin"), "wb") as out:
        out.write(os.urandom(BASELINE_FILE_SIZE))
    one_copy = os.path.join(run.work, "one-file-copy")
    subprocess.run(["cp", "-a", one_file, one_copy], check=True)
    say("baselines: the same programs on a tree of one file")
    jobs = qor_cases(run, "one-file job",
                     lambda runner: runner.compare(one_file, one_copy, SIZE_BINARY),
                     expected=runners.NOTHING_DONE)
    scan = Case("one-file scan", [args.scan_sort, one_file], None, entries_check(1))
    run_side_by_side(jobs + [scan], args.runs, args.gnu_time)
    run.baseline_kib = {case.label: min(r.peak_kib for r in case.results) for case in jobs}
    run.scan_baseline_kib = min(r.peak_kib for r in scan.results)
    run.baselines = jobs + [scan]


def measure_mirrors(run, args, master):
    trash = os.path.join(run.work, "trash")
    os.mkdir(trash)
    mirrors = {name: os.path.join(run.work, name) for name in ("cp", "rsync")}
    for runner in run.runners:
        mirrors[runner.label] = os.path.join(run.work, "qor-" + runner.label)
    rsync = ["rsync", "-a", "--delete", master + "/", mirrors["rsync"] + "/"]

    say("initial full mirror into an empty directory")
    copied = {runners.COPIED: run.tree.files, runners.DIRECTORY: run.tree.directories,
              runners.ERROR: 0}
    run.initial = qor_cases(
        run, "initial", lambda runner: runner.mirror_full(master, mirrors[runner.label], SIZE_TIME),
        lambda runner: empty_directory(mirrors[runner.label], trash), copied)
    run.initial += [
        Case("cp -a", ["cp", "-a", master + "/.", mirrors["cp"]],
             empty_directory(mirrors["cp"], trash)),
        Case("rsync -a --delete", rsync, empty_directory(mirrors["rsync"], trash)),
    ]
    run_side_by_side(run.initial, args.runs, args.gnu_time)
    say("checking the mirrors against the master")
    for case, runner in zip(run.initial, run.runners):
        case.problems += verify_copy(master, mirrors[runner.label])

    # The engine's mirror serves as the mirror with nothing to do for both.
    mirror = mirrors[run.runners[0].label]
    say("full mirror with nothing to do (Size+Time)")
    run.nothing = qor_cases(run, "nothing",
                            lambda runner: runner.mirror_full(master, mirror, SIZE_TIME),
                            expected=runners.NOTHING_DONE)
    run.nothing.append(Case("rsync -a --delete", rsync))
    run_side_by_side(run.nothing, args.runs, args.gnu_time)

    say("Size+Binary comparison of identical trees")
    run.compare = qor_cases(run, "compare",
                            lambda runner: runner.compare(master, mirror, SIZE_BINARY),
                            expected=runners.NOTHING_DONE)
    run.compare.append(Case("diff -rq", ["diff", "-rq", master, mirror]))
    run_side_by_side(run.compare, args.runs, args.gnu_time)


def measure_system_tree(run, args, source):
    """A full mirror with nothing to do on a copy of a tree every Debian system
    has, and a copy of that copy."""
    master = os.path.join(run.work, "system")
    mirror = os.path.join(run.work, "system-copy")
    say(f"copying {source} twice")
    # What the benchmark's user cannot read is left out; the copies are the trees.
    subprocess.run(["cp", "-a", source, master], stderr=subprocess.DEVNULL)
    subprocess.run(["cp", "-a", master, mirror], stderr=subprocess.DEVNULL)
    run.system_source = source
    run.system_entries = trees.count_entries(master)
    say(f"full mirror with nothing to do on the copy of {source} "
        f"({run.system_entries:,} entries)")
    run.system = qor_cases(run, "system", lambda runner: runner.mirror_full(master, mirror, SIZE_TIME),
                           expected=runners.NOTHING_DONE)
    run.system.append(Case("rsync -a --delete",
                           ["rsync", "-a", "--delete", master + "/", mirror + "/"]))
    run_side_by_side(run.system, args.runs, args.gnu_time)


def measure_scans(run, args, quarter, simulated):
    scan_root = os.path.join(run.work, "scan")
    say(f"building the scan tree of {4 * quarter:,} entries")
    run.scans = []
    for path, count in trees.build_scan_tree(scan_root, quarter):
        say(f"scan and sort of {count:,} entries")
        scan = Case(f"{count} entries", [args.scan_sort, path], None, entries_check(count))
        run_side_by_side([scan], args.runs, args.gnu_time)
        run.scans.append((count, scan))
    say(f"a simulated snapshot of {simulated:,} entries")
    run.simulated = Case(f"simulated {simulated}", [args.scan_sort, "--simulate", str(simulated)])
    run_side_by_side([run.simulated], 1, args.gnu_time)


def run_benchmark(args, work):
    files, big_count, big_size, quarter, simulated, system = PROFILES[
        "quick" if args.quick else "default"]
    run_list = [runners.HeadlessRunner(args.headless)]
    if args.qormirror:
        run_list.append(runners.UnattendedRunner(args.qormirror, os.path.join(work, "state")))
    run = types.SimpleNamespace(work=work, runners=run_list, quick=args.quick, runs=args.runs,
                                gnu_time=args.gnu_time, load_at_start=report.load_text(),
                                scans=[], baselines=[], initial=[], nothing=[], compare=[],
                                system=[], simulated=None)
    run.all_cases = lambda: (run.baselines + run.initial + run.nothing + run.compare +
                             run.system + [scan for _, scan in run.scans] +
                             ([run.simulated] if run.simulated else []))
    master = os.path.join(work, "master")
    say(f"building {files:,} small files and {big_count} of {big_size >> 20} MiB")
    run.tree = trees.build_small_tree(master, files, big_count, big_size)
    run.file_system = report.file_system_of(work)
    measure_baselines(run, args)
    measure_mirrors(run, args, master)
    measure_system_tree(run, args, system)
    measure_scans(run, args, quarter, simulated)
    run.load_at_end = report.load_text()
    return run


def run_fixed_cost(args, work):
    """The fixed cost of a run alone: the engine and the program, side by side,
    on a tree of one file (a Size+Binary full mirror with nothing to do)."""
    run_list = [runners.HeadlessRunner(args.headless)]
    if args.qormirror:
        run_list.append(runners.UnattendedRunner(args.qormirror, os.path.join(work, "state")))
    run = types.SimpleNamespace(work=work, runners=run_list)
    measure_baselines(run, args)
    jobs = [case for case in run.baselines if case.label.startswith("QOR Mirror")]
    lines = ["| runner | wall, best (median) | CPU, best | peak memory |",
             "| --- | ---: | ---: | ---: |"]
    for case in jobs:
        lines.append(f"| {case.label} | {case.best() * 1000:.1f} ms ({case.median() * 1000:.1f})"
                     f" | {case.best_cpu() * 1000:.1f} ms | {case.peak_kib() / 1024:.1f} MiB |")
    if len(jobs) == 2:
        engine, program = jobs
        lines.append("")
        lines.append(f"The program's fixed cost over the engine's: "
                     f"{(program.best() - engine.best()) * 1000:.1f} ms wall (best of "
                     f"{args.runs}), {(program.median() - engine.median()) * 1000:.1f} ms "
                     f"(medians), {(program.best_cpu() - engine.best_cpu()) * 1000:.1f} ms CPU.")
    problems = [f"{case.label}: {problem}" for case in jobs for problem in case.problems]
    return lines + [""] + problems if problems else lines, bool(problems)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--headless", required=True, help="path of qor_headless")
    parser.add_argument("--scan-sort", required=True, help="path of qor_scan_sort")
    parser.add_argument("--qormirror", default="",
                        help="path of qormirror; without it the engine alone runs")
    parser.add_argument("--quick", action="store_true", help="small trees, for a smoke run")
    parser.add_argument("--runs", type=int, default=3, help="timed runs per tool (default 3)")
    parser.add_argument("--workdir", default=tempfile.gettempdir(),
                        help="where the temporary trees go (default: $TMPDIR or /tmp)")
    parser.add_argument("--keep", action="store_true", help="leave the trees in place")
    parser.add_argument("--output", help="also write the Markdown to this file")
    parser.add_argument("--fixed-cost", action="store_true",
                        help="only the fixed cost of a run: a tree of one file, --runs times")
    args = parser.parse_args()
    if args.runs < 1:
        parser.error("--runs must be at least 1")
    args.gnu_time = measure.gnu_time_available()

    cleanup.wait_for_earlier_removals(args.workdir)
    work = tempfile.mkdtemp(prefix="qor-bench-", dir=args.workdir)
    if args.fixed_cost:
        try:
            lines, failed = run_fixed_cost(args, work)
        finally:
            cleanup.remove_now(work)
        print("\n".join(lines))
        return 1 if failed else 0
    started = time.monotonic()
    try:
        run = run_benchmark(args, work)
    except BaseException:
        cleanup.remove_now(work)
        raise
    seconds = time.monotonic() - started
    if args.keep:
        say(f"trees kept in {work}")
    else:
        say(f"removing the trees in the background: {cleanup.remove_in_background(work)}")
    lines = report.format_report(run)
    lines += ["", f"The measurements took {seconds:.0f} s, building the trees included"
                  + ("." if args.keep else "; the trees are then removed in the background.")]
    text = "\n".join(lines)
    print(text)
    if args.output:
        with open(args.output, "w") as out:
            out.write(text + "\n")
    return 1 if any(case.problems for case in run.all_cases()) else 0


if __name__ == "__main__":
    sys.exit(main())
