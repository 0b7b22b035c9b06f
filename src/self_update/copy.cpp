#include "self_update/copy.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/files.hpp"

namespace zode {

Status copy_file_synced(const std::filesystem::path& from, const std::filesystem::path& to, CopyMode mode,
                        bool* created, const std::filesystem::path& mode_of) {
    if (created) *created = false;
    auto source = platform::open_read(from, {.follow_links = true, .require_regular = true});
    if (!source) return std::unexpected(std::move(source).error().error);
    auto info = ZODE_TRY(platform::file_info(*source));
    if (!mode_of.empty()) {
        struct stat attributes {};
        if (::stat(mode_of.c_str(), &attributes) != 0) return std::unexpected(system_error(errno));
        info.mode = attributes.st_mode;
    }
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
    flags |= mode == CopyMode::Exclusive ? O_EXCL : O_TRUNC;
    int fd = ::open(to.c_str(), flags, 0600);
    if (fd < 0) return std::unexpected(system_error(errno));
    if (created) *created = true;
    platform::File target(fd);
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(source->fd(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(system_error(errno));
        }
        if (n == 0) break;
        ZODE_TRY(platform::write_all(target, BytesView(buffer, static_cast<size_t>(n))));
    }
    // The copy keeps the executable bits of the original.
    if (::fchmod(target.fd(), info.mode & 07777) != 0) return std::unexpected(system_error(errno));
    return platform::sync_file(target);
}

}  // namespace zode
