// A session driven by command texts against the simulated units: the
// replies, the errors queued and the unit calls made.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <limits>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/library_loader.h"
#include "tests/scpi/scpi_fixture.h"

namespace qmx::scpi {
namespace {

using test::ScpiFixture;

// Drives SCPI sessions with message texts against simulated units and compares what comes back. A
// message goes through Execute, which returns the joined replies; failures show in the session's
// error queue, which ScpiFixture::Errors reads as one string, and the calls made on the unit show
// in the fixture's call log. State lives on both sides: a session keeps its settings, status
// registers and errors from one message to the next, while the instrument and its simulator are
// shared by the sessions built on them. Most checks therefore depend on the order of messages, and
// table rows start from a new fixture. Reading the errors or the call log empties it, so each
// comparison covers only what happened since the last one.
struct Exchange {
  std::string message;
  std::string reply;
};

// One row of the big table. `units` describes the simulated units, separated by ';', and an empty
// string attaches none. The exchanges run in order on one session, so a later message sees the
// settings and errors left by an earlier one.
struct Case {
  const char* name;
  const char* units;
  std::vector<Exchange> exchanges;
  // SYSTem:ERRor:ALL? afterwards.
  std::string errors = "0,\"No error\"";
};

const char* const kOne = "42001";

// The calls of a message on the one unit attached: the unit found and
// opened, then `calls`.
std::vector<std::string> WithOnlyUnitOpened(std::vector<std::string> calls) {
  // The close is left out because a caller may expect more calls before it; each adds its own
  // QMX42R_Close line. The result is compared as plain strings, so "handle=*" is literal text and
  // not a pattern.
  std::vector<std::string> all = {"QMX42R_GetNumberOfDevices -> 0 count=1",
                                  "QMX42R_GetSerialNumber index=0 -> 0 serial=42001",
                                  "QMX42R_OpenBySerialNumber serial=42001 -> 0 handle=*"};
  all.insert(all.end(), calls.begin(), calls.end());
  return all;
}
const char* const kThree = "42001;42002;42003";
// A unit that starts in list mode 1 with 100 ms a step and three steps of 1, 2 and 3 V in its
// memory. The list did not come from the server, which is why it can be counted and started but
// not read back.
const char* const kStored = "42001:mode=1,steptime=100,steps=1|2|3";

// Every reply and error of a session, one table row per behaviour.
TEST(ScpiSession, RepliesAndErrors) {
  // The expected errors stand in queue order across all exchanges of a row. Status numbers are
  // sums of bits: in the status byte row, *STB? gives 4 for a queued error, 36 once the enabled
  // command error adds 32, and 100 when *SRE 36 lets the summary bit of 64 join them. *ESR? clears
  // what it reads, hence "32;0" for two in a row.
  const std::vector<Case> cases = {
      {"identity names the only unit and the tool's version", kOne,
       {{"*IDN?", "QMX42R Tool,QMX42R,42001,1.2.3"}}},
      {"identity with several units and none chosen names none", kThree,
       {{"*idn?", "QMX42R Tool,QMX42R,0,1.2.3"}, {"INST 42002;*IDN?", "QMX42R Tool,QMX42R,42002,1.2.3"}}},
      {"short and long forms in any case, optional nodes, suffixes", kOne,
       {{"volt 2.5;:SOURCE:VOLTAGE:LEVEL:IMMEDIATE:AMPLITUDE?", "2.5"},
        {"SOUR1:VOLT 500 mV;VOLT?", "0.5"},
        {"VOLT -.25;VOLT?", "-0.25"},
        {"VOLT +1.5E+0V;VOLT?", "1.5"},
        {"VOLT MIN;VOLT?;VOLT? MAX;VOLT? DEF", "-10;10;0"}}},
      {"replies of several queries are joined by ';'", kOne,
       {{"*OPC?;SYST:VERS?;*ESE 4;*ESE?", "1;1999.0;4"}}},
      {"a leading, doubled or trailing ';' is passed over", kOne,
       {{";*OPC?;;SYST:VERS?;", "1;1999.0"}}},
      {"a relative header continues the previous path", kOne,
       {{"LIST:DWEL 0.25;STEP ONCE;:LIST:STEP?;DWEL?", "ONCE;0.25"}}},
      {"a query that fails answers nothing; the others answer", kThree,
       {{"SYST:VERS?;VOLT:MODE?;SYST:VERS?", "1999.0;1999.0"}},
       "-221,\"Settings conflict;several units are attached (42001,42002,42003): choose one with "
       "INSTrument:SELect <serial>\""},
      {"selection by serial and by position", kThree,
       {{"INST:CAT?", "42001,42002,42003"},
        {"INST:NSEL 3;INST?;INST:NSEL?", "42003;3"},
        {"INST:SEL \"42002\";INST:SEL?", "42002"},
        {"INST 7", ""},
        {"INST:NSEL 4", ""},
        {"INST \"4200x\"", ""}},
       "-224,\"Illegal parameter value;unit 7 is not attached\",-222,\"Data out of range;4 is outside 1 to 3\","
       "-224,\"Illegal parameter value;a serial number is a whole number\""},
      {"syntax errors, each in its own family", kOne,
       {{"FOO", ""},
        {"VOLT 1,2", ""},
        {"VOLT", ""},
        {"VOLT 1 mA", ""},
        {"VOLT 1.2.3", ""},
        {"VOLT \"x", ""},
        {"VOLT2 1", ""},
        {"*IDN", ""},
        {"SYST:ERR", ""},
        {"VOLTAGEVOLTAGE 1", ""},
        {"VOLT #H1F", ""},
        {"VOLT 1e9999999", ""}},
       "-113,\"Undefined header\",-108,\"Parameter not allowed\",-109,\"Missing parameter\","
       "-131,\"Invalid suffix;'MA'\",-121,\"Invalid character in number;'.' in a number\","
       "-151,\"Invalid string data;the string is not closed\",-114,\"Header suffix out of range\","
       "-113,\"Undefined header;this header is a query only\",-113,\"Undefined header;this header is a query "
       "only\",-112,\"Program mnemonic too long\",-104,\"Data type error;'#' not followed by a block's digit "
       "count\",-123,\"Exponent too large\""},
      {"values out of range are refused before the unit is called", kOne,
       {{"VOLT 10.001", ""}, {"LIST:DWEL 0.0009", ""}, {"LIST:DWEL 65.537", ""}, {"LIST:DWEL 65.536;DWEL?", "65.536"},
        {"LIST:DWEL 1 ms;DWEL?", "0.001"}},
       "-222,\"Data out of range;10.001 is outside -10 to 10\",-222,\"Data out of range;9E-04 is outside 0.001 to "
       "65.536\",-222,\"Data out of range;65.537 is outside 0.001 to 65.536\""},
      {"the voltage is not known until the server sets it", kOne,
       {{"VOLT?", "9.91E+37"}, {"*RST;VOLT?;VOLT:MODE?", "0;FIX"}}},
      {"trigger settings and formats read back", kOne,
       {{"TRIG:SOUR BUS;SLOP NEG;:LIST:STEP ONCE;:TRIG:SOUR?;SLOP?;:LIST:STEP?", "BUS;NEG;ONCE"},
        {"FORM REAL,32;FORM?;FORM:BORD SWAP;BORD?", "REAL,32;SWAP"},
        {"FORM REAL;FORM?;FORM ASC;FORM:DATA?", "REAL,64;ASC"},
        {"*RST;TRIG:SOUR?;FORM?;FORM:BORD?", "IMM;ASC;NORM"}}},
      {"a list in ASCII, read back whole and in part", kOne,
       {{"LIST:VOLT 1,-2.5,3e-3,10;LIST:VOLT?", "1,-2.5,0.003,10"},
        {"LIST:VOLT? 2,2;:LIST:VOLT:POIN?", "-2.5,0.003;4"},
        {"LIST:VOLT? 4,2", ""},
        {"LIST:VOLT? 1", ""}},
       "-222,\"Data out of range;2 is outside 1 to 1\",-109,\"Missing parameter;LIST:VOLTage? <start>,<count>\""},
      {"a list with one bad value writes nothing", kStored,
       {{"LIST:VOLT 1,2,11,4", ""}, {"LIST:VOLT:POIN?", "3"}},
       "-222,\"Data out of range;value 3: 11 is outside -10 to 10\""},
      {"a list the server did not write cannot be read back", kStored,
       {{"LIST:VOLT?", ""}, {"LIST:VOLT:POIN?", "3"}},
       "-230,\"Data corrupt or stale;the unit's step memory was not written through this server\""},
      {"a block needs a REAL format", kOne,
       {{"LIST:VOLT #14abcd", ""}, {"FORM REAL,32;LIST:VOLT #13abc", ""}, {"LIST:VOLT #15ab", ""}},
       "-221,\"Settings conflict;a block needs FORMat REAL,32 or REAL,64\",-161,\"Invalid block data;3 bytes are "
       "not a whole number of REAL,32 values\",-161,\"Invalid block data;the block announces 5 bytes, 2 follow\""},
      {"the list state and step counter of a stored list", kStored,
       {{"LIST:STAT?;IND?;:VOLT:MODE?", "READY;0;LIST"}}},
      {"*TRG without INITiate is ignored", kStored, {{"*TRG", ""}, {"TRIG", ""}},
       "-211,\"Trigger ignored;nothing is armed: TRIGger:SOURce BUS, then INITiate\",-211,\"Trigger ignored;"
       "nothing is armed: TRIGger:SOURce BUS, then INITiate\""},
      {"INITiate in FIXed mode says what to do", "42001:steps=1|2", {{"INIT", ""}},
       "-221,\"Settings conflict;VOLTage:MODE is FIXed: set VOLTage:MODE LIST first\""},
      {"INITiate without a list says what to do", "42001:mode=1", {{"INIT", ""}},
       "-221,\"Settings conflict;no list is stored: send LIST:VOLTage first\""},
      {"direct output in a list mode is a settings conflict", kStored, {{"VOLT 1", ""}},
       "-221,\"Settings conflict;VOLTage needs VOLTage:MODE FIXed; the output mode is 1 (QMX42R_DirectOutput "
       "returned 7)\""},
      {"a unit reporting an unknown mode", "42001:mode=9", {{"VOLT:MODE?", ""}},
       "-240,\"Hardware error;the unit reports output mode 9, which this tool does not know\""},
      {"no unit attached", "", {{"VOLT 1", ""}, {"INST:CAT?", "\"\""}},
       "-241,\"Hardware missing;no unit is attached\""},
      {"standard event status and status byte", kOne,
       {{"*ESR?", "128"},
        {"FOO;*ESR?;*ESR?", "32;0"},
        {"*STB?", "4"},
        {"*ESE 32;FOO;*STB?", "36"},
        {"*SRE 36;*SRE?;*STB?", "36;100"},
        {"*CLS;*STB?;SYST:ERR:COUN?", "0;0"},
        {"*OPC;*ESR?;*TST?", "1;0"}}},
      {"the OPERation register's filters and enable", kOne,
       {{"STAT:OPER:ENAB 264;ENAB?;PTR?;NTR?", "264;32767;0"},
        {"STAT:OPER:NTR 8;PTR 0;:STAT:OPER:NTR?;PTR?", "8;0"},
        {"STAT:PRES;:STAT:OPER:ENAB?;PTR?;NTR?", "0;32767;0"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new simulator and instrument for each row keep a stored list, a mode or a known voltage
    // from leaking into the next one.
    ScpiFixture f(c.units);
    // A units text that cannot be set up ends the whole test here, since ASSERT returns from the
    // test function and the remaining rows are not run.
    ASSERT_TRUE(f.configured) << c.units;
    // Declared after the fixture so that it is destroyed first; it works on the fixture's
    // instrument.
    Session session(f.instrument);
    for (const Exchange& e : c.exchanges) {
      EXPECT_EQ(session.Execute(e.message), e.reply) << e.message;
      const Session::Figures& figures = session.LastFigures();
      // A query either replies or counts as failed. "SYST:VERS?;VOLT:MODE?;SYST:VERS?" with three
      // units and none chosen gives two replies to three queries, so one failed query has to make
      // up the sum.
      EXPECT_EQ(figures.queries, figures.replies + figures.failedQueries) << e.message;
      EXPECT_EQ(figures.unanswered, 0u) << e.message;
    }
    // Read once after the last exchange, so an error that no row expects fails the row even when
    // all its replies were right.
    EXPECT_EQ(ScpiFixture::Errors(session), c.errors);
    // Whatever the session did, it left the units free for others.
    for (const char* serial : {"42001", "42002", "42003"}) {
      // 0 means the unit could be opened and 2 is accepted for serials the row did not attach. A
      // handle left open by the session would show as 3, the code an open gets when the unit is
      // already held.
      const std::int32_t open = f.sim.TryOpen(std::stoi(serial));
      EXPECT_TRUE(open == 0 || open == 2) << serial << " answers " << open;
    }
  }
}

// Each of the trigger settings' combinations puts the unit in its mode.
TEST(ScpiSession, TriggerSettingsChooseTheListMode) {
  // IMM and BUS both give mode 1 whatever the slope and step settings are. With EXT the mode is 2,
  // plus 1 for a negative slope, plus 2 for one step per trigger: NEG with ONCE is 2 + 1 + 2 = 5.
  const struct {
    const char* settings;
    std::int32_t mode;
  } rows[] = {
      {"TRIG:SOUR IMM;SLOP POS;:LIST:STEP AUTO", 1}, {"TRIG:SOUR BUS;SLOP NEG;:LIST:STEP ONCE", 1},
      {"TRIG:SOUR EXT;SLOP POS;:LIST:STEP AUTO", 2}, {"TRIG:SOUR EXT;SLOP NEG;:LIST:STEP AUTO", 3},
      {"TRIG:SOUR EXT;SLOP POS;:LIST:STEP ONCE", 4}, {"TRIG:SOUR EXT;SLOP NEG;:LIST:STEP ONCE", 5},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.settings);
    ScpiFixture f(kOne);
    Session session(f.instrument);
    EXPECT_EQ(session.Execute(row.settings), "");
    EXPECT_EQ(session.Execute("VOLT:MODE LIST;MODE?"), "LIST");
    // The mode is asked of the simulator as well, because the reply "LIST" is the same for modes 1
    // to 5 and would not show a wrong choice.
    EXPECT_EQ(f.sim.State(42001).mode, row.mode);
    EXPECT_EQ(session.Execute("VOLT:MODE FIX;MODE?"), "FIX");
    EXPECT_EQ(f.sim.State(42001).mode, 0);
    // INITiate brings a list mode in line with the settings, whoever set it.
    EXPECT_EQ(session.Execute("LIST:VOLT 1,2;:VOLT:MODE LIST"), "");
    // The mode was set under the row's own settings, so for the EXT rows it is 2 to 5 until
    // INITiate sees the source is now IMM and moves it to 1. A list has to be stored first or
    // INITiate is refused; ABORt then ends the run it started.
    EXPECT_EQ(session.Execute("TRIG:SOUR IMM;:INIT;:ABOR"), "");
    EXPECT_EQ(f.sim.State(42001).mode, 1);
    EXPECT_EQ(ScpiFixture::Errors(session), "0,\"No error\"");
  }
}

// The unit is opened once for a message, its calls made in order, and
// closed at the end; a message that needs no unit touches none.
TEST(ScpiSession, OneOpenPerMessageAndTheUnitClosedAfter) {
  ScpiFixture f(kOne);
  Session session(f.instrument);
  EXPECT_EQ(session.Execute("*IDN?;SYST:ERR?"), "QMX42R Tool,QMX42R,42001,1.2.3;0,\"No error\"");
  // Naming the unit takes only the enumeration calls, so *IDN? works without opening anything.
  EXPECT_EQ(f.Calls(), (std::vector<std::string>{"QMX42R_GetNumberOfDevices -> 0 count=1",
                                                  "QMX42R_GetSerialNumber index=0 -> 0 serial=42001"}));
  EXPECT_EQ(session.Execute("VOLT 2.5;VOLT?"), "2.5");
  // VOLT? adds no call that reads a voltage: it asks for the output mode and answers with the
  // value the server remembers having set. Both commands share one open and one close.
  EXPECT_EQ(f.Calls(), WithOnlyUnitOpened({"QMX42R_DirectOutput handle=* volts=2.5 -> 0",
                                           "QMX42R_GetOutputMode handle=* -> 0 mode=0",
                                           "QMX42R_Close handle=* -> 0"}));
  EXPECT_EQ(session.Execute("*RST"), "");
  // The order matters: a direct output is refused while a list mode is set, so the mode goes to 0
  // before the 0 V is written, and a run is cancelled before either.
  EXPECT_EQ(f.Calls(), WithOnlyUnitOpened({"QMX42R_Cancel handle=* -> 0",
                                           "QMX42R_SetOutputMode handle=* mode=0 -> 0",
                                           "QMX42R_DirectOutput handle=* volts=0 -> 0",
                                           "QMX42R_Close handle=* -> 0"}));
  EXPECT_DOUBLE_EQ(f.sim.OutputVoltage(42001), 0.0);
}

// What each command tells the unit, in order, between the open and the close.
TEST(ScpiSession, CommandsMakeTheseUnitCalls) {
  const struct {
    const char* units;
    const char* message;
    // Only the calls between open and close; the loop puts those two around them. Trigger and step
    // settings make no call of their own and take effect when VOLT:MODE LIST or INITiate needs a
    // mode. INITiate sets the mode only where it differs: none for the stored mode 1, mode 4 after
    // EXT with ONCE. Dwell times become whole milliseconds, so 0.0015 s is sent as 2.
    std::vector<std::string> calls;
  } rows[] = {
      {kOne, "VOLT 500MV", {"QMX42R_DirectOutput handle=* volts=0.5 -> 0"}},
      {kOne, "VOLT:MODE LIST", {"QMX42R_SetOutputMode handle=* mode=1 -> 0"}},
      {kOne, "TRIG:SOUR EXT;SLOP NEG;:VOLT:MODE LIST", {"QMX42R_SetOutputMode handle=* mode=3 -> 0"}},
      {kOne, "LIST:DWEL 250 ms", {"QMX42R_SetStepTime handle=* ms=250 -> 0"}},
      {kOne, "LIST:DWEL 0.0015", {"QMX42R_SetStepTime handle=* ms=2 -> 0"}},
      {kOne, "LIST:VOLT 1,-1E-5", {"QMX42R_WriteStepMemory handle=* volts=1,-1e-05 count=2 -> 0"}},
      {kStored,
       "INIT",
       {"QMX42R_GetOutputMode handle=* -> 0 mode=1", "QMX42R_GetStatus handle=* -> 0 status=1 detail=0",
        "QMX42R_Start handle=* -> 0"}},
      {kStored,
       "TRIG:SOUR EXT;:LIST:STEP ONCE;:INIT",
       {"QMX42R_GetOutputMode handle=* -> 0 mode=1", "QMX42R_SetOutputMode handle=* mode=4 -> 0",
        "QMX42R_GetStatus handle=* -> 0 status=1 detail=0", "QMX42R_Start handle=* -> 0"}},
      {kStored, "ABOR;:LIST:IND?", {"QMX42R_Cancel handle=* -> 0", "QMX42R_ReadStepCounter handle=* -> 0 counter=0"}},
      {kStored, "LIST:VOLT:POIN?;:LIST:DWEL?", {"QMX42R_GetStepCount handle=* -> 0 count=3",
                                              "QMX42R_GetStepTime handle=* -> 0 ms=100"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.message);
    ScpiFixture f(row.units);
    Session session(f.instrument);
    // The reply is not looked at here; a command that failed would show in the calls or in the
    // error queue checked below.
    session.Execute(row.message);
    std::vector<std::string> expected = WithOnlyUnitOpened(row.calls);
    expected.push_back("QMX42R_Close handle=* -> 0");
    EXPECT_EQ(f.Calls(), expected);
    EXPECT_EQ(ScpiFixture::Errors(session), "0,\"No error\"");
  }
}

TEST(ScpiSession, FailedUnitCallsNameTheCallAndItsCode) {
  ScpiFixture f(kStored);
  Session session(f.instrument);
  // Arguments are the call, the code it returns and how many times. With a count of 1 the second
  // IND? in the message below gets through and answers 0.
  f.sim.InjectFault("QMX42R_Start", 7, 1);
  f.sim.InjectFault("QMX42R_GetStepTime", 4, 1);
  f.sim.InjectFault("QMX42R_ReadStepCounter", 5, 1);
  // A failed command does not stop the ones after it: three fail, each with its own error, and the
  // reply holds only the last query's answer. Code 5 is reported as missing hardware, the other
  // two as hardware errors.
  EXPECT_EQ(session.Execute("INIT;LIST:DWEL?;IND?;IND?"), "0");
  EXPECT_EQ(ScpiFixture::Errors(session),
            "-240,\"Hardware error;QMX42R_Start returned 7\",-240,\"Hardware error;QMX42R_GetStepTime returned 4\","
            "-241,\"Hardware missing;unit 42001: QMX42R_ReadStepCounter returned 5\"");
  // The unit is closed after a failed message as after any other.
  EXPECT_EQ(f.sim.TryOpen(42001), 0);

  // *RST stops at the first call refused: no mode change after a failed Cancel.
  f.sim.InjectFault("QMX42R_Cancel", 4, 1);
  // Drops the calls logged so far, so that the next comparison sees those of *RST alone.
  f.Calls();
  EXPECT_EQ(session.Execute("*RST"), "");
  EXPECT_EQ(f.Calls(), WithOnlyUnitOpened({"QMX42R_Cancel handle=* -> 4 injected",
                                           "QMX42R_Close handle=* -> 0"}));
  EXPECT_EQ(ScpiFixture::Errors(session), "-240,\"Hardware error;QMX42R_Cancel returned 4\"");
}

TEST(ScpiSession, AUnitHeldByAnotherProgramSaysSo) {
  ScpiFixture f(kOne);
  Session session(f.instrument);
  // Opening the unit through the library's own functions, past the server, plays the part of the
  // other program. The session runs into this open because both reach the same simulator.
  void* library = LibraryLoader::Load(QMX42R_TEST_SIM_LIBRARY);
  ASSERT_NE(library, nullptr);
  // Lookup gives an untyped address, so the signatures written here must match the library's
  // exported functions; nothing checks them.
  auto open = reinterpret_cast<std::int32_t (*)(std::int32_t, std::uint8_t*)>(
      LibraryLoader::Lookup(library, "QMX42R_OpenBySerialNumber"));
  auto close = reinterpret_cast<std::int32_t (*)(std::uint8_t)>(LibraryLoader::Lookup(library, "QMX42R_Close"));
  std::uint8_t handle = 0;
  ASSERT_EQ(open(42001, &handle), 0);
  EXPECT_EQ(session.Execute("LIST:STAT?"), "");
  EXPECT_EQ(ScpiFixture::Errors(session),
            "-240,\"Hardware error;unit 42001 is open in another program (QMX42R_OpenBySerialNumber returned 3)\"");
  close(handle);
  // The same query succeeds as soon as the handle is closed, which shows the refusal left nothing
  // behind in the session. NODATA is the state of a unit with no list stored.
  EXPECT_EQ(session.Execute("LIST:STAT?"), "NODATA");
  // Comes last because `open` and `close` point into the library and must not be called after it
  // is unloaded.
  LibraryLoader::Unload(library);
}

TEST(ScpiSession, AListIsWrittenWholeOnceAndReadBackInEachFormat) {
  ScpiFixture f(kOne);
  Session session(f.instrument);
  // Little-endian doubles, as a client's default binary write sends them.
  const double values[] = {1.5, -2.25, 10.0};
  // The block header: 2 digits follow, and they say 24 bytes, three doubles of 8.
  std::string block = "#224";
  for (const double v : values) {
    unsigned char bytes[8];
    std::memcpy(bytes, &v, 8);
    // SWAP means little-endian data, so a big-endian host has to turn each value's bytes round
    // before they go into the block.
    if constexpr (std::endian::native == std::endian::big) std::reverse(bytes, bytes + 8);
    block.append(reinterpret_cast<const char*>(bytes), 8);
  }
  // Written and read in the same format and byte order, the list must come back as exactly the
  // bytes sent, header included.
  EXPECT_EQ(session.Execute("FORM REAL,64;:FORM:BORD SWAP;:LIST:VOLT " + block + ";:LIST:VOLT?"), block);
  EXPECT_EQ(f.sim.StepMemory(42001), (std::vector<double>{1.5, -2.25, 10.0}));
  // The same values as big-endian floats, and as text.
  EXPECT_EQ(session.Execute("FORM REAL,32;:FORM:BORD NORM;:LIST:VOLT? 2,1"), std::string("#14\xC0\x10\x00\x00", 7));
  EXPECT_EQ(session.Execute("FORM ASC;:LIST:VOLT?"), "1.5,-2.25,10");

  // In pieces: nothing reaches the unit until INITiate, then all at once.
  f.Calls();
  EXPECT_EQ(session.Execute("LIST:VOLT:APP 1,2"), "");
  // The server answers from the list it is building, 3 + 2 + 1 = 6 values, while the unit's
  // memory, checked next, still holds the 3 written before.
  EXPECT_EQ(session.Execute("LIST:VOLT:APP 3;:LIST:VOLT:POIN?;:LIST:VOLT?"), "6;1.5,-2.25,10,1,2,3");
  EXPECT_EQ(f.sim.StepMemory(42001).size(), 3u);
  // Choosing the same unit again keeps what was built for it.
  EXPECT_EQ(session.Execute("INST 42001;:LIST:VOLT:POIN?"), "6");
  EXPECT_EQ(session.Execute("VOLT:MODE LIST;:INIT;:LIST:VOLT:POIN?"), "6");
  int writes = 0;
  // rfind with position 0 can match only at the start of the line, so this counts lines beginning
  // with the call's name.
  for (const std::string& line : f.Calls()) writes += line.rfind("QMX42R_WriteStepMemory", 0) == 0 ? 1 : 0;
  EXPECT_EQ(writes, 1);
  EXPECT_EQ(f.sim.StepMemory(42001), (std::vector<double>{1.5, -2.25, 10.0, 1, 2, 3}));
  EXPECT_EQ(ScpiFixture::Errors(session), "0,\"No error\"");
}

// A long list of plain numbers is read in one pass; anything else in it is
// read the general way. Either way the values stored and the errors given
// are those of the same last value in a short list (which is always read the
// general way): only the value's place in the list differs.
TEST(ScpiSession, ALongListStoresAndRefusesAsAShortOne) {
  // Endings that a fast reader could treat differently from the general one: signs, underflow and
  // overflow, suffixes, keywords, empty places, strings, blocks and a command after the list.
  // 9007199254740993 is 2^53 + 1, which no double holds, so it shows how each way rounds.
  const std::string tails[] = {
      "-0.25", "+.5e1", "-0", "9007199254740993", "0.1234567890123456789012", "1e-999", "500 MV", "2.5V",
      "MAX", "10.5", "-10.000001", "1E999", "1EXP", "1e1234567", "4e22222222222222222222222222", "1,", "1,,2", "1 2", "\"3\"", "#12ab",
      "1.2.3", "0x5", "1 ;*RST", "NAN"};
  std::string head;
  // Nineteen plain values within range, each followed by a comma, so the tail begins as value 20.
  for (int i = 1; i <= 19; ++i) head += std::to_string(i % 7) + ".5,";
  for (const std::string& tail : tails) {
    ScpiFixture f(kOne);
    Session longList(f.instrument);
    Session shortList(f.instrument);
    EXPECT_EQ(longList.Execute("LIST:VOLT " + head + tail), "") << tail;
    // Copied before the short list is sent, because both sessions write to the same unit and the
    // second write replaces the first.
    std::vector<double> stored = f.sim.StepMemory(42001);
    std::string longErrors = ScpiFixture::Errors(longList);
    if (const std::size_t at = longErrors.find("value 20:"); at != std::string::npos) {
      // The 9 characters of "value 20:" become the place the same value has in the short list,
      // after its single 0.5. The rest of the error text must then match exactly.
      longErrors.replace(at, 9, "value 2:");
    }
    EXPECT_EQ(shortList.Execute("LIST:VOLT 0.5," + tail), "") << tail;
    const std::vector<double> shortStored = f.sim.StepMemory(42001);
    EXPECT_EQ(longErrors, ScpiFixture::Errors(shortList)) << tail;
    if (longErrors == "0,\"No error\"") {
      ASSERT_EQ(stored.size(), 20u) << tail;
      ASSERT_EQ(shortStored.size(), 2u) << tail;
      // Compared by bits since == takes -0 and 0 as equal, and the tail "-0" could then lose its
      // sign in one of the two ways unnoticed.
      EXPECT_EQ(std::bit_cast<std::uint64_t>(stored.back()), std::bit_cast<std::uint64_t>(shortStored.back()))
          << tail;
    } else {
      EXPECT_TRUE(stored.empty()) << tail << ": nothing of a refused list is written";
    }
  }
}

// Long lists are checked many values at a time: one value outside the range
// is found wherever it stands, as a block's value and as a number's, and the
// error names its place.
TEST(ScpiSession, OneValueOutsideALongListIsFoundWhereverItStands) {
  // Values just past and well past the limits, and two that are not finite. NaN is the one a check
  // for "below the minimum or above the maximum" would let through, as both comparisons are false
  // for it.
  const double outside[] = {10.000001, -10.5, std::numeric_limits<double>::quiet_NaN(),
                            -std::numeric_limits<double>::infinity()};
  // Places at the start, on both sides of 8 and 16, and the last two of the 40, where a check that
  // takes several values at a time could miss one at the edge of a group or in the remainder.
  for (const std::size_t at : {0, 1, 7, 8, 15, 16, 38, 39}) {
    for (const double bad : outside) {
      std::vector<double> values(40, -10.0);
      // The good values alternate between -10 and 10, the limits themselves. They must pass, so
      // the only error can come from the value put in at `at`.
      for (std::size_t i = 0; i < values.size(); i += 2) values[i] = 10.0;
      values[at] = bad;
      std::string bytes(values.size() * 8, '\0');
      std::memcpy(bytes.data(), values.data(), bytes.size());
      ScpiFixture f(kOne);
      Session session(f.instrument);
      // 3 digits follow in the header and give 320 bytes, 40 values of 8.
      EXPECT_EQ(session.Execute("FORM REAL,64;:FORM:BORD SWAP;:LIST:VOLT #3320" + bytes), "");
      // Places count from 1, so index 7 is reported as value 8. After the number a block's error
      // has " (" where a number's error has ": ", and the two searches differ for that reason.
      const std::string place = "value " + std::to_string(at + 1) + " (";
      EXPECT_NE(ScpiFixture::Errors(session).find(place), std::string::npos) << at << " " << bad;
      if (!std::isfinite(bad)) continue;  // no plain number says NaN or infinity
      std::string numbers;
      // to_string writes six decimals, just enough to keep 10.000001 outside the range; with fewer
      // it would round to 10 and be accepted.
      for (double v : values) numbers += (numbers.empty() ? "" : ",") + std::to_string(v);
      EXPECT_EQ(session.Execute("LIST:VOLT " + numbers), "");
      EXPECT_NE(ScpiFixture::Errors(session).find("value " + std::to_string(at + 1) + ": "), std::string::npos)
          << at << " " << bad;
      EXPECT_TRUE(f.sim.StepMemory(42001).empty());
    }
  }
}

TEST(ScpiSession, MoreThanAFullStepMemoryIsTooMuchData) {
  ScpiFixture f(kStored);
  Session session(f.instrument);
  // The first 0 is here and the loop adds 16383 more, which makes the full 16384.
  std::string full = "LIST:VOLT 0";
  for (int i = 1; i < 16384; ++i) full += ",0";
  EXPECT_EQ(session.Execute(full + ";:LIST:VOLT:POIN?"), "16384");
  // Three ways of going one value over, each refused with its own text: a list of 16385
  // parameters, an append to a full list, and a block of 65540 bytes, which is 16385 floats of 4.
  EXPECT_EQ(session.Execute(full + ",1"), "");
  EXPECT_EQ(session.Execute("LIST:VOLT:APP 1"), "");
  EXPECT_EQ(session.Execute("FORM REAL,32;:LIST:VOLT #6065540" + std::string(65540, '\0')), "");
  EXPECT_EQ(ScpiFixture::Errors(session),
            "-223,\"Too much data;more than 16384 parameters\",-223,\"Too much data;1 values, room for 0\","
            "-223,\"Too much data;16385 values, at most 16384\"");
  // The full list written first is still in place after the three refusals.
  EXPECT_EQ(f.sim.StepMemory(42001).size(), 16384u);
}

// A PC-start list followed to its end: the step, the state, the voltage of
// the running step and the OPERation register.
TEST(ScpiSession, ARunIsFollowedThroughItsState) {
  ScpiFixture f(kOne);
  Session session(f.instrument);
  // The condition is 8 while the list runs. The event register gives 264 = 256 + 8, as it also
  // holds the 256 that had been set while the list stood ready before the start. Reading it clears
  // it, so the status byte further down starts from 0.
  EXPECT_EQ(session.Execute("LIST:VOLT 1,2,3;DWEL 0.1;:VOLT:MODE LIST;:STAT:OPER:ENAB 256;:INIT;"
                            ":LIST:STAT?;IND?;:VOLT?;:STAT:OPER:COND?;:STAT:OPER?"),
            "RUN;1;1;8;264");
  // At 100 ms a step, 250 ms falls in the third step, which lasts from 200 to 300 ms.
  f.sim.AdvanceMs(250);
  EXPECT_EQ(session.Execute("LIST:IND?;:VOLT?;*STB?"), "3;3;0");
  // Refused because the list is running. The error stays queued and accounts for the 4 in the
  // status byte read next.
  EXPECT_EQ(session.Execute("LIST:VOLT 1"), "");
  f.sim.AdvanceMs(100);
  // 350 ms is past the end at 300, so the state is READY and the counter stays at 3. The status
  // byte is 132 = 128 for the enabled OPERation event 256 + 4 for the queued error. The first
  // STAT:OPER? returns the event and clears it, the second finds 0.
  EXPECT_EQ(session.Execute("LIST:STAT?;IND?;:STAT:OPER:COND?;*STB?;:STAT:OPER?;:STAT:OPER?"),
            "READY;3;256;132;256;0");
  EXPECT_EQ(session.Execute("ABOR;:VOLT?;:LIST:IND?"), "0;0");
  EXPECT_EQ(ScpiFixture::Errors(session),
            "-221,\"Settings conflict;a run is under way: ABORt first (QMX42R_WriteStepMemory returned 7)\"");
}

TEST(ScpiSession, BusTriggerArmsAtInitiateAndStartsAtTrigger) {
  ScpiFixture f(kStored);
  Session session(f.instrument);
  // INITiate with source BUS only arms: the list is still READY, and 288 is 256 for a ready list
  // plus 32 for waiting on the trigger.
  EXPECT_EQ(session.Execute("TRIG:SOUR BUS;:INIT;:LIST:STAT?;:STAT:OPER:COND?"), "READY;288");
  // This INITiate and the one after *TRG are both refused with -213, but for different reasons:
  // the first finds the session armed, the second finds a run under way.
  EXPECT_EQ(session.Execute("INIT"), "");
  EXPECT_EQ(session.Execute("*TRG;:LIST:STAT?;:STAT:OPER:COND?"), "RUN;8");
  EXPECT_EQ(session.Execute("INIT"), "");
  EXPECT_EQ(ScpiFixture::Errors(session),
            "-213,\"Init ignored;already armed: *TRG starts the list, ABORt disarms\",-213,\"Init ignored;a run is "
            "under way\"");
}

TEST(ScpiSession, ALockKeepsOtherSessionsFromChangingTheUnit) {
  ScpiFixture f(kOne);
  // Held by pointer so that the session can be ended in the middle of the test.
  auto first = std::make_unique<Session>(f.instrument);
  Session second(f.instrument);
  EXPECT_EQ(first->Execute("SYST:LOCK:REQ?;OWN?"), "1;SELF");
  EXPECT_EQ(second.Execute("SYST:LOCK:REQ?;OWN?"), "0;OTHER");
  // The lock refuses what changes the unit, VOLT and *RST, while the query between them still
  // answers. Its 9.91E+37 says that no voltage is known yet, so the refused VOLT 1 left no trace.
  EXPECT_EQ(second.Execute("VOLT 1;:VOLT?;*RST"), "9.91E+37");
  EXPECT_EQ(first->Execute("VOLT 1"), "");
  // A voltage set by one session is known to the other.
  EXPECT_EQ(second.Execute("VOLT?"), "1");
  EXPECT_EQ(ScpiFixture::Errors(second),
            "-203,\"Command protected;unit 42001 is locked by another session\",-203,\"Command protected;unit "
            "42001 is locked by another session\"");
  // The lock goes with the session that held it.
  first.reset();
  EXPECT_EQ(second.Execute("SYST:LOCK:OWN?;REQ?;:SYST:LOCK:REL;:SYST:LOCK:OWN?"), "NONE;1;NONE");
}

TEST(ScpiSession, APinnedSessionServesItsUnitOnly) {
  ScpiFixture f(kThree);
  // The second argument ties the session to one serial, so it needs no INST although three units
  // are attached.
  Session session(f.instrument, 42002);
  EXPECT_EQ(session.Execute("*IDN?;INST?"), "QMX42R Tool,QMX42R,42002,1.2.3;42002");
  // Selecting the pinned unit itself is allowed; only the other serial queues an error, and the
  // selection stays as it was.
  EXPECT_EQ(session.Execute("INST 42001;INST 42002;INST?"), "42002");
  EXPECT_EQ(ScpiFixture::Errors(session), "-221,\"Settings conflict;this port serves unit 42002 only\"");
}

TEST(ScpiSession, TheErrorQueueIsBoundedAndEndsInAnOverflow) {
  ScpiFixture f(kOne);
  Session session(f.instrument);
  std::string message;
  for (int i = 0; i < 30; ++i) message += "FOO;";
  // Thirty errors are queued but the count stops at 20: the first 19 are kept and the last place
  // holds the overflow, which the twentieth read below returns.
  EXPECT_EQ(session.Execute(message + "SYST:ERR:COUN?"), "20");
  EXPECT_EQ(session.QueuedErrors(), 20u);
  std::string last;
  for (int i = 0; i < 20; ++i) last = session.Execute("SYST:ERR?");
  EXPECT_EQ(last, "-350,\"Queue overflow\"");
  session.InputOverrun();
  // 168 = 128 for power on + 32 for the undefined headers + 8 for the device errors, the overflow
  // and the overrun.
  EXPECT_EQ(session.Execute("SYST:ERR?;*ESR?"), "-363,\"Input buffer overrun;a message longer than the server "
                                                "takes was discarded\";168");
}

// Sessions on other threads: a message's calls on a unit are never mixed
// with another session's, so each reads back what it set, and none meets
// the unit open (which would be an error after the retries).
TEST(ScpiSession, SessionsOnThreadsKeepTheirMessagesWhole) {
  ScpiFixture f("42001;42002");
  f.sim.EnableCallLog(false);
  // Counted in an atomic and checked after the joins, so the worker threads themselves make no
  // test assertions.
  std::atomic<int> mismatches{0};
  auto client = [&](const std::string& serial, const std::string& volts) {
    Session session(f.instrument);
    if (session.Execute("INST " + serial) != "") ++mismatches;
    for (int i = 0; i < 200; ++i) {
      // Two clients share unit 42001 with different voltages. Were another message's calls to slip
      // in between the set and the query, the client with "1" could read back "2".
      if (session.Execute("VOLT " + volts + ";VOLT?") != volts) ++mismatches;
    }
    if (ScpiFixture::Errors(session) != "0,\"No error\"") ++mismatches;
  };
  std::vector<std::thread> threads;
  threads.emplace_back(client, "42001", "1");
  threads.emplace_back(client, "42001", "2");
  threads.emplace_back(client, "42002", "3");
  // Has to come before the test ends, as the threads use the fixture and the counter by reference.
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(mismatches.load(), 0);
}

TEST(ScpiSession, WithoutTheDeviceLibraryEveryUnitCommandSaysWhy) {
  // Building the instrument succeeds even though the library cannot be loaded; the reason is kept
  // and can be read from BindFailure.
  Instrument instrument(Instrument::Options{"1.2.3", QMX42R_TEST_MISSING_LIBRARY, QMX42R_TEST_DRIVER_LIBRARY});
  EXPECT_FALSE(instrument.BindFailure().empty());
  Session session(instrument);
  // Commands that need no unit still work: *TST? reports 1 instead of 0, and *IDN? gives 0 for the
  // serial. VOLT answers nothing and queues the error read below.
  EXPECT_EQ(session.Execute("*TST?;*IDN?;VOLT 1"), "1;QMX42R Tool,QMX42R,0,1.2.3");
  const std::string errors = session.Execute("SYST:ERR?");
  // Only the start of the error is compared, since the text after it gives the reason for the
  // failed load and can differ between platforms.
  EXPECT_EQ(errors.rfind("-241,\"Hardware missing;no device library: ", 0), 0u) << errors;
}

}  // namespace
}  // namespace qmx::scpi
