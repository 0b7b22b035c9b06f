#include "support/environment.hpp"

#include "platform/system.hpp"

namespace zode::test {

void ScopedEnvironment::set(const char* name, const char* value) {
    saved_.emplace_back(name, platform::environment(name));
    set_environment(name, value);
}

ScopedEnvironment::~ScopedEnvironment() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it)
        set_environment(it->first.c_str(), it->second ? it->second->c_str() : nullptr);
}

}  // namespace zode::test
