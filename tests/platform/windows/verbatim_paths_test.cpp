// Verbatim paths ("\\?\C:\…"): the canonical form the program keeps, which
// reaches folders of any length.
// windows.h first.
#include "platform/windows/native.hpp"

#include <gtest/gtest.h>

#include <string>

#include "core/path_text.hpp"
#include "platform/files.hpp"
#include "platform/mounts.hpp"
#include "support/file_rules.hpp"
#include "support/temp_dir.hpp"
#include "support/windows/long_folder.hpp"

namespace zode::platform {
namespace {

using test::LongFolder;
using test::TempDir;

constexpr std::wstring_view kVerbatim = L"\\\\?\\";

TEST(VerbatimPaths, CanonicalPathsAreVerbatim) {
    TempDir dir;
    fs::create_directories(dir / "real/sub");
    const fs::path real = test::canonical(dir / "real");
    auto from_dots = platform::canonical_path(dir / "real/sub/..");
    ASSERT_TRUE(from_dots) << from_dots.error().full_text();
    EXPECT_EQ(*from_dots, real);
    EXPECT_TRUE(from_dots->native().starts_with(kVerbatim)) << path_to_utf8(*from_dots);
    auto again = platform::canonical_path(*from_dots);
    ASSERT_TRUE(again) << again.error().full_text();
    EXPECT_EQ(*again, real) << "the verbatim form is its own canonical form";

    // Longer than MAX_PATH, from either form.
    LongFolder folder;
    const fs::path expected = test::canonical(folder.dir().path()) / folder.plain().lexically_relative(folder.dir().path());
    ASSERT_GT(expected.native().size(), MAX_PATH);
    for (const fs::path& given : {folder.plain(), fs::path(std::wstring(kVerbatim) + folder.plain().native())}) {
        auto canonical = platform::canonical_path(given);
        ASSERT_TRUE(canonical) << canonical.error().full_text();
        EXPECT_EQ(*canonical, expected);
    }
}

// The program joins relative paths with "/", which the file system does not
// read as a separator in a verbatim path.
TEST(VerbatimPaths, FilesBelowAVerbatimFolderAreReachedByTheirRelativePaths) {
    LongFolder folder;
    const fs::path root = *platform::canonical_path(folder.plain());
    ASSERT_TRUE(platform::create_directories(root / "mods/1.2.3.4")) << "folders";
    ASSERT_TRUE(platform::write_new_file_synced(root / "mods/1.2.3.4/a.mtmod", "first"));
    ASSERT_TRUE(platform::replace_file_atomically(root / "mods/1.2.3.4/a.mtmod", "second", "a.tmp"));
    EXPECT_EQ(platform::read_file_bounded(root / "mods/1.2.3.4/a.mtmod", 100).value(), "second");
    EXPECT_EQ(platform::entry_info(root / "mods/1.2.3.4/a.mtmod")->kind, EntryKind::File);
    EXPECT_EQ(platform::entry_info(root / "mods/1.2.3.4")->kind, EntryKind::Directory);
    ASSERT_TRUE(platform::rename_no_replace(root / "mods/1.2.3.4/a.mtmod", root / "mods/b.mtmod"));
    ASSERT_TRUE(platform::rename_replace(root / "mods/b.mtmod", root / "mods/1.2.3.4/c.mtmod"));
    auto entries = platform::list_directory(root / "mods/1.2.3.4");
    ASSERT_TRUE(entries) << entries.error().full_text();
    ASSERT_EQ(entries->size(), 1u);
    EXPECT_EQ((*entries)[0].name, "c.mtmod");
    EXPECT_EQ(platform::read_file_bounded(platform::path_of_url_path(platform::url_path_of(root / "mods/1.2.3.4/c.mtmod")), 100).value(), "second");
    ASSERT_TRUE(platform::remove_tree(root / "mods/"));
    EXPECT_EQ(platform::entry_info(root / "mods")->kind, EntryKind::Missing);
}

// Neither a drive nor a share is ever removed or made, in either form.
TEST(VerbatimPaths, VolumesAreNeverRemoved) {
    // A drive that is not there: a refusal is the guard's, success would be
    // a look at the drive.
    for (const wchar_t* volume : {L"Q:\\", L"\\\\?\\Q:\\", L"\\\\?\\Q:", L"\\\\?\\UNC\\nowhere\\share\\",
                                  L"\\\\?\\UNC\\nowhere\\share"}) {
        auto removed = platform::remove_tree(volume);
        ASSERT_FALSE(removed) << win::narrow(volume);
        EXPECT_EQ(removed.error().messages.back(), win::windows_error(ERROR_INVALID_PARAMETER).messages.back());
    }
}

// Mount tables and file: URLs name folders in their plain form.
TEST(VerbatimPaths, PlainFormsDropThePrefix) {
    struct Case {
        const wchar_t* verbatim;
        const wchar_t* plain;
    } cases[] = {
        {L"\\\\?\\C:\\Игры\\a b", L"C:\\Игры\\a b"},
        {L"\\\\?\\UNC\\server\\share\\x", L"\\\\server\\share\\x"},
        {L"\\\\?\\unc\\server\\share", L"\\\\server\\share"},
        {L"\\\\?\\Volume{1234}\\x", L"\\\\?\\Volume{1234}\\x"},
        {L"C:\\x", L"C:\\x"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::plain_path(c.verbatim), fs::path(c.plain)) << win::narrow(c.verbatim);
        EXPECT_EQ(platform::url_path_of(c.verbatim), platform::url_path_of(c.plain)) << win::narrow(c.verbatim);
    }
    EXPECT_EQ(platform::url_path_of(L"\\\\?\\C:\\Игры\\a b"), "/C:/Игры/a b");
    EXPECT_TRUE(platform::MountTable::parse("server:/x Q:\\share cifs\n").on_network(L"\\\\?\\Q:\\share\\Tanki"));
}

// A read-only file is replaced as a POSIX rename replaces it, and keeps the
// attributes of the file moved there.
TEST(RenameReplace, ReplacesAReadOnlyFile) {
    TempDir dir;
    const fs::path from = dir.write("new", "new"), to = dir.write("old", "old");
    ASSERT_TRUE(::SetFileAttributesW(to.c_str(), FILE_ATTRIBUTE_READONLY));
    ASSERT_TRUE(platform::rename_replace(from, to)) << "read-only";
    EXPECT_EQ(test::read_text(to), "new");
    EXPECT_FALSE(::GetFileAttributesW(to.c_str()) & FILE_ATTRIBUTE_READONLY);
    // A read-only folder stays what it is.
    fs::create_directory(dir / "folder");
    ASSERT_TRUE(::SetFileAttributesW((dir / "folder").c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_FALSE(platform::rename_replace(dir / "old", dir / "folder"));
    EXPECT_EQ(test::read_text(to), "new");
    ::SetFileAttributesW((dir / "folder").c_str(), FILE_ATTRIBUTE_NORMAL);
}

}  // namespace
}  // namespace zode::platform
