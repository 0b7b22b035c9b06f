#include "repository/downloads.hpp"

#include <cerrno>
#include <chrono>
#include <functional>

#include "core/hash.hpp"
#include "core/relative_path.hpp"
#include "platform/read_at.hpp"
#include "repository/http_client.hpp"
#include "repository/transport.hpp"
#include "repository/tuf_client.hpp"
#include "repository/url.hpp"

namespace zode {
namespace {

using namespace std::chrono_literals;

constexpr auto kTargetTimeout = 120s;
constexpr auto kVideoTargetTimeout = 1200s;
constexpr auto kVideoBlockTimeout = 45s;
constexpr auto kVideoBlockRequestTimeout = 40s;

bool is_video_name(std::string_view name) {
    return name.size() >= 7 && name.starts_with("videos/") && name.ends_with(".mp4");
}


// One algorithm, two sinks: a buffer or an open file.
using Sink = std::function<Status(BytesView)>;

Status fetch_to_sink(const SignedRepository& repo, std::string_view name, std::uint64_t limit, const Sink& sink) {
    SignedTargetInfo info = ZODE_TRY(signed_target_info(repo, name, limit));
    const SteadyTime deadline = repository_now(repo) + (is_video_name(name) ? kVideoTargetTimeout : kTargetTimeout);
    auto timed = [&](Error e) -> Error {
        return repository_now(repo) >= deadline ? std::move(e).wrapped("Время загрузки истекло") : std::move(e);
    };

    FetchOptions options;
    options.deadline = deadline;
    options.body_deadline = deadline;
    auto opened = repo.tuf_repository->open_target(name, options);
    if (!opened) {
        if (opened.error().kind == FetchErrorKind::NotFound) return fail("Файл не найден", Error(opened.error().url));
        return fail(timed(opened.error().to_error()));
    }
    auto& body = *opened;

    const std::uint64_t bound = std::min(limit, info.length);
    std::uint64_t received = 0;
    Sha256 digest;
    for (;;) {
        auto chunk = body->next_chunk();
        if (!chunk) return fail(timed(chunk.error().to_error()));
        if (!*chunk) break;
        const Bytes& bytes = **chunk;
        if (bytes.size() > bound - received) return fail("Файл превышает ограничение размера");
        ZODE_TRY(sink(bytes));
        digest.update(bytes);
        received += bytes.size();
    }
    if (received < info.length) return fail("Файл загружен не полностью");
    if (digest.finish_hex() != info.sha256) return fail("Хеш файла отличается от подписанного каталога");
    return {};
}

// A block of a local folder is read as its whole target is (a link to the
// file is followed), and a file shorter than the signed video is the file
// system's fault, not a transfer cut short.
Result<Bytes> read_local_range(const Url& base, const Url& block, std::uint64_t offset, std::uint64_t length) {
    std::filesystem::path path = ZODE_TRY(local_file_url_path(base, block));
    auto file = platform::open_read(path, kLocalTargetOpen);
    if (!file) return fail(std::move(file.error().error));
    return platform::read_at(*file, offset, static_cast<std::size_t>(length));
}

Result<Bytes> fetch_remote_range(const SignedRepository& repo, const Url& block, std::uint64_t offset,
                                 std::uint64_t length, std::uint64_t total, const std::atomic<bool>& cancel) {
    const SteadyTime deadline = repository_now(repo) + kVideoBlockTimeout;
    auto timed = [&](Error e) -> Error {
        return repository_now(repo) >= deadline ? std::move(e).wrapped("Время загрузки блока видео истекло")
                                                : std::move(e);
    };
    const std::uint64_t last = offset + length - 1;
    HttpRequest request;
    request.url = block.serialize();
    request.headers = {{"range", fmt::format("bytes={}-{}", offset, last)}, {"accept-encoding", "identity"}};
    request.timeout = std::chrono::duration_cast<std::chrono::milliseconds>(kVideoBlockRequestTimeout);
    request.body_deadline = deadline;

    auto response = repo.http_client->get(request);
    if (!response) return fail(timed(std::move(response).error()));
    HttpResponse& r = **response;

    if (!confirms_range(r.status(), r.headers(), offset, last, total))
        return fail_f("Сервер не подтвердил диапазон видео (HTTP {})", status_text(r.status()));
    if (auto announced = r.content_length(); announced && *announced != length)
        return fail("Неверная длина блока видео");

    Bytes out;
    out.reserve(length);
    for (;;) {
        auto chunk = r.next_chunk();
        if (!chunk) return fail(timed(std::move(chunk).error()));
        if (!*chunk) break;
        if (cancel.load()) return fail("Просмотр закрыт");
        if ((*chunk)->size() > length - out.size()) return fail("Слишком большой блок видео");
        out += **chunk;
    }
    if (out.size() < length) return fail("Блок видео загружен не полностью");
    return out;
}

}  // namespace

bool confirms_range(int status, const std::map<std::string, std::string>& headers, std::uint64_t first,
                    std::uint64_t last, std::uint64_t total) {
    auto is_visible_ascii = [](std::string_view text) {
        return std::ranges::all_of(text, [](char c) { return c == '\t' || (c >= 0x20 && c <= 0x7e); });
    };
    auto range = headers.find("content-range");
    return status == 206 && range != headers.end() && is_visible_ascii(range->second) &&
           range->second == fmt::format("bytes {}-{}/{}", first, last, total);
}

Result<SignedTargetInfo> signed_target_info(const SignedRepository& repo, std::string_view name,
                                            std::uint64_t limit) {
    ZODE_TRY(validate_relative_path(name));
    const SignedTarget* target = ZODE_TRY(repo.tuf_repository->find_target(name));
    if (!target) return fail("Файл отсутствует в подписанном списке");
    if (target->length == 0 || target->length > limit) return fail("Файл превышает ограничение размера");
    return SignedTargetInfo{target->length, target->sha256};
}

bool has_signed_target(const SignedRepository& repo, std::string_view name) {
    auto target = repo.tuf_repository->find_target(name);
    return target && *target != nullptr;
}

Status fetch_target_to_buffer(const SignedRepository& repo, std::string_view name, std::uint64_t limit,
                              Bytes& buffer) {
    return fetch_to_sink(repo, name, limit, [&](BytesView chunk) -> Status {
        buffer.append(chunk);
        return {};
    });
}

Result<Bytes> fetch_target_to_memory(const SignedRepository& repo, std::string_view name, std::uint64_t limit) {
    SignedTargetInfo info = ZODE_TRY(signed_target_info(repo, name, limit));
    Bytes buffer;
    buffer.reserve(info.length);
    ZODE_TRY(fetch_target_to_buffer(repo, name, limit, buffer));
    return buffer;
}

Status fetch_target_to_file(const SignedRepository& repo, std::string_view name, std::uint64_t limit,
                            const platform::File& file) {
    return fetch_to_sink(repo, name, limit, [&](BytesView chunk) { return platform::write_all(file, chunk); });
}

Status check_catalog_package(const SignedRepository& repo, std::string_view artifact, std::uint64_t bytes,
                             std::string_view sha256) {
    const SignedTarget* target = ZODE_TRY(repo.tuf_repository->find_target(artifact));
    if (!target) return fail("Пакет отсутствует в подписанном списке");
    // The catalog keeps its digests in lower case, as the signed list does.
    if (target->length != bytes || target->sha256 != sha256) return fail("Каталог не соответствует подписанному пакету");
    return {};
}

Result<Bytes> download_package(const SignedRepository& repo, const ModRelease& release,
                               const std::function<void(const ModRelease&)>& on_verified) {
    ZODE_TRY(check_catalog_package(repo, release.artifact, release.bytes, release.sha256));
    Bytes bytes = ZODE_TRY(fetch_target_to_memory(repo, release.artifact, kPackageDownloadLimit));
    if (sha256_hex(bytes) != release.sha256) return fail("Хеш пакета отличается от каталога");
    if (on_verified) on_verified(release);
    return bytes;
}

Result<Bytes> fetch_video_range(const SignedRepository& repo, std::string_view name, std::uint64_t offset,
                                std::uint64_t length, const std::atomic<bool>& cancel) {
    if (!is_video_name(name)) return fail("Недопустимый поток видео");
    SignedTargetInfo info = ZODE_TRY(signed_target_info(repo, name, kVideoDownloadLimit));
    if (offset > UINT64_MAX - length || length < 1 || length > kMaxVideoBlock || offset + length > info.length)
        return fail("Неверный диапазон видео");
    if (cancel.load()) return fail("Просмотр закрыт");

    Url base = ZODE_TRY(parse_url(repo.repository_url));
    Url block = ZODE_TRY(join_url(base, fmt::format("targets/{}.{}", info.sha256, name)));
    if (repo.allow_local && block.scheme == "file") return read_local_range(base, block, offset, length);
    if (block.scheme != "https") return fail("Видео требует HTTPS");
    return fetch_remote_range(repo, block, offset, length, info.length, cancel);
}

}  // namespace zode
