"""`qmx42r serve` over raw sockets: what real clients never send, and limits.

Run by CTest with /usr/bin/python3; every socket talks to loopback only.
"""

import os
import re
import socket
import struct
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import subprocess  # noqa: E402

from serve_process import COMMAND, Server, UNDER_WINE, ask, closed_by_server, read_line  # noqa: E402


def error_of(sock):
    code, _, text = ask(sock, "SYST:ERR?").partition(",")
    return int(code), text


class Framing(unittest.TestCase):
    def test_lf_and_cr_lf_each_get_one_reply_ending_in_one_lf(self):
        with Server() as server, server.connect() as s:
            s.sendall(b"*IDN?\r\n*IDN?\nINST:CAT?\n")
            data = b""
            while data.count(b"\n") < 3:
                chunk = s.recv(4096)
                self.assertTrue(chunk, "closed early: %r" % data)
                data += chunk
            replies = data.split(b"\n")
            self.assertEqual(replies[3], b"")
            self.assertNotIn(b"\r", data)
            self.assertEqual(replies[0], replies[1])
            self.assertTrue(replies[0].startswith(b"QMX42R Tool,QMX42R,"), replies[0])
            self.assertEqual(replies[2].replace(b'"', b""), b"42001,42002")

    def test_a_real_block_holding_lf_and_cr_is_stored_whole(self):
        # 1.1754944e-38 and 2.0 have the bytes of LF and CR in them.
        volts = [struct.unpack(">f", b"\x0a\x0d\x0a\x0d")[0], 2.0, -1.25, struct.unpack(">f", b"\x3e\x0a\x0d\x0a")[0]]
        payload = struct.pack(">4f", *volts)
        with Server() as server, server.connect() as s:
            s.sendall(b"INST 42001;:FORM REAL,32\n")
            header = b"#2%02d" % len(payload)
            s.sendall(b"LIST:VOLT " + header + payload + b"\r\n")
            s.sendall(b"FORM ASC;:LIST:VOLT:POIN?\n")
            self.assertEqual(int(read_line(s)), 4)
            self.assertEqual(error_of(s)[0], 0)
            values = [float(v) for v in ask(s, "LIST:VOLT?").split(",")]
            for got, sent in zip(values, volts):
                self.assertAlmostEqual(got, sent, places=6)

    def test_malformed_input_gives_errors_and_the_session_goes_on(self):
        cases = [
            (b"\x00\xff\xfe garbage\n", True),
            (b"FOO:BAR 1\n", True),
            (b"LIST:VOLT #2a\n", True),
            (b"LIST:VOLT #13abc\n", True),
            (b"VOLT \"unclosed\n", True),
            (b"*IDN? extra,params\n", True),
            (b";;;\n", False),
            (b"\r\n\r\n", False),
        ]
        with Server(units="42001") as server, server.connect() as s:
            for case, refused in cases:
                with self.subTest(case=case):
                    s.sendall(case)
                    errors = []
                    while True:
                        code, text = error_of(s)
                        if code == 0:
                            break
                        errors.append((code, text))
                        self.assertLess(len(errors), 25)
                    if refused:
                        self.assertTrue(errors and all(code < 0 for code, _ in errors), errors)
                    self.assertTrue(ask(s, "*IDN?").startswith("QMX42R Tool,"))

    def test_a_message_above_one_mebibyte_gives_minus_363_and_is_discarded(self):
        with Server() as server, server.connect() as s:
            values = ",".join(["1.2345"] * 220000)  # about 1.4 MB
            s.sendall(b"INST 42001\nLIST:VOLT " + values.encode("ascii") + b"\n")
            code, text = error_of(s)
            self.assertEqual(code, -363, text)
            self.assertEqual(ask(s, "LIST:VOLT:POIN?"), "0", "nothing of the discarded message was carried out")
            # A block header announcing more than the limit, its bytes after it.
            s.sendall(b"LIST:VOLT #72000000" + b"\n" * 2000000 + b"\n")
            self.assertEqual(error_of(s)[0], -363)
            self.assertTrue(ask(s, "*IDN?").startswith("QMX42R Tool,"))

    @unittest.skipIf(UNDER_WINE or not os.path.exists("/proc/self/status"), "reads /proc")
    def test_a_huge_block_header_is_refused_before_memory_is_taken(self):
        def peak_kib(pid):
            with open("/proc/%d/status" % pid) as status:
                return int(re.search(r"VmPeak:\s+(\d+)", status.read()).group(1))

        with Server() as server, server.connect() as s:
            self.assertTrue(ask(s, "*IDN?"))
            before = peak_kib(server.process.pid)
            s.sendall(b"LIST:VOLT #9999999999" + b"\x00" * 4000000)
            time.sleep(0.5)
            with server.connect() as other:
                self.assertTrue(ask(other, "*IDN?"), "the server still answers")
            self.assertLess(peak_kib(server.process.pid) - before, 256 * 1024)


class Clients(unittest.TestCase):
    def test_a_block_that_lies_about_its_length_and_a_stalled_client_are_dropped_after_the_deadline(self):
        with Server("--message-timeout", "1") as server:
            idle = server.connect()
            self.assertTrue(ask(idle, "*IDN?"))
            for stall in [b"LIST:VOLT #3100abc\n*IDN?\n", b"VOLT 1.5", b"INST 42001;:LIST:VOLT 1,2,"]:
                with self.subTest(stall=stall), server.connect() as s:
                    s.sendall(stall)
                    started = time.monotonic()
                    self.assertTrue(closed_by_server(s, 20))
                    self.assertGreater(time.monotonic() - started, 0.8)
            server.wait_log(r"disconnect 127\.0\.0\.1:\d+ \(message unfinished")
            # No idle timeout: a client between messages stays, however long.
            time.sleep(1.5)
            self.assertTrue(ask(idle, "*IDN?").startswith("QMX42R Tool,"))
            idle.close()

    def test_four_sessions_and_a_fifth_refused_at_connect(self):
        with Server() as server:
            sessions = [server.connect() for _ in range(4)]
            for s in sessions:
                self.assertTrue(ask(s, "*IDN?"))
            fifth = server.connect()
            self.assertTrue(closed_by_server(fifth, 10))
            fifth.close()
            server.wait_log(r"refused 127\.0\.0\.1:\d+ \(4 sessions open")
            sessions.pop().close()
            server.wait_log(r"disconnect .*closed by the client")
            # The freed place is taken by the next client. A client that came
            # before the place was counted free is refused; under Wine such a
            # refusal may not reach the client as a close, so each try waits a
            # short while and the next one comes.
            deadline = time.monotonic() + 30
            refused = 1
            while True:
                s = server.connect()
                try:
                    if ask(s, "*IDN?", timeout=2):
                        break
                except (AssertionError, OSError):
                    refused += 1
                    s.close()
                    self.assertLess(time.monotonic(), deadline, "the freed session was never given out")
                    time.sleep(0.1)
            sessions.append(s)
            for s in sessions:
                s.close()
            self.assertEqual(server.count_log(r": connect ", 5), 5)
            self.assertEqual(server.count_log(r": refused ", refused), refused)

    def test_max_sessions_is_the_option_given(self):
        with Server("--max-sessions", "1") as server:
            with server.connect() as first, server.connect() as second:
                self.assertTrue(ask(first, "*IDN?"))
                self.assertTrue(closed_by_server(second))

    def test_a_disconnect_mid_run_leaves_the_run_going_and_releases_the_lock(self):
        with Server(units="42001") as server:
            a = server.connect()
            self.assertEqual(ask(a, "SYST:LOCK:REQ?"), "1")
            a.sendall(b"LIST:VOLT 1,2,3,4,5,6,7,8,9,10;:LIST:DWEL 2;:VOLT:MODE LIST;:TRIG:SOUR IMM;:INIT\n")
            self.assertEqual(ask(a, "LIST:STAT?"), "RUN")
            a.close()
            server.wait_log(r"disconnect .*closed by the client")
            with server.connect() as b:
                self.assertEqual(ask(b, "LIST:STAT?"), "RUN", "the run goes on without its client")
                self.assertEqual(ask(b, "SYST:LOCK:REQ?"), "1", "the lock went with its session")
                b.sendall(b"ABOR\n")
                self.assertEqual(ask(b, "LIST:STAT?"), "READY")

    def test_two_sessions_racing_for_a_lock_never_both_get_it(self):
        with Server(units="42001") as server, server.connect() as a, server.connect() as b:
            for round_ in range(20):
                answers = {}
                barrier = threading.Barrier(2)

                def take(name, sock):
                    barrier.wait()
                    answers[name] = ask(sock, "SYST:LOCK:REQ?")

                threads = [threading.Thread(target=take, args=(n, s)) for n, s in (("a", a), ("b", b))]
                for t in threads:
                    t.start()
                for t in threads:
                    t.join(20)
                self.assertEqual(sorted(answers.values()), ["0", "1"], "round %d: %r" % (round_, answers))
                winner = a if answers["a"] == "1" else b
                loser = b if winner is a else a
                # The loser may not write; the winner may.
                loser.sendall(b"VOLT 1\n")
                self.assertNotEqual(error_of(loser)[0], 0)
                winner.sendall(b"SYST:LOCK:REL\n")
                self.assertEqual(error_of(winner)[0], 0)

    def test_a_slow_unit_holds_up_only_the_sessions_on_it(self):
        # Each call on 42001 takes half a second of real time: its LIST:IND?
        # (open, status, step counter, close) takes two. Meanwhile a
        # session on 42002 polls, and each of its replies must come at once.
        delay = 0.5
        with Server(units="42001:calldelay=500;42002") as server, \
                server.connect() as slow, server.connect() as fast:
            self.assertEqual(ask(fast, "INST 42002;:LIST:IND?"), "0")
            slow.sendall(b"INST 42001;:LIST:IND?\n")
            started = time.monotonic()
            slow.setblocking(False)
            reply, polls, worst = b"", 0, 0.0
            while not reply.endswith(b"\n"):
                self.assertLess(time.monotonic() - started, 30, "the slow unit never answered")
                asked = time.monotonic()
                self.assertEqual(ask(fast, "LIST:IND?"), "0")
                worst = max(worst, time.monotonic() - asked)
                polls += 1
                try:
                    reply += slow.recv(100)
                except BlockingIOError:
                    pass
            took = time.monotonic() - started
            self.assertEqual(reply, b"0\n")
            self.assertGreaterEqual(took, 2 * delay, "the unit's calls did not take their time")
            self.assertGreater(polls, 10)
            self.assertLess(worst, delay / 2, "a poll of the other unit waited for the slow one")

    def test_allow_refuses_other_peers_at_connect(self):
        with Server("--allow", "127.0.0.2") as server:
            refused = server.connect(source="127.0.0.1")
            self.assertTrue(closed_by_server(refused))
            refused.close()
            server.wait_log(r"refused 127\.0\.0\.1:\d+ \(not in --allow\)")
            with server.connect(source="127.0.0.2") as allowed:
                self.assertTrue(ask(allowed, "*IDN?").startswith("QMX42R Tool,"))
            server.wait_log(r"connect 127\.0\.0\.2:\d+")

    def test_a_port_pinned_to_a_unit_talks_to_that_unit_only(self):
        probe = socket.socket()
        probe.bind(("127.0.0.1", 0))
        port = probe.getsockname()[1]
        probe.close()
        with Server("--serial", "42002", "--port", str(port), units="42001;42002") as server:
            server.wait_log(r"listening on 127\.0\.0\.1:%d for unit 42002" % port)
            with server.connect(port=port) as s:
                self.assertEqual(ask(s, "*IDN?").split(",")[2], "42002")
                s.sendall(b"INST 42001\n")
                self.assertNotEqual(error_of(s)[0], 0)
                self.assertEqual(ask(s, "VOLT 1.5;:VOLT?"), "1.5")
            server.wait_log(r"connect 127\.0\.0\.1:\d+ \(1 of 4 sessions, unit 42002\)")


class Options(unittest.TestCase):
    def serve(self, *args):
        done = subprocess.run(COMMAND + ["serve", *args], capture_output=True, timeout=60,
                              env=dict(os.environ, QMX42R_SIM_UNITS="42001"))
        return done.returncode, done.stderr.decode("utf-8", "replace")

    def test_refused_options_start_nothing(self):
        rows = [
            (["--listen", "localhost:5025"], "--listen"),
            (["--listen", "127.0.0.1:99999"], "--listen"),
            (["--allow", "10.0.0.0/33"], "--allow"),
            (["--max-sessions", "0"], "--max-sessions"),
            (["--max-sessions", "257"], "--max-sessions"),
            (["--message-timeout", "1.5"], "--message-timeout"),
            (["--serial", "42001"], "pairs"),
            (["--serial", "42001", "--port", "0"], "--port"),
            (["--serial", "42001", "--port", "6000", "--serial", "42002", "--port", "6000"], "twice"),
        ]
        for args, said in rows:
            with self.subTest(args=args):
                code, err = self.serve(*args)
                self.assertEqual(code, 2, err)
                self.assertIn(said, err)

    def test_a_port_in_use_exits_with_6(self):
        with Server() as server:
            code, err = self.serve("--listen", "127.0.0.1:%d" % server.port)
            self.assertEqual(code, 6, err)
            self.assertIn("cannot listen on 127.0.0.1:%d" % server.port, err)


class Ending(unittest.TestCase):
    @unittest.skipIf(UNDER_WINE, "Wine delivers no SIGTERM to a Windows program")
    def test_sigterm_ends_the_server_with_every_unit_closed(self):
        with tempfile.TemporaryDirectory() as folder:
            log = os.path.join(folder, "calls.log")
            server = Server(units="42001;42002", env={"QMX42R_SIM_LOG": log})
            try:
                a, b = server.connect(), server.connect()
                a.sendall(b"INST 42001;:LIST:VOLT 1,2,3;:LIST:DWEL 1;:VOLT:MODE LIST;:TRIG:SOUR IMM;:INIT\n")
                self.assertTrue(ask(b, "INST 42002;:VOLT 2.5;:VOLT?").startswith("2.5"))
                self.assertEqual(ask(a, "LIST:STAT?"), "RUN")
                self.assertEqual(server.stop(), 0)
                a.close()
                b.close()
            finally:
                server.__exit__()
            self.assertIn("stopping", "\n".join(server.lines))
            with open(log) as calls:
                text = calls.read()
            opened = re.findall(r"QMX42R_Open\w* .*-> 0 handle=(\d+)", text)
            closed = re.findall(r"QMX42R_Close handle=(\d+) -> 0", text)
            self.assertTrue(opened)
            self.assertEqual(len(opened), len(closed), text[-2000:])

    def test_ipv6_loopback(self):
        try:
            probe = socket.socket(socket.AF_INET6)
            probe.bind(("::1", 0))
            probe.close()
        except OSError:
            self.skipTest("no IPv6 loopback here")
        with Server(listen="[::1]:0") as server, server.connect() as s:
            self.assertTrue(ask(s, "*IDN?").startswith("QMX42R Tool,"))
            server.wait_log(r"connect \[::1\]:\d+")


if __name__ == "__main__":
    unittest.main(verbosity=2)
