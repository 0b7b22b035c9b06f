#include "package/zip_archive.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"
#include "support/unreadable_file.hpp"
#include "support/zip_writer.hpp"

namespace zode {
namespace {

// A read that fails below libzip is reported with the system's own text, not
// with an errno that the read never set.
TEST(ZipArchive, AFailedReadEndsInTheSystemsText) {
    test::TempDir dir;
    const auto path = dir / "a.mtmod";
    test::write_zip_file(path, {{.name = "a.txt", .data = "x"}});
    auto unreadable = test::open_unreadable(path);
    char byte = 0;
    auto direct = platform::read_some_at(unreadable, 0, &byte, 1);
    ASSERT_FALSE(direct);

    auto archive = ZipArchive::open_file(std::move(unreadable));
    ASSERT_FALSE(archive);
    EXPECT_EQ(archive.error().short_text(), "Read error");
    EXPECT_EQ(archive.error().innermost(), direct.error().innermost());
}

}  // namespace
}  // namespace zode
