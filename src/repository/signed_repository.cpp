#include "repository/signed_repository.hpp"

#include <array>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>

#include "core/hash.hpp"
#include "platform/files.hpp"
#include "platform/lock.hpp"
#include "repository/downloads.hpp"
#include "repository/http_client.hpp"
#include "repository/transport.hpp"
#include "repository/tuf_client.hpp"
#include "repository/url.hpp"

namespace zode {
namespace {

using namespace std::chrono_literals;

constexpr auto kLoadTimeout = 60s;

// In order of preference; later names are never tried once one is listed.
constexpr std::array<std::string_view, 4> kCatalogTargets = {"catalog-v4.json", "catalog-v3.json", "catalog-v2.json",
                                                             "catalog.json"};

std::mutex test_mutex;
std::optional<std::string> test_ca;
std::function<SteadyTime()> test_clock;

HttpClientSettings client_settings() {
    HttpClientSettings settings;  // connect 6 s, request 45 s, our user agent
    std::lock_guard lock(test_mutex);
    settings.ca_pem = test_ca;
    if (test_clock) settings.clock = test_clock;
    return settings;
}

Result<Url> normalised_url(std::string_view text, bool allow_local) {
    auto parsed = parse_url(text);
    if (!parsed) return fail("Неверный адрес сервиса", std::move(parsed).error());
    Url url = std::move(*parsed);
    if (!url.username.empty() || url.password || url.query || url.fragment)
        return fail("Адрес сервиса не должен содержать реквизиты или параметры");
    if (url.scheme != "https" && !(url.scheme == "file" && allow_local))
        return fail("Сервис обновлений должен использовать HTTPS");
    if (!url.path.ends_with('/')) url.path += '/';
    return url;
}

std::int64_t unix_now() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

Status check_icons(const SignedRepository& repo) {
    for (const ModRelease& release : repo.catalog.mods) {
        ZODE_TRY(check_catalog_package(repo, release.artifact, release.bytes, release.sha256));
        if (!release.icon) continue;
        const SignedTarget* icon = ZODE_TRY(repo.tuf_repository->find_target(*release.icon));
        if (!icon) return fail("Иконка отсутствует в подписанном каталоге");
        if (icon->length < 1 || icon->length > kMaxIconBytes) return fail("Иконка слишком велика");
    }
    for (const LauncherRelease& release : repo.catalog.launcher)
        ZODE_TRY(check_catalog_package(repo, release.artifact, release.bytes, release.sha256));
    return {};
}

}  // namespace

Result<std::string> normalised_repository_url(std::string_view repository_url, bool allow_local) {
    return ZODE_TRY(normalised_url(repository_url, allow_local)).serialize();
}

bool allows_local_repository(std::string_view repository_url) {
    return repository_url.size() > 4 && repository_url.starts_with("file:");
}

void trust_certificate_authority_for_tests(std::string pem) {
    std::lock_guard lock(test_mutex);
    test_ca = std::move(pem);
}

void use_clock_for_tests(std::function<std::chrono::steady_clock::time_point()> clock) {
    std::lock_guard lock(test_mutex);
    test_clock = std::move(clock);
}

std::chrono::steady_clock::time_point repository_now(const SignedRepository& repo) {
    return repo.http_client ? repo.http_client->settings().clock() : std::chrono::steady_clock::now();
}

Result<SignedRepository> refresh_catalog(std::string_view repository_url, std::string_view trusted_root,
                                         const std::filesystem::path& cache_dir, bool allow_local) {
    if (trusted_root.size() < kMinTrustedRootBytes || trusted_root.size() > kMaxTrustedRootBytes)
        return fail("Сервис обновлений ещё не настроен для этой сборки");
    Url base = ZODE_TRY(normalised_url(repository_url, allow_local));
    SignedRepository repo;
    repo.repository_url = base.serialize();
    repo.allow_local = allow_local;

    // One refresh of a repository folder at a time, across processes; the
    // lock goes with this scope, whatever the outcome.
    const std::filesystem::path folder = cache_dir / ("tuf-" + sha256_hex(repo.repository_url).substr(0, 16));
    ZODE_TRY(platform::create_directories(folder));
    auto lock = platform::lock_file(folder / "refresh.lock", platform::LockWait::No);
    if (!lock) return fail("Каталог проверяется другим экземпляром приложения", std::move(lock.error().error));

    repo.http_client = ZODE_TRY(HttpClient::create(client_settings()));
    TufLoadSettings settings;
    settings.trusted_root = Bytes(trusted_root);
    settings.metadata_url = ZODE_TRY(join_url(base, "metadata/"));
    settings.targets_url = ZODE_TRY(join_url(base, "targets/"));
    settings.state_dir = folder;
    settings.reference_time = unix_now();
    const auto& clock = repo.http_client->settings().clock;
    settings.deadline = clock() + kLoadTimeout;
    auto transport = std::make_shared<const RepositoryTransport>(base, repo.http_client, allow_local);
    auto loaded = TufRepository::load(transport, settings);
    if (!loaded) {
        if (clock() >= *settings.deadline)
            return fail("Время проверки каталога истекло", std::move(loaded).error());
        return fail("Подпись или срок действия каталога не прошли проверку", std::move(loaded).error());
    }
    repo.tuf_repository = std::make_shared<const TufRepository>(std::move(*loaded));
    repo.is_default_repository = repo.repository_url == DEFAULT_REPOSITORY_URL;

    const auto& listed = repo.tuf_repository->targets();
    auto chosen = std::ranges::find_if(kCatalogTargets, [&](std::string_view name) {
        return listed.contains(std::string(name));
    });
    if (chosen == kCatalogTargets.end()) return fail("В подписанном каталоге нет списка модов");
    Bytes document = ZODE_TRY(fetch_target_to_memory(repo, *chosen, kCatalogDownloadLimit));
    repo.catalog = ZODE_TRY(parse_catalog(document));
    ZODE_TRY(check_icons(repo));
    return repo;
}

}  // namespace zode
