#include <gtest/gtest.h>

#include "core/hash.hpp"
#include "core/json.hpp"
#include "tuf_fixture.hpp"

namespace zode {
namespace {

using test::failure_text;
using test::kNow;
using test::TufFixture;
using test::TestKey;

TEST(TufClient, LoadsEachKeyTypeAndKeepsTheVerifiedCopies) {
    for (auto type : {SignatureScheme::Ed25519, SignatureScheme::EcdsaP256Sha256, SignatureScheme::RsaPssSha256}) {
        TufFixture f(type);
        auto repo = f.load();
        ASSERT_TRUE(repo) << failure_text(repo);
        ASSERT_EQ(repo->targets().size(), 2u);
        const auto& catalog = repo->targets().at("catalog-v4.json");
        EXPECT_EQ(catalog.length, 11u);
        EXPECT_EQ(catalog.sha256, sha256_hex("{\"mods\":[]}"));
        EXPECT_EQ(repo->fetch_target("catalog-v4.json", 100).value(), "{\"mods\":[]}");
        EXPECT_EQ(repo->fetch_target("videos/clip.mp4", 1 << 20).value(), Bytes(70'000, 'v'));

        EXPECT_EQ(f.stored("root.json"), f.trusted_root);
        EXPECT_EQ(f.stored("timestamp.json"), f.repo.read("metadata/timestamp.json"));
        EXPECT_EQ(f.stored("snapshot.json"), f.repo.read("metadata/1.snapshot.json"));
        EXPECT_EQ(f.stored("targets.json"), f.repo.read("metadata/1.targets.json"));
        EXPECT_EQ(f.stored("anchor.sha256"), sha256_hex(f.trusted_root));
    }
}

TEST(TufClient, UsesConsistentNamesOnlyWhenTheRootAsks) {
    for (bool consistent : {true, false}) {
        TufFixture f;
        f.repo.consistent_snapshot = consistent;
        f.trusted_root = f.repo.write_root();
        f.repo.versions["snapshot"] = f.repo.versions["targets"] = 3;
        f.repo.publish();
        auto repo = f.load();
        ASSERT_TRUE(repo) << failure_text(repo);
        auto sha = repo->targets().at("videos/clip.mp4").sha256;
        ASSERT_TRUE(repo->fetch_target("videos/clip.mp4", 1 << 20));
        std::vector<std::string> expected =
            consistent ? std::vector<std::string>{"metadata/2.root.json", "metadata/timestamp.json",
                                                  "metadata/3.snapshot.json", "metadata/3.targets.json",
                                                  "targets/" + sha + ".videos/clip.mp4"}
                       : std::vector<std::string>{"metadata/2.root.json", "metadata/timestamp.json",
                                                  "metadata/snapshot.json", "metadata/targets.json",
                                                  "targets/videos/clip.mp4"};
        EXPECT_EQ(f.transport->log, expected);
    }
}

TEST(TufClient, ReusesStoredCopiesThatTheTimestampStillNames) {
    TufFixture f;
    ASSERT_TRUE(f.load());
    f.transport->log.clear();
    auto again = f.load();
    ASSERT_TRUE(again) << failure_text(again);
    EXPECT_EQ(f.transport->log, (std::vector<std::string>{"metadata/2.root.json", "metadata/timestamp.json"}));

    // A new targets version is fetched; the snapshot too, as the timestamp names a new one.
    f.repo.versions["targets"] = 2;
    f.repo.versions["snapshot"] = 2;
    f.repo.versions["timestamp"] = 2;
    f.repo.targets["new.bin"] = "n";
    f.repo.publish();
    f.transport->log.clear();
    auto updated = f.load();
    ASSERT_TRUE(updated) << failure_text(updated);
    EXPECT_TRUE(updated->targets().contains("new.bin"));
    EXPECT_EQ(f.transport->log, (std::vector<std::string>{"metadata/2.root.json", "metadata/timestamp.json",
                                                          "metadata/2.snapshot.json", "metadata/2.targets.json"}));
}

// Rotates the root `count` times, each time to fresh keys for every role.
void rotate(TufFixture& f, int count) {
    for (int i = 0; i < count; ++i) {
        for (auto& [name, role] : f.repo.roles) role.keys = {TestKey::generate(SignatureScheme::Ed25519)};
        ++f.repo.versions["root"];
        f.repo.write_root();
    }
    f.repo.publish();
}

TEST(TufClient, WalksRootRotations) {
    for (int count : {1, 2, 32}) {
        TufFixture f;
        rotate(f, count);
        auto repo = f.load();
        ASSERT_TRUE(repo) << count << ": " << failure_text(repo);
        EXPECT_EQ(repo->root().document.version, 1u + count);
        EXPECT_EQ(f.stored("root.json"), f.repo.read("metadata/root.json"));
    }
    TufFixture f;
    rotate(f, 33);
    auto repo = f.load();
    ASSERT_FALSE(repo);
    EXPECT_EQ(repo.error().full_text(), "Больше 32 новых версий корневых метаданных");
    // Each verified step was kept; the next refresh goes on from there.
    EXPECT_EQ(json::parse_strict(f.stored("root.json")).value()["signed"]["version"], 33);
    EXPECT_TRUE(f.load()) << "the rest of the walk fits in one more refresh";
}

TEST(TufClient, RootWalkEndsOnlyOnNotFound) {
    TufFixture f;
    rotate(f, 1);
    f.transport->failures["3.root.json"] = FetchErrorKind::Other;  // e.g. HTTP 500
    auto failed = f.load();
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().short_text(), "Не удалось получить " + f.base.serialize() + "metadata/3.root.json");

    TufFixture g;
    rotate(g, 1);
    g.transport->failures["2.root.json"] = FetchErrorKind::NotFound;
    auto stopped = g.load();
    ASSERT_FALSE(stopped) << "the timestamp is signed by keys of root 2";
    EXPECT_EQ(stopped.error().full_text(), "Неверная метка времени: Недостаточно подписей роли timestamp: 0 из 1");
}

TEST(TufClient, RefusesBadRootSteps) {
    struct Case {
        const char* what;
        std::function<void(TufFixture&)> change;
        std::string message;
    };
    std::vector<Case> cases = {
        {"not signed by the old keys",
         [](TufFixture& f) {
             f.repo.roles["root"].keys = {TestKey::generate(SignatureScheme::Ed25519)};
             f.repo.versions["root"] = 2;
             f.repo.signers["root"] = f.repo.roles["root"].keys;
             f.repo.write_root();
         },
         "Неверные корневые метаданные версии 2: Нет подписей прежних ключей: Недостаточно подписей роли root: 0 из 1"},
        {"not signed by its own keys",
         [](TufFixture& f) {
             auto old = f.repo.roles["root"].keys;
             f.repo.roles["root"].keys = {TestKey::generate(SignatureScheme::Ed25519)};
             f.repo.versions["root"] = 2;
             f.repo.signers["root"] = old;
             f.repo.write_root();
         },
         "Неверные корневые метаданные версии 2: Нет подписей собственных ключей: Недостаточно подписей роли root: 0 из 1"},
        {"a version other than N+1",
         [](TufFixture& f) {
             f.repo.versions["root"] = 3;
             f.repo.write("metadata/2.root.json", f.repo.root_bytes());
         },
         "Неверные корневые метаданные версии 2: Указана версия 3"},
        {"an expired final root",
         [](TufFixture& f) {
             f.repo.versions["root"] = 2;
             f.repo.expires["root"] = test::TufRepoBuilder::time_text(kNow);
             f.repo.write_root();
         },
         "Срок действия корневых метаданных истёк"},
    };
    for (auto& c : cases) {
        TufFixture f;
        c.change(f);
        auto repo = f.load();
        ASSERT_FALSE(repo) << c.what;
        EXPECT_EQ(repo.error().full_text(), c.message) << c.what;
    }
}

TEST(TufClient, RefusesDelegationsButNotAnEmptyOne) {
    TufFixture f;
    f.repo.extra_fields["targets"] = {{"delegations", {{"keys", json::Value::object()}, {"roles", json::Value::array()}}}};
    f.repo.publish();
    EXPECT_TRUE(f.load());
    f.repo.extra_fields["targets"]["delegations"]["roles"].push_back(
        {{"name", "mods"}, {"keyids", json::Value::array()}, {"threshold", 1}, {"paths", {"*"}}, {"terminating", true}});
    f.repo.versions["targets"] = f.repo.versions["snapshot"] = f.repo.versions["timestamp"] = 2;
    f.repo.publish();
    auto repo = f.load();
    ASSERT_FALSE(repo);
    EXPECT_EQ(repo.error().full_text(), "Неверный список файлов репозитория: Делегированные роли не поддерживаются");
}

TEST(TufClient, ChecksTargetNamesAndFetchedTargets) {
    TufFixture f;
    auto repo = f.load().value();
    EXPECT_EQ(repo.find_target("../x").error().short_text(), "Недопустимое имя файла репозитория: ../x");
    EXPECT_EQ(repo.find_target("missing.json").value(), nullptr);
    EXPECT_EQ(repo.fetch_target("missing.json", 10).error().short_text(), "Файл missing.json не подписан");
    EXPECT_EQ(repo.fetch_target("catalog-v4.json", 10).error().short_text(), "Файл catalog-v4.json больше 10 байт");

    auto path = f.repo.target_path("catalog-v4.json");
    f.repo.write(path, "{\"mods\":[1]}");
    EXPECT_EQ(repo.fetch_target("catalog-v4.json", 100).error().short_text(), "Файл catalog-v4.json длиннее подписанного");
    f.repo.write(path, "{\"mods\":[]");
    EXPECT_EQ(repo.fetch_target("catalog-v4.json", 100).error().short_text(), "Файл catalog-v4.json короче подписанного");
    f.repo.write(path, "{\"mods\":{}}");
    EXPECT_EQ(repo.fetch_target("catalog-v4.json", 100).error().short_text(),
              "Хеш файла catalog-v4.json не совпадает с подписанным");
    std::filesystem::remove(f.repo.dir / path);
    auto missing = repo.open_target("catalog-v4.json");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, FetchErrorKind::NotFound);
}

TEST(TufClient, AnotherTrustedRootStartsAfresh) {
    TufFixture f;
    rotate(f, 2);
    ASSERT_TRUE(f.load());
    // A different anchor for the same folder: its own walk from version 1,
    // which fails here since this root's keys never signed version 2.
    test::TufRepoBuilder stranger(f.tmp.path() / "stranger");
    auto other_root = stranger.write_root();
    auto settings = f.settings();
    settings.trusted_root = other_root;
    auto repo = TufRepository::load(f.transport, settings);
    ASSERT_FALSE(repo);
    EXPECT_EQ(repo.error().short_text(), "Неверные корневые метаданные версии 2");
    EXPECT_EQ(f.stored("root.json"), other_root);
    EXPECT_EQ(f.stored("timestamp.json"), "");
    EXPECT_EQ(f.stored("anchor.sha256"), sha256_hex(other_root));
    // Back to the first anchor: it starts again from its own root.
    auto back = f.load();
    ASSERT_TRUE(back) << failure_text(back);
    EXPECT_EQ(back->root().document.version, 3u);
}

}  // namespace
}  // namespace zode

namespace zode {
namespace {

TEST(TufClient, DamagedStoredCopiesAreOnlyIgnored) {
    test::TufFixture f;
    ASSERT_TRUE(f.load());
    for (const char* name : {"root.json", "timestamp.json", "snapshot.json", "targets.json"}) {
        std::ofstream(f.state_dir() / name, std::ios::trunc) << "{broken";
    }
    auto repo = f.load();
    ASSERT_TRUE(repo) << test::failure_text(repo);
    EXPECT_EQ(f.stored("root.json"), f.trusted_root);
    EXPECT_EQ(f.stored("targets.json"), f.repo.read(f.repo.targets_metadata_path()));
}

}  // namespace
}  // namespace zode
