// The attacks a TUF client must withstand, each against a repository our
// builder made and served from a local folder.

#include <gtest/gtest.h>

#include <functional>

#include "core/json.hpp"
#include "tuf_fixture.hpp"

namespace zode {
namespace {

using test::failure_text;
using test::kNow;
using test::TufFixture;
using test::TestKey;

std::string sha256_hex_of_catalog() { return hex_lower(sha256_raw("{\"mods\":[]}")); }

void bump(TufFixture& f, std::initializer_list<const char*> roles) {
    for (const char* role : roles) ++f.repo.versions[role];
    f.repo.publish();
}

TEST(TufAttack, ArbitraryInstallationIsRefused) {
    TufFixture f;
    // A changed targets list that nobody signed again: longer, or of the same length.
    auto path = f.repo.targets_metadata_path();
    auto original = f.repo.read(path);
    auto doc = json::parse_strict(original).value();
    doc["signed"]["targets"]["evil.exe"] = {{"length", 1}, {"hashes", {{"sha256", std::string(64, '0')}}}};
    f.repo.write(path, doc.dump());
    EXPECT_EQ(failure_text(f.load()), fmt::format("Метаданные 1.targets.json больше {} байт", original.size()));

    auto same_length = original;
    auto at = same_length.find(sha256_hex_of_catalog());
    same_length[at] = same_length[at] == '0' ? '1' : '0';
    f.repo.write(path, same_length);
    EXPECT_EQ(failure_text(f.load()), "Неверный список файлов репозитория: Хеш 1.targets.json не совпадает с подписанным");

    // A changed target behind a valid list.
    f.repo.publish();
    auto repo = f.load().value();
    f.repo.write(f.repo.target_path("catalog-v4.json"), "{\"mods\":{}}");
    EXPECT_EQ(repo.fetch_target("catalog-v4.json", 100).error().full_text(),
              "Хеш файла catalog-v4.json не совпадает с подписанным");
}

TEST(TufAttack, UnsignedChangesFailTheSignatureCheck) {
    TufFixture f;
    f.repo.meta_lengths_and_hashes = false;
    f.repo.publish();
    auto path = f.repo.targets_metadata_path();
    auto doc = json::parse_strict(f.repo.read(path)).value();
    doc["signed"]["targets"]["evil.exe"] = {{"length", 1}, {"hashes", {{"sha256", std::string(64, '0')}}}};
    f.repo.write(path, doc.dump());
    EXPECT_EQ(failure_text(f.load()),
              "Неверный список файлов репозитория: Недостаточно подписей роли targets: 0 из 1");
}

TEST(TufAttack, RollbackOfEachRoleIsRefused) {
    {
        TufFixture f;
        auto old_timestamp = f.repo.read("metadata/timestamp.json");
        bump(f, {"timestamp"});
        ASSERT_TRUE(f.load());
        f.repo.write("metadata/timestamp.json", old_timestamp);
        EXPECT_EQ(failure_text(f.load()), "Неверная метка времени: Версия 1 меньше сохранённой 2");
    }
    {
        TufFixture f;
        bump(f, {"snapshot", "timestamp"});
        ASSERT_TRUE(f.load());
        f.repo.versions["snapshot"] = 1;
        bump(f, {"timestamp"});
        EXPECT_EQ(failure_text(f.load()), "Неверная метка времени: Версия снимка 1 меньше сохранённой 2");
    }
    {
        TufFixture f;
        bump(f, {"targets", "snapshot", "timestamp"});
        ASSERT_TRUE(f.load());
        f.repo.versions["targets"] = 1;
        bump(f, {"snapshot", "timestamp"});
        EXPECT_EQ(failure_text(f.load()),
                  "Неверный снимок репозитория: Версия targets.json меньше сохранённой: 1 вместо 2");
    }
    {
        // An equal timestamp version keeps the stored one.
        TufFixture f;
        ASSERT_TRUE(f.load());
        auto stored = f.stored("timestamp.json");
        f.repo.expires["timestamp"] = "2099-01-01T00:00:00Z";
        f.repo.publish();
        ASSERT_TRUE(f.load());
        EXPECT_EQ(f.stored("timestamp.json"), stored);
    }
}

TEST(TufAttack, IndefiniteFreezeIsRefusedAtTheReferenceTime) {
    for (const char* role : {"root", "timestamp", "snapshot", "targets"}) {
        TufFixture f;
        f.repo.expires[role] = test::TufRepoBuilder::time_text(kNow + 60);
        f.trusted_root = f.repo.write_root();
        f.repo.publish();
        EXPECT_TRUE(f.load(kNow + 59)) << role;
        auto frozen = f.load(kNow + 60);
        ASSERT_FALSE(frozen) << role;
        EXPECT_TRUE(frozen.error().full_text().starts_with("Срок действия")) << frozen.error().full_text();
        EXPECT_TRUE(frozen.error().full_text().ends_with("истёк")) << frozen.error().full_text();
    }
}

TEST(TufAttack, EndlessDataIsCutAtTheLimits) {
    {
        TufFixture f;
        f.repo.write("metadata/timestamp.json", Bytes(131'073, ' '));
        EXPECT_EQ(failure_text(f.load()), "Метаданные timestamp.json больше 131072 байт");
    }
    {
        TufFixture f;
        f.repo.write("metadata/2.root.json", Bytes(131'073, ' '));
        EXPECT_EQ(failure_text(f.load()), "Метаданные 2.root.json больше 131072 байт");
    }
    {
        // The length the timestamp gives is the bound.
        TufFixture f;
        auto path = f.repo.snapshot_path();
        auto bytes = f.repo.read(path);
        f.repo.write(path, bytes + " ");
        EXPECT_EQ(failure_text(f.load()), fmt::format("Метаданные 1.snapshot.json больше {} байт", bytes.size()));
    }
    {
        // Without lengths the limits apply.
        TufFixture f;
        f.repo.meta_lengths_and_hashes = false;
        f.repo.publish();
        auto settings = f.settings();
        settings.limits.max_targets_bytes = f.repo.read(f.repo.targets_metadata_path()).size() - 1;
        auto repo = TufRepository::load(f.transport, settings);
        EXPECT_EQ(failure_text(repo), fmt::format("Метаданные 1.targets.json больше {} байт", settings.limits.max_targets_bytes));
        settings.limits.max_targets_bytes += 1;
        EXPECT_TRUE(TufRepository::load(f.transport, settings));
    }
}

TEST(TufAttack, MixAndMatchIsRefused) {
    {
        TufFixture f;
        auto old_targets = f.repo.read(f.repo.targets_metadata_path());
        bump(f, {"targets", "snapshot", "timestamp"});
        f.repo.write(f.repo.targets_metadata_path(), old_targets);
        EXPECT_EQ(failure_text(f.load()),
                  "Неверный список файлов репозитория: Хеш 2.targets.json не совпадает с подписанным");
    }
    {
        TufFixture f;
        f.repo.meta_lengths_and_hashes = false;
        f.repo.publish();
        auto old_targets = f.repo.read(f.repo.targets_metadata_path());
        bump(f, {"targets", "snapshot", "timestamp"});
        f.repo.write(f.repo.targets_metadata_path(), old_targets);
        EXPECT_EQ(failure_text(f.load()), "Неверный список файлов репозитория: Версия 1 вместо 2 из снимка");
    }
    {
        TufFixture f;
        f.repo.meta_lengths_and_hashes = false;
        f.repo.publish();
        auto old_snapshot = f.repo.read(f.repo.snapshot_path());
        bump(f, {"snapshot", "timestamp"});
        f.repo.write(f.repo.snapshot_path(), old_snapshot);
        EXPECT_EQ(failure_text(f.load()), "Неверный снимок репозитория: Версия 1 вместо 2 из метки времени");
    }
}

TEST(TufAttack, FastForwardIsRecoveredByAKeyRotation) {
    for (const char* role : {"timestamp", "snapshot"}) {
        TufFixture f;
        // A compromised key pushes the version far ahead, and the client keeps it.
        f.repo.versions[role] = 1000;
        if (std::string_view(role) == "snapshot") ++f.repo.versions["timestamp"];
        f.repo.publish();
        ASSERT_TRUE(f.load()) << role;
        // Without a rotation the repository cannot go back.
        f.repo.versions[role] = 2;
        f.repo.versions["timestamp"] = std::string_view(role) == "timestamp" ? 2 : 1001;
        f.repo.publish();
        EXPECT_FALSE(f.load()) << role;
        // Rotating the role's key forgets the pushed-forward copies.
        f.repo.roles[role].keys = {TestKey::generate(SignatureScheme::Ed25519)};
        f.repo.versions["root"] = 2;
        f.repo.write_root();
        f.repo.versions["timestamp"] = 2;
        f.repo.publish();
        auto recovered = f.load();
        ASSERT_TRUE(recovered) << role << ": " << failure_text(recovered);
        EXPECT_EQ(recovered->timestamp_version(), 2u);
    }
    {
        TufFixture f;
        f.repo.versions["targets"] = 1000;
        bump(f, {"snapshot", "timestamp"});
        ASSERT_TRUE(f.load());
        f.repo.roles["targets"].keys = {TestKey::generate(SignatureScheme::Ed25519)};
        f.repo.versions["root"] = 2;
        f.repo.write_root();
        f.repo.versions["targets"] = 2;
        f.repo.roles["snapshot"].keys = {TestKey::generate(SignatureScheme::Ed25519)};
        f.repo.write_root();
        f.repo.versions["snapshot"] = 1;
        f.repo.versions["timestamp"] = 1;
        f.repo.publish();
        auto recovered = f.load();
        ASSERT_TRUE(recovered) << failure_text(recovered);
        EXPECT_EQ(recovered->targets_version(), 2u);
    }
}

TEST(TufAttack, ThresholdMustBeMetByDistinctKeys) {
    TufFixture f;
    f.repo.roles["timestamp"].keys.push_back(TestKey::generate(SignatureScheme::EcdsaP256Sha256));
    f.repo.roles["timestamp"].threshold = 2;
    f.trusted_root = f.repo.write_root();
    f.repo.publish();
    ASSERT_TRUE(f.load());
    const auto first = f.repo.roles["timestamp"].keys[0];
    struct Case {
        const char* what;
        std::vector<TestKey> signers;
    };
    const Case cases[] = {
        {"one signature", {first}},
        {"a stranger's signature", {first, TestKey::generate(SignatureScheme::Ed25519)}},
        {"the snapshot key", {first, f.repo.roles["snapshot"].keys[0]}},
    };
    for (const auto& c : cases) {
        f.repo.signers["timestamp"] = c.signers;
        bump(f, {"timestamp"});
        EXPECT_EQ(failure_text(f.load()), "Неверная метка времени: Недостаточно подписей роли timestamp: 1 из 2") << c.what;
    }
    // The same signature twice would count once; such metadata is malformed.
    f.repo.signers["timestamp"] = {first, first};
    bump(f, {"timestamp"});
    EXPECT_EQ(failure_text(f.load()), "Неверная метка времени: Подпись ключа " + first.key_id() + " повторяется");
}

// A keyid appears at most once in "signatures", whoever signs and whatever the
// threshold: each role's document with one signature repeated is refused.
TEST(TufAttack, ARepeatedSignatureIsRefusedForEveryRole) {
    struct Case {
        const char* role;
        std::string message;  // before the keyid's sentence
    };
    const Case cases[] = {
        {"root", "Неверные корневые метаданные версии 2: "},
        {"timestamp", "Неверная метка времени: "},
        {"snapshot", "Неверный снимок репозитория: "},
        {"targets", "Неверный список файлов репозитория: "},
    };
    for (const auto& c : cases) {
        TufFixture f;
        const TestKey key = f.repo.roles[c.role].keys[0];
        f.repo.signers[c.role] = {key, key};
        if (std::string_view(c.role) == "root") {
            f.repo.versions["root"] = 2;
            f.repo.write_root();
        } else {
            bump(f, {c.role});
        }
        EXPECT_EQ(failure_text(f.load()), c.message + "Подпись ключа " + key.key_id() + " повторяется") << c.role;
    }
    // The trusted root itself is held to the same rule.
    TufFixture f;
    const TestKey key = f.repo.roles["root"].keys[0];
    f.repo.signers["root"] = {key, key};
    f.trusted_root = f.repo.root_bytes();
    EXPECT_EQ(failure_text(f.load()),
              "Доверенные корневые метаданные неверны: Подпись ключа " + key.key_id() + " повторяется");
}

// A META entry's hashes are optional; when given, one of them must be of an
// algorithm the client computes, or the described file would pass unchecked.
TEST(TufAttack, MetaHashesOfUnknownAlgorithmsAloneAreRefused) {
    using Hashes = std::function<json::Value(const Bytes&)>;
    const Hashes unknown = [](const Bytes& doc) { return json::Value{{"sha3-256", hex_lower(sha256_raw(doc + "x"))}}; };
    const Hashes known_and_unknown = [](const Bytes& doc) {
        return json::Value{{"sha256", hex_lower(sha256_raw(doc))}, {"blake2b-256", std::string(64, '0')}};
    };
    const Hashes sha512 = [](const Bytes& doc) { return json::Value{{"sha512", hex_lower(sha512_raw(doc))}}; };
    const Hashes empty = [](const Bytes&) { return json::Value::object(); };
    struct Case {
        const char* what;
        const char* role;  // whose META entry
        Hashes hashes;
        std::string message;  // empty: loads
    };
    const Case cases[] = {
        {"timestamp: an unknown algorithm only", "timestamp", unknown,
         "Неверный снимок репозитория: У 1.snapshot.json нет хеша известного алгоритма"},
        {"snapshot: an unknown algorithm only", "snapshot", unknown,
         "Неверный список файлов репозитория: У 1.targets.json нет хеша известного алгоритма"},
        {"timestamp: an empty hashes object", "timestamp", empty,
         "Неверная метка времени: Пустой список хешей \"snapshot.json\""},
        {"snapshot: an empty hashes object", "snapshot", empty,
         "Неверный снимок репозитория: Пустой список хешей \"targets.json\""},
        {"an unknown algorithm beside a right SHA-256", "timestamp", known_and_unknown, ""},
        {"SHA-512 alone", "snapshot", sha512, ""},
    };
    for (const auto& c : cases) {
        TufFixture f;
        f.repo.meta_hashes[c.role] = c.hashes;
        f.repo.publish();
        EXPECT_EQ(failure_text(f.load()), c.message.empty() ? "success" : c.message) << c.what;
    }
}

TEST(TufAttack, AKeyOfTheWrongTypeNeverCounts) {
    struct Case {
        SignatureScheme real;
        const char* keytype;
        const char* scheme;
    };
    const Case cases[] = {
        {SignatureScheme::Ed25519, "ecdsa", "ecdsa-sha2-nistp256"},
        {SignatureScheme::EcdsaP256Sha256, "rsa", "rsassa-pss-sha256"},
        {SignatureScheme::RsaPssSha256, "ecdsa", "ecdsa-sha2-nistp256"},
        {SignatureScheme::EcdsaP256Sha256, "ecdsa", "ed25519"},
    };
    for (const auto& c : cases) {
        TufFixture f;
        f.repo.roles["timestamp"].keys = {TestKey::generate(c.real)};
        auto id = f.repo.roles["timestamp"].keys[0].key_id();
        f.trusted_root = f.repo.write_root();
        auto doc = json::parse_strict(f.trusted_root).value();
        doc["signed"]["keys"][id]["keytype"] = c.keytype;
        doc["signed"]["keys"][id]["scheme"] = c.scheme;
        auto canonical = json::canonical(doc["signed"]).value();
        doc["signatures"][0]["sig"] = hex_lower(f.repo.roles["root"].keys[0].sign(canonical));
        f.trusted_root = doc.dump();
        f.repo.publish();
        EXPECT_EQ(failure_text(f.load()), "Неверная метка времени: Недостаточно подписей роли timestamp: 0 из 1")
            << c.keytype << " " << c.scheme;
    }
}

}  // namespace
}  // namespace zode
