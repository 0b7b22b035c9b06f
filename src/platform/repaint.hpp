#pragma once

#include <functional>
#include <memory>
#include <mutex>

namespace zode::platform {

// Asks the window for one more frame. Job and player threads hold copies and
// may outlive the window, so once the window starts closing a request is a no-op.
class RepaintHandle {
public:
    RepaintHandle() = default;
    // `post` wakes the window's event loop; it runs under the handle's lock.
    explicit RepaintHandle(std::function<void()> post);

    // Safe from any thread.
    void request() const;
    // Called by the window before it tears its event loop down; later requests do nothing.
    void close() const;

private:
    struct Shared {
        std::mutex mutex;
        bool open = true;
        std::function<void()> post;
    };
    std::shared_ptr<Shared> shared_;
};

}  // namespace zode::platform
