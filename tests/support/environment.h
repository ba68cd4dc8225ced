#pragma once

#include <string>

namespace qmx::test {

// Sets or removes a variable of this process's environment, as the C
// runtime's getenv (and so the simulated library) sees it.
void SetEnv(const std::string& name, const std::string& value);
void UnsetEnv(const std::string& name);

}  // namespace qmx::test
