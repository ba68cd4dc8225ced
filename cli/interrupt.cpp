#include "cli/interrupt.h"

#include <atomic>
#include <chrono>

#include "cli/exit_codes.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace qmx::cli {

namespace {

// Written from the signal handler (or the console's handler thread):
// lock-free, so safe there.
std::atomic<bool> gInterrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free);

constexpr char kSecondInterrupt[] = "\nqmx42r: interrupted again: exiting without cancelling the run\n";

}  // namespace

bool Interrupted() { return gInterrupted.load(); }

#ifdef _WIN32

namespace {

HANDLE gWake = nullptr;

BOOL WINAPI OnConsoleControl(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  if (gInterrupted.exchange(true)) {
    DWORD written = 0;
    ::WriteFile(::GetStdHandle(STD_ERROR_HANDLE), kSecondInterrupt, sizeof kSecondInterrupt - 1, &written, nullptr);
    ::ExitProcess(kExitInterrupted);
  }
  if (gWake != nullptr) ::SetEvent(gWake);
  return TRUE;
}

}  // namespace

void CatchInterrupts() {
  if (gWake == nullptr) gWake = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ::SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

bool SleepUnlessInterrupted(int ms) {
  if (Interrupted()) return false;
  if (ms > 0) {
    if (gWake != nullptr) {
      ::WaitForSingleObject(gWake, static_cast<DWORD>(ms));
    } else {
      ::Sleep(static_cast<DWORD>(ms));
    }
  }
  return !Interrupted();
}

#else

namespace {

void OnInterrupt(int) {
  if (gInterrupted.exchange(true)) {
    // Only async-signal-safe calls here.
    const ssize_t ignored = ::write(STDERR_FILENO, kSecondInterrupt, sizeof kSecondInterrupt - 1);
    (void)ignored;
    ::_exit(kExitInterrupted);
  }
}

}  // namespace

void CatchInterrupts() {
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a sleep is cut short so that the run is cancelled at once.
  action.sa_flags = 0;
  ::sigaction(SIGINT, &action, nullptr);
  // A program that started us may have left SIGINT blocked, which would
  // keep Ctrl-C from ever reaching the handler; one pressed before now
  // (pending while blocked) arrives here, and the command stops before it
  // starts anything.
  sigset_t interrupt;
  sigemptyset(&interrupt);
  sigaddset(&interrupt, SIGINT);
  ::pthread_sigmask(SIG_UNBLOCK, &interrupt, nullptr);
}

bool SleepUnlessInterrupted(int ms) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point end = Clock::now() + std::chrono::milliseconds(ms);
  while (!Interrupted()) {
    const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(end - Clock::now()).count();
    if (left <= 0) return true;
    struct timespec wait {};
    wait.tv_sec = static_cast<time_t>(left / 1000000000);
    wait.tv_nsec = static_cast<long>(left % 1000000000);
    // A signal other than Ctrl-C (a resized terminal) only shortens the wait.
    if (::nanosleep(&wait, nullptr) != 0 && errno != EINTR) return !Interrupted();
  }
  return false;
}

#endif

}  // namespace qmx::cli
