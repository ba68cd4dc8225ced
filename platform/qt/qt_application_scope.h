#pragma once

#include <array>
#include <memory>
#include <string>

class QApplication;

namespace qmx {

// What drawing with Qt needs, for code that may run in a process without a
// window: the process's own application object when there is one, and
// otherwise one on the offscreen platform for the scope's life, so that no
// display is needed. Either way the tool's face substitutions are installed.
//
// Creating an application applies the environment's locale to the C library
// (with a comma-decimal locale, printf would then write "2,5"); a scope that
// created one puts the caller's locale back when it ends.
class QtApplicationScope {
 public:
  QtApplicationScope();
  ~QtApplicationScope();
  QtApplicationScope(const QtApplicationScope&) = delete;
  QtApplicationScope& operator=(const QtApplicationScope&) = delete;

  // False when the process's application object cannot draw (it is a bare
  // core application); Problem() then says so.
  bool Ok() const { return problem_.empty(); }
  const std::string& Problem() const { return problem_; }

 private:
  std::string savedLocale_;
  std::string problem_;
  // The application's arguments (a platform that shows nothing), which must
  // outlive it.
  int argc_ = 3;
  std::array<char, 7> name_{"qmx42r"};
  std::array<char, 10> platformOption_{"-platform"};
#ifdef _WIN32
  // Windows' own platform needs no display to draw into images, and it has
  // the system's fonts, which the offscreen platform there does not find.
  std::array<char, 10> platform_{"windows"};
#else
  std::array<char, 10> platform_{"offscreen"};
#endif
  std::array<char*, 4> argv_{name_.data(), platformOption_.data(), platform_.data(), nullptr};
  std::unique_ptr<QApplication> own_;
};

}  // namespace qmx
