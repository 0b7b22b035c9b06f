#include <sys/stat.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "source/source.hpp"
#include "support/temp_dir.hpp"
#include "support/trusted_source.hpp"

namespace zode {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

TEST(ReadSourceFile, ALinkOrAFifoIsNoSourceFile) {
    TempDir dir;
    auto good = dir.write("good.json", write_source_json(test::make_test_source()));
    fs::create_symlink(good, dir / "link.json");
    ASSERT_EQ(::mkfifo((dir / "fifo.json").c_str(), 0600), 0);
    for (const char* name : {"link.json", "fifo.json"}) {
        auto read = read_source_file(dir / name);
        ASSERT_FALSE(read) << name;
        EXPECT_EQ(read.error().full_text(), "Неверный файл серверного источника") << name;
    }
}

}  // namespace
}  // namespace zode
