// The replaced executable keeps the file attributes it had, and so does its
// backup; the candidate's own attributes are not taken over.
// windows.h first.
#include "platform/windows/native.hpp"

#include <gtest/gtest.h>

#include <string>

#include "core/hash.hpp"
#include "self_update/self_update.hpp"
#include "support/temp_dir.hpp"

namespace zode {
namespace {

namespace fs = std::filesystem;

constexpr DWORD kShown = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;

DWORD attributes_of(const fs::path& path) { return ::GetFileAttributesW(path.c_str()) & kShown; }

TEST(ReplaceExecutable, BothCopiesTakeTheDestinationsAttributes) {
    struct Case {
        const char* what;
        DWORD destination;
    } cases[] = {
        {"none", FILE_ATTRIBUTE_NORMAL},
        {"read-only: replaced all the same", FILE_ATTRIBUTE_READONLY},
        {"hidden", FILE_ATTRIBUTE_HIDDEN},
        {"read-only, hidden and system", kShown},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir tmp;
        const std::string old_bytes = "old version", new_bytes = "new version";
        const fs::path destination = tmp.write("app/Marivento-Zode.exe", old_bytes);
        const fs::path candidate = tmp.write("candidate.exe", new_bytes);
        ASSERT_TRUE(::SetFileAttributesW(destination.c_str(), c.destination));
        ASSERT_TRUE(::SetFileAttributesW(candidate.c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
        ASSERT_EQ(attributes_of(destination), c.destination & kShown) << "the file system keeps them";

        auto backup = replace_executable(destination, candidate, sha256_hex(old_bytes), sha256_hex(new_bytes));
        ASSERT_TRUE(backup) << backup.error().full_text();
        EXPECT_EQ(test::read_file(destination), new_bytes);
        EXPECT_EQ(test::read_file(*backup), old_bytes);
        EXPECT_EQ(attributes_of(destination), c.destination & kShown);
        EXPECT_EQ(attributes_of(*backup), c.destination & kShown);
        for (const fs::path& file : {destination, *backup, candidate}) ::SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_NORMAL);
    }
}

}  // namespace
}  // namespace zode
