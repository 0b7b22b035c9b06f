#include "support/temp_dir.hpp"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "core/hash.hpp"
#include "platform/system.hpp"

namespace zode::test {

std::filesystem::path make_unique_dir(const std::filesystem::path& base, std::string_view prefix) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto random = platform::random_bytes(6);
        if (!random) break;
        auto candidate = base / (std::string(prefix) + hex_lower(*random));
        std::error_code ec;
        if (std::filesystem::create_directory(candidate, ec)) return candidate;
        if (ec) break;
    }
    throw std::runtime_error("cannot make a folder below " + base.string());
}

TempDir::TempDir(Where where)
    // Absolute: under Wine "/dev/shm" names Z:\dev\shm from the current drive only,
    // and the file layer sees a folder by its full name.
    : path_(make_unique_dir(where == Where::Memory && std::filesystem::is_directory("/dev/shm")
                                ? std::filesystem::absolute("/dev/shm")
                                : std::filesystem::temp_directory_path(),
                            "zode-test-")) {}

TempDir::~TempDir() {
    std::error_code ec;
    // Tests may leave read-only folders behind; give the owner access back first.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        if (it->is_directory(ec) && !it->is_symlink(ec))
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
}

std::filesystem::path TempDir::write(const std::filesystem::path& relative, std::string_view content) const {
    auto full = path_ / relative;
    write_file(full, content);
    return full;
}

void write_file(const std::filesystem::path& path, std::string_view data) {
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string read_text(const std::filesystem::path& path) { return read_file(path); }

}  // namespace zode::test
