// What only Linux builds here: links in a local repository folder (Wine makes
// none).
#include <cerrno>
#include <filesystem>
#include <system_error>

#include <gtest/gtest.h>

#include "repository/downloads_fixture.hpp"
#include "support/links.hpp"

namespace zode::test {
namespace {

namespace fs = std::filesystem;

// A link in the folder is followed for a video block as for the whole video:
// to a file it reads that file, to anything else it fails.
TEST_F(Downloads, ALocalVideoBlockFollowsLinksAsItsWholeTargetDoes) {
    const fs::path published = tmp / "published.mp4";
    const fs::path copy = tmp / "copy.mp4";
    const fs::path folder = tmp / "a-folder";
    check_local_video({
        {"a link to a copy of the published file",
         [&](const fs::path& file) {
             fs::copy_file(published, copy, fs::copy_options::overwrite_existing);
             make_file_link(copy, file);
         },
         true, ""},
        {"a link to a folder",
         [&](const fs::path& file) {
             fs::create_directories(folder);
             make_folder_link(folder, file);
         },
         false, "Не обычный файл"},
        {"a link to nothing", [&](const fs::path& file) { make_file_link(tmp / "nowhere.mp4", file); }, false,
         std::generic_category().message(ENOENT)},
        // Last: the folder stays a link for the rest of the test.
        {"the file in a folder that is a link",
         [&](const fs::path& file) {
             fs::create_directories(folder / "inside");
             fs::copy_file(published, folder / "inside" / file.filename());
             fs::rename(file.parent_path(), tmp / "folder-moved-away");
             make_folder_link(folder / "inside", file.parent_path());
         },
         true, ""},
    });
}

}  // namespace
}  // namespace zode::test
