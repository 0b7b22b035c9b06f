#include <gtest/gtest.h>

#include "core/path_text.hpp"
#include "platform/error_text.hpp"
#include "platform/files.hpp"
#include "platform/read_at.hpp"
#include "support/temp_dir.hpp"

namespace zode::platform {
namespace {

using test::TempDir;

// Non-Latin folders are where the narrow code page of Windows breaks paths.
const std::string kFolder = "Мир танков 1.2";
const std::string kFile = "Ёлка — файл.txt";

TEST(PathText, NonLatinNamesSurviveTheWayThroughTheSystem) {
    TempDir dir;
    const fs::path folder = dir.path() / path_from_utf8(kFolder);
    ASSERT_TRUE(platform::create_directories(folder / path_from_utf8("вложенная")));
    ASSERT_TRUE(write_new_file_synced(folder / path_from_utf8(kFile), "данные"));

    EXPECT_EQ(path_to_utf8(path_from_utf8(kFolder)), kFolder);
    EXPECT_EQ(path_to_utf8(folder.filename()), kFolder);
    auto entries = list_directory(folder);
    ASSERT_TRUE(entries);
    ASSERT_EQ(entries->size(), 2u);
    // In byte order: "Ё" is D0 81, "в" D0 B2.
    EXPECT_EQ((*entries)[0].name, kFile);
    EXPECT_EQ((*entries)[1].name, "вложенная");
    EXPECT_EQ((*entries)[1].kind, EntryKind::Directory);
    EXPECT_EQ(read_file_bounded(folder / path_from_utf8((*entries)[0].name), 100).value(), "данные");
    auto canonical = canonical_path(folder);
    ASSERT_TRUE(canonical);
    EXPECT_TRUE(path_to_utf8(*canonical).ends_with(kFolder));
}

TEST(PathText, FileUrlPathsNameTheLocalFile) {
    TempDir dir;
    const fs::path file = dir.write("repo/root.json", "{}");
    const std::string url_path = url_path_of(file);
    EXPECT_TRUE(url_path.starts_with('/'));
    EXPECT_EQ(url_path.find('\\'), std::string::npos);
    EXPECT_EQ(read_file_bounded(path_of_url_path(url_path), 10).value(), "{}");
}

TEST(ReadAt, LeavesThePositionOfTheFileAlone) {
    TempDir dir;
    auto file = open_read(dir.write("data", "0123456789"));
    ASSERT_TRUE(file);
    char piece[4];
    ASSERT_EQ(read_some(*file, piece, 2).value(), 2u);
    EXPECT_EQ(read_at(*file, 6, 3).value(), "678");
    ASSERT_EQ(read_some(*file, piece, 4).value(), 4u);
    EXPECT_EQ(std::string(piece, 4), "2345");
    EXPECT_EQ(read_some_at(*file, 10, piece, 4).value(), 0u);
    EXPECT_EQ(read_at(*file, 8, 3).error().short_text(), "Файл короче ожидаемого");
}

TEST(SystemText, MissingFilesEndInTheSystemsOwnWords) {
    TempDir dir;
    const std::string text = not_found_error().short_text();
    EXPECT_FALSE(text.empty());
    auto missing = open_read(dir / "missing");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().problem, OpenProblem::NotFound);
    EXPECT_EQ(missing.error().error.innermost(), text);
    EXPECT_FALSE(rename_replace(dir / "missing", dir / "other"));
    EXPECT_FALSE(rename_replace(dir / "missing", dir / "other").error().innermost().empty());
}

TEST(OpenTruncated, EmptiesAFileOrCreatesOne) {
    TempDir dir;
    const fs::path path = dir.write("file", "old contents");
    {
        auto file = open_truncated(path);
        ASSERT_TRUE(file);
        ASSERT_TRUE(write_all(*file, "new"));
        ASSERT_TRUE(close_file(*file));
    }
    EXPECT_EQ(test::read_text(path), "new");
    auto created = open_truncated(dir / "created", 0600);
    ASSERT_TRUE(created);
    EXPECT_EQ(entry_info(dir / "created")->kind, EntryKind::File);
}

}  // namespace
}  // namespace zode::platform
