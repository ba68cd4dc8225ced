"""`qmx42r serve` driven by PyVISA with the pyvisa-py backend, as a lab's
bench script drives any programmable source over TCPIP::host::port::SOCKET."""

import math
import os
import struct
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from serve_process import Server  # noqa: E402

try:
    import pyvisa
except ImportError:  # the Debian packages python3-pyvisa and python3-pyvisa-py
    pyvisa = None


def as_float32(values):
    return [struct.unpack(">f", struct.pack(">f", v))[0] for v in values]


@unittest.skipIf(pyvisa is None and os.environ.get("QMX42R_REQUIRE_ALL_TESTS") != "1", "PyVISA is not installed")
class PyVisaClient(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # Ten times as fast: a 16384-step run of 1 ms steps takes 1.6 s.
        cls.server = Server(units="42001;42002", env={"QMX42R_SIM_SPEED": "10"})
        cls.rm = pyvisa.ResourceManager("@py")

    @classmethod
    def tearDownClass(cls):
        cls.rm.close()
        cls.server.__exit__()

    def open(self):
        inst = self.rm.open_resource("TCPIP::127.0.0.1::%d::SOCKET" % self.server.port,
                                     read_termination="\n", write_termination="\n", timeout=20000)
        self.addCleanup(inst.close)
        return inst

    def test_identify_select_and_read_errors(self):
        inst = self.open()
        maker, model, serial, version = inst.query("*IDN?").split(",")
        self.assertEqual((maker, model), ("QMX42R Tool", "QMX42R"))
        self.assertEqual(inst.query("INST:CAT?").replace('"', ""), "42001,42002")
        inst.write("INST 42002")
        self.assertEqual(inst.query("*IDN?").split(",")[2], "42002")
        inst.write("VOLT 11")
        code, text = inst.query("SYST:ERR?").split(",", 1)
        self.assertEqual(int(code), -222, text)
        self.assertEqual(int(inst.query("SYST:ERR?").split(",")[0]), 0)

    def test_a_full_list_as_a_real_block_and_as_ascii_then_a_run_polled_to_its_end(self):
        inst = self.open()
        inst.write("INST 42001")
        inst.write("*RST")
        values = as_float32([round(9.5 * math.sin(i / 300.0), 4) for i in range(16384)])
        inst.write("FORM REAL,32")
        inst.write_binary_values("LIST:VOLT ", values, datatype="f", is_big_endian=True)
        self.assertEqual(int(inst.query("LIST:VOLT:POIN?")), 16384)
        back = inst.query_binary_values("LIST:VOLT?", datatype="f", is_big_endian=True, container=list)
        self.assertEqual(back, values)

        ascii_values = [round(-5 + (i % 1000) / 100.0, 2) for i in range(16384)]
        inst.write("FORM ASC")
        inst.write_ascii_values("LIST:VOLT ", ascii_values)
        self.assertEqual(int(inst.query("LIST:VOLT:POIN?")), 16384)
        back = inst.query_ascii_values("LIST:VOLT?")
        self.assertEqual(len(back), 16384)
        for got, sent in zip(back, ascii_values):
            self.assertAlmostEqual(got, sent, places=6)
        self.assertEqual(int(inst.query("SYST:ERR?").split(",")[0]), 0)

        inst.write("LIST:DWEL 0.001")
        inst.write("LIST:STEP AUTO")
        inst.write("TRIG:SOUR IMM")
        inst.write("VOLT:MODE LIST")
        self.assertEqual(float(inst.query("LIST:DWEL?")), 0.001)
        self.assertEqual(inst.query("VOLT:MODE?"), "LIST")
        idle = int(inst.query("STAT:OPER:COND?"))
        inst.write("INIT")
        indices, conditions = [], []
        deadline = time.monotonic() + 60
        while inst.query("LIST:STAT?") == "RUN":
            indices.append(int(inst.query("LIST:IND?")))
            conditions.append(int(inst.query("STAT:OPER:COND?")))
            self.assertLess(time.monotonic(), deadline)
        self.assertEqual(inst.query("LIST:STAT?"), "READY")
        self.assertEqual(int(inst.query("LIST:IND?")), 16384)
        self.assertGreater(len(indices), 3, "the run was seen running")
        self.assertEqual(indices, sorted(indices), "the step counter never goes back")
        self.assertTrue(any(c != idle for c in conditions), "the operation status shows the run")
        self.assertEqual(int(inst.query("STAT:OPER:COND?")), idle)

        inst.write("INIT")
        self.assertEqual(inst.query("LIST:STAT?"), "RUN")
        inst.write("ABOR")
        self.assertEqual(inst.query("LIST:STAT?"), "READY")
        self.assertEqual(int(inst.query("LIST:IND?")), 0)
        self.assertEqual(int(inst.query("SYST:ERR?").split(",")[0]), 0)


if __name__ == "__main__":
    unittest.main(verbosity=2)
