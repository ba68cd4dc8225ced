#pragma once

#include <string>

namespace qmx::test {

// The C runtime's locale switched to one that writes decimals with a comma
// (German or French) for the object's lifetime, as Qt does from the
// environment at start; the previous locale comes back when it goes.
// Active() is false when no such locale is available here (on Linux the
// locale is built beside the tests; the Windows C runtime has them built in);
// a test then skips or fails as QMX42R_SKIP_OR_FAIL says.
class CommaDecimalLocale {
 public:
  CommaDecimalLocale();
  ~CommaDecimalLocale();
  CommaDecimalLocale(const CommaDecimalLocale&) = delete;
  CommaDecimalLocale& operator=(const CommaDecimalLocale&) = delete;

  bool Active() const { return !name_.empty(); }
  const std::string& Name() const { return name_; }

 private:
  std::string saved_;
  std::string name_;
};

}  // namespace qmx::test
