#include "platform/embedded_module.hpp"

#include <dlfcn.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>

#include "platform/error_text.hpp"

namespace zode::platform {

namespace {

Status write_all(int fd, std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return fail(system_error(n < 0 ? errno : EIO));
        bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
    return {};
}

std::string loader_error() {
    const char* text = ::dlerror();
    return text ? text : "";
}

}  // namespace

Result<void*> load_embedded_module(std::span<const std::uint8_t> image, const std::string& name,
                                   const std::string& entry) {
    constexpr const char* kFailed = "Не удалось загрузить модуль окна";
    int fd = ::memfd_create(name.c_str(), MFD_CLOEXEC);
    if (fd < 0) return fail(kFailed, system_error(errno));
    if (auto written = write_all(fd, image); !written) {
        ::close(fd);
        return fail(kFailed, std::move(written.error()));
    }
    // The descriptor stays open: the loader and a symbolizer read the module by this path.
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        std::string why = loader_error();
        ::close(fd);
        return fail(kFailed, Error(why));
    }
    void* function = ::dlsym(handle, entry.c_str());
    if (!function) return fail(kFailed, Error(loader_error()));
    return function;
}

}  // namespace zode::platform
