#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "scpi/scpi_error.h"

namespace qmx::scpi {

// How lists travel: FORMat[:DATA] and FORMat:BORDer.
struct DataFormat {
  int realBits = 0;  // 0: ASCii; 32 or 64: REAL blocks of floats or doubles
  bool swapped = false;  // SWAPped: least significant byte first
};

// The values as an IEEE 488.2 definite-length block of REAL numbers.
std::string EncodeRealBlock(const std::vector<double>& values, const DataFormat& format);

// A block's bytes as REAL numbers of `format`; at most `maxValues` (-223),
// a whole number of values (-161).
Error DecodeRealBlock(std::string_view bytes, const DataFormat& format, std::size_t maxValues,
                      std::vector<double>& values);

}  // namespace qmx::scpi
