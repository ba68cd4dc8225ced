// Runs `qmx42r` on POSIX systems: fork and exec, on pipes or on a
// pseudo-terminal, Ctrl-C as SIGINT.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "tests/cli/cli_process.h"
#include "tests/cli/cli_process_detail.h"

namespace qmx::test {

using namespace detail;

namespace {

using Clock = std::chrono::steady_clock;

// In the child: standard input, then exec.
[[noreturn]] void ExecCli(const CliRun& run, const std::vector<std::string>& environment) {
  // With /dev/null a program that reads its input meets the end at once instead of waiting on the
  // test's own input.
  const std::string input = run.stdinPath.empty() ? "/dev/null" : run.stdinPath;
  const int in = ::open(input.c_str(), O_RDONLY);
  if (in >= 0) {
    ::dup2(in, STDIN_FILENO);
    ::close(in);
  }
  std::vector<char*> argv;
  std::string program = ProgramOf(run);
  argv.push_back(program.data());
  std::vector<std::string> args = run.args;
  // Iterates by reference because argv keeps pointers into these strings, which must stay alive
  // and unchanged until execve. The environment copies below follow the same rule, and both arrays
  // need the closing null pointer.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> envCopy = environment;
  std::vector<char*> envp;
  for (std::string& e : envCopy) envp.push_back(e.data());
  envp.push_back(nullptr);
  // SIGINT must be blocked before it is raised, or its default action would end the child before
  // the exec.
  if (run.ctrlCBeforeItStarts) {
    sigset_t interrupt;
    sigemptyset(&interrupt);
    sigaddset(&interrupt, SIGINT);
    ::sigprocmask(SIG_BLOCK, &interrupt, nullptr);
    ::raise(SIGINT);
  }
  ::execve(program.c_str(), argv.data(), envp.data());
  ::_exit(127);
}

// Blocks until the child has ended, so it is called after Pump has drained the output or killed
// the child.
void Finish(pid_t pid, CliResult& result, Clock::time_point start) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  result.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
  // A child ended by a signal keeps exitCode at -1, and a normal exit keeps signal at 0. Code 127
  // is also what ExecCli gives when execve fails.
  if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
}

// Reads the given descriptors until each reports its end, sending SIGINT
// once when asked; `sink[i]` receives what descriptor i gave.
void Pump(pid_t pid, std::vector<int> fds, std::vector<std::string*> sinks, const InterruptWhen& interruptWhen,
          Clock::time_point start, CliResult& result, bool recordChunks) {
  bool interrupted = false;
  bool again = false;
  std::vector<bool> open(fds.size(), true);
  const auto deadline = start + kChildTimeout;
  // Ends with the descriptors, not with the child: another process that inherited a write end
  // keeps the loop going until the deadline.
  while (std::any_of(open.begin(), open.end(), [](bool o) { return o; })) {
    // Sent on each pass. The poll below waits at most 100 ms, so the repeats come about that
    // often, and sooner while output is arriving.
    if (again) ::kill(pid, SIGINT);
    if (Clock::now() > deadline) {
      ADD_FAILURE() << "qmx42r did not finish in time";
      ::kill(pid, SIGKILL);
      // Output still unread is dropped here; Finish then reaps the killed child and records
      // SIGKILL.
      break;
    }
    std::vector<pollfd> polls;
    for (std::size_t i = 0; i < fds.size(); ++i) {
      if (open[i]) polls.push_back({fds[i], POLLIN, 0});
    }
    // After EINTR the revents are still 0, so the loop below skips every entry and the next pass
    // polls again.
    if (::poll(polls.data(), polls.size(), 100) < 0 && errno != EINTR) break;
    for (const pollfd& p : polls) {
      // A hang-up must be read as well: a closed pipe with nothing left may report only POLLHUP,
      // and the read returning 0 is what marks it as ended.
      if ((p.revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      // Closed descriptors are left out of polls, so positions differ: with fds {5, 7} and 5
      // closed, 7 is polls[0] but has index 1 here.
      const std::size_t i = static_cast<std::size_t>(std::find(fds.begin(), fds.end(), p.fd) - fds.begin());
      char buffer[4096];
      const ssize_t n = ::read(p.fd, buffer, sizeof buffer);
      if (n <= 0) {
        // A pseudo-terminal reports EIO once the child has gone.
        open[i] = false;
        continue;
      }
      sinks[i]->append(buffer, static_cast<std::size_t>(n));
      if (recordChunks) {
        result.chunks.emplace_back(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start),
                                   std::string(buffer, static_cast<std::size_t>(n)));
      }
      // Only the first descriptor triggers the callback. It gets the whole text so far, so a
      // phrase split between two reads is still found.
      if (i == 0 && !interrupted && interruptWhen) {
        if (const int signal = interruptWhen(*sinks[0]); signal != 0) {
          interrupted = true;
          // The repeat request is a negative marker and not a signal number, so SIGINT is sent in
          // its place.
          again = signal == kCtrlCAgainAndAgain;
          ::kill(pid, again ? SIGINT : signal);
        }
      }
    }
  }
  // Pump owns the descriptors it is given and closes them however the loop ended; callers must not
  // close them again.
  for (const int fd : fds) ::close(fd);
}

}  // namespace

CliResult RunCli(const CliRun& run, const InterruptWhen& interruptWhen) {
  CliResult result;
  const std::string logPath = NewLogPath();
  const std::vector<std::string> environment = ChildEnvironment(run, logPath);
  int out[2];
  int err[2];
  // Not inherited by the children of other threads' commands, which would
  // hold these pipes open after this child ends.
  if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "no pipe: " << std::strerror(errno);
    return result;
  }
  const Clock::time_point start = Clock::now();
  const pid_t pid = ::fork();
  // The copies dup2 makes do not carry O_CLOEXEC, so standard output and error stay open across
  // the exec.
  if (pid == 0) {
    ::dup2(out[1], STDOUT_FILENO);
    ::dup2(err[1], STDERR_FILENO);
    ::close(out[0]);
    ::close(out[1]);
    ::close(err[0]);
    ::close(err[1]);
    ExecCli(run, environment);
  }
  ::close(out[1]);
  ::close(err[1]);
  // The parent's write ends are closed by now; if they stayed open, Pump would never see the end
  // of either pipe.
  if (pid < 0) {
    ADD_FAILURE() << "no fork: " << std::strerror(errno);
    ::close(out[0]);
    ::close(err[0]);
    return result;
  }
  // Standard output must come first, as index 0 feeds interruptWhen. Both pipes are drained in one
  // loop, because a child blocked on a full error pipe would never finish its output.
  Pump(pid, {out[0], err[0]}, {&result.out, &result.err}, interruptWhen, start, result, false);
  Finish(pid, result, start);
  // Read only after Finish, when the child can no longer add to the log.
  result.log = ReadLog(logPath);
  return result;
}

CliResult RunCliOnTerminal(const CliRun& run, int columns, const InterruptWhen& interruptWhen) {
  CliResult result;
  const std::string logPath = NewLogPath();
  const std::vector<std::string> environment = ChildEnvironment(run, logPath);
  struct winsize size {};
  size.ws_col = static_cast<unsigned short>(columns);
  size.ws_row = 24;
  int master = -1;
  const Clock::time_point start = Clock::now();
  const pid_t pid = ::forkpty(&master, nullptr, nullptr, &size);
  // ExecCli does not return, so what follows runs in the parent only. It also replaces the
  // terminal as standard input, leaving just output and error on it.
  if (pid == 0) ExecCli(run, environment);
  if (pid < 0) {
    ADD_FAILURE() << "no pseudo-terminal: " << std::strerror(errno);
    return result;
  }
  Pump(pid, {master}, {&result.out}, interruptWhen, start, result, true);
  Finish(pid, result, start);
  result.log = ReadLog(logPath);
  return result;
}

}  // namespace qmx::test
