/*
 * Runs body on a detached std::thread that first names itself through pthread_setname_np; a
 * std::system_error from thread creation becomes a failed Status with the system's message.
 */
#include "platform/thread.hpp"

#include <pthread.h>

#include <system_error>
#include <thread>

namespace zode::platform {

Status start_detached_thread(const char* name, std::function<void()> body) {
    try {
        std::thread thread([name, body = std::move(body)] {
            ::pthread_setname_np(::pthread_self(), name);
            body();
        });
        thread.detach();
    } catch (const std::system_error& e) {
        return fail(system_message(e.code().value()));
    }
    return {};
}

}  // namespace zode::platform
