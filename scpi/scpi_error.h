#pragma once

#include <string>
#include <string_view>

namespace qmx::scpi {

// The standard error and event numbers this room gives.
namespace err {
inline constexpr int kNoError = 0;
inline constexpr int kCommandError = -100;
inline constexpr int kInvalidCharacter = -101;
inline constexpr int kSyntaxError = -102;
inline constexpr int kInvalidSeparator = -103;
inline constexpr int kDataTypeError = -104;
inline constexpr int kParameterNotAllowed = -108;
inline constexpr int kMissingParameter = -109;
inline constexpr int kMnemonicTooLong = -112;
inline constexpr int kUndefinedHeader = -113;
inline constexpr int kHeaderSuffixOutOfRange = -114;
inline constexpr int kNumericDataError = -120;
inline constexpr int kInvalidCharacterInNumber = -121;
inline constexpr int kExponentTooLarge = -123;
inline constexpr int kInvalidSuffix = -131;
inline constexpr int kInvalidCharacterData = -141;
inline constexpr int kInvalidStringData = -151;
inline constexpr int kInvalidBlockData = -161;
inline constexpr int kCommandProtected = -203;
inline constexpr int kTriggerIgnored = -211;
inline constexpr int kInitIgnored = -213;
inline constexpr int kSettingsConflict = -221;
inline constexpr int kDataOutOfRange = -222;
inline constexpr int kTooMuchData = -223;
inline constexpr int kIllegalParameterValue = -224;
inline constexpr int kDataStale = -230;
inline constexpr int kHardwareError = -240;
inline constexpr int kHardwareMissing = -241;
inline constexpr int kQueueOverflow = -350;
inline constexpr int kInputBufferOverrun = -363;
inline constexpr int kQueryInterrupted = -410;
inline constexpr int kQueryUnterminated = -420;
inline constexpr int kQueryDeadlocked = -430;
}  // namespace err

// A failure to report: its number and what to add after the standard text
// (the unit call and its result code, the remedy), empty for nothing.
struct Error {
  int code = err::kNoError;
  std::string detail;

  bool Failed() const { return code != err::kNoError; }
};

// The standard text of an error number ("Data out of range"); "Error" for a
// number this room does not give.
std::string_view StandardText(int code);

// "<code>,\"<standard text>[;<detail>]\"": the text in ASCII, quotes doubled,
// any other byte outside printable ASCII replaced by '?', the detail cut
// short so that a reply stays one short line.
std::string FormatError(int code, std::string_view detail);

}  // namespace qmx::scpi
