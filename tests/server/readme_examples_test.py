"""The README's "Drive units from lab software" examples, run as written
against `qmx42r serve` on the demo's three units (only the port differs)."""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, HERE)
from serve_process import Server  # noqa: E402

REQUIRED = os.environ.get("QMX42R_REQUIRE_ALL_TESTS") == "1"


def section_blocks():
    with open(os.path.join(ROOT, "README.md"), encoding="utf-8") as readme:
        text = readme.read()
    start = text.index("## Drive units from lab software")
    end = text.index("\n## ", start + 1)
    return re.findall(r"```(\w+)\n(.*?)```", text[start:end], re.S)


def have(module):
    try:
        __import__(module)
        return True
    except ImportError:
        return False


class ReadmeExamples(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = Server(units="42001;42002;42003", env={"QMX42R_SIM_SPEED": "10"})
        cls.blocks = section_blocks()

    @classmethod
    def tearDownClass(cls):
        cls.server.__exit__()

    def run_example(self, command, source, suffix):
        source = source.replace("5025", str(self.server.port))
        with tempfile.NamedTemporaryFile("w", suffix=suffix, delete=False) as f:
            f.write(source)
        self.addCleanup(os.unlink, f.name)
        env = dict(os.environ, PYTHONPATH=os.path.join(ROOT, "python"))
        done = subprocess.run(command + [f.name], capture_output=True, timeout=120, env=env)
        self.assertEqual(done.returncode, 0, "%s\n%s" % (source, done.stderr.decode(errors="replace")))
        return done.stdout.decode(errors="replace")

    def test_python_examples(self):
        examples = [body for kind, body in self.blocks if kind == "python"]
        self.assertEqual(len(examples), 2)
        for body in examples:
            needs = "pymeasure" if "qmx42r_pymeasure" in body else "pyvisa"
            if not have(needs) and not REQUIRED:
                continue
            with self.subTest(example=body.splitlines()[0]):
                out = self.run_example([sys.executable], body, ".py")
                self.assertTrue(out.strip())
                if needs == "pyvisa":
                    self.assertIn("QMX42R Tool,QMX42R,", out)
                    self.assertIn('-222,"', out)

    def test_lxi_examples(self):
        lxi = shutil.which("lxi")
        if lxi is None and not REQUIRED:
            self.skipTest("lxi-tools is not installed")
        commands = [line for kind, body in self.blocks if kind == "sh" for line in body.splitlines()
                    if line.startswith("lxi ")]
        self.assertEqual(len(commands), 3)
        for line in commands:
            with self.subTest(command=line):
                out = self.run_example(["sh"], line + "\n", ".sh")
                self.assertTrue(out.strip())
        scripts = [body for kind, body in self.blocks if kind == "lua"]
        self.assertEqual(len(scripts), 1)
        self.assertEqual(self.run_example([lxi or "lxi", "run"], scripts[0], ".lua").split(), ["1000"])


if __name__ == "__main__":
    unittest.main(verbosity=2)
