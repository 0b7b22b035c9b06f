#include "support/environment.hpp"

#include "platform/windows/native.hpp"

namespace zode::test {

void set_environment(const char* name, const char* value) {
    const std::wstring wide_value = value ? platform::win::wide(value) : std::wstring();
    ::SetEnvironmentVariableW(platform::win::wide(name).c_str(), value ? wide_value.c_str() : nullptr);
}

}  // namespace zode::test
