"""The shipped PyMeasure class (python/qmx42r_pymeasure.py) against `qmx42r serve`."""

import os
import sys
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "..", "python"))
from serve_process import Server  # noqa: E402

try:
    from qmx42r_pymeasure import QMX42R, QMX42RError
except ImportError:  # the Debian packages python3-pymeasure and python3-pyvisa-py
    QMX42R = None


@unittest.skipIf(QMX42R is None and os.environ.get("QMX42R_REQUIRE_ALL_TESTS") != "1", "PyMeasure is not installed")
class PyMeasureClass(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = Server(units="42001;42002", env={"QMX42R_SIM_SPEED": "10"})
        cls.resource = "TCPIP::127.0.0.1::%d::SOCKET" % cls.server.port

    @classmethod
    def tearDownClass(cls):
        cls.server.__exit__()

    def source(self, serial):
        source = QMX42R(self.resource, serial=serial, visa_library="@py")
        self.addCleanup(source.adapter.connection.close)
        return source

    def test_direct_output_and_refusals(self):
        source = self.source(42002)
        source.voltage = -3.25
        self.assertEqual(source.voltage, -3.25)
        self.assertEqual(source.mode, "fixed")
        with self.assertRaises(ValueError):
            source.voltage = 10.5  # the class's own range check
        source.write("VOLT 10.5")  # past it, the instrument refuses
        with self.assertRaises(QMX42RError) as refused:
            source.check_errors()
        self.assertEqual(refused.exception.errors[0][0], -222)
        self.assertEqual(source.voltage, -3.25)

    def test_a_list_run_started_followed_and_aborted(self):
        source = self.source(42001)
        source.list_voltages = [0.5, -1.0, 2.25, 10.0]
        self.assertEqual(source.list_voltages, [0.5, -1.0, 2.25, 10.0])
        self.assertEqual(source.points, 4)
        source.dwell = 0.5
        self.assertEqual(source.dwell, 0.5)
        source.step = "auto"
        self.assertEqual(source.step, "auto")
        source.trigger_source = "immediate"
        self.assertEqual(source.trigger_source, "immediate")
        source.mode = "list"
        self.assertEqual(source.state, "READY")
        source.start()
        self.assertEqual(source.state, "RUN")
        seen = set()
        deadline = time.monotonic() + 30
        while source.state == "RUN":
            seen.add(source.index)
            self.assertLess(time.monotonic(), deadline)
        self.assertEqual(source.state, "READY")
        self.assertEqual(source.index, 4)
        self.assertGreaterEqual(len(seen & {1, 2, 3, 4}), 2, seen)

        source.dwell = 10
        source.start()
        # A list written during a run is refused whole.
        with self.assertRaises(QMX42RError) as refused:
            source.list_voltages = [1, 2, 3]
        self.assertEqual(refused.exception.errors[0][0], -221)
        source.abort()
        self.assertEqual(source.state, "READY")
        self.assertEqual(source.list_voltages, [0.5, -1.0, 2.25, 10.0])

    def test_bus_trigger(self):
        source = self.source(42002)
        source.list_voltages = [1, 2]
        source.dwell = 5
        source.trigger_source = "bus"
        source.mode = "list"
        source.start()
        time.sleep(0.2)
        self.assertNotEqual(source.state, "RUN", "armed, the list waits for the bus trigger")
        source.trigger()
        self.assertEqual(source.state, "RUN")
        source.abort()
        # Direct output again, from a unit left in list mode.
        source.voltage = 0.5
        self.assertEqual(source.mode, "fixed")
        self.assertEqual(source.voltage, 0.5)


if __name__ == "__main__":
    unittest.main(verbosity=2)
