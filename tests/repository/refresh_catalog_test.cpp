#include <filesystem>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "core/hash.hpp"
#include "repository/signed_repository.hpp"
#include "source/source.hpp"
#include "support/catalog_repo.hpp"
#include "support/child_process.hpp"
#include "support/temp_dir.hpp"

namespace zode {
namespace {

using test::CatalogRepoBuilder;

class RefreshCatalog : public testing::Test {
protected:
    RefreshCatalog() {
        repo.add_mod("marivento.alpha", "1.0.0", {"1.2.3.4"}, "пакет альфа", "Альфа");
        repo.add_mod("marivento.beta", "2.0.0", {"1.2.3.4", "1.2.3.5"}, "пакет бета", "Бета");
    }

    Result<SignedRepository> refresh(const std::string& url, bool allow_local = true) {
        return refresh_catalog(url, repo.trusted_root, tmp / "data", allow_local);
    }
    Result<SignedRepository> refresh() { return refresh(repo.url()); }

    std::filesystem::path cache_folder() const {
        return tmp / "data" / ("tuf-" + sha256_hex(repo.url() + "/").substr(0, 16));
    }

    void expect_failure(const std::string& message) {
        auto result = refresh();
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().short_text(), message) << result.error().full_text();
    }

    test::TempDir tmp;
    CatalogRepoBuilder repo{tmp.path()};
};

TEST_F(RefreshCatalog, VerifiesAndReadsTheCatalog) {
    repo.publish();
    for (const std::string& url : {repo.url(), repo.url() + "/"}) {
        auto result = refresh(url);
        ASSERT_TRUE(result.has_value()) << result.error().full_text();
        EXPECT_EQ(result->repository_url, repo.url() + "/");
        EXPECT_FALSE(result->is_default_repository);
        EXPECT_TRUE(result->allow_local);
        EXPECT_EQ(result->catalog.title, "Тестовый каталог");
        ASSERT_EQ(result->catalog.mods.size(), 2u);
        EXPECT_EQ(result->catalog.mods[1].name, "Бета");
    }
    EXPECT_TRUE(std::filesystem::is_regular_file(cache_folder() / "refresh.lock"));
}

TEST_F(RefreshCatalog, TrustedRootSizeIsCheckedFirst) {
    repo.publish();
    struct Case {
        std::size_t size;
        std::string message;
    };
    const std::string not_configured = "Сервис обновлений ещё не настроен для этой сборки";
    const std::string unverified = "Подпись или срок действия каталога не прошли проверку";
    for (const Case& c : {Case{0, not_configured}, Case{99, not_configured}, Case{100, unverified},
                          Case{131'072, unverified}, Case{131'073, not_configured}}) {
        auto result = refresh_catalog("http://nowhere/", std::string(c.size, ' '), tmp / "data", false);
        ASSERT_FALSE(result.has_value());
        if (c.message == not_configured) {
            EXPECT_EQ(result.error().full_text(), not_configured) << c.size;
        } else {
            // Past the size check the address is judged next.
            EXPECT_EQ(result.error().short_text(), "Сервис обновлений должен использовать HTTPS") << c.size;
            auto local = refresh_catalog(repo.url(), std::string(c.size, ' '), tmp / "data", true);
            ASSERT_FALSE(local.has_value());
            EXPECT_EQ(local.error().short_text(), unverified) << c.size;
        }
    }
}

TEST_F(RefreshCatalog, AddressRules) {
    struct Case {
        std::string url;
        bool allow_local;
        std::string message;
    };
    const std::string https = "Сервис обновлений должен использовать HTTPS";
    const std::string plain = "Адрес сервиса не должен содержать реквизиты или параметры";
    for (const Case& c : {
             Case{"http://127.0.0.1/tuf/", false, https},
             Case{"http://127.0.0.1/tuf/", true, https},
             Case{"ftp://127.0.0.1/tuf/", true, https},
             Case{repo.url(), false, https},
             Case{"https://user@127.0.0.1/tuf/", false, plain},
             Case{"https://user:secret@127.0.0.1/tuf/", false, plain},
             Case{"https://:secret@127.0.0.1/tuf/", false, plain},
             Case{"https://127.0.0.1/tuf/?v=1", false, plain},
             Case{"https://127.0.0.1/tuf/#top", false, plain},
             Case{"", false, "Неверный адрес сервиса"},
             Case{"127.0.0.1/tuf/", false, "Неверный адрес сервиса"},
             Case{"https://127.0.0.1:99999/tuf/", false, "Неверный адрес сервиса"},
         }) {
        auto result = refresh(c.url, c.allow_local);
        ASSERT_FALSE(result.has_value()) << c.url;
        EXPECT_EQ(result.error().short_text(), c.message) << c.url << ": " << result.error().full_text();
    }
    auto bad = refresh("https://127.0.0.1:99999/tuf/", false);
    ASSERT_FALSE(bad.has_value());
    EXPECT_GE(bad.error().messages.size(), 2u);  // the parser's own reason beneath
}

TEST_F(RefreshCatalog, AnotherInstanceRefreshingFailsAtOnce) {
    repo.publish();
    std::filesystem::create_directories(cache_folder());
    auto holder = test::ChildProcess::helper("hold_lock", {(cache_folder() / "refresh.lock").string()});
    ASSERT_EQ(holder.read_line(), "locked");
    auto busy = refresh();
    ASSERT_FALSE(busy.has_value());
    EXPECT_EQ(busy.error().short_text(), "Каталог проверяется другим экземпляром приложения");
    EXPECT_GE(busy.error().messages.size(), 2u);

    EXPECT_EQ(holder.wait(), 0);
    EXPECT_TRUE(refresh().has_value());
}

TEST_F(RefreshCatalog, LockIsReleasedAfterAFailedRefresh) {
    repo.catalog["schema"] = 9;
    repo.publish();
    expect_failure("Неподдерживаемый формат каталога");
    auto holder = test::ChildProcess::helper("hold_lock", {(cache_folder() / "refresh.lock").string()});
    EXPECT_EQ(holder.read_line(), "locked");
}

TEST_F(RefreshCatalog, PreferredCatalogTargetDecidesAlone) {
    repo.catalog_target = "catalog.json";
    repo.publish();
    auto oldest = refresh();
    ASSERT_TRUE(oldest.has_value()) << oldest.error().full_text();

    // A listed catalog-v4.json is taken even when it is broken.
    repo.tuf.targets["catalog-v4.json"] = "{\"schema\": 4}";
    repo.publish();
    auto broken = refresh();
    ASSERT_FALSE(broken.has_value());
    EXPECT_EQ(broken.error().short_text(), "Не удалось прочитать каталог");

    repo.tuf.targets["catalog-v4.json"] = Bytes(kMaxCatalogBytes + 1, ' ');
    repo.publish();
    auto large = refresh();
    ASSERT_FALSE(large.has_value());
    EXPECT_EQ(large.error().short_text(), "Файл превышает ограничение размера");
}

TEST_F(RefreshCatalog, EachCatalogNameIsAccepted) {
    for (const char* name : {"catalog-v4.json", "catalog-v3.json", "catalog-v2.json", "catalog.json"}) {
        test::TempDir other;
        CatalogRepoBuilder single(other.path());
        single.catalog_target = name;
        single.publish();
        auto result = refresh_catalog(single.url(), single.trusted_root, other / "data", true);
        EXPECT_TRUE(result.has_value()) << name << ": " << result.error().full_text();
    }
    repo.catalog_target = "catalogue.json";
    repo.publish();
    expect_failure("В подписанном каталоге нет списка модов");
}

TEST_F(RefreshCatalog, ExpiredMetadataFails) {
    repo.tuf.expires["timestamp"] = test::TufRepoBuilder::time_text(1'000'000'000);
    repo.publish();
    expect_failure("Подпись или срок действия каталога не прошли проверку");
}

TEST_F(RefreshCatalog, PackagesMustBeTheSignedOnes) {
    using Mutation = std::function<void(CatalogRepoBuilder&)>;
    struct Case {
        const char* name;
        Mutation mutate;
        std::string message;
    };
    const std::string mismatch = "Каталог не соответствует подписанному пакету";
    auto alpha = [](CatalogRepoBuilder& r) -> nlohmann::ordered_json& { return r.catalog["mods"][0]; };
    for (const Case& c : {
             Case{"longer", [&](CatalogRepoBuilder& r) { alpha(r)["bytes"] = alpha(r)["bytes"].get<int>() + 1; }, mismatch},
             Case{"shorter", [&](CatalogRepoBuilder& r) { alpha(r)["bytes"] = alpha(r)["bytes"].get<int>() - 1; }, mismatch},
             Case{"other_digest", [&](CatalogRepoBuilder& r) { alpha(r)["sha256"] = std::string(64, '0'); }, mismatch},
             Case{"upper_case_digest",
                  [&](CatalogRepoBuilder& r) {
                      std::string digest = alpha(r)["sha256"];
                      for (char& ch : digest) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
                      alpha(r)["sha256"] = digest;
                  },
                  ""},
             Case{"unsigned_package", [&](CatalogRepoBuilder& r) { r.tuf.targets.erase(alpha(r)["artifact"]); },
                  "Пакет отсутствует в подписанном списке"},
             Case{"launcher_matches", [&](CatalogRepoBuilder& r) { r.add_launcher("0.1.25", "новая версия"); }, ""},
             Case{"launcher_other_size",
                  [&](CatalogRepoBuilder& r) { r.add_launcher("0.1.25", "новая версия")["bytes"] = 3; }, mismatch},
             Case{"launcher_unsigned",
                  [&](CatalogRepoBuilder& r) {
                      r.tuf.targets.erase(r.add_launcher("0.1.25", "новая версия")["artifact"]);
                  },
                  "Пакет отсутствует в подписанном списке"},
         }) {
        test::TempDir other;
        CatalogRepoBuilder r(other.path());
        r.add_mod("marivento.alpha", "1.0.0", {"1.2.3.4"}, "пакет альфа");
        c.mutate(r);
        r.publish();
        auto result = refresh_catalog(r.url(), r.trusted_root, other / "data", true);
        if (c.message.empty()) {
            EXPECT_TRUE(result.has_value()) << c.name << ": " << result.error().full_text();
        } else {
            ASSERT_FALSE(result.has_value()) << c.name;
            EXPECT_EQ(result.error().full_text(), c.message) << c.name;
        }
    }
}

TEST_F(RefreshCatalog, IconsMustBeSignedAndSmall) {
    struct Case {
        std::size_t size;
        bool listed;
        std::string message;
    };
    const std::string large = "Иконка слишком велика";
    for (const Case& c : {Case{0, true, large}, Case{1, true, ""}, Case{20'480, true, ""}, Case{20'481, true, large},
                          Case{10, false, "Иконка отсутствует в подписанном каталоге"}}) {
        test::TempDir other;
        CatalogRepoBuilder r(other.path());
        r.add_mod("marivento.alpha", "1.0.0", {"1.2.3.4"}, "пакет альфа");
        r.add_icon(0, "icons/a.png", Bytes(c.size, 'i'));
        if (!c.listed) r.tuf.targets.erase("icons/a.png");
        r.publish();
        auto result = refresh_catalog(r.url(), r.trusted_root, other / "data", true);
        if (c.message.empty()) {
            EXPECT_TRUE(result.has_value()) << c.size << ": " << result.error().full_text();
        } else {
            ASSERT_FALSE(result.has_value()) << c.size;
            EXPECT_EQ(result.error().full_text(), c.message) << c.size;
        }
    }
}

}  // namespace
}  // namespace zode

namespace zode {
namespace {

TEST(NormalisedRepositoryUrl, OneFormPerRepository) {
    struct Case {
        std::string url;
        bool allow_local;
        std::string normalised;
    };
    for (const Case& c : {
             Case{"https://127.0.0.1/tuf", false, "https://127.0.0.1/tuf/"},
             Case{"https://127.0.0.1/tuf/", false, "https://127.0.0.1/tuf/"},
             Case{"https://127.0.0.1", false, "https://127.0.0.1/"},
             Case{"https://127.0.0.1:8443/tuf", false, "https://127.0.0.1:8443/tuf/"},
             Case{"HTTPS://Mods.TRV-Zode.org:443/tuf", false, std::string(DEFAULT_REPOSITORY_URL)},
             Case{"https://mods.trv-zode.org/tuf", false, std::string(DEFAULT_REPOSITORY_URL)},
             Case{"file:///srv/repo", true, "file:///srv/repo/"},
         }) {
        auto normalised = normalised_repository_url(c.url, c.allow_local);
        ASSERT_TRUE(normalised.has_value()) << c.url << ": " << normalised.error().full_text();
        EXPECT_EQ(*normalised, c.normalised) << c.url;
    }
}

}  // namespace
}  // namespace zode
