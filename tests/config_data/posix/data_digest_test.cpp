#include "config_data/data_digest.hpp"

#include <sys/stat.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace zode {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::write_file;

std::string digest_error_text(const Result<std::string>& r) { return r ? std::string("ok") : r.error().short_text(); }

TEST(HashData, LinksAndFifos) {
    TempDir tmp;
    write_file(tmp / "file", "x");
    fs::create_directory(tmp / "dir");
    fs::create_directory_symlink(tmp / "dir", tmp / "link");
    write_file(tmp / "tree" / "ok", "");
    fs::create_symlink(tmp / "file", tmp / "tree" / "sub-link");
    ASSERT_EQ(mkfifo((tmp / "fifo").c_str(), 0600), 0);
    write_file(tmp / "with-fifo" / "a", "");
    ASSERT_EQ(mkfifo((tmp / "with-fifo" / "b").c_str(), 0600), 0);

    struct Case {
        const char* path;
        bool folder;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"link", true, "Ссылка в данных мода: " + (tmp / "link").string()},
        {"link", false, "Ссылка в данных мода: " + (tmp / "link").string()},
        {"tree", true, "Ссылка в данных мода: " + (tmp / "tree" / "sub-link").string()},
        // A FIFO is never opened (that could block); it is the wrong kind.
        {"fifo", false, "Вместо файла найден другой объект"},
        {"fifo", true, "Вместо папки данных найден другой объект"},
        {"with-fifo", true, "Вместо файла найден другой объект"},
    };
    for (const auto& c : cases) EXPECT_EQ(digest_error_text(hash_data(tmp / c.path, c.folder)), c.expected) << c.path;
}

// Names here are bytes; one that is no UTF-8 cannot be hashed as a name.
TEST(HashData, UndecodableName) {
    TempDir tmp;
    write_file(tmp / "data" / "bad\xff", "");
    const auto r = hash_data(tmp / "data", true);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().short_text(), "Некорректное имя файла данных");
    EXPECT_EQ(r.error().messages.size(), 2u);
    const auto component = data_path_component(fs::path("bad\xc3"));
    ASSERT_FALSE(component);
    EXPECT_EQ(component.error().short_text(), "Некорректное имя файла данных");
}

}  // namespace
}  // namespace zode
