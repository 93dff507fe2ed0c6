"""The two programs that run QOR Mirror's jobs for the benchmark: the engine
alone through bench/qor_headless, and the program itself, unattended."""

import glob
import os

JOB_MIRROR_FULL = 0
JOB_COMPARE = 2

SIZE = 0
SIZE_TIME = 1
SIZE_BINARY = 2

# Colour indexes of the engine's log lines.
COPIED, FILE_DELETED, DIRECTORY, ABSENT_OR_SIZE, ERROR, TIME_OR_BINARY = 1, 2, 3, 4, 5, 7
NOTHING_DONE = {COPIED: 0, FILE_DELETED: 0, DIRECTORY: 0, ABSENT_OR_SIZE: 0, ERROR: 0,
                TIME_OR_BINARY: 0}


class HeadlessRunner:
    """bench/qor_headless: one job through the worker thread, with its reports
    consumed as the window does; prints the log lines by colour."""

    label = "engine"
    name = "qor_headless (the engine through its worker thread, bench/qor_headless.cpp)"
    runs_compare_job = True

    def __init__(self, path):
        self.path = path

    def mirror_full(self, master, mirror, compare_type):
        return self._job(master, mirror, JOB_MIRROR_FULL, compare_type)

    def compare(self, master, mirror, compare_type):
        return self._job(master, mirror, JOB_COMPARE, compare_type)

    def _job(self, master, mirror, job, compare_type):
        # Case-sensitive names, as on any POSIX file system; no DOS time rule.
        return [self.path, master, mirror, str(job), str(compare_type), "1", "0"]

    def environment(self):
        return {}

    def forget_logs(self):
        pass

    def log_lines_by_colour(self, result):
        for line in result.stdout.splitlines():
            if line.startswith("log_lines_by_colour"):
                return [int(x) for x in line.split()[1:]]
        return None


# The colour of each text the engine logs, by how the line begins.
_LINE_COLOURS = [
    ("File is copied - ", COPIED), ("Link is created - ", COPIED),
    ("File is deleted - ", FILE_DELETED),
    ("Directory is deleted - ", DIRECTORY), ("Directory is created - ", DIRECTORY),
    ("Not need - ", ABSENT_OR_SIZE), ("Not exist - ", ABSENT_OR_SIZE),
    ("The file does not exist - ", ABSENT_OR_SIZE), ("File has different size - ", ABSENT_OR_SIZE),
    ("Link has different target - ", ABSENT_OR_SIZE),
    ("File has different time - ", TIME_OR_BINARY), ("Binary difference - ", TIME_OR_BINARY),
    ("Mirror ", 6), ("Compare finished", 6), ("Substract finished", 6), ("Process canceled", 6),
]


def colour_of(line):
    if line == "":
        return 0
    for start, colour in _LINE_COLOURS:
        if line.startswith(start):
            return colour
    return ERROR  # every other text the engine logs is an error line


class UnattendedRunner:
    """The program itself, started unattended with two directories: no window
    and no Qt application. It writes its log file beside the executable, or
    in $XDG_STATE_HOME/qormirror/ when it cannot: both places are looked at,
    and the file is removed once read."""

    label = "program"
    name = "qormirror (the program, unattended)"
    runs_compare_job = False

    def __init__(self, path, state_home):
        self.path = path
        self.state_home = state_home
        self.log_places = [os.path.dirname(os.path.abspath(path)),
                           os.path.join(state_home, "qormirror")]

    def mirror_full(self, master, mirror, compare_type):
        return [self.path, master, mirror, f"/MODE={compare_type}", "/CASE=TRUE", "/DOS=FALSE",
                "/ROOT=FALSE", "/LOG=TRUE"]

    def compare(self, master, mirror, compare_type):
        # The command line offers no compare job. A full mirror of two identical
        # trees scans, compares every pair and then has nothing to do: the same work.
        return self.mirror_full(master, mirror, compare_type)

    def environment(self):
        return {"XDG_STATE_HOME": self.state_home}

    def forget_logs(self):
        """Removes the log files of earlier runs, so that the next one is the run's."""
        for place in self.log_places:
            for path in glob.glob(os.path.join(place, "*.txt")):
                os.remove(path)

    def log_lines_by_colour(self, result):
        logs = [path for place in self.log_places for path in glob.glob(os.path.join(place, "*.txt"))]
        if not logs:
            return None
        newest = max(logs, key=os.path.getmtime)
        with open(newest, "rb") as log:
            text = log.read().decode("utf-16", errors="surrogatepass")
        lines = text.split("\r\n")[:-1]
        # The log opens with a line naming the program, the job and its folders,
        # which records no finding.
        if lines and lines[0].startswith("qormirror "):
            lines = lines[1:]
        counts = [0] * 8
        for line in lines:
            counts[colour_of(line)] += 1
        self.forget_logs()
        return counts


def log_check(runner, expected):
    """A check that a job logged exactly the expected number of lines of the
    colours named."""
    def check(result):
        counts = runner.log_lines_by_colour(result)
        if counts is None:
            return "no log to check"
        if any(counts[colour] != n for colour, n in expected.items()):
            return f"log lines by colour {counts}, expected {expected}"
        return None
    return check
