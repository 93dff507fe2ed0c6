"""Times QOR Mirror against cp -a, rsync -a --delete, rclone sync and diff -rq on
a network mount made on this machine (netmount.py: sshfs from an SSH server of
its own on the loopback, through a relay that holds each chunk a given time
each way), in both directions: backing up onto the mount and restoring from it.
Prints the figures as Markdown. Needs root (FUSE, sshd).

Started by `bench/run.sh --network`, which builds the program."""

import argparse
import os
import re
import shlex
import signal
import subprocess
import sys
import tempfile
import time
import types

import cleanup
import measure
import netreport
import runners
import trees
from checks import verify_copy
from measure import Case, empty_directory, run_side_by_side, say, then
from netmount import NetworkMount
from report import load_text
from runners import NOTHING_DONE, SIZE_BINARY, SIZE_TIME

ENTRIES_PER_DIRECTORY = 50
QUICK_SCALE = 10  # --quick: a tenth of each tree
BACKUP, RESTORE = "backup", "restore"
JOBS = ("initial", "nothing", "compare")

# An rclone log line naming an object and what was done to it.
_RCLONE_ACTION = re.compile(r"^\S+ \S+ INFO  : .+: ", re.MULTILINE)


class Place:
    """A tree as the tools see it (seen) and as the harness reaches it without the
    network (direct), for set-up and checks."""

    def __init__(self, seen, direct):
        self.seen = seen
        self.direct = direct


def rclone_sync(master, mirror, config):
    return ["rclone", "sync", master, mirror, "--checkers", "8", "--transfers", "4",
            "--config", config, "-v"]


def rclone_did_nothing(result):
    actions = _RCLONE_ACTION.findall(result.stderr)
    return None if not actions else f"rclone acted on {len(actions)} objects"


class DirectionJobs:
    """The three jobs in one direction: master and mirror sides chosen by it."""

    def __init__(self, run, direction):
        self.run = run
        self.direction = direction
        net = run.net
        local = lambda name: Place(os.path.join(run.local, name), os.path.join(run.local, name))
        remote = lambda name: Place(net.through_mount(name), net.on_server(name))
        self.master_side, self.mirror_side = ((local, remote) if direction == BACKUP
                                              else (remote, local))
        self.trash = os.path.join(run.local if direction == RESTORE else net.exported, "trash")
        os.makedirs(self.trash, exist_ok=True)

    def qor_case(self, argv, prepare, expected):
        runner = self.run.runner
        return Case("qormirror", argv, then(prepare, runner.forget_logs),
                    runners.log_check(runner, expected), runner.environment())

    def initial(self):
        master = self.master_side("small")
        stats = self.run.small
        places = {label: self.mirror_side(f"initial-{label}")
                  for label in ("qormirror", "cp", "rsync", "rclone")}

        def fresh(label):
            return then(empty_directory(places[label].direct, self.trash), self.run.net.mount)
        copied = {runners.COPIED: stats.files, runners.DIRECTORY: stats.directories,
                  runners.ERROR: 0}
        cases = [
            self.qor_case(self.run.runner.mirror_full(master.seen, places["qormirror"].seen,
                                                      SIZE_TIME), fresh("qormirror"), copied),
            Case("cp -a", ["cp", "-a", master.seen + "/.", places["cp"].seen], fresh("cp")),
            Case("rsync -a --delete", ["rsync", "-a", "--delete", master.seen + "/",
                                       places["rsync"].seen + "/"], fresh("rsync")),
            Case("rclone sync", rclone_sync(master.seen, places["rclone"].seen,
                                            self.run.rclone_config), fresh("rclone")),
        ]
        self._measure("initial", cases)
        say("checking the mirrors against the master")
        for case, label in zip(cases, places):
            case.problems += verify_copy(master.direct, places[label].direct)
        return cases

    def nothing(self):
        return self._on_identical_trees("nothing", SIZE_TIME, lambda master, mirror: [
            ("rsync -a --delete", ["rsync", "-a", "--delete", master + "/", mirror + "/"], None),
            ("rclone sync", rclone_sync(master, mirror, self.run.rclone_config),
             rclone_did_nothing),
        ])

    def compare(self):
        # The command line has no compare job: a full mirror of identical trees with
        # Size+Binary reads and compares every pair, then has nothing to do.
        return self._on_identical_trees("compare", SIZE_BINARY, lambda master, mirror: [
            ("diff -rq", ["diff", "-rq", master, mirror], None),
        ])

    def _on_identical_trees(self, job, compare_type, other_tools):
        """qormirror and other_tools(master, mirror): (label, argv, check) on the
        two copies of the big tree, each run on a fresh mount."""
        master, mirror = self.master_side("big"), self.mirror_side("big")
        mount = self.run.net.mount
        cases = [self.qor_case(self.run.runner.mirror_full(master.seen, mirror.seen, compare_type),
                               mount, NOTHING_DONE)]
        cases += [Case(label, argv, mount, check)
                  for label, argv, check in other_tools(master.seen, mirror.seen)]
        self._measure(job, cases)
        return cases

    def _measure(self, job, cases):
        # The machine's load moves the round trip (every call wakes ssh, sshd and
        # sshfs): it is measured again beside each job.
        round_trip, _ = self.run.net.lstat_round_trip()
        load_before = os.getloadavg()[0]
        say(f"{self.direction}: {netreport.JOB_TITLES[job]} (lstat round trip "
            f"{round_trip * 1e3:.2f} ms, load {load_before:.1f})")
        run_side_by_side(cases, self.run.runs, self.run.gnu_time, warm_up=False)
        self.run.results[(self.direction, job)] = types.SimpleNamespace(
            cases=cases, round_trip=round_trip, load=(load_before, os.getloadavg()[0]))


def build_trees(run, entries, initial_files):
    directories = max(1, entries // ENTRIES_PER_DIRECTORY)
    initial_directories = max(1, initial_files // ENTRIES_PER_DIRECTORY)
    say(f"building {entries:,} entries in {directories} directories and "
        f"{initial_files:,} files in {initial_directories}")
    run.big = trees.build_spread_tree(os.path.join(run.local, "big"), entries - directories,
                                      directories)
    run.small = trees.build_spread_tree(os.path.join(run.local, "small"), initial_files,
                                        initial_directories, seed=4)
    for name in ("big", "small"):  # the server's copies, made without the network
        subprocess.run(["cp", "-a", os.path.join(run.local, name), run.net.on_server(name)],
                       check=True)


def command_text():
    """The command as its user typed it, less the program's path that run.sh adds."""
    words, skip = [], False
    for word in sys.argv[1:]:
        if not skip and not word.startswith("--qormirror"):
            words.append(word)
        skip = word == "--qormirror"
    return shlex.join(["bench/run.sh", "--network"] + words)


def run_benchmark(args, work):
    run = types.SimpleNamespace(
        args=args, command=command_text(), runs=args.runs, gnu_time=measure.gnu_time_available(),
        local=os.path.join(work, "local"), results={}, load_at_start=load_text(),
        runner=runners.UnattendedRunner(args.qormirror, os.path.join(work, "state")),
        rclone_config=os.path.join(work, "rclone.conf"))
    os.mkdir(run.local)
    open(run.rclone_config, "w").close()
    run.net = NetworkMount(os.path.join(work, "net"), args.delay_ms, args.dir_cache == "on")
    try:
        say(f"starting an SSH server on 127.0.0.1, a relay of {args.delay_ms} ms each way "
            f"and sshfs (directory cache {args.dir_cache})")
        run.net.start()
        run.tool_versions = netreport.tool_versions()
        run.round_trip = run.net.lstat_round_trip()
        say(f"lstat round trip through the mount: {run.round_trip[0] * 1e3:.2f} ms (median)")
        build_trees(run, args.entries, args.initial_files)
        for direction in (BACKUP, RESTORE):
            jobs = DirectionJobs(run, direction)
            for job in args.jobs:
                getattr(jobs, job)()
        run.load_at_end = load_text()
    finally:
        # No interruption may cut the tear-down short.
        signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGINT, signal.SIGTERM, signal.SIGHUP})
        run.net.stop()
    return run


def remove_work(work, mount_point):
    """Removes the trees in the background (tens of thousands of files take
    minutes to delete on a busy disk); the next run waits until they are gone."""
    if os.path.ismount(mount_point):
        say(f"{mount_point} is still mounted: {work} is left in place")
        return
    say(f"removing the trees in the background: {cleanup.remove_in_background(work)}")


def raise_on_signal(number, _frame):
    raise SystemExit(128 + number)


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--qormirror", required=True, help="path of qormirror")
    parser.add_argument("--delay-ms", type=float, default=2.0,
                        help="time the relay holds each chunk, each way (default 2)")
    parser.add_argument("--dir-cache", choices=("off", "on"), default="off",
                        help="sshfs's directory cache (default off; sshfs mounts with it on)")
    parser.add_argument("--entries", type=int, default=20_000,
                        help="entries of the trees with nothing to do (default 20,000), "
                        f"{ENTRIES_PER_DIRECTORY} to a directory")
    parser.add_argument("--initial-files", type=int, default=2_500,
                        help="files of the initial mirror (default 2,500)")
    parser.add_argument("--quick", action="store_true",
                        help="a tenth of each tree, for a smoke run of a few minutes")
    parser.add_argument("--runs", type=int, default=1, help="timed runs per tool (default 1)")
    parser.add_argument("--jobs", default=",".join(JOBS),
                        type=lambda text: [job for job in JOBS if job in text.split(",")],
                        help=f"the jobs to time, of {','.join(JOBS)} (default all)")
    parser.add_argument("--workdir", default=tempfile.gettempdir(),
                        help="where the temporary trees go (default: $TMPDIR or /tmp)")
    parser.add_argument("--output", help="also write the Markdown to this file")
    args = parser.parse_args()
    if args.quick:
        args.entries //= QUICK_SCALE
        args.initial_files //= QUICK_SCALE
    if args.runs < 1 or args.delay_ms < 0 or not args.jobs or args.entries < 2 or \
            args.initial_files < 1:
        parser.error("--runs, --entries and --initial-files must be positive, --delay-ms not "
                     "negative, --jobs not empty")
    if os.geteuid() != 0:
        print("bench/run.sh --network: skipped, it needs root (it mounts with FUSE and "
              "starts an SSH server of its own)", file=sys.stderr)
        return 0
    if not os.path.exists("/dev/fuse"):
        print("bench/run.sh --network: skipped, there is no /dev/fuse", file=sys.stderr)
        return 0
    for number in (signal.SIGTERM, signal.SIGHUP):
        signal.signal(number, raise_on_signal)

    cleanup.wait_for_earlier_removals(args.workdir)
    work = tempfile.mkdtemp(prefix="qor-net-bench-", dir=args.workdir)
    started = time.monotonic()
    try:
        run = run_benchmark(args, work)
    except KeyboardInterrupt:
        say("interrupted")
        return 130
    finally:
        remove_work(work, os.path.join(work, "net", "mount"))
    lines = netreport.format_report(run)
    lines += ["", f"The measurements took {time.monotonic() - started:.0f} s, set-up included."]
    text = "\n".join(lines)
    print(text)
    if args.output:
        with open(args.output, "w") as out:
            out.write(text + "\n")
    problems = [case for result in run.results.values() for case in result.cases if case.problems]
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
