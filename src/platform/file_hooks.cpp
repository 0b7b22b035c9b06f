#include "platform/file_hooks.hpp"

#include <atomic>

namespace zode::platform {

namespace {
std::atomic<FileHooks*> g_hooks{nullptr};
}

void set_file_hooks(FileHooks* hooks) { g_hooks.store(hooks, std::memory_order_release); }

FileHooks* file_hooks() { return g_hooks.load(std::memory_order_acquire); }

}  // namespace zode::platform
