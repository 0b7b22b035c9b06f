#include "platform/system.hpp"
#include "platform/error_text.hpp"

#include <signal.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>

namespace zode::platform {

namespace {

std::optional<fs::path> absolute_variable(const char* name) {
    auto value = environment(name);
    if (!value || value->empty() || (*value)[0] != '/') return std::nullopt;
    return fs::path(*value);
}

}  // namespace

Result<fs::path> executable_path() {
    std::string buffer(256, '\0');
    while (true) {
        ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0) return std::unexpected(system_error(errno));
        if (static_cast<std::size_t>(n) < buffer.size()) {
            buffer.resize(static_cast<std::size_t>(n));
            return fs::path(buffer);
        }
        buffer.resize(buffer.size() * 2);
    }
}

std::uint32_t process_id() { return static_cast<std::uint32_t>(::getpid()); }

std::string_view release_platform() { return "linux-x64"; }

Result<std::string> random_bytes(std::size_t count) {
    std::string out(count, '\0');
    std::size_t have = 0;
    while (have < count) {
        ssize_t n = ::getrandom(out.data() + have, count - have, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(system_error(errno));
        }
        have += static_cast<std::size_t>(n);
    }
    return out;
}

std::int64_t system_time_ns() {
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

std::int64_t unix_time() {
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<std::int64_t>(ts.tv_sec);
}

std::vector<std::string> command_line(int argc, char** argv) { return std::vector<std::string>(argv, argv + argc); }

void prepare_standard_streams() { ::signal(SIGPIPE, SIG_IGN); }

std::optional<std::string> environment(const char* name) {
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    return std::string(value);
}

std::optional<fs::path> home_dir() { return absolute_variable("HOME"); }

std::optional<fs::path> local_app_data() {
    if (auto dir = absolute_variable("XDG_DATA_HOME")) return dir;
    if (auto home = home_dir()) return *home / ".local" / "share";
    return std::nullopt;
}

std::optional<fs::path> roaming_app_data() {
    if (auto dir = absolute_variable("XDG_CONFIG_HOME")) return dir;
    if (auto home = home_dir()) return *home / ".config";
    return std::nullopt;
}

}  // namespace zode::platform
