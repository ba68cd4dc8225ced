// 32-bit Windows: calls all sixteen entry points of the simulated device
// library through the binding (the table that DeviceLibrary fills by name),
// each with its arguments laid out exactly as the binding's own function
// type declares them, from a small assembly routine that compares the stack
// pointer before the arguments are pushed with the one after the call
// returns. The library's convention makes the callee remove its arguments:
// a callee that leaves them (cdecl) or that takes another number of argument
// bytes than the binding passes moves the stack pointer, and the call fails
// here however the compiler of the caller would have papered over it.
//
// The calls are real: their answers and out-values are checked, failing
// codes among them.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "device/device_library.h"
#include "device/entry_points.h"
#include "device/result_code.h"
#include "platform/library_loader.h"

static_assert(sizeof(void*) == 4, "the stack-pointer check is written for 32-bit x86");

// int32_t qmx42r_checked_call(fn, words, count, &delta): pushes words[count-1]
// .. words[0], calls fn, stores (stack pointer after the call) - (stack
// pointer before the pushes) in *delta and returns fn's EAX. The stack
// pointer is put back afterwards whatever the callee did, so that a wrong
// callee fails its check instead of the whole program.
extern "C" std::int32_t CheckedCall(const void* fn, const std::uint32_t* words, std::int32_t count,
                                    std::int32_t* delta) __asm__("qmx42r_checked_call");
__asm__(
    ".text\n"
    ".globl qmx42r_checked_call\n"
    "qmx42r_checked_call:\n"
    "  pushl %ebp\n"
    "  movl %esp, %ebp\n"
    "  pushl %ebx\n"
    "  pushl %esi\n"
    "  pushl %edi\n"
    "  movl 12(%ebp), %esi\n"
    "  movl 16(%ebp), %ecx\n"
    "  movl %esp, %edi\n"
    "1:\n"
    "  testl %ecx, %ecx\n"
    "  jz 2f\n"
    "  decl %ecx\n"
    "  pushl (%esi,%ecx,4)\n"
    "  jmp 1b\n"
    "2:\n"
    "  movl 8(%ebp), %edx\n"
    "  call *%edx\n"
    "  movl %esp, %ecx\n"
    "  subl %edi, %ecx\n"
    "  movl 20(%ebp), %edx\n"
    "  movl %ecx, (%edx)\n"
    "  movl %edi, %esp\n"
    "  popl %edi\n"
    "  popl %esi\n"
    "  popl %ebx\n"
    "  popl %ebp\n"
    "  ret\n");

namespace qmx {
namespace {

// The argument types of an entry point, read from the binding's own
// function-pointer type.
template <class Fn>
struct Signature;
template <class R, class... A>
struct Signature<R(QMX42R_CALL*)(A...)> {
  template <class... Given>
  static std::vector<std::uint32_t> Words(Given... given) {
    static_assert(sizeof...(Given) == sizeof...(A), "as many arguments as the binding declares");
    std::vector<std::uint32_t> words;
    (Append<A>(words, static_cast<A>(given)), ...);
    return words;
  }

  // Each argument takes whole 4-byte stack slots, low bytes first.
  template <class T>
  static void Append(std::vector<std::uint32_t>& words, T value) {
    std::uint32_t slots[(sizeof(T) + 3) / 4] = {};
    std::memcpy(slots, &value, sizeof(T));
    words.insert(words.end(), std::begin(slots), std::end(slots));
  }
};

class BindingStackCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    library_ = std::make_unique<DeviceLibrary>(module_, table_, QMX42R_DEVICE_LIBRARY_FILE);
    ASSERT_TRUE(library_->LoadDeviceLibrary()) << library_->FailureReason();
  }
  void TearDown() override {
    if (library_) library_->FreeDeviceLibrary();
  }

  // One call through the binding's table; the stack must be as it was.
  template <class Fn, class... Given>
  std::int32_t Call(const char* name, Fn fn, Given... given) {
    const std::vector<std::uint32_t> words = Signature<Fn>::Words(given...);
    std::int32_t delta = 12345;
    const std::int32_t result = CheckedCall(reinterpret_cast<const void*>(fn), words.data(),
                                            static_cast<std::int32_t>(words.size()), &delta);
    EXPECT_EQ(delta, 0) << name << " with " << words.size() * 4 << " bytes of arguments moved the stack pointer by "
                        << delta << " (the callee must remove exactly the arguments it was given)";
    ++calls_[name];
    return result;
  }

  LibraryLoader::Module module_ = nullptr;
  EntryPointTable table_{};
  std::unique_ptr<DeviceLibrary> library_;
  std::map<std::string, int> calls_;
};

TEST_F(BindingStackCheck, EverySixteenEntryPointsKeepTheStackAndAnswer) {
  EntryPointTable& t = table_;
  std::int32_t count = -1;
  ASSERT_EQ(Call("GetNumberOfDevices", t.GetNumberOfDevices, &count), kResultSuccess);
  ASSERT_GE(count, 1);

  std::int32_t serial = -1;
  EXPECT_EQ(Call("GetSerialNumber", t.GetSerialNumber, 0, &serial), kResultSuccess);
  EXPECT_GT(serial, 0);
  std::int32_t untouched = -7;
  EXPECT_EQ(Call("GetSerialNumber", t.GetSerialNumber, count, &untouched), kResultInvalidDeviceId);
  EXPECT_EQ(untouched, -7);

  std::uint8_t first = 0;
  ASSERT_EQ(Call("Open", t.Open, &first), kResultSuccess);
  EXPECT_NE(first, 0);
  // The unit Open took is held: opening it again by its serial is refused.
  std::uint8_t second = 0;
  ASSERT_EQ(Call("Close", t.Close, first), kResultSuccess);
  ASSERT_EQ(Call("OpenBySerialNumber", t.OpenBySerialNumber, serial, &second), kResultSuccess);
  std::uint8_t refused = 0;
  EXPECT_EQ(Call("OpenBySerialNumber", t.OpenBySerialNumber, serial, &refused), kResultCannotOpen);
  EXPECT_EQ(Call("OpenBySerialNumber", t.OpenBySerialNumber, 0x7fffffff, &refused), kResultDeviceNotFound);
  const std::uint8_t h = second;

  std::uint8_t status = 0xee;
  std::uint8_t detail = 0xee;
  EXPECT_EQ(Call("GetStatus", t.GetStatus, h, &status, &detail), kResultSuccess);
  EXPECT_NE(status, 0xee);
  EXPECT_NE(detail, 0xee);

  // A double argument takes two slots: 12 bytes in all.
  EXPECT_EQ(Call("DirectOutput", t.DirectOutput, h, 2.5), kResultSuccess);
  EXPECT_EQ(Call("DirectOutput", t.DirectOutput, h, 1.0e9), kResultBadParameter);

  const double volts[] = {1.0, -2.0, 3.25};
  EXPECT_EQ(Call("WriteStepMemory", t.WriteStepMemory, h, volts, 3), kResultSuccess);
  EXPECT_EQ(Call("WriteStepMemory", t.WriteStepMemory, h, volts, 0), kResultBadParameter);
  std::int32_t steps = -1;
  EXPECT_EQ(Call("GetStepCount", t.GetStepCount, h, &steps), kResultSuccess);
  EXPECT_EQ(steps, 3);

  EXPECT_EQ(Call("SetStepTime", t.SetStepTime, h, 250u), kResultSuccess);
  EXPECT_EQ(Call("SetStepTime", t.SetStepTime, h, 0u), kResultBadParameter);
  std::int32_t ms = -1;
  EXPECT_EQ(Call("GetStepTime", t.GetStepTime, h, &ms), kResultSuccess);
  EXPECT_EQ(ms, 250);

  EXPECT_EQ(Call("SetOutputMode", t.SetOutputMode, h, 6), kResultBadParameter);
  // Direct output mode cannot start a run.
  EXPECT_EQ(Call("Start", t.Start, h), kResultExecution);
  EXPECT_EQ(Call("SetOutputMode", t.SetOutputMode, h, 1), kResultSuccess);
  std::uint8_t mode = 0xee;
  EXPECT_EQ(Call("GetOutputMode", t.GetOutputMode, h, &mode), kResultSuccess);
  EXPECT_EQ(mode, 1);

  EXPECT_EQ(Call("Start", t.Start, h), kResultSuccess);
  std::int32_t counter = -1;
  EXPECT_EQ(Call("ReadStepCounter", t.ReadStepCounter, h, &counter), kResultSuccess);
  EXPECT_GE(counter, 0);
  EXPECT_LE(counter, 3);
  EXPECT_EQ(Call("Cancel", t.Cancel, h), kResultSuccess);

  EXPECT_EQ(Call("Close", t.Close, h), kResultSuccess);
  // A closed handle is an invalid one for every call that takes it.
  EXPECT_EQ(Call("Close", t.Close, h), kResultInvalidDeviceId);
  EXPECT_EQ(Call("GetStatus", t.GetStatus, h, &status, &detail), kResultInvalidDeviceId);

  EXPECT_EQ(calls_.size(), 16u) << "every entry point is called";
}

// The routine itself sees a callee that leaves its arguments on the stack.
std::int32_t __cdecl LeavesItsArguments(std::int32_t a, std::int32_t b) { return a + b; }
std::int32_t __stdcall RemovesOneSlotTooMany(std::int32_t a, std::int32_t b, std::int32_t c) { return a + b + c; }

TEST(CheckedCall, SeesACalleeOfAnotherConvention) {
  const std::uint32_t words[] = {2, 3, 4};
  std::int32_t delta = 0;
  EXPECT_EQ(CheckedCall(reinterpret_cast<const void*>(&LeavesItsArguments), words, 2, &delta), 5);
  EXPECT_EQ(delta, -8);
  // The binding passing two slots to a library that removes three.
  CheckedCall(reinterpret_cast<const void*>(&RemovesOneSlotTooMany), words, 2, &delta);
  EXPECT_EQ(delta, 4);
  EXPECT_EQ(CheckedCall(reinterpret_cast<const void*>(&RemovesOneSlotTooMany), words, 3, &delta), 9);
  EXPECT_EQ(delta, 0);
}

}  // namespace
}  // namespace qmx
