#include "platform/thread.hpp"

#include <process.h>

#include <memory>

#include "platform/error_text.hpp"
#include "platform/windows/native.hpp"

namespace zode::platform {

namespace {

struct ThreadStart {
    const char* name;
    std::function<void()> body;
};

using SetThreadDescriptionFunction = HRESULT(WINAPI*)(HANDLE, PCWSTR);

// SetThreadDescription came with Windows 10 1607; older systems and Wine
// builds without it still run the thread, unnamed.
void name_thread(const char* name) {
    static const auto function = reinterpret_cast<SetThreadDescriptionFunction>(reinterpret_cast<void*>(
        ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "SetThreadDescription")));
    if (function) function(::GetCurrentThread(), win::wide(name).c_str());
}

unsigned __stdcall run_body(void* raw) {
    std::unique_ptr<ThreadStart> start(static_cast<ThreadStart*>(raw));
    name_thread(start->name);
    start->body();
    return 0;
}

}  // namespace

Status start_detached_thread(const char* name, std::function<void()> body, std::size_t stack_bytes) {
    auto owned = std::make_unique<ThreadStart>(ThreadStart{name, std::move(body)});
    // _beginthreadex, not CreateThread, so the C runtime is ready on the thread.
    const auto handle = ::_beginthreadex(nullptr, static_cast<unsigned>(stack_bytes), run_body, owned.get(),
                                         STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (handle == 0) return std::unexpected(system_error(errno));
    owned.release();  // the thread owns it now
    ::CloseHandle(reinterpret_cast<HANDLE>(handle));
    return {};
}

}  // namespace zode::platform
