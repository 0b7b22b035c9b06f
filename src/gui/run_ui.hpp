#pragma once

// The window start of the `ui` command.

#include "core/error.hpp"
#include "main/launch_options.hpp"

namespace zode::gui {

// Opens the window and runs it on this thread until it closes. Fails with the
// window layer's error, the icon decoder's, or the screenshot's write error.
// Job threads may still run when it returns: the caller ends the process
// without waiting for them.
Status run_ui(const LaunchOptions& options);

}  // namespace zode::gui

// The same as the entry of the window module (see the process entry).
extern "C" zode::Status zode_window_run(const zode::LaunchOptions& options);
