// A device library that exports every entry point but QMX42R_Cancel, the last
// one the tool looks up. Every call fails: it must never be called.
#include <cstdint>

#if defined(_WIN32)
// C linkage keeps the C++ parameter types out of the exported names, so the functions can be
// looked up by name at run time.
#define EXPORT extern "C" __declspec(dllexport)
#else
// Default visibility keeps these names exported even when the rest of the build hides its symbols.
#define EXPORT extern "C" __attribute__((visibility("default")))
#endif
#if defined(_WIN32) && !defined(_WIN64)
// On 32-bit Windows the called function removes its arguments from the stack, so both sides must
// agree on the convention or the stack pointer ends up wrong. 64-bit Windows has one convention
// and needs no marking.
#define QMX42R_CALL __stdcall
#else
#define QMX42R_CALL
#endif

namespace {
// Each function returns this and writes nothing through its pointers, so a caller's output
// variables keep what they held.
constexpr std::int32_t kOther = 4;
}

// The parameters are unnamed because nothing reads them, but their types still matter: under
// __stdcall they decide how many bytes are popped.
EXPORT std::int32_t QMX42R_CALL QMX42R_GetNumberOfDevices(std::int32_t*) { return kOther; }
EXPORT std::int32_t QMX42R_CALL QMX42R_GetSerialNumber(std::int32_t, std::int32_t*) { return kOther; }
EXPORT std::int32_t QMX42R_CALL QMX42R_Open(std::uint8_t*) { return kOther; }
EXPORT std::int32_t QMX42R_CALL QMX42R_OpenBySerialNumber(std::int32_t, std::uint8_t*) { return kOther; }
EXPORT std::int32_t QMX42R_CALL QMX42R_Close(std::uint8_t) { return kOther; }
EXPORT std::int32_t QMX42R_CALL QMX42R_GetStatus(std::uint8_t, std::uint8_t*, std::uint8_t*) { return kOther; }
EXPORT std::int32_t QMX42R_CALL QMX42R_GetOutputMode(std::uint8_t, std::uint8_t*) { return kOther; }
EXPORT std::int32_t QMX42R_CALL QMX42R_SetOutputMode(std::uint8_t, std::uint8_t) { return kOther; }
EXPORT std::int32_t QMX42R_CALL QMX42R_DirectOutput(std::uint8_t, double) { return kOther; }
EXPORT std::int32_t QMX42R_CALL QMX42R_GetStepTime(std::uint8_t, std::int32_t*) { return kOther; }
EXPORT std::int32_t QMX42R_CALL QMX42R_SetStepTime(std::uint8_t, std::uint32_t) { return kOther; }
EXPORT std::int32_t QMX42R_CALL QMX42R_GetStepCount(std::uint8_t, std::int32_t*) { return kOther; }
EXPORT std::int32_t QMX42R_CALL QMX42R_WriteStepMemory(std::uint8_t, const double*, std::int32_t) { return kOther; }
EXPORT std::int32_t QMX42R_CALL QMX42R_ReadStepCounter(std::uint8_t, std::int32_t*) { return kOther; }
EXPORT std::int32_t QMX42R_CALL QMX42R_Start(std::uint8_t) { return kOther; }
