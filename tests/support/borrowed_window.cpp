#include "support/borrowed_window.hpp"

namespace zode::test {

namespace {

// The window owns what the creator gives it; this forwards to the test's.
struct Borrowed : platform::WindowApp {
    platform::WindowApp* app = nullptr;
    platform::FrameOutput frame(const platform::FrameInput& input) override { return app->frame(input); }
};

}  // namespace

Status run_borrowed_window(const BorrowedApp& app, const platform::WindowSettings& settings) {
    return platform::run_window(settings, {},
                                [&](platform::WindowContext& context) -> Result<std::unique_ptr<platform::WindowApp>> {
                                    auto kept = app(context);
                                    if (!kept) return std::unexpected(std::move(kept).error());
                                    auto borrowed = std::make_unique<Borrowed>();
                                    borrowed->app = *kept;
                                    return borrowed;
                                });
}

Status run_borrowed_window(platform::WindowApp& app, const platform::WindowSettings& settings) {
    return run_borrowed_window([&](platform::WindowContext&) -> Result<platform::WindowApp*> { return &app; },
                               settings);
}

}  // namespace zode::test
