// A game folder whose path is longer than MAX_PATH: the program reaches it
// through the verbatim form of its root.
#include <gtest/gtest.h>

#include <string>

#include "core/path_text.hpp"
#include "game/client.hpp"
#include "install/apply.hpp"
#include "install_lifecycle/plan_makers.hpp"
#include "platform/files.hpp"
#include "support/game_folder.hpp"
#include "support/install_fixture.hpp"
#include "support/running_game.hpp"

namespace zode::test {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMaxPath = 260;
const std::wstring kVerbatim = L"\\\\?\\";
const std::wstring kLink = std::wstring(40, L'п');

// The client made at a short path, then moved to the end of a chain of
// folders past MAX_PATH made through the verbatim form, which the standard
// library's folder functions do not know; the chain is removed the same way.
struct LongGameFolder : InstallFixture {
    LongGameFolder() {
        make_game_folder(dir / "short", GameFolder{.version = kGameVersion});
        fs::path deep = kVerbatim + dir.path().native();
        while (deep.native().size() <= kMaxPath + 40) deep /= kLink;
        const fs::path game = deep / L"Мир танков";
        check(platform::create_directories(deep));
        check(platform::rename_no_replace(dir / "short", game));
        // Given in the plain form, as a user would type it.
        auto inspected = inspect_test_client(game.native().substr(kVerbatim.size()));
        if (!inspected) throw std::runtime_error(inspected.error().full_text());
        client = *inspected;
    }
    ~LongGameFolder() { (void)platform::remove_tree(kVerbatim + (dir / kLink).native()); }
    LongGameFolder(const LongGameFolder&) = delete;
    LongGameFolder& operator=(const LongGameFolder&) = delete;

    static void check(const Status& status) {
        if (!status) throw std::runtime_error(status.error().full_text());
    }
    Result<State> apply(const ModSelection& selection) {
        auto plan = prepare_install(client, catalog, selection);
        if (!plan) return std::unexpected(plan.error());
        return apply_plan(client, *plan, downloads_for(*plan), false, std::nullopt);
    }
};

TEST(LongGamePath, InstallsVerifiesAndRemoves) {
    LongGameFolder f;
    ASSERT_TRUE(f.client.root.native().starts_with(kVerbatim)) << path_to_utf8(f.client.root);
    ASSERT_GT(f.client.root.native().size(), kMaxPath);
    // What `inspect` prints: the root in its verbatim form.
    EXPECT_TRUE(write_client_json(f.client).value().starts_with(R"({
  "root": "\\\\?\\)"));
    const ModRelease radio = f.add_release({.id = kRadio, .version = "1.0.0", .name = "Радио"});
    f.add_notifier();
    const fs::path package = f.client.root / path_from_utf8(std::string("mods/") + kGameVersion + "/" + radio.filename);

    auto installed = f.apply({.to_install = {kRadio}});
    ASSERT_TRUE(installed) << installed.error().full_text();
    EXPECT_EQ(platform::read_file_bounded(package, 1 << 20).value(), f.package_of(radio));
    auto status = installed_status(f.client);
    ASSERT_TRUE(status) << status.error().full_text();
    EXPECT_EQ(*status, (Lines{"marivento.radio: исправен", "marivento.trv_updates: исправен"}));

    auto removed = f.apply({.to_remove = {kRadio}});
    ASSERT_TRUE(removed) << removed.error().full_text();
    EXPECT_TRUE(removed->installed.empty());
    EXPECT_EQ(platform::entry_info(package)->kind, platform::EntryKind::Missing);
    EXPECT_EQ(installed_status(f.client).value(), Lines{});
}

}  // namespace
}  // namespace zode::test
