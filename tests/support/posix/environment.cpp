#include "support/environment.hpp"

#include <stdlib.h>

namespace zode::test {

void set_environment(const char* name, const char* value) {
    if (value) ::setenv(name, value, 1);
    else ::unsetenv(name);
}

}  // namespace zode::test
