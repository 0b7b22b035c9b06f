#include "platform/files.hpp"

#include "platform/file_hooks.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "core/path_text.hpp"
#include "core/utf8.hpp"
#include "platform/open_failure.hpp"
#include "platform/posix/errno_failure.hpp"

namespace zode::platform {

namespace {

EntryKind kind_of(mode_t mode) {
    if (S_ISREG(mode)) return EntryKind::File;
    if (S_ISDIR(mode)) return EntryKind::Directory;
    if (S_ISLNK(mode)) return EntryKind::Link;
    return EntryKind::Other;
}

EntryInfo info_of(const struct stat& st) {
    EntryInfo info;
    info.kind = kind_of(st.st_mode);
    info.size = static_cast<std::uint64_t>(st.st_size);
    info.device = static_cast<std::uint64_t>(st.st_dev);
    info.inode = static_cast<std::uint64_t>(st.st_ino);
    info.mtime_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    info.mode = static_cast<std::uint32_t>(st.st_mode & 07777);
    return info;
}

// A system call that changes the disk, run under the installed hooks; `call`
// gives -1 with errno set on failure.
template <class Call>
long hooked(FileCallInfo info, Call call) {
    FileHooks* hooks = file_hooks();
    if (!hooks) [[likely]]
        return call();
    if (int err = hooks->before(info)) {
        errno = err;
        return -1;
    }
    long rc = call();
    if (rc >= 0) {
        int saved = errno;
        info.result = rc;
        hooks->after(info);
        errno = saved;
    }
    return rc;
}

int unlink_hooked(const fs::path& path) {
    return static_cast<int>(hooked({FileCall::Unlink, &path}, [&] { return ::unlink(path.c_str()); }));
}

int fsync_folder(const fs::path& dir, int fd) {
    return static_cast<int>(hooked({FileCall::SyncFolder, &dir}, [&] { return ::fsync(fd); }));
}

int mkdir_hooked(const fs::path& path) {
    return static_cast<int>(hooked({FileCall::MakeFolder, &path}, [&] { return ::mkdir(path.c_str(), 0755); }));
}

int create_hooked(const fs::path& path, int flags, mode_t mode) {
    int fd;
    do fd = static_cast<int>(hooked({FileCall::Create, &path}, [&] { return ::open(path.c_str(), flags, mode); }));
    while (fd < 0 && errno == EINTR);
    return fd;
}

int fd_of(const File& file) { return static_cast<int>(file.native()); }

int open_retrying(const fs::path& path, int flags, mode_t mode = 0) {
    int fd;
    do fd = ::open(path.c_str(), flags, mode);
    while (fd < 0 && errno == EINTR);
    return fd;
}

// Some special files (sockets, devices without a driver) cannot be opened at
// all; tell the caller what is there rather than the bare errno.
std::unexpected<OpenFailure> classify_open_error(const fs::path& path, int err, const OpenOptions& options) {
    if (err == ENOENT) return open_failure(OpenProblem::NotFound, system_error(err));
    struct stat st{};
    int rc = options.follow_links ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
    if (rc == 0) {
        if (!options.follow_links && S_ISLNK(st.st_mode)) return generic_failure(OpenProblem::Link);
        if (options.require_regular && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode))
            return generic_failure(OpenProblem::NotRegular);
    }
    return open_failure(OpenProblem::System, system_error(err));
}

// Splits a path into its folder and final name, for the *at() calls.
std::pair<fs::path, fs::path> split_parent(const fs::path& path) {
    fs::path normal = path.lexically_normal();
    if (normal.has_filename()) {
        fs::path parent = normal.parent_path();
        return {parent.empty() ? fs::path(".") : parent, normal.filename()};
    }
    fs::path trimmed = normal.parent_path();
    fs::path parent = trimmed.parent_path();
    return {parent.empty() ? fs::path(".") : parent, trimmed.filename()};
}

Status remove_tree_at(int dirfd, const fs::path& dir_path, const char* name);

Status remove_directory_contents(int fd, const fs::path& dir_path) {
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        int err = errno;
        ::close(fd);
        return std::unexpected(system_error(err));
    }
    Status result;
    errno = 0;
    std::vector<std::string> names;
    while (dirent* entry = ::readdir(dir)) {
        std::string_view n = entry->d_name;
        if (n != "." && n != "..") names.emplace_back(n);
        errno = 0;
    }
    if (errno != 0) result = errno_failure();
    for (auto& n : names) {
        if (!result) break;
        result = remove_tree_at(::dirfd(dir), dir_path, n.c_str());
    }
    ::closedir(dir);
    return result;
}

Status remove_tree_at(int dirfd, const fs::path& dir_path, const char* name) {
    const fs::path path = dir_path / name;
    if (hooked({FileCall::Unlink, &path}, [&] { return ::unlinkat(dirfd, name, 0); }) == 0 || errno == ENOENT)
        return {};
    if (errno != EISDIR && errno != EPERM) return errno_failure();
    int fd = ::openat(dirfd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return errno == ENOENT ? Status{} : errno_failure();
    ZODE_TRY(remove_directory_contents(fd, path));
    if (hooked({FileCall::RemoveFolder, &path}, [&] { return ::unlinkat(dirfd, name, AT_REMOVEDIR); }) != 0 &&
        errno != ENOENT)
        return errno_failure();
    return {};
}

}  // namespace

namespace {

Result<EntryInfo> stat_entry(const fs::path& path, int (*stat_function)(const char*, struct stat*)) {
    struct stat st{};
    if (stat_function(path.c_str(), &st) != 0) {
        if (errno == ENOENT) return EntryInfo{};
        return errno_failure();
    }
    return info_of(st);
}

}  // namespace

Result<EntryInfo> entry_info(const fs::path& path) { return stat_entry(path, ::lstat); }

Result<EntryInfo> entry_info_follow(const fs::path& path) { return stat_entry(path, ::stat); }

void File::close() {
    if (handle_ != kNoHandle) ::close(static_cast<int>(handle_));
    handle_ = kNoHandle;
}

Status close_file(File& file) {
    if (!file.is_open()) return {};
    if (::close(static_cast<int>(file.release())) != 0) return errno_failure();
    return {};
}

std::expected<File, OpenFailure> open_read(const fs::path& path, OpenOptions options) {
    int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    if (!options.follow_links) flags |= O_NOFOLLOW;
    int fd = open_retrying(path, flags);
    if (fd < 0) return classify_open_error(path, errno, options);
    File file(fd);
    struct stat st{};
    if (::fstat(fd, &st) != 0) return open_failure(OpenProblem::System, system_error(errno));
    if (options.require_regular && !S_ISREG(st.st_mode)) return generic_failure(OpenProblem::NotRegular);
    return file;
}

Result<EntryInfo> file_info(const File& file) {
    struct stat st{};
    if (::fstat(fd_of(file), &st) != 0) return errno_failure();
    return info_of(st);
}

Result<std::size_t> read_some(const File& file, char* data, std::size_t size) {
    while (true) {
        ssize_t n = ::read(fd_of(file), data, size);
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) return errno_failure();
    }
}

Result<std::size_t> read_some_at(const File& file, std::uint64_t offset, char* data, std::size_t size) {
    while (true) {
        ssize_t n = ::pread(fd_of(file), data, size, static_cast<off_t>(offset));
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) return errno_failure();
    }
}

Status write_all(const File& file, BytesView data) {
    std::size_t done = 0;
    while (done < data.size()) {
        BytesView rest = data.substr(done);
        ssize_t n = hooked({FileCall::Write, nullptr, nullptr, fd_of(file), rest},
                           [&] { return ::write(fd_of(file), rest.data(), rest.size()); });
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno_failure();
        }
        done += static_cast<std::size_t>(n);
    }
    return {};
}

Status sync_file(const File& file) {
    if (hooked({FileCall::SyncFile, nullptr, nullptr, fd_of(file)}, [&] { return ::fsync(fd_of(file)); }) != 0)
        return errno_failure();
    return {};
}

Status set_permissions(const File& file, std::uint32_t mode) {
    if (::fchmod(fd_of(file), static_cast<mode_t>(mode & 07777)) != 0) return errno_failure();
    return {};
}

Status copy_attributes(const File& file, const EntryInfo& like) { return set_permissions(file, like.mode); }

Status sync_directory(const fs::path& dir) {
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return errno_failure();
    File handle(fd);
    if (fsync_folder(dir, fd) != 0) return errno_failure();
    return {};
}

Result<File> create_new_file(const fs::path& path, std::uint32_t mode) {
    int fd = create_hooked(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, static_cast<mode_t>(mode));
    if (fd < 0) return errno_failure();
    return File(fd);
}

Result<File> open_truncated(const fs::path& path, std::uint32_t mode, bool follow_links) {
    int flags = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    if (!follow_links) flags |= O_NOFOLLOW;
    int fd = create_hooked(path, flags, static_cast<mode_t>(mode));
    if (fd < 0) return errno_failure();
    return File(fd);
}

Status replace_file_atomically(const fs::path& target, BytesView data, const std::string& temp_name,
                               std::uint32_t mode) {
    auto [dir, name] = split_parent(target);
    fs::path temp = dir / temp_name;
    ZODE_TRY(write_new_file_synced(temp, data, mode));
    if (hooked({FileCall::Rename, &temp, &target}, [&] { return ::rename(temp.c_str(), target.c_str()); }) != 0) {
        int err = errno;
        unlink_hooked(temp);
        return std::unexpected(system_error(err));
    }
    return sync_directory(dir);
}

namespace {

// fsync of a folder by path; -1 with errno on failure.
int sync_folder_at(const fs::path& dir) {
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return -1;
    int rc = fsync_folder(dir, fd);
    int err = errno;
    ::close(fd);
    errno = err;
    return rc;
}

// rename_no_replace where the file system has no RENAME_NOREPLACE. A hard link
// never replaces; the new name is flushed before the old one goes, so that a
// power cut leaves both names, never none, whichever folder is flushed first
// afterwards. A folder cannot be linked; rename(2) replaces nothing but an
// empty folder, so a folder checked missing first can lose nothing with
// content to a race.
int move_without_flag(const fs::path& from, const fs::path& to) {
    struct stat st{};
    if (::lstat(from.c_str(), &st) != 0) return -1;
    if (S_ISDIR(st.st_mode)) {
        if (::lstat(to.c_str(), &st) == 0) {
            errno = EEXIST;
            return -1;
        }
        if (errno != ENOENT) return -1;
        return static_cast<int>(hooked({FileCall::Rename, &from, &to}, [&] { return ::rename(from.c_str(), to.c_str()); }));
    }
    if (hooked({FileCall::Link, &from, &to}, [&] { return ::link(from.c_str(), to.c_str()); }) != 0) return -1;
    if (sync_folder_at(split_parent(to).first) != 0 || unlink_hooked(from) != 0) {
        int err = errno;
        unlink_hooked(to);
        errno = err;
        return -1;
    }
    return 0;
}

}  // namespace

Status rename_no_replace(const fs::path& from, const fs::path& to, bool* exists) {
    if (exists) *exists = false;
    int rc = static_cast<int>(hooked({FileCall::RenameNoReplace, &from, &to}, [&] {
        return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
    }));
    if (rc != 0 && (errno == EINVAL || errno == ENOSYS)) rc = move_without_flag(from, to);
    if (rc != 0) {
        if (exists && errno == EEXIST) *exists = true;
        return errno_failure();
    }
    return {};
}

Status rename_replace(const fs::path& from, const fs::path& to) {
    if (hooked({FileCall::Rename, &from, &to}, [&] { return ::rename(from.c_str(), to.c_str()); }) != 0)
        return errno_failure();
    return {};
}

Status remove_entry(const fs::path& path) {
    if (unlink_hooked(path) == 0 || errno == ENOENT) return {};
    if (errno != EISDIR && errno != EPERM) return errno_failure();
    if (hooked({FileCall::RemoveFolder, &path}, [&] { return ::rmdir(path.c_str()); }) == 0 || errno == ENOENT)
        return {};
    return errno_failure();
}

Status remove_tree(const fs::path& path) {
    auto [dir, name] = split_parent(path);
    if (name.empty() || name == "." || name == "..") return std::unexpected(system_error(EINVAL));
    int dirfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
    if (dirfd < 0) return errno == ENOENT ? Status{} : errno_failure();
    File handle(dirfd);
    return remove_tree_at(dirfd, dir, name.c_str());
}

Status create_directory(const fs::path& path) {
    if (mkdir_hooked(path) == 0) return {};
    int err = errno;
    if (err == EEXIST) {
        struct stat st{};
        if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return {};
    }
    return std::unexpected(system_error(err));
}

Status create_directories(const fs::path& path) {
    fs::path built;
    for (const auto& part : path.lexically_normal()) {
        if (part.empty()) continue;
        built /= part;
        if (mkdir_hooked(built) == 0) continue;
        int err = errno;
        struct stat st{};
        if (err == EEXIST && ::stat(built.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
        return std::unexpected(system_error(err == EEXIST ? ENOTDIR : err));
    }
    return {};
}

Result<std::vector<DirEntry>> list_directory(const fs::path& dir) {
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return errno_failure();
    DIR* handle = ::fdopendir(fd);
    if (!handle) {
        int err = errno;
        ::close(fd);
        return std::unexpected(system_error(err));
    }
    std::vector<DirEntry> entries;
    int err = 0;
    while (true) {
        errno = 0;
        dirent* entry = ::readdir(handle);
        if (!entry) {
            err = errno;
            break;
        }
        std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        DirEntry out{std::string(name), EntryKind::Other};
        switch (entry->d_type) {
            case DT_REG: out.kind = EntryKind::File; break;
            case DT_DIR: out.kind = EntryKind::Directory; break;
            case DT_LNK: out.kind = EntryKind::Link; break;
            case DT_UNKNOWN: {
                struct stat st{};
                if (::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
                    if (errno == ENOENT) continue;  // removed meanwhile
                    err = errno;
                    break;
                }
                out.kind = kind_of(st.st_mode);
                break;
            }
            default: break;
        }
        if (err) break;
        entries.push_back(std::move(out));
    }
    ::closedir(handle);
    if (err) return std::unexpected(system_error(err));
    std::sort(entries.begin(), entries.end(), [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
    return entries;
}

fs::path path_of_url_path(std::string_view url_path) { return path_from_utf8(url_path); }

fs::path plain_path(const fs::path& path) { return path; }

std::string url_path_of(const fs::path& absolute) { return path_to_utf8(absolute); }

std::optional<std::string> file_url_of(const fs::path& absolute) {
    const std::string path = path_to_utf8(absolute);
    if (!path.starts_with('/') || utf8_fault(path)) return std::nullopt;
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out = "file://";
    auto unreserved = [](unsigned char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
               c == '_' || c == '~';
    };
    for (unsigned char c : path) {
        if (unreserved(c) || c == '/') {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 15]);
        }
    }
    return out;
}

Result<fs::path> canonical_path(const fs::path& path) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved) return errno_failure();
    fs::path out(resolved);
    ::free(resolved);
    return out;
}

}  // namespace zode::platform
