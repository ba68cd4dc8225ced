"""Starts `qmx42r serve` on a free loopback port for a test and reads its log.

The command that runs qmx42r comes from the environment, so the same tests
drive the Linux program and the Windows one under Wine:
  QMX42R_TEST_SERVE   the program
  QMX42R_TEST_RUNNER  what runs it, if anything (the Wine runner)
The simulated units come from QMX42R_SIM_* settings passed in `env`.
"""

import os
import queue
import re
import signal
import socket
import subprocess
import threading
import time

COMMAND = [part for part in (os.environ.get("QMX42R_TEST_RUNNER"), os.environ.get("QMX42R_TEST_SERVE")) if part]
UNDER_WINE = os.environ.get("QMX42R_TEST_UNDER_WINE") == "1"
LISTENING = re.compile(r"listening on (\[[0-9a-fA-F:.]+\]|[0-9.]+):(\d+)")


class Server:
    """One `qmx42r serve` process. Use as a context manager."""

    def __init__(self, *args, units="42001;42002", env=None, listen="127.0.0.1:0"):
        if not COMMAND:
            raise RuntimeError("QMX42R_TEST_SERVE names no program")
        environment = dict(os.environ)
        environment["QMX42R_SIM_UNITS"] = units
        environment.setdefault("QMX42R_SIM_TRIGGER_MS", "0")
        environment.update(env or {})
        if UNDER_WINE:
            # The log as it comes, not when the program ends.
            environment["QMX42R_WINE_LIVE_STDERR"] = "1"
        self.lines = []
        self._new_lines = queue.Queue()
        self.process = subprocess.Popen(
            COMMAND + ["serve", "--listen", listen, *args],
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=environment)
        self._reader = threading.Thread(target=self._read_log, daemon=True)
        self._reader.start()
        line = self.wait_log(LISTENING, 60)
        match = LISTENING.search(line)
        self.host = match.group(1).strip("[]")
        self.port = int(match.group(2))
        self.pinned = {}
        for text in self.lines:
            pinned = re.search(r"listening on .*:(\d+) for unit (\d+)", text)
            if pinned:
                self.pinned[int(pinned.group(2))] = int(pinned.group(1))

    def _read_log(self):
        for raw in self.process.stderr:
            line = raw.decode("utf-8", "replace").rstrip("\r\n")
            self.lines.append(line)
            self._new_lines.put(line)
        self._new_lines.put(None)

    def wait_log(self, pattern, timeout=10):
        """The first log line (old or new) that matches `pattern`."""
        pattern = re.compile(pattern) if isinstance(pattern, str) else pattern
        seen = 0
        deadline = time.monotonic() + timeout
        while True:
            while seen < len(self.lines):
                if pattern.search(self.lines[seen]):
                    return self.lines[seen]
                seen += 1
            left = deadline - time.monotonic()
            if left <= 0:
                raise AssertionError("no log line like %r within %s s; the log:\n%s"
                                     % (pattern.pattern, timeout, "\n".join(self.lines)))
            try:
                if self._new_lines.get(timeout=min(left, 0.5)) is None and self.process.poll() is not None:
                    if not any(pattern.search(l) for l in self.lines[seen:]):
                        raise AssertionError("the server ended (%s) without a log line like %r; the log:\n%s"
                                             % (self.process.returncode, pattern.pattern, "\n".join(self.lines)))
            except queue.Empty:
                pass

    def count_log(self, pattern, at_least=0, timeout=10):
        """Log lines that match, once there are `at_least` of them (the log
        is read on another thread) or `timeout` has passed."""
        deadline = time.monotonic() + timeout
        while True:
            count = sum(1 for line in list(self.lines) if re.search(pattern, line))
            if count >= at_least or time.monotonic() > deadline:
                return count
            time.sleep(0.05)

    def connect(self, source=None, port=None, timeout=10):
        family = socket.AF_INET6 if ":" in self.host else socket.AF_INET
        s = socket.socket(family, socket.SOCK_STREAM)
        s.settimeout(timeout)
        if source:
            s.bind((source, 0))
        s.connect((self.host, port or self.port))
        return s

    def stop(self, timeout=30):
        """Asks the server to end as Ctrl-C would; returns its exit code."""
        if self.process.poll() is None:
            if UNDER_WINE:
                self.process.kill()
            else:
                self.process.send_signal(signal.SIGTERM)
        try:
            return self.process.wait(timeout)
        finally:
            if self.process.poll() is None:
                self.process.kill()
                self.process.wait()

    def __enter__(self):
        return self

    def __exit__(self, exc_type=None, *rest):
        """Stops the server; it must end cleanly (a sanitizer's finding or a
        crash fails the test that used it)."""
        code = self.stop()
        self._reader.join(10)
        self.process.stdout.close()
        # A process Wine started beside the program may still hold its error
        # output open; closing it under the blocked reader would wait for that.
        if not self._reader.is_alive():
            self.process.stderr.close()
        if exc_type is None and not UNDER_WINE and code != 0:
            raise AssertionError("the server ended with %s; its log:\n%s" % (code, "\n".join(self.lines)))


def ask(sock, text, timeout=10):
    """Sends one message (LF added) and reads one reply line without its LF."""
    sock.sendall(text.encode("ascii") + b"\n")
    return read_line(sock, timeout)


def read_line(sock, timeout=10):
    sock.settimeout(timeout)
    data = b""
    while not data.endswith(b"\n"):
        chunk = sock.recv(65536)
        if not chunk:
            raise AssertionError("the server closed the connection; read so far: %r" % data)
        data += chunk
    return data[:-1].decode("ascii")


def closed_by_server(sock, timeout=10):
    """True when the server closes the connection within `timeout`."""
    sock.settimeout(timeout)
    try:
        while True:
            chunk = sock.recv(65536)
            if not chunk:
                return True
    except (ConnectionResetError, BrokenPipeError):
        return True
    except socket.timeout:
        return False
