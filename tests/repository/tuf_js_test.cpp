// An independent check of the repository builder: the tuf-js client refreshes
// repositories that it made, and must see what our client sees.

#include <gtest/gtest.h>

#include <cstdio>

#include "core/json.hpp"
#include "support/build_paths.hpp"
#include "tuf_fixture.hpp"

namespace zode {
namespace {

using test::TestKey;
using test::TufFixture;

const std::filesystem::path kToolDir = std::filesystem::path(ZODE_SOURCE_DIR) / "tools/tuf-js";

std::string shell_quote(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Runs refresh.js and gives its one line of JSON.
json::Value run_tuf_js(const TufFixture& f, const std::vector<std::string>& downloads) {
    auto root_file = f.tmp.path() / "trusted-root.json";
    f.repo.write("../trusted-root.json", f.trusted_root);
    std::string command = "node " + shell_quote((kToolDir / "refresh.js").string()) + " " +
                          shell_quote(f.base.serialize() + "metadata/") + " " +
                          shell_quote(f.base.serialize() + "targets/") + " " + shell_quote(root_file.string()) + " " +
                          shell_quote((f.tmp.path() / "tuf-js-state").string());
    for (const auto& d : downloads) command += " " + shell_quote(d);
    std::string output;
    if (FILE* pipe = ::popen((command + " 2>&1").c_str(), "r")) {
        char buffer[4096];
        while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
        ::pclose(pipe);
    }
    auto parsed = json::parse_strict(output);
    if (!parsed) return {{"error", "unreadable output: " + output}};
    return *parsed;
}

class TufJs : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::filesystem::exists(kToolDir / "node_modules/tuf-js") || std::system("node --version >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "tuf-js is not installed (scripts/dev setup installs it)";
    }
};

TEST_F(TufJs, RefreshesWhatTheBuilderMade) {
    struct Case {
        SignatureScheme type;
        bool consistent;
        int rotations;
    };
    const Case cases[] = {
        {SignatureScheme::Ed25519, true, 0},
        {SignatureScheme::EcdsaP256Sha256, true, 2},
        {SignatureScheme::RsaPssSha256, false, 1},
        {SignatureScheme::Ed25519, false, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "key type " << static_cast<int>(c.type) << ", consistent " << c.consistent);
        TufFixture f(c.type);
        f.repo.consistent_snapshot = c.consistent;
        f.repo.roles["root"].keys.push_back(TestKey::generate(c.type));
        f.repo.roles["root"].threshold = 2;
        f.trusted_root = f.repo.write_root();
        for (int i = 0; i < c.rotations; ++i) {
            f.repo.roles["root"].keys[0] = TestKey::generate(c.type);
            f.repo.roles["timestamp"].keys = {TestKey::generate(SignatureScheme::Ed25519)};
            ++f.repo.versions["root"];
            f.repo.write_root();
        }
        f.repo.targets["mod.mtmod"] = Bytes(1000, 'p');
        f.repo.targets["empty.txt"] = "";
        f.repo.versions["targets"] = 4;
        f.repo.versions["snapshot"] = 3;
        f.repo.versions["timestamp"] = 2;
        f.repo.publish();

        auto ours = f.load();
        ASSERT_TRUE(ours) << ours.error().full_text();
        auto theirs = run_tuf_js(f, {"catalog-v4.json", "mod.mtmod"});
        ASSERT_FALSE(theirs.contains("error")) << theirs["error"];

        EXPECT_EQ(theirs["versions"]["root"], ours->root().document.version);
        EXPECT_EQ(theirs["versions"]["timestamp"], ours->timestamp_version());
        EXPECT_EQ(theirs["versions"]["snapshot"], ours->snapshot_version());
        EXPECT_EQ(theirs["versions"]["targets"], ours->targets_version());
        ASSERT_EQ(theirs["targets"].size(), ours->targets().size());
        for (const auto& [name, target] : ours->targets()) {
            EXPECT_EQ(theirs["targets"][name]["length"], target.length) << name;
            EXPECT_EQ(theirs["targets"][name]["sha256"], target.sha256) << name;
        }
        EXPECT_EQ(theirs["downloaded"]["catalog-v4.json"], 11);
        EXPECT_EQ(theirs["downloaded"]["mod.mtmod"], 1000);
    }
}

TEST_F(TufJs, RefusesWhatOursRefuses) {
    TufFixture f;
    f.repo.expires["timestamp"] = "2001-01-01T00:00:00Z";
    f.repo.publish();
    auto theirs = run_tuf_js(f, {});
    ASSERT_TRUE(theirs.contains("error"));
    EXPECT_NE(theirs["error"].get<std::string>().find("expired"), std::string::npos) << theirs["error"];
}

}  // namespace
}  // namespace zode
