#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "gui/run_ui.hpp"
#include "main/run.hpp"

// Job and report threads are never joined: the process ends here without
// running static destructors under them, once the streams are flushed.
int main(int argc, char** argv) {
    const int code = zode::report_error_and_exit(argc, argv, zode::gui::run_ui);
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    std::_Exit(code);
}
