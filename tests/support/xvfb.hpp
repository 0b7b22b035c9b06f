#pragma once

// A virtual X server for the window tests: one per test process, started on
// first use with -displayfd (so the server picks a free display and says when
// it is ready), its display put into DISPLAY, and killed by its pid when the
// process ends.

#include <string>

namespace zode::test {

// ":N", or empty when Xvfb could not be started.
const std::string& xvfb_display();

}  // namespace zode::test
