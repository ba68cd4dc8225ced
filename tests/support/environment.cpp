#include "tests/support/environment.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace qmx::test {

#ifdef _WIN32

// _putenv_s updates the C runtime's copy and the process's own environment;
// an empty value removes the variable.
void SetEnv(const std::string& name, const std::string& value) {
  EXPECT_EQ(_putenv_s(name.c_str(), value.c_str()), 0) << name;
}

void UnsetEnv(const std::string& name) { EXPECT_EQ(_putenv_s(name.c_str(), ""), 0) << name; }

#else

void SetEnv(const std::string& name, const std::string& value) {
  EXPECT_EQ(::setenv(name.c_str(), value.c_str(), 1), 0) << name;
}

void UnsetEnv(const std::string& name) { EXPECT_EQ(::unsetenv(name.c_str()), 0) << name; }

#endif

}  // namespace qmx::test
