#include <gtest/gtest.h>

#include "e2e/command_line.hpp"
#include "support/https_server.hpp"

namespace zode::test {
namespace {

// An HTTPS repository is trusted only through the system's certificate store;
// SSL_CERT_FILE is how the user (here: the test) names that store's file.
class HttpsCommandLine : public CommandLine {
protected:
    HttpsCommandLine() { server.serve_directory("/repo/", tmp / "world/repo"); }

    Args https_args() const {
        return {"--repository", server.origin() + "/repo", "--trust-root", world.trust_root.string()};
    }

    HttpsServer server;
};

TEST_F(HttpsCommandLine, ListAndInstallFromTheLoopbackServer) {
    environment.variables["SSL_CERT_FILE"] = server.ca_file().string();
    auto listed = zode(Args{"list"} + https_args());
    EXPECT_EQ(listed.err, "");
    EXPECT_EQ(listed.exit_code, 0);
    EXPECT_EQ(listed.out,
              "marivento.corelib\t1.0.0\t1.27.0.1\tОбщая библиотека\n"
              "marivento.quickpanel\t1.2.0\t1.27.0.1,1.28.0.0\tБыстрая панель\n"
              "marivento.radio\t2.0.1\t1.27.0.1\tРадио\n"
              "marivento.trv_updates\t1.0.0\t1.27.0.1\tУведомления о выпусках\n");

    auto installed = zode(Args{"install", kDemoRadio} + https_args() + game_args());
    EXPECT_EQ(installed.err, "");
    EXPECT_EQ(installed.exit_code, 0);
    EXPECT_TRUE(installed.out.ends_with("Готово. Управляемых модов: 2\n")) << installed.out;
    EXPECT_EQ(read_file(in_game("mods/1.27.0.1/marivento.radio_2.0.1.mtmod")), demo_package(kDemoRadio));
    for (const auto& request : server.requests())
        EXPECT_TRUE(request.headers.at("user-agent").starts_with("TRV-Zode/")) << request.path;
}

TEST_F(HttpsCommandLine, AServerOutsideTheStoreIsRefused) {
    Tree before = game_tree();
    auto listed = zode(Args{"list"} + https_args());
    EXPECT_EQ(listed.exit_code, 1);
    EXPECT_EQ(listed.out, "");
    EXPECT_NE(listed.err, "");
    auto installed = zode(Args{"install", kDemoRadio} + https_args() + game_args());
    EXPECT_EQ(installed.exit_code, 1);
    EXPECT_EQ(installed.out, "");
    EXPECT_EQ(tree_difference(before, game_tree()), "");
}

}  // namespace
}  // namespace zode::test
