#include "feedback/feedback.hpp"

#include <curl/curl.h>

#include <memory>
#include <thread>

#include "core/mod_id.hpp"
#include "core/path_text.hpp"
#include "preferences/profile.hpp"
#include "platform/files.hpp"
#include "platform/lock.hpp"
#include "platform/system.hpp"

#ifndef ZODE_FEEDBACK_HOST
#define ZODE_FEEDBACK_HOST "mods.trv-zode.org"
#endif

namespace zode {

namespace fs = std::filesystem;

namespace {

constexpr long kFeedbackTimeoutMs = 8'000;

bool is_token_text(std::string_view text) {
    if (text.size() != kFeedbackTokenLength) return false;
    for (char c : text) {
        bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
        if (!ok) return false;
    }
    return true;
}

struct CurlDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

struct Body {
    std::string bytes;
    bool too_large = false;
};

size_t collect(char* data, size_t size, size_t count, void* user) {
    auto* body = static_cast<Body*>(user);
    size_t piece = size * count;
    if (body->bytes.size() + piece > kMaxFeedbackReply) {
        body->too_large = true;
        return 0;  // aborts the transfer
    }
    body->bytes.append(data, piece);
    return piece;
}

Status write_token_file(const fs::path& dir, const std::string& token) {
    // Written whole under a temporary name and only then renamed to "token"
    // without replacing: a process that dies while writing never leaves a short
    // token behind, and the rename fails when another process's token is
    // already there.
    auto temp = dir / fmt::format("token-{}-{}.tmp", platform::process_id(), platform::system_time_ns());
    platform::File file = ZODE_TRY(platform::create_new_file(temp, 0600));
    auto written = platform::write_all(file, token);
    if (written) written = platform::sync_file(file);
    if (written) written = platform::close_file(file);
    if (written) written = platform::rename_no_replace(temp, dir / "token");
    if (!written) (void)platform::remove_entry(temp);
    if (!written) return written;
    return platform::sync_directory(dir);
}

}  // namespace

Result<FeedbackService> default_feedback_service() {
    return FeedbackService{.url = "https://" ZODE_FEEDBACK_HOST "/verdalio-feedback/v1",
                           .ca_file = std::nullopt,
                           .community_dir = community_folder(ZODE_TRY(profile_folder()))};
}

Result<std::optional<std::string>> read_token(const FeedbackService& service) {
    auto path = service.community_dir / "token";
    // Only a missing entry means no token. A link of any kind (dangling or
    // looping ones included) is a damaged profile, and any other failure is
    // reported: taking those as "none" would register a new token with the
    // service on every vote and then fail to store it.
    auto own = ZODE_TRY(platform::entry_info(path));
    if (own.kind == platform::EntryKind::Missing) return std::optional<std::string>();
    if (own.kind == platform::EntryKind::Link || own.kind == platform::EntryKind::Directory || own.size > 64)
        return fail("Неверный профиль оценок");
    auto text = platform::read_file_bounded(path, 64);
    if (!text) {
        if (text.error().problem == platform::OpenProblem::System || text.error().problem == platform::OpenProblem::NotFound)
            return std::unexpected(text.error().error);
        return fail("Неверный профиль оценок");
    }
    if (!is_token_text(*text)) return fail("Неверный профиль оценок");
    return std::optional<std::string>(std::move(*text));
}

Result<std::string> ensure_token(const FeedbackService& service) {
    // A token lost with a folder that was never flushed would be registered
    // again, and the votes given with it lost.
    ZODE_TRY(platform::create_directories_synced(service.community_dir));
    auto lock = platform::lock_file(service.community_dir / "identity.lock", platform::LockWait::Yes);
    if (!lock) return std::unexpected(lock.error().error);
    if (auto stored = ZODE_TRY(read_token(service))) return *stored;

    auto answer = ZODE_TRY(post_feedback(service, json::Value{{"action", "register"}}));
    if (!answer.is_object() || !answer.contains("token") || !answer["token"].is_string())
        return fail("Нет профиля оценок");
    auto token = answer["token"].get<std::string>();
    if (!is_token_text(token)) return fail("Неверный профиль оценок");
    ZODE_TRY(write_token_file(service.community_dir, token));
    return token;
}

Result<json::Value> post_feedback(const FeedbackService& service, const json::Value& request) {
    // json::Value keeps its keys sorted by bytes: the compact dump is the
    // request in ascending key order.
    std::string payload;
    try {
        payload = request.dump();
    } catch (const nlohmann::json::exception& e) {
        return fail(e.what());
    }
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl) return fail("Не удалось создать HTTPS-клиент");
    curl_slist* raw_headers = curl_slist_append(nullptr, "Content-Type: application/json");
    raw_headers = curl_slist_append(raw_headers, "Accept:");
    raw_headers = curl_slist_append(raw_headers, "Expect:");
    std::unique_ptr<curl_slist, SlistDeleter> headers(raw_headers);

    Body body;
    char error_text[CURL_ERROR_SIZE] = {};
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, service.url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, payload.data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(payload.size()));
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, kFeedbackTimeoutMs);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_text);
    // libcurl takes the file name as UTF-8 text; path::c_str() is UTF-16 on Windows.
    const std::string ca_file = service.ca_file ? path_to_utf8(*service.ca_file) : std::string();
    if (service.ca_file) curl_easy_setopt(c, CURLOPT_CAINFO, ca_file.c_str());

    CURLcode code = curl_easy_perform(c);
    if (body.too_large) return fail("Ответ статистики слишком велик");
    if (code != CURLE_OK) return fail(error_text[0] ? std::string(error_text) : curl_easy_strerror(code));
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    // A redirect is not followed and is no answer either.
    if (status < 200 || status > 299) return fail_f("Неожиданный ответ сервера: HTTP {}", status);
    return json::parse_strict(body.bytes);
}

Result<StatsMap> parse_stats(const json::Value& response) {
    if (!response.is_object() || !response.contains("schema") || !response["schema"].is_number_integer() ||
        response["schema"].get<std::int64_t>() != 1)
        return fail("Неподдерживаемая статистика");
    auto found = response.find("mods");
    static const json::Value null_value;
    const json::Value& mods = found == response.end() ? null_value : *found;
    if (!mods.is_object()) return fail("Неверное значение \"mods\": ожидается объект");
    StatsMap out;
    for (auto it = mods.begin(); it != mods.end(); ++it) {
        auto record = ZODE_TRY(json::RecordReader::open(*it, {"downloads", "positive", "negative", "own_vote"},
                                                        json::UnknownKeys::Ignore));
        if (it->is_array() && it->size() != 4) return fail("Неверное значение статистики: нужно четыре числа");
        Stats stats;
        stats.downloads = ZODE_TRY(record.u64("downloads"));
        stats.positive = ZODE_TRY(record.u64("positive"));
        stats.negative = ZODE_TRY(record.u64("negative"));
        auto* vote = ZODE_TRY(record.required("own_vote"));
        stats.own_vote = static_cast<std::int8_t>(ZODE_TRY(json::as_integer_in(*vote, -128, 127, "own_vote")));
        out.emplace(it.key(), stats);
    }
    if (out.size() > 200) return fail("Неверная статистика");
    for (auto& [id, stats] : out)
        if (!is_mod_id(id) || stats.own_vote < -1 || stats.own_vote > 1) return fail("Неверная статистика");
    return out;
}

Result<StatsMap> fetch_stats(const FeedbackService& service, const std::vector<std::string>& ids) {
    auto token = ZODE_TRY(read_token(service));
    json::Value request{{"action", "stats"}, {"ids", ids}, {"token", token.value_or("")}};
    auto answer = ZODE_TRY(post_feedback(service, request));
    return parse_stats(answer);
}

Result<StatsMap> send_vote(const FeedbackService& service, const std::string& id, int value) {
    if (value < -1 || value > 1 || !is_mod_id(id)) return fail("Неверная оценка");
    auto token = ZODE_TRY(ensure_token(service));
    json::Value request{{"action", "vote"}, {"id", id}, {"token", token}, {"value", value}};
    auto answer = ZODE_TRY(post_feedback(service, request));
    return parse_stats(answer);
}

DownloadReports::~DownloadReports() {
    std::lock_guard lock(mutex_);
    for (auto& thread : threads_) thread.join();
}

void DownloadReports::report(const FeedbackService& service, std::string id, std::string sha256) {
    std::lock_guard lock(mutex_);
    threads_.emplace_back([service, id = std::move(id), sha256 = std::move(sha256)] {
        send_download_report(service, id, sha256);
    });
}

void send_download_report(const FeedbackService& service, const std::string& id, const std::string& sha256) {
    auto token = ensure_token(service);
    if (!token) return;
    json::Value request{{"action", "download"}, {"id", id}, {"sha256", sha256}, {"token", *token}};
    (void)post_feedback(service, request);
}

}  // namespace zode
