"""A PyMeasure instrument class for a QMX42R unit behind `qmx42r serve`.

Copy this file into your lab code. It needs PyMeasure 0.9 or later and a VISA
backend (pyvisa-py works: ``visa_library="@py"``).

    from qmx42r_pymeasure import QMX42R
    source = QMX42R("TCPIP::127.0.0.1::5025::SOCKET", serial=42001, visa_library="@py")
    source.voltage = 2.5                       # direct output, at once
    source.list_voltages = [0, 1, 2, 3]        # the step memory, written whole
    source.dwell = 0.25                        # seconds a step
    source.trigger_source = "immediate"
    source.start()
    while source.state == "RUN":
        print(source.index)

Every setting is checked against the instrument's error queue: a refused one
raises QMX42RError with the instrument's message (for example
``-221,"Settings conflict;..."`` for a list written during a run).
"""

from pymeasure.instruments import Instrument
from pymeasure.instruments.validators import strict_discrete_set, strict_range


class QMX42RError(Exception):
    """The instrument refused a command; `errors` holds its (code, text) pairs."""

    def __init__(self, errors):
        super().__init__("; ".join("%d,%s" % e for e in errors))
        self.errors = errors


def _number(value):
    # repr gives the shortest text that reads back as the same double, with a
    # decimal point whatever the process's locale.
    return repr(float(value))


class QMX42R(Instrument):
    """One QMX42R programmable voltage source, -10 V to +10 V, with a step
    memory of up to 16384 voltages run at a fixed step time."""

    MAX_STEPS = 16384

    voltage = Instrument.control(
        "VOLT?", "VOLT:MODE FIX;:VOLT %s",
        """The output voltage in volts (-10 to 10). Setting it puts the unit
        in direct output (mode "fixed") and drives the output at once;
        reading it gives the voltage last set through the server, or the
        running step's.""",
        validator=strict_range, values=[-10, 10], set_process=_number, check_set_errors=True)

    dwell = Instrument.control(
        "LIST:DWEL?", "LIST:DWEL %s",
        """The step time in seconds, 0.001 to 65.536 (whole milliseconds).""",
        validator=strict_range, values=[0.001, 65.536], set_process=_number, check_set_errors=True)

    trigger_source = Instrument.control(
        "TRIG:SOUR?", "TRIG:SOUR %s",
        """What starts a run: "immediate" (INIT starts it), "bus" (INIT arms,
        *TRG starts) or "external" (the trigger input).""",
        validator=strict_discrete_set, values={"immediate": "IMM", "bus": "BUS", "external": "EXT"},
        map_values=True, check_set_errors=True)

    trigger_slope = Instrument.control(
        "TRIG:SLOP?", "TRIG:SLOP %s",
        """The trigger input's active edge: "positive" or "negative".""",
        validator=strict_discrete_set, values={"positive": "POS", "negative": "NEG"},
        map_values=True, check_set_errors=True)

    step = Instrument.control(
        "LIST:STEP?", "LIST:STEP %s",
        """How steps advance: "auto" (paced by the dwell) or "once" (one
        trigger edge a step, with an external trigger).""",
        validator=strict_discrete_set, values={"auto": "AUTO", "once": "ONCE"},
        map_values=True, check_set_errors=True)

    mode = Instrument.control(
        "VOLT:MODE?", "VOLT:MODE %s",
        """"fixed" (direct output) or "list" (runs the step memory).""",
        validator=strict_discrete_set, values={"fixed": "FIX", "list": "LIST"},
        map_values=True, check_set_errors=True)

    state = Instrument.measurement(
        "LIST:STAT?",
        """The list's state: "NODATA", "READY", "WAIT" (for a trigger) or "RUN".""")

    index = Instrument.measurement(
        "LIST:IND?",
        """The step being output, 1-based; 0 before the first step.""",
        cast=int)

    points = Instrument.measurement(
        "LIST:VOLT:POIN?",
        """The number of voltages in the step memory.""",
        cast=int)

    def __init__(self, adapter, serial=None, **kwargs):
        kwargs.setdefault("read_termination", "\n")
        kwargs.setdefault("write_termination", "\n")
        kwargs.setdefault("timeout", 10000)
        super().__init__(adapter, "QMX42R", includeSCPI=True, **kwargs)
        self.write("FORM ASC")
        if serial is not None:
            self.write("INST %d" % int(serial))
            self.check_errors()

    @property
    def list_voltages(self):
        """The step memory's voltages. Setting it writes the whole list at
        once (1 to 16384 values, each -10 to 10 V); the unit never holds part
        of it."""
        values = self.values("LIST:VOLT?")
        return [] if values == [""] else values

    @list_voltages.setter
    def list_voltages(self, voltages):
        voltages = [strict_range(v, [-10, 10]) for v in voltages]
        if not 1 <= len(voltages) <= self.MAX_STEPS:
            raise ValueError("a list holds 1 to %d voltages, not %d" % (self.MAX_STEPS, len(voltages)))
        self.write("LIST:VOLT " + ",".join(_number(v) for v in voltages))
        self.check_errors()

    def start(self):
        """Starts the stored list (with a bus trigger: arms it)."""
        self.write("INIT")
        self.check_errors()

    def trigger(self):
        """The bus trigger (*TRG) for a run armed with trigger_source "bus"."""
        self.write("*TRG")
        self.check_errors()

    def abort(self):
        """Cancels a run: the output goes to 0 V."""
        self.write("ABOR")
        self.check_errors()

    def check_errors(self):
        """Reads the error queue to its end; raises QMX42RError when it held
        any errors."""
        errors = []
        while True:
            code, _, text = self.ask("SYST:ERR?").strip().partition(",")
            if int(code) == 0:
                break
            errors.append((int(code), text))
        if errors:
            raise QMX42RError(errors)
        return errors
