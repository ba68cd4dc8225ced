#pragma once

#include <cstddef>
#include <cstdint>

namespace qmx::sim {

// CRC-32 (the polynomial of zip and PNG), continued from `crc` so that a
// checksum can be built piece by piece.
std::uint32_t Crc32(const void* data, std::size_t size, std::uint32_t crc = 0);

}  // namespace qmx::sim
