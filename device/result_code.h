#pragma once

#include <cstdint>

namespace qmx {

// What an entry point of the device library answers. A library may answer a
// number outside this list; it is kept as it came (the type holds any 32-bit
// value) and shown as undefined.
enum ResultCode : std::int32_t {
  kResultSuccess = 0,
  kResultInvalidDeviceId = 1,
  kResultDeviceNotFound = 2,
  kResultCannotOpen = 3,  // what an open meets while another handle has the unit
  kResultOtherError = 4,
  kResultCommunication = 5,
  kResultBadParameter = 6,
  kResultExecution = 7,
  kResultMemory = 8,
};

}  // namespace qmx
