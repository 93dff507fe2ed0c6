"""Running the tools: wall time, CPU time and peak memory of one child process,
and rounds in which several tools run side by side."""

import itertools
import os
import signal
import subprocess
import sys
import tempfile
import time

GNU_TIME = "/usr/bin/time"
GNU_TIME_FORMAT = "%M %U %S"

SLOW_RUN_SECONDS = 45

_STARTED = time.monotonic()


def say(text):
    """Progress on standard error, with the seconds since the start."""
    print(f"[{time.monotonic() - _STARTED:5.0f} s] {text}", file=sys.stderr, flush=True)


def parse_gnu_time(text):
    """(peak KiB, CPU seconds) from the last line GNU time wrote, or None."""
    lines = text.strip().splitlines()
    fields = lines[-1].split() if lines else []
    try:
        return int(fields[0]), float(fields[1]) + float(fields[2])
    except (IndexError, ValueError):
        return None


def gnu_time_available():
    """GNU time reports the peak memory of a child of its own. A child forked by
    this script instead starts with the script's resident pages in its peak."""
    try:
        probe = subprocess.run([GNU_TIME, "-f", GNU_TIME_FORMAT, "true"], capture_output=True,
                               text=True)
    except OSError:
        return False
    return probe.returncode == 0 and parse_gnu_time(probe.stderr) is not None


class Result:
    def __init__(self, seconds, cpu_seconds, peak_kib, status, stdout, stderr):
        self.seconds = seconds
        self.cpu_seconds = cpu_seconds  # user + system of the child and its children
        self.peak_kib = peak_kib
        self.status = status
        self.stdout = stdout
        self.stderr = stderr

    def value(self, key):
        """A number that the program printed as a line "key value"."""
        for line in self.stdout.splitlines():
            parts = line.split()
            if len(parts) == 2 and parts[0] == key:
                return float(parts[1])
        raise ValueError(f"no {key} in the output")


def measure(argv, use_gnu_time, environment=None):
    """Runs argv once with its output captured, with environment added to ours."""
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err, \
            tempfile.NamedTemporaryFile("r") as usage_file:
        command = argv
        if use_gnu_time:
            command = [GNU_TIME, "-f", GNU_TIME_FORMAT, "-o", usage_file.name] + argv
        start = time.perf_counter()
        pid = os.fork()
        if pid == 0:
            try:
                os.setpgid(0, 0)  # a group of its own, which an interruption ends whole
                os.dup2(out.fileno(), 1)
                os.dup2(err.fileno(), 2)
                os.execvpe(command[0], command, {**os.environ, **(environment or {})})
            finally:
                os._exit(127)
        try:
            _, status, usage = os.wait4(pid, 0)
        except BaseException:
            # Interrupted: end the tool and whatever it started before the caller
            # cleans up (a tool left running would hold a mount busy).
            os.killpg(pid, signal.SIGKILL)
            os.waitpid(pid, 0)
            raise
        seconds = time.perf_counter() - start
        peak_kib, cpu_seconds = usage.ru_maxrss, usage.ru_utime + usage.ru_stime
        if use_gnu_time:
            peak_kib, cpu_seconds = parse_gnu_time(usage_file.read()) or (0, cpu_seconds)
        out.seek(0)
        err.seek(0)
        return Result(seconds, cpu_seconds, peak_kib, os.waitstatus_to_exitcode(status),
                      out.read().decode(errors="replace"), err.read().decode(errors="replace"))


class Case:
    """One tool in one measurement: its command, what to do before each run, and
    the check of a run's outcome (a text when something is wrong, else None)."""

    def __init__(self, label, argv, prepare=None, check=None, environment=None):
        self.label = label
        self.argv = argv
        self.prepare = prepare
        self.check = check
        self.environment = environment
        self.results = []
        self.problems = []
        self.slow = False  # timed once only

    def values(self, key=None):
        """Wall-clock seconds of the timed runs, sorted; with a key, the number
        the program printed under that name instead."""
        return sorted(r.seconds if key is None else r.value(key) for r in self.results)

    def best(self, key=None):
        return self.values(key)[0]

    def median(self, key=None):
        values = self.values(key)
        return values[len(values) // 2]

    def best_cpu(self):
        return min(r.cpu_seconds for r in self.results)

    def peak_kib(self):
        return max(r.peak_kib for r in self.results)

    def record(self, result, timed):
        problem = self.check(result) if self.check else None
        if problem is None and result.status != 0:
            problem = f"exit status {result.status}: {result.stderr.strip()[:300]}"
        if problem and problem not in self.problems:
            self.problems.append(problem)
        if timed:
            self.results.append(result)


def run_side_by_side(cases, timed_runs, use_gnu_time, warm_up=True):
    """One warm-up run of each case (unless warm_up is False), then timed_runs rounds
    in which every case runs once, so that a change in the machine's load falls on
    all of them alike. A case whose first run took longer than SLOW_RUN_SECONDS runs
    in the first timed round only, which keeps the whole benchmark short."""
    first_round = 0 if warm_up else 1
    for round_number in range(first_round, 1 + timed_runs):
        setup_seconds = 0.0
        ran = []
        for case in cases:
            if round_number > 1 and case.slow:
                continue
            setup_start = time.monotonic()
            if case.prepare:
                case.prepare()
            os.sync()  # write back what the last run left dirty, outside the timing
            setup_seconds += time.monotonic() - setup_start
            result = measure(case.argv, use_gnu_time, case.environment)
            case.record(result, timed=round_number > 0)
            if round_number == first_round:
                case.slow = result.seconds > SLOW_RUN_SECONDS
            ran.append(f"{case.label} {result.seconds:.2f} s")
        name = "warm-up" if round_number == 0 else f"round {round_number}"
        say(f"  {name}: {', '.join(ran)}; set-up and sync {setup_seconds:.1f} s")


def empty_directory(path, trash):
    """Before each run: an empty destination. The last run's copy is moved aside,
    not deleted: deleting 100,000 files and then syncing takes minutes here, and
    would load the disk during the next runs. Everything goes at the end."""
    runs = itertools.count()

    def prepare():
        if os.path.lexists(path):
            os.rename(path, os.path.join(trash, f"{os.path.basename(path)}-{next(runs)}"))
        os.mkdir(path)
    return prepare


def then(*steps):
    steps = [step for step in steps if step is not None]
    return lambda: [step() for step in steps]
