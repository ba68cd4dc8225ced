// The simulated units kept in a state file that several processes share:
// each test starts peer processes (sim_state_peer) on one file and drives
// them line by line.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "sim/process_identity.h"
#include "sim/state_file_layout.h"
#include "tests/support/temp_folder.h"
#ifdef _WIN32
#include "tests/support/windows_child.h"
#endif

extern char** environ;

namespace qmx {
namespace {

namespace fs = std::filesystem;
namespace sf = sim::state_file;

using Environment = std::map<std::string, std::string>;

std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void WriteBytes(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> words;
  std::istringstream split(line);
  for (std::string word; split >> word;) words.push_back(word);
  return words;
}

#ifdef _WIN32
// One process with the simulated library loaded under its own environment.
class Peer {
 public:
  Peer(const fs::path& state, const fs::path& errors, const Environment& env) : errors_(errors) {
    std::map<std::wstring, std::wstring> variables;
    if (wchar_t* block = ::GetEnvironmentStringsW()) {
      for (const wchar_t* entry = block; *entry != L'\0'; entry += std::wcslen(entry) + 1) {
        const std::wstring text = entry;
        const std::size_t eq = text.find(L'=', 1);
        if (eq != std::wstring::npos && text.compare(0, 11, L"QMX42R_SIM_") != 0) {
          variables[text.substr(0, eq)] = text.substr(eq + 1);
        }
      }
      ::FreeEnvironmentStringsW(block);
    }
    variables[L"QMX42R_SIM_STATE"] = state.wstring();
    for (const auto& [name, value] : env) variables[Wide(name)] = Wide(value);
    std::wstring block;
    for (const auto& [name, value] : variables) block += name + L"=" + value + L'\0';
    block += L'\0';

    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE toPeer = nullptr, fromPeer = nullptr;
    if (!::CreatePipe(&toPeer, &to_, &inherit, 0) || !::CreatePipe(&from_, &fromPeer, &inherit, 0)) {
      ADD_FAILURE() << "no pipe";
      return;
    }
    ::SetHandleInformation(to_, HANDLE_FLAG_INHERIT, 0);
    ::SetHandleInformation(from_, HANDLE_FLAG_INHERIT, 0);
    HANDLE err = ::CreateFileW(errors.wstring().c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                               CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    const std::wstring program = fs::path(QMX42R_TEST_SIM_PEER).make_preferred().wstring();
    const std::wstring commandLine = L"\"" + program + L"\" \"" + Wide(QMX42R_TEST_SIM_LIBRARY) + L"\"";
    PROCESS_INFORMATION started{};
    const DWORD error =
        test::StartChildProcess(program, commandLine, block, CREATE_NO_WINDOW, {toPeer, fromPeer, err}, started);
    ::CloseHandle(toPeer);
    ::CloseHandle(fromPeer);
    if (err != INVALID_HANDLE_VALUE) ::CloseHandle(err);
    if (error != 0) {
      ADD_FAILURE() << "cannot start the peer: error " << error;
      return;
    }
    ::CloseHandle(started.hThread);
    process_ = started.hProcess;
    const std::string hello = ReadLine();
    EXPECT_EQ(hello, "ready") << Stderr();
  }
  ~Peer() {
    if (process_ != nullptr) {
      ::TerminateProcess(process_, 137);
      Reap();
    }
    if (to_ != nullptr) ::CloseHandle(to_);
    if (from_ != nullptr) ::CloseHandle(from_);
  }
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;

  void Send(const std::string& command) {
    const std::string line = command + "\n";
    DWORD written = 0;
    if (!::WriteFile(to_, line.data(), static_cast<DWORD>(line.size()), &written, nullptr) || written != line.size()) {
      ADD_FAILURE() << "peer gone";
    }
  }
  // A line the peer wrote, without the "\r\n" its C runtime ends it with.
  std::string ReadLine() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
      const std::size_t end = buffer_.find('\n');
      if (end != std::string::npos) {
        std::string line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return line;
      }
      // An anonymous pipe cannot be waited on: it is looked at until the
      // deadline.
      DWORD available = 0;
      if (!::PeekNamedPipe(from_, nullptr, 0, nullptr, &available, nullptr)) {
        ADD_FAILURE() << "the peer ended";
        return "<ended>";
      }
      if (available == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
          ADD_FAILURE() << "no answer from the peer";
          return "<no answer>";
        }
        ::Sleep(1);
        continue;
      }
      char chunk[4096];
      DWORD got = 0;
      if (!::ReadFile(from_, chunk, sizeof chunk, &got, nullptr) || got == 0) {
        ADD_FAILURE() << "the peer ended";
        return "<ended>";
      }
      buffer_.append(chunk, got);
    }
  }
  std::string Ask(const std::string& command) {
    Send(command);
    return ReadLine();
  }
  // The unit's state as "code mode status steptime counter volts".
  std::vector<std::string> Unit(std::int32_t serial) { return Words(Ask("unit " + std::to_string(serial))); }

  void Kill() { ::TerminateProcess(process_, 137); }
  // Waits until the killed process has ended; its handle keeps its id from
  // being given to another process until Reap.
  void AwaitEndUnreaped() { ::WaitForSingleObject(process_, INFINITE); }
  void Reap() {
    ::WaitForSingleObject(process_, INFINITE);
    ::CloseHandle(process_);
    process_ = nullptr;
  }
  void Quit() {
    Send("quit");
    Reap();
  }
  // What the peer said, with the C runtime's "\r\n" line ends read as "\n".
  std::string Stderr() const {
    std::string said;
    for (const char c : ReadBytes(errors_)) {
      if (c == '\n' && !said.empty() && said.back() == '\r') said.pop_back();
      said.push_back(c);
    }
    return said;
  }

 private:
  static std::wstring Wide(const std::string& utf8) {
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), n);
    return wide;
  }

  HANDLE process_ = nullptr;
  HANDLE to_ = nullptr;
  HANDLE from_ = nullptr;
  std::string buffer_;
  fs::path errors_;
};

#else
// One process with the simulated library loaded under its own environment.
class Peer {
 public:
  Peer(const fs::path& state, const fs::path& errors, const Environment& env) : errors_(errors) {
    int toPeer[2], fromPeer[2];
    if (pipe2(toPeer, O_CLOEXEC) != 0 || pipe2(fromPeer, O_CLOEXEC) != 0) {
      ADD_FAILURE() << "no pipe";
      return;
    }
    std::vector<std::string> variables;
    for (char** v = environ; *v != nullptr; ++v) {
      if (std::strncmp(*v, "QMX42R_SIM_", 11) != 0) variables.emplace_back(*v);
    }
    variables.push_back("QMX42R_SIM_STATE=" + state.string());
    for (const auto& [name, value] : env) variables.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (std::string& v : variables) envp.push_back(v.data());
    envp.push_back(nullptr);
    std::string program = QMX42R_TEST_SIM_PEER, library = QMX42R_TEST_SIM_LIBRARY;
    char* argv[] = {program.data(), library.data(), nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toPeer[0], 0);
    posix_spawn_file_actions_adddup2(&actions, fromPeer[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int spawned = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(toPeer[0]);
    close(fromPeer[1]);
    to_ = toPeer[1];
    from_ = fromPeer[0];
    if (spawned != 0) {
      pid_ = 0;
      ADD_FAILURE() << "cannot start the peer: " << std::strerror(spawned);
      return;
    }
    const std::string hello = ReadLine();
    EXPECT_EQ(hello, "ready") << Stderr();
  }
  ~Peer() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      Reap();
    }
    if (to_ >= 0) close(to_);
    if (from_ >= 0) close(from_);
  }
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;

  void Send(const std::string& command) {
    const std::string line = command + "\n";
    if (write(to_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) ADD_FAILURE() << "peer gone";
  }
  std::string ReadLine() {
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
      const std::size_t end = buffer_.find('\n');
      if (end != std::string::npos) {
        line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        return line;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      pollfd waitFor{from_, POLLIN, 0};
      if (left.count() <= 0 || poll(&waitFor, 1, static_cast<int>(left.count())) <= 0) {
        ADD_FAILURE() << "no answer from the peer";
        return "<no answer>";
      }
      char chunk[4096];
      const ssize_t got = read(from_, chunk, sizeof chunk);
      if (got <= 0) {
        ADD_FAILURE() << "the peer ended";
        return "<ended>";
      }
      buffer_.append(chunk, static_cast<std::size_t>(got));
    }
  }
  std::string Ask(const std::string& command) {
    Send(command);
    return ReadLine();
  }
  // The unit's state as "code mode status steptime counter volts".
  std::vector<std::string> Unit(std::int32_t serial) { return Words(Ask("unit " + std::to_string(serial))); }

  void Kill() { kill(pid_, SIGKILL); }
  // Waits (a minute at most) until the process has stopped itself; false if
  // it ended or went on instead.
  bool AwaitStopped() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      const pid_t seen = waitpid(pid_, &status, WUNTRACED | WNOHANG);
      if (seen == pid_) return WIFSTOPPED(status);
      if (seen != 0) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }
  // Waits until the killed process has ended, leaving it unreaped.
  void AwaitEndUnreaped() {
    siginfo_t info{};
    waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT);
  }
  void Reap() {
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = 0;
  }
  void Quit() {
    Send("quit");
    Reap();
  }
  std::string Stderr() const { return ReadBytes(errors_); }

 private:
  pid_t pid_ = 0;
  int to_ = -1;
  int from_ = -1;
  std::string buffer_;
  fs::path errors_;
};

#endif

class SimState : public testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::make_unique<test::TempFolder>("qmx42r-sim-state");
    dir_ = folder_->Path();
    state_ = dir_ / "units.state";
  }

  std::unique_ptr<Peer> Start(const Environment& env = {}) { return StartOn(state_, env); }
  std::unique_ptr<Peer> StartOn(const fs::path& state, const Environment& env = {}) {
    return std::make_unique<Peer>(state, dir_ / ("peer-" + std::to_string(++peers_) + ".err"), env);
  }

  // Rewrites a slot of the file as a process would: the slot not in force,
  // one generation up, so that it takes over.
  template <typename Slot, typename Decode, typename Encode, typename Change>
  void RewriteSlot(std::uint64_t offset, std::size_t size, Decode decode, Encode encode, Change change) {
    std::string bytes = ReadBytes(state_);
    ASSERT_GE(bytes.size(), offset + 2 * size);
    auto* at = reinterpret_cast<std::uint8_t*>(bytes.data() + offset);
    Slot next;
    const int inForce = sf::PickInForce(at, size, decode, next);
    ASSERT_GE(inForce, 0);
    next.generation += 1;
    change(next);
    encode(next, at + (1 - inForce) * size);
    WriteBytes(state_, bytes);
  }

  std::unique_ptr<test::TempFolder> folder_;
  fs::path dir_;
  fs::path state_;
  int peers_ = 0;
};

TEST_F(SimState, TwoProcessesDriveAndSeeTheSameUnits) {
  const Environment units{{"QMX42R_SIM_UNITS", "42001;42002"}};
  auto a = Start(units), b = Start(units);
  ASSERT_EQ(a->Ask("manual 1"), "ok");
  ASSERT_EQ(a->Ask("open 42001"), "0 1");
  EXPECT_EQ(a->Ask("mode 1 1"), "0");
  EXPECT_EQ(a->Ask("steptime 1 10"), "0");
  EXPECT_EQ(a->Ask("write 1 1,2,3"), "0");
  EXPECT_EQ(a->Ask("start 1"), "0");

  // What one process did, the other sees; the time is the same for both.
  EXPECT_EQ(b->Ask("serials"), "0 42001 42002");
  EXPECT_EQ(b->Unit(42001), (std::vector<std::string>{"0", "1", "3", "10", "1", "1"}));
  EXPECT_EQ(a->Ask("advance 15000"), "ok");
  EXPECT_EQ(b->Unit(42001), (std::vector<std::string>{"0", "1", "3", "10", "2", "2"}));

  // Closed in one, opened in the other: the run goes on.
  EXPECT_EQ(a->Ask("close 1"), "0");
  ASSERT_EQ(b->Ask("open 42001"), "0 1");
  EXPECT_EQ(b->Ask("getmode 1"), "0 1");
  EXPECT_EQ(b->Ask("getsteptime 1"), "0 10");
  EXPECT_EQ(b->Ask("stepcount 1"), "0 3");
  EXPECT_EQ(b->Ask("status 1"), "0 3");
  EXPECT_EQ(b->Ask("counter 1"), "0 2");
  EXPECT_EQ(b->Ask("advance 15000"), "ok");
  EXPECT_EQ(a->Unit(42001), (std::vector<std::string>{"0", "1", "1", "10", "3", "3"}));

  EXPECT_EQ(b->Ask("mode 1 0"), "0");
  EXPECT_EQ(b->Ask("direct 1 -2.5"), "0");
  EXPECT_EQ(a->Unit(42001), (std::vector<std::string>{"0", "0", "1", "10", "3", "-2.5"}));
  EXPECT_EQ(b->Ask("cancel 1"), "0");
  EXPECT_EQ(a->Unit(42001), (std::vector<std::string>{"0", "0", "1", "10", "0", "0"}));
  a->Quit();
  b->Quit();
  EXPECT_EQ(a->Stderr(), "");
  EXPECT_EQ(b->Stderr(), "");
}

TEST_F(SimState, RunProgressAgreesBetweenProcessesOnTheLiveClock) {
  // 200 steps of 100 ms at speed 100: the run takes 200 ms.
  const Environment units{{"QMX42R_SIM_UNITS", "42001:mode=1,steptime=100"}, {"QMX42R_SIM_SPEED", "100"}};
  auto a = Start(units), b = Start(units);
  std::string steps = "0";
  for (int i = 1; i < 200; ++i) steps += "," + std::to_string(i % 20 - 10);
  ASSERT_EQ(a->Ask("open 42001"), "0 1");
  ASSERT_EQ(a->Ask("write 1 " + steps), "0");
  ASSERT_EQ(a->Ask("start 1"), "0");
  // Asked in turn, the counters never go back whichever process asks.
  int previous = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (int round = 0; std::chrono::steady_clock::now() < deadline; ++round) {
    Peer& asked = round % 2 == 0 ? *b : *a;
    const std::vector<std::string> unit = asked.Unit(42001);
    ASSERT_EQ(unit.size(), 6u);
    const int counter = std::stoi(unit[4]);
    EXPECT_GE(counter, previous) << "round " << round;
    previous = counter;
    if (unit[2] == "1") break;
  }
  EXPECT_EQ(a->Unit(42001), (std::vector<std::string>{"0", "1", "1", "100", "200", "9"}));
  EXPECT_EQ(b->Unit(42001), (std::vector<std::string>{"0", "1", "1", "100", "200", "9"}));
}

TEST_F(SimState, AUnitOpenInOneProcessIsAlreadyOpenInAnotherUntilClosedOrItsProcessEnds) {
  auto a = Start(), b = Start(), c = Start();
  ASSERT_EQ(a->Ask("open 42001"), "0 1");
  EXPECT_EQ(b->Ask("open 42001"), "3 0");
  EXPECT_EQ(a->Ask("open 42001"), "3 0") << "within one process as before";
  // QMX42R_Open takes the first unit open nowhere.
  EXPECT_EQ(b->Ask("openany"), "0 1");
  EXPECT_EQ(c->Ask("open 42002"), "3 0");
  EXPECT_EQ(a->Ask("close 1"), "0");
  EXPECT_EQ(b->Ask("open 42001"), "0 2");

  // Killed while holding a unit: free at once, even before it is reaped.
  ASSERT_EQ(c->Ask("open 42003"), "0 1");
  EXPECT_EQ(a->Ask("openany"), "3 0") << "all three open";
  c->Kill();
  c->AwaitEndUnreaped();
  EXPECT_EQ(a->Ask("open 42003"), "0 2");
  c->Reap();
}

TEST_F(SimState, AnOwnerIsTheProcessThatOpenedTheUnitNotAnyProcessWithItsId) {
  Start()->Quit();  // makes the file
  const sim::ProcessIdentity self = sim::CurrentProcess();
  ASSERT_NE(self.start, 0u) << "this system does not say when a process started";
  const struct {
    const char* what;
    std::int64_t pid;
    std::uint64_t start;
    const char* open;
  } rows[] = {
      {"a running process", self.pid, self.start, "3 0"},
      {"an id given to a later process", self.pid, self.start + 1, "0 1"},
      {"an id no process has", 0x7FFFFFF0, 1, "0 1"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    RewriteSlot<sf::UnitSlot>(sf::Layout::UnitOffset(0, 0), sf::kUnitSlotSize, sf::DecodeUnit, sf::EncodeUnit,
                              [&](sf::UnitSlot& slot) {
                                slot.record.owner = sim::Owner{row.pid, row.start, 7, 1};
                              });
    auto peer = Start();
    EXPECT_EQ(peer->Ask("open 42001"), row.open);
    peer->Quit();
  }
}

TEST_F(SimState, UnusableFileIsSaidRefusedAndLeftByteForByte) {
  Start({{"QMX42R_SIM_UNITS", "42001:steps=1|2|3;42002"}})->Quit();
  const std::string good = ReadBytes(state_);
  const sf::Layout layout(2);
  const auto flipped = [&good](std::uint64_t at) {
    std::string bytes = good;
    bytes[at] = static_cast<char>(bytes[at] ^ 0x10);
    return bytes;
  };
  std::string otherVersion = good;
  otherVersion[8] = 2;
  const struct {
    const char* what;
    std::string bytes;
    std::string said;
  } rows[] = {
      {"another program's file", "hello, world\n", "is not a state file of the simulated units"},
      {"too short for the mark", "QMX", "is not a state file of the simulated units"},
      {"another format version", otherVersion, "is a state file of format version 2, and this library reads version 1"},
      {"cut short in the header", good.substr(0, 100), "is damaged (it is cut short at 100 bytes)"},
      {"cut short in the step memory", good.substr(0, good.size() - 8),
       "is damaged (it has " + std::to_string(good.size() - 8) + " bytes where its header calls for " +
           std::to_string(good.size()) + ")"},
      {"grown", good + "x",
       "is damaged (it has " + std::to_string(good.size() + 1) + " bytes where its header calls for " +
           std::to_string(good.size()) + ")"},
      {"header changed", flipped(16), "is damaged (the header's checksum does not match)"},
      {"clock changed", flipped(sf::Layout::ClockOffset(0) + 16), "is damaged (the clock's state fails its checksum)"},
      {"unit state changed", flipped(sf::Layout::UnitOffset(1, 0) + 16),
       "is damaged (the state of its unit 2 fails its checksum)"},
      {"step memory changed", flipped(layout.BankOffset(0, 0) + 3),
       "is damaged (the step memory of unit 42001 fails its checksum)"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    WriteBytes(state_, row.bytes);
    auto peer = Start();
    EXPECT_EQ(peer->Ask("count"), "0 0");
    EXPECT_EQ(peer->Ask("openany"), "2 0");
    EXPECT_EQ(peer->Ask("open 42001"), "2 0");
    peer->Quit();
    EXPECT_EQ(peer->Stderr(), "libQMX42R (simulated units): QMX42R_SIM_STATE: '" + state_.string() + "' " + row.said +
                                  "; it is left as it is, and no units are attached.\n");
    EXPECT_EQ(ReadBytes(state_), row.bytes);
  }

  // Once the damaged file is removed, a process that refused it goes on with
  // a new one; nothing was said twice.
  WriteBytes(state_, "hello, world\n");
  auto waiting = Start();
  EXPECT_EQ(waiting->Ask("count"), "0 0");
  EXPECT_EQ(waiting->Ask("count"), "0 0");
  fs::remove(state_);
  EXPECT_EQ(waiting->Ask("count"), "0 3");
  waiting->Quit();
  const std::string said = waiting->Stderr();
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
}

// (A named pipe, and the C library's texts for the reasons: not on Windows.)
#ifndef _WIN32
TEST_F(SimState, PathThatCannotHoldAStateFileIsSaid) {
  const fs::path pipe = dir_ / "pipe";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  const struct {
    const char* what;
    fs::path path;
    std::string said;
  } rows[] = {
      {"a directory", dir_, "cannot be opened (Is a directory); no units are attached"},
      {"a named pipe", pipe, "cannot be opened (not a regular file); no units are attached"},
      {"in a missing directory", dir_ / "missing" / "units.state",
       "cannot be made (No such file or directory); no units are attached"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    auto peer = StartOn(row.path);
    EXPECT_EQ(peer->Ask("count"), "0 0");
    EXPECT_EQ(peer->Ask("count"), "0 0");
    peer->Quit();
    EXPECT_EQ(peer->Stderr(),
              "libQMX42R (simulated units): QMX42R_SIM_STATE: '" + row.path.string() + "' " + row.said + ".\n");
  }
}
#endif

TEST_F(SimState, AWriteCutShortLeavesThePreviousStateWhole) {
  // The newest copy of a unit's state torn halfway: the copy before it holds.
  {
    auto a = Start();
    ASSERT_EQ(a->Ask("open 42001"), "0 1");
    ASSERT_EQ(a->Ask("write 1 1,2,3"), "0");
    ASSERT_EQ(a->Ask("mode 1 1"), "0");
    a->Quit();
  }
  {
    std::string bytes = ReadBytes(state_);
    const auto* at = reinterpret_cast<const std::uint8_t*>(bytes.data() + sf::Layout::UnitOffset(0, 0));
    sf::UnitSlot slot;
    const int newest = sf::PickInForce(at, sf::kUnitSlotSize, sf::DecodeUnit, slot);
    ASSERT_GE(newest, 0);
    ASSERT_EQ(slot.record.state.mode, 1);
    std::memset(bytes.data() + sf::Layout::UnitOffset(0, newest) + 64, 0xA5, 64);
    WriteBytes(state_, bytes);
  }
  auto b = Start();
  EXPECT_EQ(b->Unit(42001), (std::vector<std::string>{"0", "0", "1", "100", "0", "0"}));
  EXPECT_EQ(b->Ask("memory 42001"), "0 3 3 1");
  b->Quit();
  EXPECT_EQ(b->Stderr(), "");
}

TEST_F(SimState, AProcessKilledWhileWritingLeavesOneWholeSequence) {
  for (const int delayMs : {0, 3, 20, 60}) {
    SCOPED_TRACE(delayMs);
    auto writer = Start();
    ASSERT_EQ(writer->Ask("open 42001"), "0 1");
    ASSERT_EQ(writer->Ask("writeloop 1 16384"), "writing");
    std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    writer->Kill();
    writer->Reap();
    auto reader = Start();
    const std::vector<std::string> memory = Words(reader->Ask("memory 42001"));
    ASSERT_EQ(memory.size(), 4u);
    // Nothing written yet, or every value from one and the same write.
    if (memory[1] != "0") {
      EXPECT_EQ(memory[1], "16384");
      EXPECT_EQ(memory[2], "1");
    }
    reader->Quit();
    EXPECT_EQ(reader->Stderr(), "");
  }
}

#ifndef _WIN32
// The writer stopped (by the test build's pause) after its new values are in
// the file and before the record that names them, then killed: the tear
// falls exactly between the two halves of the write, every time.
TEST_F(SimState, AProcessKilledBetweenTheValuesAndTheirRecordLeavesTheOldSequence) {
  auto before = Start();
  ASSERT_EQ(before->Ask("open 42001"), "0 1");
  ASSERT_EQ(before->Ask("write 1 0.5,0.25,-1"), "0");
  before->Quit();
  auto writer = Start({{"QMX42R_SIM_TEST_STOP_MID_WRITE", "1"}});
  ASSERT_EQ(writer->Ask("open 42001"), "0 1");
  writer->Send("write 1 2,2,2,2");
  ASSERT_TRUE(writer->AwaitStopped());
  writer->Kill();
  writer->Reap();
  auto reader = Start();
  EXPECT_EQ(reader->Ask("memory 42001"), "0 3 3 0.5");
  reader->Quit();
  EXPECT_EQ(reader->Stderr(), "");
}
#endif

TEST_F(SimState, CallsOfSeveralProcessesAtOnceAreNoneOfThemLost) {
  // 42001 outputs one step per rising edge and never by itself; 42002 runs
  // one step per simulated millisecond. Four processes each send 250 edges
  // and move the shared clock on 250 times by 1 ms, all at once.
  std::string flat = "0";
  for (int i = 1; i < 1200; ++i) flat += "|0";
  const std::string units = "42001:mode=4,trigger=0,steptime=65536,state=waiting,steps=" + flat +
                            ";42002:mode=1,steptime=1,state=running,steps=" + flat;
  // The units are made from the settings as the first process loads the
  // library, not put in by a configure, which replaces the file (something
  // Wine cannot do while others hold it open): the run of 42002 may have
  // moved on by then.
  auto first = Start({{"QMX42R_SIM_UNITS", units}});
  ASSERT_EQ(first->Ask("manual 1"), "ok");
  const int runningFrom = std::stoi(first->Unit(42002)[4]);
  std::vector<std::unique_ptr<Peer>> peers;
  for (int i = 0; i < 4; ++i) peers.push_back(Start());
  // A fifth only looks meanwhile, without the lock: it never sees a unit go
  // back, and a write it catches halfway is no damage.
  auto looker = Start();
  constexpr int kLooks = 400;
  for (auto& peer : peers) peer->Send("edge 42001 1 250");
  for (auto& peer : peers) peer->Send("advance 1000 250");
  for (int i = 0; i < kLooks; ++i) looker->Send(i % 2 == 0 ? "unit 42001" : "unit 42002");
  int seen[2] = {0, 0};
  for (int i = 0; i < kLooks; ++i) {
    const std::vector<std::string> unit = Words(looker->ReadLine());
    ASSERT_EQ(unit.size(), 6u);
    ASSERT_EQ(unit[0], "0");
    const int counter = std::stoi(unit[4]);
    EXPECT_GE(counter, seen[i % 2]);
    seen[i % 2] = counter;
  }
  for (auto& peer : peers) {
    EXPECT_EQ(peer->ReadLine(), "0");
    EXPECT_EQ(peer->ReadLine(), "ok");
  }
  looker->Quit();
  EXPECT_EQ(looker->Stderr(), "");
  EXPECT_EQ(first->Unit(42001)[4], "1000");
  EXPECT_EQ(first->Unit(42002)[4], std::to_string(runningFrom + 1000));
  // And the file is whole for a process that reads it afresh.
  auto later = Start();
  EXPECT_EQ(later->Ask("count"), "0 2");
  later->Quit();
  EXPECT_EQ(later->Stderr(), "");
}

TEST_F(SimState, LaterProcessGivenOtherSettingsUsesTheFileAndSaysSoOnce) {
  Start({{"QMX42R_SIM_UNITS", "7;8"}, {"QMX42R_SIM_SPEED", "10"}})->Quit();
  const std::string prefix = "libQMX42R (simulated units): QMX42R_SIM_STATE: '" + state_.string() +
                             "' holds units made with other settings than ";
  const std::string suffix = " give here; the file's are used (remove the file to start afresh).\n";
  const struct {
    const char* what;
    Environment env;
    std::string said;
  } rows[] = {
      {"other units", {{"QMX42R_SIM_UNITS", "9"}, {"QMX42R_SIM_SPEED", "10"}}, prefix + "QMX42R_SIM_UNITS" + suffix},
      {"other timing",
       {{"QMX42R_SIM_UNITS", " 7 ; 8 "}, {"QMX42R_SIM_SPEED", "2"}, {"QMX42R_SIM_TRIGGER_MS", "500"}},
       prefix + "QMX42R_SIM_SPEED and QMX42R_SIM_TRIGGER_MS" + suffix},
      {"the same", {{"QMX42R_SIM_UNITS", "7;8"}, {"QMX42R_SIM_SPEED", "10"}}, ""},
      {"nothing given", {}, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    auto peer = Start(row.env);
    EXPECT_EQ(peer->Ask("serials"), "0 7 8");
    EXPECT_EQ(peer->Ask("serials"), "0 7 8");
    peer->Quit();
    EXPECT_EQ(peer->Stderr(), row.said);
  }
}

TEST_F(SimState, AfterARebootTheUnitsAreFoundAsSwitchedOn) {
  auto a = Start();
  ASSERT_EQ(a->Ask("open 42001"), "0 1");
  ASSERT_EQ(a->Ask("mode 1 1"), "0");
  ASSERT_EQ(a->Ask("steptime 1 5000"), "0");
  ASSERT_EQ(a->Ask("write 1 4,5"), "0");
  ASSERT_EQ(a->Ask("start 1"), "0");
  ASSERT_EQ(a->Ask("open 42002"), "0 2");
  ASSERT_EQ(a->Ask("direct 2 7.5"), "0");
  // The file as the machine's next boot finds it: the clock's boot is another.
  RewriteSlot<sf::ClockSlot>(sf::Layout::ClockOffset(0), sf::kClockSlotSize, sf::DecodeClock, sf::EncodeClock,
                             [](sf::ClockSlot& clock) {
                               clock.boot[0] ^= 0xFF;
                               clock.boot[8] ^= 0xFF;
                               clock.realBase = 0x7000000000000000;
                             });
  auto b = Start();
  // Mode, step time and step memory kept; the run ended, 0 V, nothing open.
  EXPECT_EQ(b->Unit(42001), (std::vector<std::string>{"0", "1", "1", "5000", "0", "0"}));
  EXPECT_EQ(b->Ask("memory 42001"), "0 2 2 4");
  EXPECT_EQ(b->Unit(42002), (std::vector<std::string>{"0", "0", "0", "100", "0", "0"}));
  EXPECT_EQ(b->Ask("open 42001"), "0 1");
  b->Quit();
  EXPECT_EQ(b->Stderr(), "");
}

TEST_F(SimState, AFileRemovedOrReplacedIsFollowedAndEarlierHandlesReachNothing) {
  auto a = Start(), b = Start();
  ASSERT_EQ(a->Ask("open 42001"), "0 1");
  fs::remove(state_);
  // A call that changes the units makes a new file at once; the handle
  // belonged to the old units.
  EXPECT_EQ(a->Ask("mode 1 1"), "1");
  EXPECT_TRUE(fs::exists(state_));
  EXPECT_EQ(b->Ask("open 42001"), "0 1");
  EXPECT_EQ(a->Ask("open 42001"), "3 0");
  // One that only looks notices within a quarter of a second.
  fs::remove(state_);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(b->Ask("status 1"), "1 255");
  EXPECT_EQ(b->Ask("open 42001"), "0 1");

  EXPECT_EQ(b->Ask("configure 5;6"), "0");
  EXPECT_EQ(b->Ask("status 1"), "1 255");
  EXPECT_EQ(a->Ask("serials"), "0 5 6");
  a->Quit();
  b->Quit();
  EXPECT_EQ(a->Stderr(), "");
  EXPECT_EQ(b->Stderr(), "");
}

// (Owners, modes, links and flock: not on Windows.)
#ifndef _WIN32
// Whoever can write the state file decides what every program believes of
// the units: a link, a file others can write and another user's file are
// refused and left as they are, an empty one included (it would otherwise be
// filled in place and stay theirs).
TEST_F(SimState, AFileOthersCanWriteOrOwnIsRefusedAndLeftAsItIs) {
  Start({{"QMX42R_SIM_UNITS", "42001"}})->Quit();
  const std::string good = ReadBytes(state_);
  const struct {
    const char* what;
    std::string bytes;
    mode_t mode;
    bool theirs;  // given to another user
    std::string said;
  } files[] = {
      {"writable by others", good, 0606, false, "other users can write to it"},
      {"writable by the group", good, 0620, false, "other users can write to it"},
      {"empty and writable by all", "", 0666, false, "other users can write to it"},
      {"another user's", good, 0600, true, "it belongs to another user (uid 65534)"},
      {"another user's, empty", "", 0644, true, "it belongs to another user (uid 65534)"},
  };
  // Only root can give a file away; elsewhere the rows of files others can
  // write stand for the check.
  const bool canGiveAway = geteuid() == 0;
  if (!canGiveAway) std::cout << "[   NOTE   ] not root: another user's file is checked through its mode only\n";
  const auto said = [](const fs::path& path, const std::string& why) {
    return "libQMX42R (simulated units): QMX42R_SIM_STATE: '" + path.string() + "' cannot be opened (" + why +
           "); no units are attached.\n";
  };
  int n = 0;
  for (const auto& row : files) {
    if (row.theirs && !canGiveAway) continue;
    SCOPED_TRACE(row.what);
    const fs::path path = dir_ / ("other-" + std::to_string(++n) + ".state");
    WriteBytes(path, row.bytes);
    ASSERT_EQ(chmod(path.c_str(), row.mode), 0);
    if (row.theirs) {
      ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
    }
    auto peer = StartOn(path);
    EXPECT_EQ(peer->Ask("count"), "0 0");
    EXPECT_EQ(peer->Ask("open 42001"), "2 0");
    peer->Quit();
    EXPECT_EQ(peer->Stderr(), said(path, row.said));
    EXPECT_EQ(ReadBytes(path), row.bytes);
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, row.mode);
    EXPECT_EQ(st.st_uid, row.theirs ? 65534u : geteuid());
  }

  // A link is not followed, wherever it points.
  const fs::path link = dir_ / "link.state";
  fs::create_symlink(state_, link);
  auto peer = StartOn(link);
  EXPECT_EQ(peer->Ask("count"), "0 0");
  peer->Quit();
  EXPECT_EQ(peer->Stderr(), said(link, "it is a symbolic link"));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(ReadBytes(state_), good);
}

// Anyone who can read the file can take its lock; a call waits for it a
// bounded time, then fails and says so, and calls work again once it is free.
TEST_F(SimState, ALockHeldTooLongFailsTheCallAndIsSaid) {
  auto peer = Start({{"QMX42R_SIM_UNITS", "42001"}});
  EXPECT_EQ(peer->Ask("count"), "0 1");
  const int held = open(state_.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  const std::string refused = peer->Ask("open 42001");
  flock(held, LOCK_UN);
  close(held);
  EXPECT_NE(refused.substr(0, 2), "0 ") << refused;
  EXPECT_EQ(peer->Ask("open 42001").substr(0, 2), "0 ");
  peer->Quit();
  EXPECT_EQ(peer->Stderr(), "libQMX42R (simulated units): QMX42R_SIM_STATE: '" + state_.string() +
                                "' cannot be locked (another process has held its lock for more than 5 s); the call "
                                "fails.\n");
}
#endif

TEST_F(SimState, AnEmptyFileBecomesTheStateFile) {
  WriteBytes(state_, "");
  auto a = Start();
  EXPECT_EQ(a->Ask("serials"), "0 42001 42002 42003");
  a->Quit();
  EXPECT_EQ(a->Stderr(), "");
  EXPECT_EQ(ReadBytes(state_).substr(0, 8), "QMX42RSF");
}

TEST_F(SimState, UnpluggingIsSharedWhileFaultsStayWithTheirProcess) {
  auto a = Start({{"QMX42R_SIM_FAULTS", "QMX42R_GetNumberOfDevices=5@1+"}}), b = Start();
  ASSERT_EQ(a->Ask("open 42002"), "0 1");
  EXPECT_EQ(b->Ask("unplug 42002"), "0");
  EXPECT_EQ(a->Ask("status 1"), "5 255");
  EXPECT_EQ(a->Ask("count"), "5 -1") << "a's fault";
  EXPECT_EQ(b->Ask("serials"), "0 42001 42003");
  EXPECT_EQ(a->Ask("close 1"), "5");
  EXPECT_EQ(b->Ask("open 42002"), "2 0");
  EXPECT_EQ(b->Ask("plug 42002"), "0");
  EXPECT_EQ(a->Ask("open 42002"), "0 2");
}

// New values of the same count as those the unit holds, the unit left in
// the same status: nothing but the values changed, and they must still be
// the ones the unit reads back and runs (in this process and in another).
TEST_F(SimState, AWriteOfAsManyValuesAsTheUnitHoldsReplacesThem) {
  const struct {
    const char* held;
    const char* written;
    const char* memory;  // code, count, distinct values, first value
    const char* lastVolts;
  } rows[] = {
      {"-2.75", "3.25", "0 1 1 3.25", "3.25"},
      {"1|2|3", "4,5,6", "0 3 3 4", "6"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.held);
    const Environment units{{"QMX42R_SIM_UNITS", std::string("42001:mode=1,steptime=1,steps=") + row.held}};
    fs::remove(state_);
    auto a = Start(units), b = Start(units);
    ASSERT_EQ(a->Ask("manual 1"), "ok");
    ASSERT_EQ(a->Ask("open 42001"), "0 1");
    ASSERT_EQ(a->Ask(std::string("write 1 ") + row.written), "0");
    EXPECT_EQ(a->Ask("memory 42001"), row.memory);
    EXPECT_EQ(b->Ask("memory 42001"), row.memory);
    ASSERT_EQ(a->Ask("start 1"), "0");
    ASSERT_EQ(a->Ask("advance 10000"), "ok");
    EXPECT_EQ(b->Unit(42001).back(), row.lastVolts);
    a->Quit();
    b->Quit();
  }
}

// The time a call takes moves the clock all processes share, but only for
// the calls of the process that set it.
TEST_F(SimState, ACallTimeMovesTheSharedClockForItsOwnProcessesCalls) {
  const Environment units{{"QMX42R_SIM_UNITS", "42001:mode=1,steptime=1,steps=1|2|3|4|5;42002"}};
  auto a = Start(units), b = Start(units);
  ASSERT_EQ(a->Ask("manual 1"), "ok");
  ASSERT_EQ(a->Ask("open 42001"), "0 1");
  ASSERT_EQ(a->Ask("calltime 1000"), "ok");
  ASSERT_EQ(a->Ask("start 1"), "0");              // starts 1 ms on
  EXPECT_EQ(a->Ask("counter 1"), "0 2");          // 2 ms
  // b's own calls take no time, whoever else set one.
  ASSERT_EQ(b->Ask("open 42002"), "0 1");
  EXPECT_EQ(b->Ask("status 1"), "0 0");
  EXPECT_EQ(b->Unit(42001)[4], "2");
  EXPECT_EQ(a->Ask("counter 1"), "0 3");          // 3 ms
  EXPECT_EQ(b->Unit(42001)[4], "3");
  EXPECT_EQ(a->Ask("counter 1"), "0 4");
  EXPECT_EQ(a->Ask("counter 1"), "0 5");
  EXPECT_EQ(a->Ask("status 1"), "0 1");           // 6 ms: the run of 5 ms is over
  EXPECT_EQ(b->Unit(42001), (std::vector<std::string>{"0", "1", "1", "1", "5", "5"}));
  // A reset of a drops its call time.
  ASSERT_EQ(a->Ask("reset"), "ok");
  ASSERT_EQ(a->Ask("manual 1"), "ok");
  ASSERT_EQ(a->Ask("open 42001"), "0 1");
  ASSERT_EQ(a->Ask("start 1"), "0");
  for (int i = 0; i < 3; ++i) EXPECT_EQ(a->Ask("counter 1"), "0 1");
  a->Quit();
  b->Quit();
  EXPECT_EQ(a->Stderr(), "");
  EXPECT_EQ(b->Stderr(), "");
}

// (Windows has no fork.)
#ifndef _WIN32
TEST_F(SimState, AForkedChildHasNoneOfItsParentsHandles) {
  auto a = Start();
  ASSERT_EQ(a->Ask("open 42001"), "0 1");
  EXPECT_EQ(a->Ask("forkstatus 1"), "1");
  EXPECT_EQ(a->Ask("status 1"), "0 0");
}
#endif

}  // namespace
}  // namespace qmx
