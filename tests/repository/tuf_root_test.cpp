#include <gtest/gtest.h>

#include "repository/tuf_metadata.hpp"
#include "repository/tuf_root.hpp"
#include "support/tuf_repo.hpp"
#include "support/temp_dir.hpp"

namespace zode {
namespace {

using test::TufRepoBuilder;
using test::TestKey;

TEST(SelfSignedRoot, EachKeyTypeVerifiesAndGivesTheExpiry) {
    for (auto type : {SignatureScheme::Ed25519, SignatureScheme::EcdsaP256Sha256, SignatureScheme::RsaPssSha256}) {
        test::TempDir tmp;
        TufRepoBuilder repo(tmp.path(), type);
        repo.expires["root"] = "2031-02-03T04:05:06Z";
        auto expires = verify_self_signed_root(repo.root_bytes());
        ASSERT_TRUE(expires) << expires.error().full_text();
        EXPECT_EQ(*expires, 1927857906);
    }
}

TEST(SelfSignedRoot, ThresholdCountsEachKeyOnce) {
    test::TempDir tmp;
    TufRepoBuilder repo(tmp.path());
    auto& root = repo.roles["root"];
    root.keys.push_back(TestKey::generate(SignatureScheme::Ed25519));
    root.threshold = 2;
    EXPECT_TRUE(verify_self_signed_root(repo.root_bytes()));

    auto only_first = root.keys[0];
    repo.signers["root"] = {only_first};
    auto one = verify_self_signed_root(repo.root_bytes());
    ASSERT_FALSE(one);
    EXPECT_EQ(one.error().short_text(), "Недостаточно подписей роли root: 1 из 2");

    repo.signers["root"] = {only_first, only_first};  // the same signature twice
    EXPECT_FALSE(verify_self_signed_root(repo.root_bytes()));

    repo.signers["root"] = {only_first, TestKey::generate(SignatureScheme::Ed25519)};  // a stranger
    EXPECT_FALSE(verify_self_signed_root(repo.root_bytes()));
}

TEST(SelfSignedRoot, SameKeyUnderTwoIdsCountsOnce) {
    test::TempDir tmp;
    TufRepoBuilder repo(tmp.path());
    repo.roles["root"].threshold = 2;
    auto bytes = repo.root_bytes();
    // List the one root key a second time under another id, and sign twice.
    auto doc = json::parse_strict(bytes).value();
    auto key = repo.roles["root"].keys[0];
    doc["signed"]["keys"]["aa"] = key.tuf_key();
    doc["signed"]["roles"]["root"]["keyids"].push_back("aa");
    auto sig = key.sign(json::canonical(doc["signed"]).value());
    doc["signatures"] = json::Value::array({{{"keyid", key.key_id()}, {"sig", hex_lower(sig)}},
                                            {{"keyid", "aa"}, {"sig", hex_lower(sig)}}});
    auto result = verify_self_signed_root(doc.dump());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().short_text(), "Недостаточно подписей роли root: 1 из 2");
}

TEST(SelfSignedRoot, RefusesChangedBytesWrongKeyTypesAndBadDocuments) {
    test::TempDir tmp;
    TufRepoBuilder repo(tmp.path());
    auto bytes = repo.root_bytes();
    auto changed = bytes;
    changed.replace(changed.find("2100"), 4, "2101");
    EXPECT_FALSE(verify_self_signed_root(changed));

    // An ed25519 key declared as another type never counts.
    for (auto [keytype, scheme] : {std::pair{"rsa", "rsassa-pss-sha256"}, {"ed25519", "ecdsa-sha2-nistp256"},
                                   {"ecdsa", "ed25519"}, {"x25519", "x25519"}}) {
        auto doc = json::parse_strict(bytes).value();
        auto id = repo.roles["root"].keys[0].key_id();
        doc["signed"]["keys"][id]["keytype"] = keytype;
        doc["signed"]["keys"][id]["scheme"] = scheme;
        auto canonical = json::canonical(doc["signed"]).value();
        doc["signatures"][0]["sig"] = hex_lower(repo.roles["root"].keys[0].sign(canonical));
        EXPECT_FALSE(verify_self_signed_root(doc.dump())) << keytype << " " << scheme;
    }

    for (const char* text : {"", "[]", "{\"signed\":{},\"signatures\":[]}", "{\"signed\":1,\"signatures\":[]}"})
        EXPECT_FALSE(verify_self_signed_root(text)) << text;
    auto twice = bytes;
    twice.insert(1, "\"signatures\":[],");
    auto dup = verify_self_signed_root(twice);
    ASSERT_FALSE(dup);
    EXPECT_EQ(dup.error().short_text(), "Ключ \"signatures\" задан дважды");
}

TEST(TufTime, ParsesTheTufFormOnly) {
    EXPECT_EQ(parse_tuf_time("1970-01-01T00:00:00Z").value(), 0);
    EXPECT_EQ(parse_tuf_time("2024-02-29T23:59:59Z").value(), 1709251199);
    for (const char* bad : {"2023-02-29T00:00:00Z", "2024-13-01T00:00:00Z", "2024-01-01 00:00:00Z",
                            "2024-01-01T00:00:00", "2024-01-01T00:00:00.5Z", "2024-01-01T24:00:00Z"})
        EXPECT_FALSE(parse_tuf_time(bad)) << bad;
}

TEST(TargetName, RefusesEscapesAndEmptyParts) {
    for (const char* good : {"catalog-v4.json", "videos/a.mp4", "a..b", ".hidden"})
        EXPECT_TRUE(check_target_name(good)) << good;
    for (const char* bad : {"", "/abs", "a//b", "a/", "../x", "a/./b", "a/..", "a\\b", "a\nb"})
        EXPECT_FALSE(check_target_name(bad)) << bad;
}

}  // namespace
}  // namespace zode
