"""A delay line for ssh's ProxyCommand: connects to HOST:PORT and passes the
bytes between that connection and its standard input and output, holding each
chunk DELAY_MS milliseconds in each direction. Chunks in flight do not wait on
one another, so the link has the latency of a distant server and the bandwidth
of the loopback.

    relay.py DELAY_MS HOST PORT
"""

import contextlib
import os
import queue
import socket
import sys
import threading
import time

_CHUNK = 1 << 16
_REALTIME_PRIORITY = 10


def _write_all(fd, data):
    view = memoryview(data)
    while view:
        view = view[os.write(fd, view):]


def _receive(source_fd, line, delay):
    """Reads chunks as they arrive and stamps each with the time it may leave."""
    try:
        while True:
            data = os.read(source_fd, _CHUNK)
            line.put((time.monotonic() + delay, data))
            if not data:
                return
    except OSError:
        line.put((0.0, b""))


def _deliver(line, target_fd, on_end):
    """Writes each chunk once its time has come; an empty chunk ends the direction."""
    try:
        while True:
            due, data = line.get()
            wait = due - time.monotonic()
            if wait > 0:
                time.sleep(wait)
            if not data:
                break
            _write_all(target_fd, data)
    except OSError:
        pass
    with contextlib.suppress(OSError):
        on_end()


def _direction(source_fd, target_fd, delay, on_end):
    line = queue.SimpleQueue()
    threads = [threading.Thread(target=_receive, args=(source_fd, line, delay), daemon=True),
               threading.Thread(target=_deliver, args=(line, target_fd, on_end), daemon=True)]
    for thread in threads:
        thread.start()
    return threads


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    delay = float(sys.argv[1]) / 1000
    # The relay plays the wire: its chunks should leave on time however busy the
    # machine is. Threads started later inherit the policy.
    with contextlib.suppress(OSError):
        os.sched_setscheduler(0, os.SCHED_FIFO, os.sched_param(_REALTIME_PRIORITY))
    server = socket.create_connection((sys.argv[2], int(sys.argv[3])))
    server.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    stdin_fd, stdout_fd = sys.stdin.fileno(), sys.stdout.fileno()
    outgoing = _direction(stdin_fd, server.fileno(), delay,
                          lambda: server.shutdown(socket.SHUT_WR))
    incoming = _direction(server.fileno(), stdout_fd, delay, lambda: os.close(stdout_fd))
    # Either side closing ends the session: ssh closes its end when it exits.
    for thread in incoming + outgoing[1:]:
        thread.join()


if __name__ == "__main__":
    main()
