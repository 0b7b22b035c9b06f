#pragma once

// The theme the desktop asks for: the portal's org.freedesktop.appearance
// color-scheme. A thread of its own reads it (the portal may be slow to start
// or not answer at all) and follows its changes; frames only read the value
// kept, so none ever waits for the bus.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace zode::platform {

enum class SystemTheme : std::uint8_t { Unknown, Dark, Light };

// color-scheme: 1 prefers dark, 2 prefers light, anything else says nothing.
SystemTheme theme_from_color_scheme(std::uint32_t value) noexcept;

class SystemThemeWatch {
public:
    struct Settings {
        std::string bus_address;  // empty: the session bus
        int read_timeout_ms = 3000;
        // Called on the watch's thread after the value changed (to ask the
        // window for a frame), possibly until the destructor returns.
        std::function<void()> on_change;
    };

    explicit SystemThemeWatch(Settings settings);
    SystemThemeWatch();
    // Stops the thread, cancelling what it waits for.
    ~SystemThemeWatch();
    SystemThemeWatch(const SystemThemeWatch&) = delete;
    SystemThemeWatch& operator=(const SystemThemeWatch&) = delete;

    // The last value the portal gave; Unknown until it gave one. Never blocks.
    [[nodiscard]] SystemTheme current() const noexcept;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace zode::platform
