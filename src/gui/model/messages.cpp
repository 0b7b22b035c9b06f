#include "gui/model/messages.hpp"

namespace zode::gui {

bool JobSender::send(GuiMessage message) const {
    if (!state_) return false;
    std::lock_guard lock(state_->mutex);
    if (!state_->receiver_open) return false;
    state_->queue.push_back(std::move(message));
    return true;
}

JobReceiver& JobReceiver::operator=(JobReceiver&& other) noexcept {
    if (this != &other) {
        close();
        state_ = std::move(other.state_);
    }
    return *this;
}

JobReceiver::~JobReceiver() { close(); }

void JobReceiver::close() {
    if (!state_) return;
    std::deque<GuiMessage> dropped;
    {
        std::lock_guard lock(state_->mutex);
        state_->receiver_open = false;
        dropped.swap(state_->queue);
    }
    state_.reset();
}

std::optional<GuiMessage> JobReceiver::try_receive() {
    if (!state_) return std::nullopt;
    std::lock_guard lock(state_->mutex);
    if (state_->queue.empty()) return std::nullopt;
    GuiMessage message = std::move(state_->queue.front());
    state_->queue.pop_front();
    return message;
}

JobChannel JobChannel::make() {
    JobChannel channel;
    auto state = std::make_shared<detail::ChannelState>();
    channel.sender.state_ = state;
    channel.receiver.state_ = std::move(state);
    return channel;
}

}  // namespace zode::gui
