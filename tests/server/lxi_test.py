"""`qmx42r serve` driven by lxi-tools: `lxi scpi` for short commands, one
connection each, and `lxi run` with a Lua script for a long list sent in
LIST:VOLTage:APPend chunks on one connection (lxi refuses or truncates a
command of about 500 bytes on its command line and 1000 in a script)."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from serve_process import Server  # noqa: E402

LXI = shutil.which("lxi")


@unittest.skipIf(LXI is None and os.environ.get("QMX42R_REQUIRE_ALL_TESTS") != "1", "lxi-tools is not installed")
class LxiTools(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # One unit: each `lxi scpi` is a session of its own, and talks to the
        # only unit without selecting it.
        cls.server = Server(units="42001", env={"QMX42R_SIM_SPEED": "10"})

    @classmethod
    def tearDownClass(cls):
        cls.server.__exit__()

    def scpi(self, command):
        done = subprocess.run([LXI or "lxi", "scpi", "-a", "127.0.0.1", "-p", str(self.server.port), "-r",
                               "-t", "10", command], capture_output=True, timeout=60)
        self.assertEqual(done.returncode, 0, done.stderr)
        return done.stdout.decode("ascii").strip()

    def test_short_commands(self):
        self.assertTrue(self.scpi("*IDN?").startswith("QMX42R Tool,QMX42R,42001,"))
        self.assertEqual(self.scpi("INST:CAT?").replace('"', ""), "42001")
        self.scpi("VOLT:MODE FIX;:VOLT 4.75")
        self.assertEqual(float(self.scpi("VOLT?")), 4.75)
        # Each command is a session of its own, with its own error queue.
        self.assertTrue(self.scpi("VOLT 99;:SYST:ERR?").startswith("-222,"))
        self.assertTrue(self.scpi("SYST:ERR?").startswith("0,"))

    def test_a_long_list_in_append_chunks_from_a_script(self):
        values = ["%.3f" % (((i * 37) % 2001 - 1000) / 100.0) for i in range(2500)]
        chunks, chunk = [], []
        for v in values:
            if len(",".join(chunk + [v])) > 900:
                chunks.append(",".join(chunk))
                chunk = []
            chunk.append(v)
        chunks.append(",".join(chunk))
        self.assertGreater(len(chunks), 10)
        script = ['local d = lxi_connect("127.0.0.1", %d, nil, 10000, "RAW")' % self.server.port,
                  'lxi_scpi(d, "ABOR")']
        script += ['lxi_scpi(d, "LIST:VOLT %s")' % chunks[0]]
        script += ['lxi_scpi(d, "LIST:VOLT:APP %s")' % c for c in chunks[1:]]
        script += ['lxi_scpi(d, "LIST:DWEL 0.001;:TRIG:SOUR IMM;:VOLT:MODE LIST")',
                   'lxi_scpi(d, "INIT")',
                   'print("points " .. lxi_scpi(d, "LIST:VOLT:POIN?"))',
                   'print("first " .. lxi_scpi(d, "LIST:VOLT? 1,3"))',
                   'print("errors " .. lxi_scpi(d, "SYST:ERR?"))',
                   'lxi_scpi(d, "ABOR")',
                   'lxi_disconnect(d)']
        with tempfile.NamedTemporaryFile("w", suffix=".lua", delete=False) as f:
            f.write("\n".join(script) + "\n")
        self.addCleanup(os.unlink, f.name)
        done = subprocess.run([LXI or "lxi", "run", f.name], capture_output=True, timeout=120)
        self.assertEqual(done.returncode, 0, done.stderr)
        out = dict(line.split(" ", 1) for line in done.stdout.decode("ascii").splitlines() if " " in line)
        self.assertEqual(out.get("points", "").strip(), "2500", done.stdout)
        self.assertEqual([float(v) for v in out["first"].split(",")], [float(v) for v in values[:3]])
        self.assertTrue(out["errors"].startswith("0,"), out["errors"])


if __name__ == "__main__":
    unittest.main(verbosity=2)
