// The typed calls on an open unit, against a library whose answers the test
// sets: out-values are written only on success, and the serial list stops at
// the first failure or at the caller's limit.
#include "device/unit.h"

#include <gtest/gtest.h>

#include <vector>

namespace qmx {
namespace {

// The lambdas in FakeTable capture nothing, so their answers come from these statics. They keep
// their values from test to test; each test must set the ones it depends on. code answers every
// call except GetSerialNumber, which fails with 5 at failingIndex; -1 matches no index.
struct FakeLibrary {
  static inline std::int32_t code = 0;
  static inline std::int32_t count = 0;
  static inline std::int32_t failingIndex = -1;
  // The indices GetSerialNumber was asked for, in order, failed ones included.
  static inline std::vector<std::int32_t> indices;
};

// Each out-value gets a number of its own, 77 to 84, so a wrapper that calls the wrong entry point
// or swaps two values shows up in the comparison.
EntryPointTable FakeTable() {
  EntryPointTable api;
  // Every call scribbles on its out-values, whatever it returns, as a broken
  // library might.
  api.GetStatus = [](std::uint8_t, std::uint8_t* status, std::uint8_t* detail) QMX42R_CALL -> std::int32_t {
    *status = 77;
    *detail = 78;
    return FakeLibrary::code;
  };
  api.GetOutputMode = [](std::uint8_t, std::uint8_t* mode) QMX42R_CALL -> std::int32_t {
    *mode = 79;
    return FakeLibrary::code;
  };
  api.GetStepTime = [](std::uint8_t, std::int32_t* ms) QMX42R_CALL -> std::int32_t {
    *ms = 80;
    return FakeLibrary::code;
  };
  api.GetStepCount = [](std::uint8_t, std::int32_t* count) QMX42R_CALL -> std::int32_t {
    *count = 81;
    return FakeLibrary::code;
  };
  api.ReadStepCounter = [](std::uint8_t, std::int32_t* counter) QMX42R_CALL -> std::int32_t {
    *counter = 82;
    return FakeLibrary::code;
  };
  api.Open = [](std::uint8_t* handle) QMX42R_CALL -> std::int32_t {
    *handle = 83;
    return FakeLibrary::code;
  };
  api.OpenBySerialNumber = [](std::int32_t, std::uint8_t* handle) QMX42R_CALL -> std::int32_t {
    *handle = 84;
    return FakeLibrary::code;
  };
  api.GetNumberOfDevices = [](std::int32_t* count) QMX42R_CALL -> std::int32_t {
    *count = FakeLibrary::count;
    return FakeLibrary::code;
  };
  api.GetSerialNumber = [](std::int32_t index, std::int32_t* serial) QMX42R_CALL -> std::int32_t {
    FakeLibrary::indices.push_back(index);
    *serial = 1000 + index;
    // Does not look at code, so the count can succeed while a later serial fails.
    return index == FakeLibrary::failingIndex ? 5 : 0;
  };
  api.Close = [](std::uint8_t) QMX42R_CALL -> std::int32_t { return FakeLibrary::code; };
  api.SetOutputMode = [](std::uint8_t, std::uint8_t) QMX42R_CALL -> std::int32_t { return FakeLibrary::code; };
  api.DirectOutput = [](std::uint8_t, double) QMX42R_CALL -> std::int32_t { return FakeLibrary::code; };
  api.SetStepTime = [](std::uint8_t, std::uint32_t) QMX42R_CALL -> std::int32_t { return FakeLibrary::code; };
  api.WriteStepMemory = [](std::uint8_t, const double*, std::int32_t) QMX42R_CALL -> std::int32_t { return FakeLibrary::code; };
  api.Start = [](std::uint8_t) QMX42R_CALL -> std::int32_t { return FakeLibrary::code; };
  api.Cancel = [](std::uint8_t) QMX42R_CALL -> std::int32_t { return FakeLibrary::code; };
  return api;
}

TEST(Unit, OutValuesAreWrittenOnlyOnSuccess) {
  const EntryPointTable api = FakeTable();
  const Unit unit(api, 1);
  // 5 is a code with its own message, -1 lies outside the known ones and must come back unchanged,
  // and 0 is success.
  for (const std::int32_t code : {5, -1, 0}) {
    SCOPED_TRACE(code);
    FakeLibrary::code = code;
    // Set afresh for each code, to values the library does not write. With code 5 the library
    // writes 77 for the status while the caller must still see 1, so a wrapper cannot simply leave
    // the library's output in the caller's variable.
    std::uint8_t status = 1, detail = 2, mode = 3, handle = 4, anyHandle = 5;
    std::int32_t ms = 6, count = 7, counter = 8;
    EXPECT_EQ(unit.GetStatus(status, detail).code, code);
    EXPECT_EQ(unit.GetOutputMode(mode).code, code);
    EXPECT_EQ(unit.GetStepTime(ms).code, code);
    EXPECT_EQ(unit.GetStepCount(count).code, code);
    EXPECT_EQ(unit.ReadStepCounter(counter).code, code);
    EXPECT_EQ(OpenUnit(api, 42001, handle).code, code);
    EXPECT_EQ(OpenAnyUnit(api, anyHandle).code, code);
    const bool ok = code == 0;
    EXPECT_EQ(status, ok ? 77 : 1);
    EXPECT_EQ(detail, ok ? 78 : 2);
    EXPECT_EQ(mode, ok ? 79 : 3);
    EXPECT_EQ(ms, ok ? 80 : 6);
    EXPECT_EQ(count, ok ? 81 : 7);
    EXPECT_EQ(counter, ok ? 82 : 8);
    // The two ways of opening write different handles, 84 by serial number and 83 for any unit, so
    // one cannot stand in for the other unnoticed.
    EXPECT_EQ(handle, ok ? 84 : 4);
    EXPECT_EQ(anyHandle, ok ? 83 : 5);
  }
}

// A front end reports a refusal by the name the call carries, so each must
// carry its own entry point's exported name.
TEST(Unit, EveryCallNamesItsEntryPoint) {
  const EntryPointTable api = FakeTable();
  const Unit unit(api, 1);
  // Every call answers 9, so each row holds a failed result with a name to compare.
  FakeLibrary::code = 9;
  // One variable can serve several rows, even both outputs of GetStatus, because a failed call
  // writes nothing to it.
  std::uint8_t u8 = 0;
  std::int32_t i32 = 0;
  const double volts[1] = {0.0};
  // The calls are made while this table is being built. ReadModeAndStepTime has two out-values,
  // and with every call refused it must carry the name of the mode read.
  const struct {
    UnitCallResult result;
    const char* name;
  } rows[] = {
      {unit.Close(), "QMX42R_Close"},
      {unit.GetStatus(u8, u8), "QMX42R_GetStatus"},
      {unit.GetOutputMode(u8), "QMX42R_GetOutputMode"},
      {unit.SetOutputMode(1), "QMX42R_SetOutputMode"},
      {unit.DirectOutput(1.0), "QMX42R_DirectOutput"},
      {unit.GetStepTime(i32), "QMX42R_GetStepTime"},
      {unit.SetStepTime(5), "QMX42R_SetStepTime"},
      {unit.GetStepCount(i32), "QMX42R_GetStepCount"},
      {unit.WriteStepMemory(volts, 1), "QMX42R_WriteStepMemory"},
      {unit.ReadStepCounter(i32), "QMX42R_ReadStepCounter"},
      {unit.Start(), "QMX42R_Start"},
      {unit.Cancel(), "QMX42R_Cancel"},
      {OpenUnit(api, 42001, u8), "QMX42R_OpenBySerialNumber"},
      {OpenAnyUnit(api, u8), "QMX42R_Open"},
      {ReadModeAndStepTime(unit, i32, i32), "QMX42R_GetOutputMode"},
  };
  for (const auto& row : rows) {
    EXPECT_STREQ(row.result.call, row.name);
    EXPECT_EQ(row.result.Number(), 9) << row.name;
    EXPECT_TRUE(row.result.Failed()) << row.name;
  }
}

TEST(ReadSerialNumbers, StopsAtTheFirstFailureOrTheLimit) {
  const EntryPointTable api = FakeTable();
  const struct {
    const char* name;
    // countCode is the answer to the count alone; failingIndex picks the serial read that fails,
    // with -1 for none.
    std::int32_t countCode, count, maxUnits, failingIndex;
    std::int32_t expectedCode;
    std::vector<std::int32_t> expectedSerials;
    const char* failedCall;
  } rows[] = {
      {"three units", 0, 3, 127, -1, 0, {1000, 1001, 1002}, ""},
      {"none attached", 0, 0, 127, -1, 0, {}, ""},
      {"a negative count reads nothing", 0, -4, 127, -1, 0, {}, ""},
      {"more than the caller can hold", 0, 200, 127, -1, 0, {}, ""},
      {"the count fails", 2, 3, 127, -1, 2, {}, "QMX42R_GetNumberOfDevices"},
      {"the second serial fails", 0, 3, 127, 1, 5, {1000}, "QMX42R_GetSerialNumber"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    FakeLibrary::code = row.countCode;
    FakeLibrary::count = row.count;
    FakeLibrary::failingIndex = row.failingIndex;
    FakeLibrary::indices.clear();
    // Left-over entries that must be gone in every row, also when the count itself fails and
    // nothing is read.
    std::vector<std::int32_t> serials{9, 9};
    const UnitCallResult result = ReadSerialNumbers(api, row.maxUnits, serials);
    // When the serial at index 1 fails, the code is 5 and the list keeps 1000, the one read before
    // it.
    EXPECT_EQ(result.code, row.expectedCode);
    // Successful rows have an empty failedCall that is not compared.
    if (result.Failed()) {
      EXPECT_STREQ(result.call, row.failedCall);
    }
    // The row with 200 units has an empty expectedSerials that is not used; its 127 entries are
    // checked by size and last value.
    if (row.count == 200) {
      // The first 127 are read and no index beyond them is asked for.
      ASSERT_EQ(serials.size(), 127u);
      // A serial is 1000 plus its index, so the last of 127 is 1000 + 126.
      EXPECT_EQ(serials.back(), 1126);
      EXPECT_EQ(FakeLibrary::indices.back(), 126);
    } else {
      EXPECT_EQ(serials, row.expectedSerials);
    }
  }
}

}  // namespace
}  // namespace qmx
