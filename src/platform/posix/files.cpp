#include "platform/files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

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

std::unexpected<Error> errno_failure() { return std::unexpected(system_error(errno)); }

std::unexpected<OpenFailure> open_failure(OpenProblem problem, Error error) {
    return std::unexpected(OpenFailure{problem, std::move(error)});
}

std::unexpected<OpenFailure> generic_failure(OpenProblem problem) {
    switch (problem) {
        case OpenProblem::Link: return open_failure(problem, Error("Символическая ссылка"));
        case OpenProblem::NotRegular: return open_failure(problem, Error("Не обычный файл"));
        case OpenProblem::TooLarge: return open_failure(problem, Error("Файл слишком большой"));
        default: return open_failure(problem, Error("Ошибка открытия файла"));
    }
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

Status remove_tree_at(int dirfd, const char* name);

Status remove_directory_contents(int fd) {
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
        result = remove_tree_at(::dirfd(dir), n.c_str());
    }
    ::closedir(dir);
    return result;
}

Status remove_tree_at(int dirfd, const char* name) {
    if (::unlinkat(dirfd, name, 0) == 0 || errno == ENOENT) return {};
    if (errno != EISDIR && errno != EPERM) return errno_failure();
    int fd = ::openat(dirfd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return errno == ENOENT ? Status{} : errno_failure();
    ZODE_TRY(remove_directory_contents(fd));
    if (::unlinkat(dirfd, name, AT_REMOVEDIR) != 0 && errno != ENOENT) return errno_failure();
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

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = other.release();
    }
    return *this;
}

File::~File() { close(); }

void File::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

std::expected<File, OpenFailure> open_read(const fs::path& path, OpenOptions options) {
    int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    if (!options.follow_links) flags |= O_NOFOLLOW;
    int fd;
    do fd = ::open(path.c_str(), flags);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return classify_open_error(path, errno, options);
    File file(fd);
    struct stat st{};
    if (::fstat(fd, &st) != 0) return open_failure(OpenProblem::System, system_error(errno));
    if (options.require_regular && !S_ISREG(st.st_mode)) return generic_failure(OpenProblem::NotRegular);
    return file;
}

Result<EntryInfo> file_info(const File& file) {
    struct stat st{};
    if (::fstat(file.fd(), &st) != 0) return errno_failure();
    return info_of(st);
}

std::expected<std::string, OpenFailure> read_open_file_bounded(const File& file, std::uint64_t limit) {
    auto info = file_info(file);
    if (!info) return open_failure(OpenProblem::System, info.error());
    if (info->size > limit) return generic_failure(OpenProblem::TooLarge);
    // One byte past the limit tells a file that grew from one that is exactly full.
    const std::uint64_t want = limit + 1;
    std::string data;
    data.resize(static_cast<std::size_t>(std::min<std::uint64_t>(info->size + 1, want)));
    std::uint64_t have = 0;
    while (have < want) {
        if (have == data.size())
            data.resize(static_cast<std::size_t>(std::min<std::uint64_t>(std::max<std::uint64_t>(have * 2, 4096), want)));
        ssize_t n = ::read(file.fd(), data.data() + have, data.size() - have);
        if (n < 0) {
            if (errno == EINTR) continue;
            return open_failure(OpenProblem::System, system_error(errno));
        }
        if (n == 0) break;
        have += static_cast<std::uint64_t>(n);
    }
    if (have > limit) return generic_failure(OpenProblem::TooLarge);
    data.resize(static_cast<std::size_t>(have));
    return data;
}

std::expected<std::string, OpenFailure> read_file_bounded(const fs::path& path, std::uint64_t limit,
                                                          OpenOptions options) {
    auto file = open_read(path, options);
    if (!file) return std::unexpected(std::move(file).error());
    return read_open_file_bounded(*file, limit);
}

Status write_all(const File& file, BytesView data) {
    std::size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::write(file.fd(), data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno_failure();
        }
        done += static_cast<std::size_t>(n);
    }
    return {};
}

Status sync_file(const File& file) {
    if (::fsync(file.fd()) != 0) return errno_failure();
    return {};
}

Status sync_directory(const fs::path& dir) {
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return errno_failure();
    File handle(fd);
    return sync_file(handle);
}

Result<File> create_new_file(const fs::path& path, mode_t mode) {
    int fd;
    do fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, mode);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return errno_failure();
    return File(fd);
}

Status write_new_file_synced(const fs::path& path, BytesView data, mode_t mode) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, mode);
    if (fd < 0) return errno_failure();
    File file(fd);
    Status written = write_all(file, data);
    if (written) written = sync_file(file);
    if (written && ::close(file.release()) != 0) written = errno_failure();
    if (!written) {
        file.close();
        ::unlink(path.c_str());
    }
    return written;
}

Status replace_file_atomically(const fs::path& target, BytesView data, const std::string& temp_name, mode_t mode) {
    auto [dir, name] = split_parent(target);
    fs::path temp = dir / temp_name;
    ZODE_TRY(write_new_file_synced(temp, data, mode));
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        int err = errno;
        ::unlink(temp.c_str());
        return std::unexpected(system_error(err));
    }
    return sync_directory(dir);
}

Status rename_no_replace(const fs::path& from, const fs::path& to, bool* exists) {
    if (exists) *exists = false;
    int rc = ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
    if (rc != 0 && (errno == EINVAL || errno == ENOSYS)) {
        // File systems without RENAME_NOREPLACE: a hard link never replaces either.
        struct stat st{};
        if (::lstat(from.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
            rc = ::link(from.c_str(), to.c_str());
            if (rc == 0 && ::unlink(from.c_str()) != 0) {
                int err = errno;
                ::unlink(to.c_str());
                errno = err;
                rc = -1;
            }
        } else {
            errno = EINVAL;
        }
    }
    if (rc != 0) {
        if (exists && errno == EEXIST) *exists = true;
        return errno_failure();
    }
    return {};
}

Status rename_replace(const fs::path& from, const fs::path& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) return errno_failure();
    return {};
}

Status remove_entry(const fs::path& path) {
    if (::unlink(path.c_str()) == 0 || errno == ENOENT) return {};
    if (errno != EISDIR && errno != EPERM) return errno_failure();
    if (::rmdir(path.c_str()) == 0 || errno == ENOENT) return {};
    return errno_failure();
}

Status remove_tree(const fs::path& path) {
    auto [dir, name] = split_parent(path);
    if (name.empty() || name == "." || name == "..") return std::unexpected(system_error(EINVAL));
    int dirfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
    if (dirfd < 0) return errno == ENOENT ? Status{} : errno_failure();
    File handle(dirfd);
    return remove_tree_at(dirfd, name.c_str());
}

Status create_directory(const fs::path& path) {
    if (::mkdir(path.c_str(), 0755) == 0) return {};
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
        if (::mkdir(built.c_str(), 0755) == 0) continue;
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

Result<fs::path> canonical_path(const fs::path& path) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved) return errno_failure();
    fs::path out(resolved);
    ::free(resolved);
    return out;
}

}  // namespace zode::platform
