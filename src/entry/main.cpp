#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "gui/run_ui.hpp"
#include "main/run.hpp"
#include "platform/embedded_module.hpp"

namespace {

#if ZODE_WINDOW_MODULE
// The window and its libraries come from the module embedded in this file
// (cmake/window_module.cmake): a command never loads them.
extern "C" const unsigned char zode_window_module[];
extern "C" const unsigned char zode_window_module_end[];

zode::Status run_window(const zode::LaunchOptions& options) {
    const std::span<const std::uint8_t> image(zode_window_module, zode_window_module_end);
    void* entry = ZODE_TRY(zode::platform::load_embedded_module(image, "zode-window", "zode_window_run"));
    return reinterpret_cast<decltype(&zode_window_run)>(entry)(options);
}
#else
zode::Status run_window(const zode::LaunchOptions& options) { return zode::gui::run_ui(options); }
#endif

}  // namespace

// Job and report threads are never joined: the process ends here without
// running static destructors under them, once the streams are flushed.
int main(int argc, char** argv) {
    const int code = zode::report_error_and_exit(argc, argv, run_window);
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    std::_Exit(code);
}
