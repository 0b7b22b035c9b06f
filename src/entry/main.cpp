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

int main(int argc, char** argv) { zode::run_process(argc, argv, run_window); }
