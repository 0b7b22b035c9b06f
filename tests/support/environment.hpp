#pragma once

// Environment variables set or unset for one test, restored when it ends; by
// each system's own call (setenv; SetEnvironmentVariableW, which is what the
// program reads there).

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zode::test {

class ScopedEnvironment {
public:
    ScopedEnvironment() = default;
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;
    ~ScopedEnvironment();
    // Null unsets.
    void set(const char* name, const char* value);

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// The system's own setter; null unsets.
void set_environment(const char* name, const char* value);

}  // namespace zode::test
