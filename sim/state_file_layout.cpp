/*
 * Turns the header, clock slots and unit slots into fixed-size byte images and back, and computes
 * a fingerprint of unit setups. An encoder zeroes its output, puts each field at a fixed offset
 * and seals last, because the checksum covers all the bytes before it. A decoder checks the
 * checksum, reads into a local struct, checks the values, and assigns the caller's struct only on
 * success. No file is touched here: the caller owns the buffers, which must span a full header or
 * slot except where DecodeHeader is told a smaller length. The generation has to stay at offset 0
 * of both slot kinds, since PickInForce reads it there before decoding.
 */
#include "state_file_layout.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "crc32.h"
#include "sim_clock.h"

namespace qmx::sim::state_file {

static_assert(std::endian::native == std::endian::little, "the state file is little-endian, as is every target");

namespace {

// Callers name T explicitly, which fixes the width in the file: `slot.manual ? 1 : 0` is an int
// and would otherwise take four bytes instead of one. Copying with memcpy lets `out` have any
// alignment.
template <typename T>
void Put(std::uint8_t* out, std::size_t offset, T value) {
  std::memcpy(out + offset, &value, sizeof value);
}

template <typename T>
T Get(const std::uint8_t* bytes, std::size_t offset) {
  T value;
  std::memcpy(&value, bytes + offset, sizeof value);
  return value;
}

// The checksum sits in a slot's last four bytes and covers the rest.
void Seal(std::uint8_t* slot, std::size_t size) { Put<std::uint32_t>(slot, size - 4, Crc32(slot, size - 4)); }
// For a 64-byte clock slot this compares the value at 60 with the checksum of bytes 0 to 59, so a
// change in an unused gap byte counts as damage too.
bool Sealed(const std::uint8_t* slot, std::size_t size) {
  return Get<std::uint32_t>(slot, size - 4) == Crc32(slot, size - 4);
}

// Symmetric about zero: a unit's times may lie before simulated time 0, whereas DecodeClock
// refuses a negative clock base.
bool IsSimTime(std::int64_t time) { return time >= -kLatestSimTime && time <= kLatestSimTime; }

// Header: magic 0, version 8, unit count 12, speed 16, trigger period 24,
// units digest 32; checksum in the last four bytes.
constexpr std::size_t kVersionAt = 8;

}  // namespace

void EncodeHeader(const Header& header, std::uint8_t* out) {
  // Bytes 40 to 251 belong to no field but are covered by the checksum. Zeroing them makes equal
  // headers give equal bytes.
  std::memset(out, 0, kHeaderSize);
  std::memcpy(out, kMagic, sizeof kMagic);
  Put<std::uint32_t>(out, kVersionAt, kVersion);
  Put<std::uint32_t>(out, 12, header.unitCount);
  Put<double>(out, 16, header.timing.speed);
  Put<std::int64_t>(out, 24, header.timing.triggerPeriodMs);
  Put<std::uint64_t>(out, 32, header.unitsDigest);
  Seal(out, kHeaderSize);
}

HeaderCheck DecodeHeader(const std::uint8_t* bytes, std::size_t available, Header& header, std::uint32_t& version,
                         std::string& why) {
  // The length test comes first so that memcmp stays within `available`. A 5-byte file is foreign
  // rather than short; 10 bytes with the right magic are short, and 12 are enough to judge the
  // version.
  if (available < sizeof kMagic || std::memcmp(bytes, kMagic, sizeof kMagic) != 0) return HeaderCheck::kForeign;
  if (available < kVersionAt + 4) return HeaderCheck::kShort;
  version = Get<std::uint32_t>(bytes, kVersionAt);
  // Decided before the full size and the checksum are looked at, because those follow this
  // version's layout and say nothing about a file of another one.
  if (version != kVersion) return HeaderCheck::kOtherVersion;
  if (available < kHeaderSize) return HeaderCheck::kShort;
  if (!Sealed(bytes, kHeaderSize)) {
    why = "the header's checksum does not match";
    return HeaderCheck::kDamaged;
  }
  Header read;
  read.unitCount = Get<std::uint32_t>(bytes, 12);
  read.timing.speed = Get<double>(bytes, 16);
  read.timing.triggerPeriodMs = Get<std::int64_t>(bytes, 24);
  read.unitsDigest = Get<std::uint64_t>(bytes, 32);
  // The speed tests are negated so that a NaN is refused: every comparison with NaN is false, and
  // `speed < kMinSpeed` would let it through.
  if (read.unitCount > static_cast<std::uint32_t>(kMaxUnits) || !(read.timing.speed >= kMinSpeed) ||
      !(read.timing.speed <= kMaxSpeed) || read.timing.triggerPeriodMs < 0 ||
      read.timing.triggerPeriodMs > kMaxTriggerPeriodMs) {
    why = "the header holds settings out of range";
    return HeaderCheck::kDamaged;
  }
  header = read;
  return HeaderCheck::kOk;
}

// Clock slot: generation 0, manual 8, superseded 9, base 16, real base 24,
// boot id 32..47; checksum in the last four bytes.
void EncodeClock(const ClockSlot& slot, std::uint8_t* out) {
  std::memset(out, 0, kClockSlotSize);
  Put<std::uint64_t>(out, 0, slot.generation);
  Put<std::uint8_t>(out, 8, slot.manual ? 1 : 0);
  Put<std::uint8_t>(out, 9, slot.superseded ? 1 : 0);
  Put<std::int64_t>(out, 16, slot.base);
  Put<std::int64_t>(out, 24, slot.realBase);
  std::memcpy(out + 32, slot.boot.data(), slot.boot.size());
  Seal(out, kClockSlotSize);
}

bool DecodeClock(const std::uint8_t* bytes, ClockSlot& slot) {
  if (!Sealed(bytes, kClockSlotSize)) return false;
  ClockSlot read;
  read.generation = Get<std::uint64_t>(bytes, 0);
  // The flags are kept as raw bytes until the range check; turned into bool at once, a 2 would
  // pass as false instead of being refused.
  const auto manual = Get<std::uint8_t>(bytes, 8);
  const auto superseded = Get<std::uint8_t>(bytes, 9);
  read.manual = manual == 1;
  read.superseded = superseded == 1;
  read.base = Get<std::int64_t>(bytes, 16);
  read.realBase = Get<std::int64_t>(bytes, 24);
  std::memcpy(read.boot.data(), bytes + 32, read.boot.size());
  // Generation 0 is what a default ClockSlot carries, so a slot encoded without a number is never
  // in force. Writers have to count from 1.
  if (read.generation == 0 || manual > 1 || superseded > 1 || read.base < 0 || read.base > kLatestSimTime || read.realBase < 0) {
    return false;
  }
  slot = read;
  return true;
}

// Unit slot: generation 0, serial 8, mode 12, phase 13, plugged 14, bank 15,
// step time 16, step count 20, counter 24, bank checksum 28, output 32, phase
// start 40, updated 48, trigger period 56, trigger origin 64, owner pid 72,
// owner start 80, owner's opening 88, openings 96, owner's handle 104;
// checksum in the last four bytes.
void EncodeUnit(const UnitSlot& slot, std::uint8_t* out) {
  const UnitRecord& r = slot.record;
  const UnitState& s = r.state;
  std::memset(out, 0, kUnitSlotSize);
  Put<std::uint64_t>(out, 0, slot.generation);
  Put<std::int32_t>(out, 8, s.serial);
  Put<std::uint8_t>(out, 12, s.mode);
  Put<std::uint8_t>(out, 13, static_cast<std::uint8_t>(s.phase));
  Put<std::uint8_t>(out, 14, r.plugged ? 1 : 0);
  Put<std::uint8_t>(out, 15, r.bank);
  Put<std::uint32_t>(out, 16, s.stepTimeMs);
  Put<std::int32_t>(out, 20, s.stepCount);
  Put<std::int32_t>(out, 24, s.counter);
  Put<std::uint32_t>(out, 28, r.bankChecksum);
  Put<double>(out, 32, s.output);
  Put<std::int64_t>(out, 40, s.phaseStart);
  Put<std::int64_t>(out, 48, s.updated);
  Put<std::int64_t>(out, 56, s.triggerPeriodUs);
  Put<std::int64_t>(out, 64, s.triggerOrigin);
  Put<std::int64_t>(out, 72, r.owner.pid);
  Put<std::uint64_t>(out, 80, r.owner.start);
  Put<std::uint64_t>(out, 88, r.owner.opening);
  Put<std::uint64_t>(out, 96, r.openings);
  // The handle sits apart from the other owner fields. Bytes 105 to 123 stay zero and the checksum
  // takes 124 to 127.
  Put<std::uint8_t>(out, 104, r.owner.handle);
  Seal(out, kUnitSlotSize);
}

bool DecodeUnit(const std::uint8_t* bytes, UnitSlot& slot) {
  if (!Sealed(bytes, kUnitSlotSize)) return false;
  UnitSlot read;
  UnitRecord& r = read.record;
  UnitState& s = r.state;
  read.generation = Get<std::uint64_t>(bytes, 0);
  s.serial = Get<std::int32_t>(bytes, 8);
  s.mode = Get<std::uint8_t>(bytes, 12);
  const auto phase = Get<std::uint8_t>(bytes, 13);
  const auto plugged = Get<std::uint8_t>(bytes, 14);
  r.bank = Get<std::uint8_t>(bytes, 15);
  s.stepTimeMs = Get<std::uint32_t>(bytes, 16);
  s.stepCount = Get<std::int32_t>(bytes, 20);
  s.counter = Get<std::int32_t>(bytes, 24);
  r.bankChecksum = Get<std::uint32_t>(bytes, 28);
  s.output = Get<double>(bytes, 32);
  s.phaseStart = Get<std::int64_t>(bytes, 40);
  s.updated = Get<std::int64_t>(bytes, 48);
  s.triggerPeriodUs = Get<std::int64_t>(bytes, 56);
  s.triggerOrigin = Get<std::int64_t>(bytes, 64);
  r.owner.pid = Get<std::int64_t>(bytes, 72);
  r.owner.start = Get<std::uint64_t>(bytes, 80);
  r.owner.opening = Get<std::uint64_t>(bytes, 88);
  r.openings = Get<std::uint64_t>(bytes, 96);
  r.owner.handle = Get<std::uint8_t>(bytes, 104);
  r.plugged = plugged == 1;

  // Every value the state machine counts with or indexes by is checked, so
  // that a file changed by hand cannot lead it astray.
  if (read.generation == 0 || s.serial < 1 || phase > kLastPhase || plugged > 1 || r.bank > 1) return false;
  // Cast only now that the byte is known not to exceed kLastPhase.
  s.phase = static_cast<Phase>(phase);
  if (s.stepTimeMs < kMinStepTimeMs || s.stepTimeMs > kMaxStepTimeMs) return false;
  // The counter may equal the step count: with 3 steps, 0 to 3 pass and 4 is refused.
  if (s.stepCount < 0 || s.stepCount > kMaxSteps || s.counter < 0 || s.counter > s.stepCount) return false;
  if (!IsVoltageInRange(s.output)) return false;
  if (!IsSimTime(s.phaseStart) || !IsSimTime(s.updated) || !IsSimTime(s.triggerOrigin)) return false;
  // The limit is in milliseconds and the unit keeps microseconds, hence the factor of 1000.
  if (s.triggerPeriodUs < 0 || s.triggerPeriodUs > kMaxTriggerPeriodMs * 1000) return false;
  // From here the fields are checked against each other. Any phase but idle needs steps, and a
  // running or step-held unit needs a counter of at least 1. Code that writes such a unit has to
  // keep to this, or the slot is refused when read back.
  if (s.phase != Phase::kIdle && s.stepCount == 0) return false;
  if ((s.phase == Phase::kRunning || s.phase == Phase::kStepHeld) && s.counter == 0) return false;
  slot = read;
  return true;
}

// The order of the units and of their steps counts, so the same setups in another order give
// another digest. Values are mixed by their bytes, which makes 0.0 and -0.0 differ. A change to
// the fields, their widths or their order changes the digest of unchanged setups, and it then no
// longer matches the one in an existing header.
std::uint64_t DigestOf(const std::vector<UnitSetup>& units) {
  // FNV-1a over every field of every setup.
  std::uint64_t hash = 0xcbf29ce484222325ull;
  const auto mix = [&hash](const void* data, std::size_t size) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    for (std::size_t i = 0; i < size; ++i) {
      hash ^= bytes[i];
      hash *= 0x100000001b3ull;
    }
  };
  const auto mixValue = [&mix](auto value) { mix(&value, sizeof value); };
  mixValue(static_cast<std::uint64_t>(units.size()));
  for (const UnitSetup& unit : units) {
    mixValue(unit.serial);
    mixValue(unit.mode);
    mixValue(unit.stepTimeMs);
    // The cast fixes the width at four bytes, whatever type the enum is stored in.
    mixValue(static_cast<std::int32_t>(unit.state));
    mixValue(unit.step);
    mixValue(unit.output);
    // An absent period is mixed as -1, which keeps it apart from an explicit 0.
    mixValue(unit.triggerPeriodMs.value_or(-1));
    // The length goes in ahead of the values so that the last step of one unit cannot be taken for
    // the start of the next.
    mixValue(static_cast<std::uint64_t>(unit.steps.size()));
    for (const double volts : unit.steps) mixValue(volts);
  }
  return hash;
}

}  // namespace qmx::sim::state_file
