// The settings' texts: what each accepts and, for what it refuses, that the
// message says what was wrong.
#include "sim/sim_settings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>

namespace qmx::sim {
namespace {

TEST(SimSettings, UnitsTextSetsEachUnitsStartingState) {
  std::vector<UnitSetup> units;
  std::string error;
  // Entries are parted by ';', a serial number from its options by ':', options by ',' and step
  // values by '|'. Blanks around entries and options are ignored.
  ASSERT_TRUE(ParseUnits(" 42001 ; 42002:mode=1, steptime=10,steps=1|-2.5|1e-3 ;"
                         "7:mode=4,steps=1|2|3,state=waiting,step=2,trigger=0;8:mode=200,output=-10,calldelay=250",
                         units, error))
      << error;
  ASSERT_EQ(units.size(), 4u);
  // The first entry has no options, so these checks pin the defaults.
  EXPECT_EQ(units[0].serial, 42001);
  EXPECT_EQ(units[0].mode, 0);
  EXPECT_EQ(units[0].stepTimeMs, kDefaultStepTimeMs);
  EXPECT_TRUE(units[0].steps.empty());
  // An unset period is not the same as 0: this unit has none of its own, while trigger=0 on the
  // third unit stores a 0.
  EXPECT_FALSE(units[0].triggerPeriodMs.has_value());
  EXPECT_EQ(units[0].callDelayMs, 0u);

  EXPECT_EQ(units[1].mode, 1);
  EXPECT_EQ(units[1].stepTimeMs, 10u);
  // Compared exactly, so "1e-3" must give the same double as the literal 0.001.
  EXPECT_EQ(units[1].steps, (std::vector<double>{1.0, -2.5, 0.001}));
  EXPECT_EQ(units[1].state, StartState::kIdle);

  EXPECT_EQ(units[2].state, StartState::kWaiting);
  EXPECT_EQ(units[2].step, 2);
  EXPECT_EQ(units[2].triggerPeriodMs, 0);

  EXPECT_EQ(units[3].mode, 200);
  EXPECT_EQ(units[3].output, -10.0);
  EXPECT_EQ(units[3].callDelayMs, 250u);

  // The vector still holds four units here: a successful parse replaces the content and does not
  // add to it. An empty text is valid and means no units.
  ASSERT_TRUE(ParseUnits("", units, error));
  EXPECT_TRUE(units.empty());
  ASSERT_TRUE(ParseUnits("5:mode=2,steps=1,state=running", units, error));
  EXPECT_EQ(units[0].step, 1) << "a unit found running is at step 1 unless told";
}

// Volts are read as the nearest double, those too small for one as the zero
// they round to (with their sign); too large is out of range like 11.
TEST(SimSettings, VoltsAreTheNearestDouble) {
  // 1e-310 is a subnormal double and is kept, while 1e-400 is too small for one and becomes zero
  // without being refused. With only zeros before the exponent the value is 0, however extreme the
  // exponent.
  const struct {
    const char* text;
    double volts;
    bool negative;
  } rows[] = {
      {"1e-3", 0.001, false},     {".5", 0.5, false},        {"-10", -10.0, true},
      {"1e-310", 1e-310, false},  {"1e-400", 0.0, false},    {"-1e-400", 0.0, true},
      {"1e-0881001", 0.0, false}, {"0.000e-99999", 0.0, false}, {"10.000e0", 10.0, false},
  };
  for (const auto& row : rows) {
    std::vector<UnitSetup> units;
    std::string error;
    ASSERT_TRUE(ParseUnits(std::string("1:steps=") + row.text, units, error)) << row.text << ": " << error;
    EXPECT_EQ(units[0].steps[0], row.volts) << row.text;
    // Negative and positive zero compare equal, so the sign that "-1e-400" must keep needs a check
    // of its own.
    EXPECT_EQ(std::signbit(units[0].steps[0]), row.negative) << row.text;
  }
  // The first three are too large for a double, 0.0001e400 being 1e396. The last is an ordinary
  // number, but 10.5 lies above the limit of 10.
  for (const char* tooLarge : {"1e309", "-1e99999999999", "0.0001e400", "10.5e0"}) {
    std::vector<UnitSetup> units;
    std::string error;
    EXPECT_FALSE(ParseUnits(std::string("1:steps=") + tooLarge, units, error)) << tooLarge;
  }
}

TEST(SimSettings, MalformedUnitsTextSaysWhatWasWrongAndChangesNothing) {
  // The second text is a fragment that the message must contain, so the wording around it may
  // change. A comma always starts a new option, which is why "steps=1,5" complains about an option
  // '5' and not about a step. The step rows depend on the state: with two steps, a running unit
  // may be at 1 or 2, but a waiting one at 0 or 1, as it still has a step to come.
  const struct {
    const char* text;
    const char* said;
  } rows[] = {
      {"42001;", "unit entry 2 is empty"},
      {"abc", "serial number 'abc' is not a whole number"},
      {"0", "serial number '0'"},
      {"2147483648", "serial number '2147483648'"},
      {"+5", "serial number '+5'"},
      {"1;2;1", "serial number 1 is given twice"},
      {"1:", "option '' is not of the form name=value"},
      {"1:colour=red", "unknown option 'colour'"},
      {"1:mode=1,mode=2", "option 'mode' is given twice"},
      {"1:mode=256", "mode '256'"},
      {"1:mode=1.0", "mode '1.0'"},
      {"1:steptime=0", "steptime '0' is not a whole number of ms from 1 to 65536"},
      {"1:steptime=65537", "steptime '65537'"},
      {"1:calldelay=60001", "calldelay '60001' is not a whole number of ms from 0 to 60000"},
      {"1:calldelay=-1", "calldelay '-1'"},
      {"1:steps=1|10.5", "step 2 '10.5' is not a number from -10 to 10"},
      {"1:steps=1|nan", "step 2 'nan'"},
      {"1:steps=1||2", "step 2 ''"},
      {"1:steps=1,5", "option '5' is not of the form name=value"},
      {"1:steps=2.5V", "step 1 '2.5V'"},
      {"1:output=11", "output '11'"},
      {"1:state=paused", "state 'paused' is none of"},
      {"1:state=ready", "state=ready needs steps"},
      {"1:steps=1,state=nodata", "state=nodata contradicts the steps given"},
      {"1:mode=1,steps=1,state=waiting", "state=waiting needs steps and a trigger mode"},
      {"1:mode=2,state=waiting", "state=waiting needs steps"},
      {"1:mode=4,steps=1|2,state=waiting,step=2", "step 2 is not from 0 to 1"},
      {"1:mode=2,steps=1|2,state=waiting,step=1", "has not output a step yet"},
      {"1:mode=4,steps=1|2,state=waiting,step=1,output=3", "holds the voltage of step 1"},
      {"1:mode=0,steps=1,state=running", "state=running needs steps and a program mode"},
      {"1:mode=6,steps=1,state=running", "state=running needs steps and a program mode"},
      {"1:mode=1,steps=1|2,state=running,step=3", "step 3 is not from 1 to 2"},
      {"1:mode=1,steps=1|2,state=running,step=0", "step 0 is not from 1 to 2"},
      {"1:mode=1,steps=1,state=running,output=1", "a running unit outputs its step's voltage"},
      {"1:steps=1,step=1", "only a running or waiting unit has a step"},
      {"1:trigger=-1", "trigger '-1'"},
      {"1:trigger=3600001", "trigger '3600001'"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    // Two units go in, so a refused text that cleared, replaced or extended the vector would
    // change its size.
    std::vector<UnitSetup> units(2);
    std::string error;
    EXPECT_FALSE(ParseUnits(row.text, units, error));
    EXPECT_NE(error.find(row.said), std::string::npos) << error;
    EXPECT_EQ(units.size(), 2u);
  }
}

TEST(SimSettings, UnitsBeyondTheLimitsAreRefused) {
  std::string many;
  // Builds "1;2;...;128". The serial numbers all differ, so the count is the only thing wrong and
  // the duplicate check cannot fire first.
  for (int i = 1; i <= 128; ++i) many += (i > 1 ? ";" : "") + std::to_string(i);
  std::vector<UnitSetup> units;
  std::string error;
  EXPECT_FALSE(ParseUnits(many, units, error));
  EXPECT_NE(error.find("128 units, more than 127"), std::string::npos) << error;
  // Cutting at the last ';' takes away ";128" and leaves 127 units, the most that is accepted.
  EXPECT_TRUE(ParseUnits(many.substr(0, many.rfind(';')), units, error)) << error;
  EXPECT_EQ(units.size(), 127u);

  std::string steps = "1:steps=0";
  // The text already holds one value, so the loop adds 16383 to reach the limit of 16384; one more
  // "|0" then goes over it.
  for (int i = 1; i < 16384; ++i) steps += "|0";
  EXPECT_TRUE(ParseUnits(steps, units, error)) << error;
  EXPECT_EQ(units[0].steps.size(), 16384u);
  EXPECT_FALSE(ParseUnits(steps + "|0", units, error));
  EXPECT_NE(error.find("16385 values, more than 16384"), std::string::npos) << error;
}

TEST(SimSettings, FaultsText) {
  std::vector<FaultRule> faults;
  std::string error;
  // A rule reads name=code@k, where k is the number of the call that fails, and a '+' at the end
  // makes it persistent. Codes may be negative, and a blank after the ';' is allowed.
  ASSERT_TRUE(ParseFaults("QMX42R_GetStatus=5@3; QMX42R_Cancel=-2@1+", faults, error)) << error;
  ASSERT_EQ(faults.size(), 2u);
  EXPECT_EQ(faults[0].entryPoint, EntryPoint::kGetStatus);
  EXPECT_EQ(faults[0].code, 5);
  EXPECT_EQ(faults[0].kthCall, 3);
  EXPECT_FALSE(faults[0].persistent);
  EXPECT_EQ(faults[1].entryPoint, EntryPoint::kCancel);
  EXPECT_EQ(faults[1].code, -2);
  EXPECT_TRUE(faults[1].persistent);

  // A code of 0 is refused because it is what a successful call returns. Calls are counted from 1,
  // so @0 names none. The ';' at the end of the last row opens another rule, which is empty.
  const struct {
    const char* text;
    const char* said;
  } rows[] = {
      {"QMX42R_GetStatus=5", "is not of the form"},
      {"QMX42R_GetStatus", "is not of the form"},
      {"GetStatus=5@1", "'GetStatus' is not an entry point"},
      {"QMX42R_GetStatus=0@1", "the code is not a non-zero whole number"},
      {"QMX42R_GetStatus=x@1", "the code is not a non-zero whole number"},
      {"QMX42R_GetStatus=5@0", "the call number after '@'"},
      {"QMX42R_GetStatus=5@", "the call number after '@'"},
      {"QMX42R_GetStatus=5@1;", "''"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_FALSE(ParseFaults(row.text, faults, error));
    EXPECT_NE(error.find(row.said), std::string::npos) << error;
  }
}

TEST(SimSettings, SpeedAndTriggerPeriod) {
  double speed = 0;
  // Starts at a value the parser refuses, so that the accepted 0 is seen to be stored.
  std::int64_t period = -1;
  std::string error;
  EXPECT_TRUE(ParseSpeed("10", speed, error));
  EXPECT_EQ(speed, 10.0);
  EXPECT_TRUE(ParseSpeed("0.5", speed, error));
  EXPECT_EQ(speed, 0.5);
  // Includes values just outside the range, words that C number parsing would take, such as inf
  // and nan, and a decimal comma.
  for (const char* bad : {"0", "-1", "1001", "fast", "", "inf", "nan", "2,5"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(ParseSpeed(bad, speed, error));
  }
  // Still the last accepted value, so none of the refused texts wrote to it.
  EXPECT_EQ(speed, 0.5);
  EXPECT_TRUE(ParseTriggerPeriod("0", period, error));
  EXPECT_EQ(period, 0);
  EXPECT_TRUE(ParseTriggerPeriod("250", period, error));
  EXPECT_EQ(period, 250);
  // 3600001 is one millisecond more than an hour; a fraction and an empty text are refused too.
  for (const char* bad : {"-1", "1.5", "", "3600001"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(ParseTriggerPeriod(bad, period, error));
  }
  EXPECT_EQ(period, 250);
}

TEST(SimSettings, EnvironmentGivesDefaultsOrSaysWhichVariableIsWrong) {
  std::map<std::string, std::string> env;
  // Behaves like getenv, giving null for a variable that is not set. It captures env by reference,
  // so later changes to the map are seen, but a returned pointer is good only while that entry
  // stays unchanged.
  const EnvironmentLookup lookup = [&](const char* name) -> const char* {
    const auto it = env.find(name);
    return it == env.end() ? nullptr : it->second.c_str();
  };
  Settings settings;
  std::string error;
  ASSERT_TRUE(ReadSettings(lookup, settings, error));
  // With nothing set there are three units. Their serial numbers are left open here; they only
  // have to differ.
  ASSERT_EQ(settings.units.size(), 3u);
  EXPECT_NE(settings.units[0].serial, settings.units[1].serial);
  EXPECT_NE(settings.units[1].serial, settings.units[2].serial);
  EXPECT_NE(settings.units[0].serial, settings.units[2].serial);
  EXPECT_EQ(settings.speed, 1.0);
  EXPECT_EQ(settings.triggerPeriodMs, 1000);
  EXPECT_TRUE(settings.faults.empty());
  EXPECT_TRUE(settings.logPath.empty());

  env = {{"QMX42R_SIM_UNITS", "5;6"},
         {"QMX42R_SIM_SPEED", "20"},
         {"QMX42R_SIM_TRIGGER_MS", "0"},
         {"QMX42R_SIM_FAULTS", "QMX42R_Open=3@1"},
         {"QMX42R_SIM_LOG", "/tmp/x.log"}};
  // The same settings object is filled again, so two units here also show that the three defaults
  // were replaced.
  ASSERT_TRUE(ReadSettings(lookup, settings, error)) << error;
  EXPECT_EQ(settings.units.size(), 2u);
  EXPECT_EQ(settings.speed, 20.0);
  EXPECT_EQ(settings.triggerPeriodMs, 0);
  EXPECT_EQ(settings.faults.size(), 1u);
  EXPECT_EQ(settings.logPath, "/tmp/x.log");

  for (const char* variable : {"QMX42R_SIM_UNITS", "QMX42R_SIM_SPEED", "QMX42R_SIM_TRIGGER_MS", "QMX42R_SIM_FAULTS"}) {
    SCOPED_TRACE(variable);
    // One variable is spoiled and the others keep good values, so the message has to name this
    // one.
    auto broken = env;
    broken[variable] = "?";
    // The lookup reads env itself, so the spoiled map is swapped in for one call and swapped out
    // again. Without the second swap, the next round would start with two bad variables.
    std::swap(env, broken);
    EXPECT_FALSE(ReadSettings(lookup, settings, error));
    std::swap(env, broken);
    // A match at position 0 means that the message begins with the variable's name and a colon.
    EXPECT_EQ(error.rfind(std::string(variable) + ": ", 0), 0u) << error;
    // Unlike ParseUnits, which leaves its output alone, a failed ReadSettings empties it: the good
    // read above had left two units and one fault here.
    EXPECT_TRUE(settings.units.empty());
    EXPECT_TRUE(settings.faults.empty());
  }
}

}  // namespace
}  // namespace qmx::sim
