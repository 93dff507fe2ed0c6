"""The two programs that can run QOR Mirror's jobs for the benchmark."""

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

    name = "qor_headless (the engine driver bench/qor_headless.cpp)"
    runs_compare_job = True
    reports_log = True

    def __init__(self, path):
        self.path = path

    def mirror_full(self, master, mirror, compare_type):
        return self._job(master, mirror, JOB_MIRROR_FULL, compare_type)

    def compare(self, master, mirror, compare_type):
        return self._job(master, mirror, JOB_COMPARE, compare_type)

    def _job(self, master, mirror, job, compare_type):
        # Case-sensitive names, as on any POSIX file system; no DOS time rule.
        return [self.path, master, mirror, str(job), str(compare_type), "1", "0"]

    @staticmethod
    def log_lines_by_colour(result):
        for line in result.stdout.splitlines():
            if line.startswith("log_lines_by_colour"):
                return [int(x) for x in line.split()[1:]]
        return None


class UnattendedRunner:
    """The program itself, started unattended with two directories on Qt's
    offscreen platform. It logs nothing we can read (/LOG=FALSE)."""

    name = "qormirror (the unattended run, offscreen)"
    runs_compare_job = False
    reports_log = False

    def __init__(self, path):
        self.path = path

    def mirror_full(self, master, mirror, compare_type):
        return [self.path, master, mirror, f"/MODE={compare_type}", "/CASE=TRUE", "/DOS=FALSE",
                "/ROOT=FALSE", "/LOG=FALSE"]

    def compare(self, master, mirror, compare_type):
        # The command line offers no compare job. A full mirror of two identical
        # trees scans, compares every pair and then has nothing to do: the same work.
        return self.mirror_full(master, mirror, compare_type)

    @staticmethod
    def log_lines_by_colour(result):
        return None


def log_check(runner, expected):
    """A check that a job logged exactly the expected number of lines of the
    colours named; nothing to check for a runner that reports no log."""
    def check(result):
        counts = runner.log_lines_by_colour(result)
        if counts is None:
            return "no log tally in the output" if runner.reports_log else None
        if any(counts[colour] != n for colour, n in expected.items()):
            return f"log lines by colour {counts}, expected {expected}"
        return None
    return check
