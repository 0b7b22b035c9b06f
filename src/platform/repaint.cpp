#include "platform/repaint.hpp"

namespace zode::platform {

RepaintHandle::RepaintHandle(std::function<void()> post) : shared_(std::make_shared<Shared>()) {
    shared_->post = std::move(post);
}

void RepaintHandle::request() const {
    if (!shared_) return;
    std::lock_guard lock(shared_->mutex);
    if (shared_->open && shared_->post) shared_->post();
}

void RepaintHandle::close() const {
    if (!shared_) return;
    std::lock_guard lock(shared_->mutex);
    shared_->open = false;
}

}  // namespace zode::platform
