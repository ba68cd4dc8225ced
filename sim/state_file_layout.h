#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "process_identity.h"
#include "sim_unit.h"
#include "unit_store.h"

// The state file of the simulated units: a fixed header, then the
// simulation's clock, then each unit's state, then each unit's step memory.
// The clock and every unit are kept twice (two slots, each with a generation
// and a checksum): a write goes to the slot not in force and becomes the one
// in force by its higher generation once it is complete, so a process that
// dies halfway through a write leaves the previous state whole. Step memory is
// kept the same way, in two banks per unit; a unit's state names the bank in
// force and its checksum. Little-endian, fixed-size fields at fixed offsets.
namespace qmx::sim::state_file {

inline constexpr char kMagic[8] = {'Q', 'M', 'X', '4', '2', 'R', 'S', 'F'};
inline constexpr std::uint32_t kVersion = 1;
inline constexpr std::size_t kHeaderSize = 256;
inline constexpr std::size_t kClockSlotSize = 64;
inline constexpr std::size_t kUnitSlotSize = 128;
inline constexpr std::uint64_t kBankSize = static_cast<std::uint64_t>(kMaxSteps) * sizeof(double);

// Where everything of a file with `unitCount` units is.
class Layout {
 public:
  explicit Layout(std::uint32_t unitCount) : unitCount_(unitCount) {}

  static constexpr std::uint64_t ClockOffset(int slot) { return kHeaderSize + static_cast<std::uint64_t>(slot) * kClockSlotSize; }
  static constexpr std::uint64_t UnitsOffset() { return kHeaderSize + 2 * kClockSlotSize; }
  static constexpr std::uint64_t UnitOffset(std::size_t unit, int slot) {
    return UnitsOffset() + (static_cast<std::uint64_t>(unit) * 2 + static_cast<std::uint64_t>(slot)) * kUnitSlotSize;
  }
  // Banks start on a page boundary after the last unit's slots.
  std::uint64_t BanksOffset() const { return (UnitOffset(unitCount_, 0) + 4095) / 4096 * 4096; }
  std::uint64_t BankOffset(std::size_t unit, int bank) const {
    return BanksOffset() + (static_cast<std::uint64_t>(unit) * 2 + static_cast<std::uint64_t>(bank)) * kBankSize;
  }
  std::uint64_t FileSize() const { return BankOffset(unitCount_, 0); }

 private:
  std::uint32_t unitCount_;
};

// Settings that define the simulation, fixed when the file is made.
struct Header {
  std::uint32_t unitCount = 0;
  SimulationTiming timing;
  std::uint64_t unitsDigest = 0;  // of the unit setups the file was made from
};

enum class HeaderCheck { kOk, kForeign, kOtherVersion, kShort, kDamaged };

void EncodeHeader(const Header& header, std::uint8_t* out);
// `bytes` holds the file's first `available` bytes (at most kHeaderSize are
// looked at). `version` is set for kOtherVersion; `why` says what is wrong
// for kDamaged.
HeaderCheck DecodeHeader(const std::uint8_t* bytes, std::size_t available, Header& header, std::uint32_t& version,
                         std::string& why);

struct ClockSlot {
  std::uint64_t generation = 0;
  bool manual = false;
  // Another file has taken this one's place (or is about to): a process that
  // reads this goes over to the file at the path.
  bool superseded = false;
  std::int64_t base = 0;        // simulated microseconds at realBase (or where a manual clock stands)
  std::int64_t realBase = 0;    // monotonic nanoseconds of the boot below
  BootId boot{};
};

void EncodeClock(const ClockSlot& slot, std::uint8_t* out);
// False when the checksum or a value is wrong.
bool DecodeClock(const std::uint8_t* bytes, ClockSlot& slot);

struct UnitSlot {
  std::uint64_t generation = 0;
  UnitRecord record;
};

void EncodeUnit(const UnitSlot& slot, std::uint8_t* out);
// False when the checksum or a value is wrong: a state the units could not be
// in is never handed on.
bool DecodeUnit(const std::uint8_t* bytes, UnitSlot& slot);

// Of the two slots at `bytes` (each `size` long), the one in force: the whole
// one of the higher generation; -1 when neither is whole. The newer is
// checked first and the older only when the newer is not whole, which gives
// the same answer with half the checking.
template <typename Slot, typename Decode>
int PickInForce(const std::uint8_t* bytes, std::size_t size, Decode decode, Slot& slot) {
  std::uint64_t generation0 = 0, generation1 = 0;
  std::memcpy(&generation0, bytes, sizeof generation0);
  std::memcpy(&generation1, bytes + size, sizeof generation1);
  const int newer = generation1 > generation0 ? 1 : 0;
  if (decode(bytes + static_cast<std::size_t>(newer) * size, slot)) return newer;
  if (decode(bytes + static_cast<std::size_t>(1 - newer) * size, slot)) return 1 - newer;
  return -1;
}

// A fingerprint of unit setups, to tell whether a later process was given
// the same units as the file was made from.
std::uint64_t DigestOf(const std::vector<UnitSetup>& units);

}  // namespace qmx::sim::state_file
