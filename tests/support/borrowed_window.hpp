#pragma once

// Runs the real window with an application the test keeps, so that what the
// frames recorded can be looked at after the window has closed.

#include <functional>

#include "platform/window_shell.hpp"

namespace zode::test {

// Called once the window and its textures exist; gives the application to run.
using BorrowedApp = std::function<Result<platform::WindowApp*>(platform::WindowContext&)>;

Status run_borrowed_window(const BorrowedApp& app, const platform::WindowSettings& settings = {});
Status run_borrowed_window(platform::WindowApp& app, const platform::WindowSettings& settings = {});

}  // namespace zode::test
