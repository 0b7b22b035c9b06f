#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/hash.hpp"
#include "main/commands.hpp"
#include "repository/signed_repository.hpp"
#include "support/build_paths.hpp"
#include "support/catalog_repo.hpp"
#include "support/child_process.hpp"
#include "support/game_folder.hpp"
#include "support/https_server.hpp"
#include "support/temp_dir.hpp"

namespace zode {
namespace {

class ListCommand : public testing::Test {
protected:
    ListCommand() {
        repo.add_mod("marivento.beta", "2.0.0", {"1.27.0.1"}, "бета", "Бета");
        repo.add_mod("marivento.alpha", "1.0.0", {"1.27.0.1", "1.28.0.0"}, "альфа 1", "Альфа");
        repo.add_mod("marivento.alpha", "1.1.0", {"1.27.0.1"}, "альфа 2", "Альфа")["release_status"] = "test";
        repo.add_mod("marivento.alpha", "0.9.0", {"1.26.0.0"}, "альфа 0", "Альфа старая");
        repo.add_mod("marivento.gamma", "3.0.0", {"1.26.0.0"}, "гамма", "Гамма с пробелами");
        repo.publish();
    }

    CommandInputs inputs(std::string url) {
        CommandInputs in;
        in.repository_url = std::move(url);
        in.trusted_root = repo.trusted_root;
        in.data_dir = tmp / "data";
        return in;
    }

    test::TempDir tmp;
    test::CatalogRepoBuilder repo{tmp.path()};
};

const char* const kWithoutClient =
    "marivento.alpha\t1.0.0\t1.27.0.1,1.28.0.0\tАльфа\n"
    "marivento.beta\t2.0.0\t1.27.0.1\tБета\n"
    "marivento.gamma\t3.0.0\t1.26.0.0\tГамма с пробелами\n";

TEST_F(ListCommand, PrintsTheCatalogFromALocalRepository) {
    std::vector<std::string> args = {"list", "--repository", repo.url(), "--trust-root",
                                     repo.write_trusted_root().string(), "--cache", (tmp / "data").string()};
    test::ChildProcess zode(ZODE_EXECUTABLE, args);
    std::string out;
    for (std::string line = zode.read_line(); !line.empty(); line = zode.read_line()) out += line + "\n";
    EXPECT_EQ(zode.exit_code(), 0);
    EXPECT_EQ(out, kWithoutClient);
}

TEST_F(ListCommand, ChoosesReleasesForTheGameFolder) {
    CommandInputs in = inputs(repo.url());
    test::GameFolder older;
    older.version = "1.26.0.0";
    in.game_dir = test::make_game_folder(tmp / "game", older);
    std::ostringstream out;
    auto listed = run_list(in, out);
    ASSERT_TRUE(listed.has_value()) << listed.error().full_text();
    EXPECT_EQ(out.str(),
              "marivento.alpha\t0.9.0\t1.26.0.0\tАльфа старая\n"
              "marivento.beta\t2.0.0\t1.27.0.1\tБета\n"
              "marivento.gamma\t3.0.0\t1.26.0.0\tГамма с пробелами\n");
}

TEST_F(ListCommand, GameFolderIsInspectedAfterTheRefresh) {
    CommandInputs in = inputs(repo.url());
    in.game_dir = tmp / "no-game";
    std::ostringstream out;
    auto listed = run_list(in, out);
    ASSERT_FALSE(listed.has_value());
    EXPECT_EQ(out.str(), "");
    // The refresh ran first: its folder is there.
    EXPECT_TRUE(std::filesystem::exists(in.data_dir / ("tuf-" + sha256_hex(repo.url() + "/").substr(0, 16))));

    in.trusted_root = "short";
    auto refused = run_list(in, out);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().full_text(), "Сервис обновлений ещё не настроен для этой сборки");
}

TEST_F(ListCommand, PrintsTheCatalogOverHttps) {
    test::HttpsServer server;
    server.serve_directory("/tuf/", repo.tuf.dir);
    trust_certificate_authority_for_tests(server.ca_pem());
    std::ostringstream out;
    auto listed = run_list(inputs(server.origin() + "/tuf"), out);
    ASSERT_TRUE(listed.has_value()) << listed.error().full_text();
    EXPECT_EQ(out.str(), kWithoutClient);
}

}  // namespace
}  // namespace zode
