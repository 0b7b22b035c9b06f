// A trust root given through a link is read; one that is no plain file is
// refused at once rather than waited on.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "main/start_environment.hpp"

namespace zode {
namespace {

namespace fs = std::filesystem;

TEST(StartTrustRoot, ALinkIsFollowedAndAFifoRefused) {
    test::TempDir dir;
    const std::string root(200, 'r');
    fs::create_symlink(dir.write("root.json", root), dir / "root-link.json");
    auto linked = decide_start({"/bin/Marivento-Zode", "--trust-root", (dir / "root-link.json").string(), "list"},
                               test::start_environment(dir));
    ASSERT_TRUE(linked) << linked.error().full_text();
    ASSERT_TRUE(std::holds_alternative<RunCommand>(*linked));
    EXPECT_EQ(std::get<RunCommand>(*linked).inputs.trusted_root, root);

    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    EXPECT_FALSE(decide_start({"/bin/Marivento-Zode", "--trust-root", (dir / "fifo").string()},
                              test::start_environment(dir)));
}

}  // namespace
}  // namespace zode
