// The state file's checksum and its unit slots, without a file.
#include "sim/state_file_layout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>

#include "sim/crc32.h"

namespace qmx::sim::state_file {
namespace {

// Checks known values in one call and again in two chained calls, since a checksum must not depend
// on how its input is split.
TEST(StateFileChecksum, IsTheCrc32OfZipAndPng) {
  const struct {
    std::string text;
    std::uint32_t crc;
  } rows[] = {
      {"", 0x00000000u},
      {"a", 0xE8B7BE43u},
      {"123456789", 0xCBF43926u},
      {"The quick brown fox jumps over the lazy dog", 0x414FA339u},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(Crc32(row.text.data(), row.text.size()), row.crc);
    // Built piece by piece, across the eight-byte steps.
    for (std::size_t cut = 0; cut <= row.text.size(); ++cut) {
      // The third argument carries on from the checksum of the bytes before the cut. With cut 4,
      // the checksum of "1234" is continued over "56789" and must equal that of "123456789". Cuts
      // 0 and size() make the first or the last piece empty.
      EXPECT_EQ(Crc32(row.text.data() + cut, row.text.size() - cut, Crc32(row.text.data(), cut)), row.crc);
    }
  }
}

// A running unit as a process would write it.
UnitSlot RunningUnit() {
  // Every value here must stay acceptable to DecodeUnit: the rows below each spoil a copy of this
  // unit and put the refusal down to their own change.
  UnitSlot slot;
  slot.generation = 3;
  UnitState& s = slot.record.state;
  s.serial = 42001;
  s.mode = kModePcStart;
  s.phase = Phase::kRunning;
  s.stepTimeMs = 100;
  s.stepCount = 4;
  s.counter = 2;
  s.output = 2.5;
  // A start before time zero is legal; only a time beyond the clock's range is refused.
  s.phaseStart = -100'000;
  s.updated = 150'000;
  s.triggerPeriodUs = 1'000'000;
  slot.record.owner = Owner{1234, 99, 2, 7};
  slot.record.openings = 2;
  slot.record.bank = 1;
  slot.record.bankChecksum = 0xABCDEF01u;
  return slot;
}

TEST(StateFileUnitSlot, ReadsBackWhatWasWrittenAndRefusesAStateNoUnitCanBeIn) {
  std::uint8_t bytes[kUnitSlotSize];
  UnitSlot read;
  EncodeUnit(RunningUnit(), bytes);
  // If the unchanged unit were refused, every EXPECT_FALSE below would pass for the wrong reason,
  // so the test stops here.
  ASSERT_TRUE(DecodeUnit(bytes, read));
  EXPECT_EQ(read.generation, 3u);
  EXPECT_TRUE(read.record.state.SameApartFromTime(RunningUnit().record.state));
  EXPECT_EQ(read.record.state.updated, 150'000);
  EXPECT_EQ(read.record.owner, (Owner{1234, 99, 2, 7}));
  EXPECT_EQ(read.record.bankChecksum, 0xABCDEF01u);

  // Each sealed with a good checksum, as a file changed by hand could be.
  const struct {
    const char* what;
    std::function<void(UnitSlot&)> change;
  } rows[] = {
      {"no generation", [](UnitSlot& u) { u.generation = 0; }},
      {"serial 0", [](UnitSlot& u) { u.record.state.serial = 0; }},
      {"phase beyond the last", [](UnitSlot& u) { u.record.state.phase = static_cast<Phase>(kLastPhase + 1); }},
      {"step time 0", [](UnitSlot& u) { u.record.state.stepTimeMs = 0; }},
      {"step time above 65536", [](UnitSlot& u) { u.record.state.stepTimeMs = 65537; }},
      {"more steps than the memory holds", [](UnitSlot& u) { u.record.state.stepCount = kMaxSteps + 1; }},
      {"counter past the steps", [](UnitSlot& u) { u.record.state.counter = 5; }},
      {"negative counter", [](UnitSlot& u) { u.record.state.counter = -1; }},
      {"running at step 0", [](UnitSlot& u) { u.record.state.counter = 0; }},
      {"running without steps",
       [](UnitSlot& u) {
         // The counter goes to 0 as well: left at 2 it would be past the steps and repeat an
         // earlier row.
         u.record.state.stepCount = 0;
         u.record.state.counter = 0;
       }},
      {"output NaN", [](UnitSlot& u) { u.record.state.output = std::numeric_limits<double>::quiet_NaN(); }},
      {"output above 10 V", [](UnitSlot& u) { u.record.state.output = 10.5; }},
      {"time beyond the clock's range", [](UnitSlot& u) { u.record.state.phaseStart = std::numeric_limits<std::int64_t>::min(); }},
      {"negative trigger period", [](UnitSlot& u) { u.record.state.triggerPeriodUs = -2; }},
      {"bank 2", [](UnitSlot& u) { u.record.bank = 2; }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    // A fresh unit for each row, so that changes do not add up.
    UnitSlot changed = RunningUnit();
    row.change(changed);
    // Encoding after the change makes the checksum match, so the refusal has to come from the
    // check of the values.
    EncodeUnit(changed, bytes);
    EXPECT_FALSE(DecodeUnit(bytes, read));
  }

  // And any byte changed after sealing.
  EncodeUnit(RunningUnit(), bytes);
  // Goes over the whole slot, so a byte the checksum left out would show up here by its number.
  for (std::size_t at = 0; at < kUnitSlotSize; ++at) {
    std::uint8_t changed[kUnitSlotSize];
    std::memcpy(changed, bytes, sizeof changed);
    // Flips one bit in a copy, which leaves the sealed bytes good for the next round.
    changed[at] ^= 0x01;
    EXPECT_FALSE(DecodeUnit(changed, read)) << "byte " << at;
  }
}

}  // namespace
}  // namespace qmx::sim::state_file
