#include "platform/thread.hpp"

#include <pthread.h>

#include <memory>

namespace zode::platform {

namespace {

struct ThreadStart {
    const char* name;
    std::function<void()> body;
};

void* run_body(void* raw) {
    std::unique_ptr<ThreadStart> start(static_cast<ThreadStart*>(raw));
    ::pthread_setname_np(::pthread_self(), start->name);
    start->body();
    return nullptr;
}

}  // namespace

Status start_detached_thread(const char* name, std::function<void()> body, std::size_t stack_bytes) {
    pthread_attr_t attr;
    if (int rc = pthread_attr_init(&attr); rc != 0) return std::unexpected(system_error(rc));
    int rc = stack_bytes ? pthread_attr_setstacksize(&attr, stack_bytes) : 0;
    if (rc == 0) rc = pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    auto owned = std::make_unique<ThreadStart>(ThreadStart{name, std::move(body)});
    pthread_t thread;
    if (rc == 0) rc = pthread_create(&thread, &attr, run_body, owned.get());
    pthread_attr_destroy(&attr);
    if (rc != 0) return std::unexpected(system_error(rc));
    owned.release();  // the thread owns it now
    return {};
}

}  // namespace zode::platform
