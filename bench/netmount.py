"""A network mount on this machine alone: an SSH server of the benchmark's own
(Debian's sshd with its own configuration, host key and client key, on
127.0.0.1 and a free port), reached through bench/relay.py as ssh's
ProxyCommand, which holds each chunk a given time each way, and sshfs mounting
a directory of this machine from it. Everything it makes lives in one work
directory; stop() undoes it all and may be called at any point."""

import os
import shutil
import socket
import statistics
import subprocess
import sys
import time

from measure import say

HOST_ALIAS = "qor-bench"
PRIVILEGE_SEPARATION_DIR = "/run/sshd"  # Debian's sshd refuses to start without it
MOUNT_WAIT_SECONDS = 30


def _free_loopback_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def _wait_until(condition, seconds, what):
    deadline = time.monotonic() + seconds
    while not condition():
        if time.monotonic() > deadline:
            raise RuntimeError(f"timed out waiting for {what}")
        time.sleep(0.05)


def _wait_or_kill(process, seconds=10):
    try:
        process.wait(timeout=seconds)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


def _accepts_connections(port):
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=1) as connection:
            return connection.recv(4).startswith(b"SSH-")
    except OSError:
        return False


class NetworkMount:
    """exported: the directory the server offers; mount_point: where sshfs shows it."""

    def __init__(self, work, delay_ms, dir_cache):
        self.work = work
        self.delay_ms = delay_ms
        self.dir_cache = dir_cache
        self.keys = os.path.join(work, "keys")
        self.exported = os.path.join(work, "server")
        self.mount_point = os.path.join(work, "mount")
        self.port = None
        self._sshd = None
        self._sshfs = None
        self._made_privilege_dir = False
        self._log = os.path.join(work, "sshd.log")

    # ---- set-up -------------------------------------------------------------

    def start(self):
        for path in (self.exported, self.mount_point):
            os.makedirs(path, exist_ok=True)
        os.mkdir(self.keys, 0o700)
        self._make_keys()
        if not os.path.isdir(PRIVILEGE_SEPARATION_DIR):
            os.mkdir(PRIVILEGE_SEPARATION_DIR, 0o755)
            self._made_privilege_dir = True
        self._start_sshd()
        self._write_client_config()

    def _key(self, name):
        return os.path.join(self.keys, name)

    def _make_keys(self):
        for name in ("host", "client"):
            subprocess.run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "",
                            "-C", f"qor-bench-{name}", "-f", self._key(name)], check=True)
        shutil.copyfile(self._key("client.pub"), self._key("authorized_keys"))

    def _start_sshd(self):
        for _ in range(5):  # a free port may be taken before sshd binds it
            self.port = _free_loopback_port()
            config = self._key("sshd_config")
            with open(config, "w") as out:
                out.write("\n".join([
                    f"ListenAddress 127.0.0.1:{self.port}",
                    f"HostKey {self._key('host')}",
                    f"AuthorizedKeysFile {self._key('authorized_keys')}",
                    "PermitRootLogin prohibit-password",
                    "PubkeyAuthentication yes",
                    "PasswordAuthentication no",
                    "KbdInteractiveAuthentication no",
                    "UsePAM no",
                    "StrictModes no",
                    "PidFile none",
                    "X11Forwarding no",
                    "AllowTcpForwarding no",
                    "PrintMotd no",
                    "Subsystem sftp /usr/lib/openssh/sftp-server",
                    "LogLevel ERROR",
                    ""]))
            log = open(self._log, "ab")
            self._sshd = subprocess.Popen(["/usr/sbin/sshd", "-D", "-e", "-f", config],
                                          stdin=subprocess.DEVNULL, stdout=log, stderr=log)
            log.close()
            try:
                _wait_until(lambda: (_accepts_connections(self.port) or
                                     self._sshd.poll() is not None), 10, "sshd")
            except RuntimeError:
                pass
            if self._sshd.poll() is None and _accepts_connections(self.port):
                return
            self._stop_sshd()
        with open(self._log) as log:
            raise RuntimeError("sshd did not start: " + log.read()[-500:])

    def _write_client_config(self):
        with open(self._key("host.pub")) as host_key:
            kind, key = host_key.read().split()[:2]
        with open(self._key("known_hosts"), "w") as out:
            out.write(f"[127.0.0.1]:{self.port} {kind} {key}\n")
        relay = os.path.join(os.path.dirname(os.path.abspath(__file__)), "relay.py")
        with open(self._key("ssh_config"), "w") as out:
            out.write("\n".join([
                f"Host {HOST_ALIAS}",
                "  HostName 127.0.0.1",
                f"  Port {self.port}",
                "  User root",
                f"  IdentityFile {self._key('client')}",
                "  IdentitiesOnly yes",
                f"  UserKnownHostsFile {self._key('known_hosts')}",
                "  StrictHostKeyChecking yes",
                "  BatchMode yes",
                "  ControlMaster no",
                "  ControlPath none",
                f"  ProxyCommand {sys.executable} -B {relay} {self.delay_ms} %h %p",
                ""]))

    # ---- the mount ------------------------------------------------------------

    def mount(self):
        """Mounts afresh, with sshfs's caches and the kernel's entries for it empty."""
        self.unmount()
        command = ["sshfs", "-f", "-F", self._key("ssh_config"),
                   f"{HOST_ALIAS}:{self.exported}", self.mount_point,
                   "-o", f"dir_cache={'yes' if self.dir_cache else 'no'}"]
        log = open(os.path.join(self.work, "sshfs.log"), "ab")
        self._sshfs = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=log, stderr=log)
        log.close()
        _wait_until(lambda: os.path.ismount(self.mount_point) or self._sshfs.poll() is not None,
                    MOUNT_WAIT_SECONDS, "sshfs to mount")
        if self._sshfs.poll() is not None:
            with open(os.path.join(self.work, "sshfs.log")) as log:
                raise RuntimeError("sshfs did not mount: " + log.read()[-500:])

    def unmount(self):
        if os.path.ismount(self.mount_point):
            if subprocess.run(["fusermount3", "-u", self.mount_point],
                              stderr=subprocess.DEVNULL).returncode != 0:
                subprocess.run(["fusermount3", "-u", "-z", self.mount_point],
                               stderr=subprocess.DEVNULL)
        if self._sshfs is not None:
            _wait_or_kill(self._sshfs)  # it exits once unmounted
            self._sshfs = None

    def through_mount(self, name):
        return os.path.join(self.mount_point, name)

    def on_server(self, name):
        return os.path.join(self.exported, name)

    def lstat_round_trip(self, count=200):
        """Seconds of one lstat of an entry not seen before on a fresh mount: a
        lookup that goes to the server. Returns (median, mean)."""
        probe = self.on_server("lstat-probe")
        os.mkdir(probe)
        for index in range(count):
            open(os.path.join(probe, f"entry {index}"), "w").close()
        self.mount()
        seen = self.through_mount("lstat-probe")
        os.lstat(seen)
        times = []
        for index in range(count):
            start = time.perf_counter()
            os.lstat(os.path.join(seen, f"entry {index}"))
            times.append(time.perf_counter() - start)
        shutil.rmtree(probe)
        return statistics.median(times), statistics.fmean(times)

    # ---- tear-down ------------------------------------------------------------

    def _stop_sshd(self):
        if self._sshd is not None:
            self._sshd.terminate()
            _wait_or_kill(self._sshd)
        self._sshd = None

    def stop(self):
        """Unmounts, stops the server and removes the keys; the trees are the caller's."""
        try:
            self.unmount()
        finally:
            self._stop_sshd()
            if self._made_privilege_dir:
                os.rmdir(PRIVILEGE_SEPARATION_DIR)
                self._made_privilege_dir = False
            if os.path.isdir(self.keys):
                shutil.rmtree(self.keys)
            say("unmounted, the SSH server stopped and its keys removed")
