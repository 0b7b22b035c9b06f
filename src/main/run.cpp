#include "main/run.hpp"

#include <cstdio>

namespace zode {

int report_error_and_exit(int, char**) {
    std::fputs("TRV Zode 0.1.24\n", stdout);
    return 0;
}

}  // namespace zode
