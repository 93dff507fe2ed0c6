"""Builds the benchmark's directory trees, the same for a given seed on every run."""

import os
import random
import stat

# Name parts: ASCII of both cases, digits, spaces and a few letters beyond ASCII,
# so that the collation has real work to do.
_WORDS = [
    "report", "Report", "data", "DATA", "image", "notes", "Übersicht", "résumé", "año",
    "日本語", "Ωmega", "zeta", "Alpha", "beta", "IMG", "scan", "draft", "final", "copy of",
    "v2", "backup", "Archive", "música", "Straße", "naïve", "index", "log", "tmp",
]
_EXTENSIONS = [".txt", ".TXT", ".dat", ".jpg", ".c", ".h", ".md", "", ".tar.gz", ".json"]

_SMALL_FILE_MAX = 8192
_CONTENT_POOL_SIZE = 1 << 20


class TreeStats:
    """What a builder made: every directory and file below the root."""

    def __init__(self):
        self.directories = 0
        self.files = 0
        self.bytes = 0
        self.big_files = 0
        self.big_file_size = 0

    @property
    def entries(self):
        return self.directories + self.files


def _name(rng, index):
    # The index keeps names unique within a directory; the words vary the order.
    return f"{rng.choice(_WORDS)} {index:05d}{rng.choice(_EXTENSIONS)}"


def _small_size(rng):
    roll = rng.random()
    if roll < 0.08:
        return 0
    if roll < 0.85:
        return rng.randint(1, 2048)
    return rng.randint(2049, _SMALL_FILE_MAX)


def _write_file(dir_fd, name, data):
    fd = os.open(name, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o644, dir_fd=dir_fd)
    try:
        view = memoryview(data)
        while view:
            view = view[os.write(fd, view):]
    finally:
        os.close(fd)


def _leaf_directories(root, leaf_count, rng, stats):
    """Three levels of directories with about leaf_count directories at the bottom."""
    fanout = max(2, round(leaf_count ** (1 / 3)))
    leaves = []
    for a in range(fanout):
        level1 = os.path.join(root, f"{rng.choice(_WORDS)} dir{a:03d}")
        os.mkdir(level1)
        stats.directories += 1
        for b in range(fanout):
            level2 = os.path.join(level1, f"Sub {b:03d}")
            os.mkdir(level2)
            stats.directories += 1
            for c in range(fanout):
                level3 = os.path.join(level2, f"{rng.choice(_WORDS)}-{c:03d}")
                os.mkdir(level3)
                stats.directories += 1
                leaves.append(level3)
    return leaves


def build_small_tree(root, file_count, big_file_count, big_file_size, seed=1):
    """file_count small files (0 to 8 KiB) in nested directories, plus a
    directory "big" holding big_file_count files of big_file_size bytes."""
    rng = random.Random(seed)
    stats = TreeStats()
    os.makedirs(root)
    pool = rng.randbytes(_CONTENT_POOL_SIZE)
    leaves = _leaf_directories(root, max(1, file_count // 100), rng, stats)
    per_leaf = -(-file_count // len(leaves))
    made = 0
    for leaf in leaves:
        dir_fd = os.open(leaf, os.O_RDONLY | os.O_DIRECTORY)
        try:
            for index in range(min(per_leaf, file_count - made)):
                size = _small_size(rng)
                offset = rng.randrange(_CONTENT_POOL_SIZE - size + 1)
                _write_file(dir_fd, _name(rng, index), pool[offset:offset + size])
                stats.bytes += size
                made += 1
        finally:
            os.close(dir_fd)
        stats.files = made
    if big_file_count:
        big = os.path.join(root, "big")
        os.mkdir(big)
        stats.directories += 1
        dir_fd = os.open(big, os.O_RDONLY | os.O_DIRECTORY)
        try:
            for index in range(big_file_count):
                _write_file(dir_fd, f"big {index}.bin", os.urandom(big_file_size))
                stats.bytes += big_file_size
                stats.files += 1
                stats.big_files += 1
        finally:
            os.close(dir_fd)
        stats.big_file_size = big_file_size
    return stats


def build_scan_tree(root, quarter_entries, seed=2):
    """Empty files in directories of 1,000 entries, laid out as root/h{0,1}/q{0,1}
    with quarter_entries entries below each q, so that root/h0/q0, root/h0 and
    root give three scan sizes from one tree. Returns [(path, entries below it)]
    from the smallest to the largest."""
    rng = random.Random(seed)
    files_per_dir = 999
    for half in range(2):
        for quarter in range(2):
            path = os.path.join(root, f"h{half}", f"q{quarter}")
            os.makedirs(path)
            left = quarter_entries
            directory = 0
            while left > 0:
                sub = os.path.join(path, f"{rng.choice(_WORDS)} {directory:04d}")
                os.mkdir(sub)
                left -= 1
                dir_fd = os.open(sub, os.O_RDONLY | os.O_DIRECTORY)
                try:
                    for index in range(min(files_per_dir, left)):
                        os.mknod(_name(rng, index), 0o644 | stat.S_IFREG, dir_fd=dir_fd)
                        left -= 1
                finally:
                    os.close(dir_fd)
                directory += 1
    return [
        (os.path.join(root, "h0", "q0"), quarter_entries),
        (os.path.join(root, "h0"), 2 * quarter_entries + 2),
        (root, 4 * quarter_entries + 6),
    ]


def count_entries(root):
    """Entries below root, root itself not counted."""
    count = 0
    for _, dirs, files in os.walk(root):
        count += len(dirs) + len(files)
    return count


def build_spread_tree(root, file_count, directory_count, seed=3):
    """file_count small files spread evenly over directory_count directories two
    levels deep, with whole-second times on every entry: a network file system
    that keeps times to the second (SFTP does) then holds the same times as the
    local disk, and a mirror with nothing to do stays so."""
    rng = random.Random(seed)
    stats = TreeStats()
    os.makedirs(root)
    pool = rng.randbytes(_CONTENT_POOL_SIZE)
    top_count = max(1, min(directory_count, round(directory_count ** 0.5)))
    directories = []
    for top in range(top_count):
        directories.append(os.path.join(root, f"{rng.choice(_WORDS)} dir{top:03d}"))
    for index in range(directory_count - top_count):
        parent = directories[index % top_count]
        directories.append(os.path.join(parent, f"{rng.choice(_WORDS)}-{index:04d}"))
    for path in directories:
        os.mkdir(path)
    stats.directories = len(directories)
    stamp = 1_767_225_600  # 2026-01-01 00:00:00 UTC
    for number, path in enumerate(directories):
        count = file_count // directory_count + (number < file_count % directory_count)
        dir_fd = os.open(path, os.O_RDONLY | os.O_DIRECTORY)
        try:
            for index in range(count):
                size = _small_size(rng)
                offset = rng.randrange(_CONTENT_POOL_SIZE - size + 1)
                name = _name(rng, index)
                _write_file(dir_fd, name, pool[offset:offset + size])
                when = stamp + rng.randrange(86_400 * 365)
                os.utime(name, (when, when), dir_fd=dir_fd)
                stats.bytes += size
                stats.files += 1
        finally:
            os.close(dir_fd)
    # Deepest first: a directory's time changes when an entry is made in it.
    for path in reversed([root] + directories):
        os.utime(path, (stamp, stamp))
    return stats
