#include "repository/http_client.hpp"

#include <cstdlib>

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <mutex>
#include <optional>

namespace zode {

namespace {

std::once_flag curl_init_once;

// An error reply's body up to this size is read and dropped, for at most this
// long, so that libcurl can keep the connection: the repository meets a 404 at
// every load, when it asks for the next root version.
constexpr std::uint64_t kDrainedErrorBody = 64 * 1024;
constexpr auto kDrainMoment = std::chrono::milliseconds(500);

std::string trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return std::string(s);
}

}  // namespace

struct HttpClient::Shared {
    HttpClientSettings settings;
    CURLSH* share = nullptr;
    std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;

    std::once_flag started;
    std::optional<Error> start_error;

    ~Shared() {
        if (share) curl_share_cleanup(share);
    }

    // libcurl is loaded and set up at the first request, not with the
    // client: a repository in a local folder never needs it.
    Status start();
};

Status HttpClient::Shared::start() {
    std::call_once(started, [this] {
        CURLcode init = CURLE_OK;
        std::call_once(curl_init_once, [&] { init = curl_global_init(CURL_GLOBAL_DEFAULT); });
        if (init != CURLE_OK) {
            start_error = Error(curl_easy_strerror(init));
            return;
        }
        share = curl_share_init();
        if (!share) {
            start_error = Error("Не удалось создать клиент HTTPS");
            return;
        }
        auto lock = [](CURL*, curl_lock_data data, curl_lock_access, void* user) {
            static_cast<Shared*>(user)->locks[data].lock();
        };
        auto unlock = [](CURL*, curl_lock_data data, void* user) { static_cast<Shared*>(user)->locks[data].unlock(); };
        curl_share_setopt(share, CURLSHOPT_LOCKFUNC, static_cast<curl_lock_function>(lock));
        curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, static_cast<curl_unlock_function>(unlock));
        curl_share_setopt(share, CURLSHOPT_USERDATA, this);
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    });
    if (start_error) return std::unexpected(*start_error);
    return {};
}

namespace {

class CurlResponse final : public HttpResponse {
public:
    CurlResponse() { error_buffer_[0] = 0; }
    ~CurlResponse() override {
        if (multi_ && easy_) curl_multi_remove_handle(multi_, easy_);
        if (easy_) curl_easy_cleanup(easy_);
        if (multi_) curl_multi_cleanup(multi_);
        if (header_list_) curl_slist_free_all(header_list_);
    }

    Status start(std::shared_ptr<const HttpClient> owner, const HttpClient::Shared& shared,
                 const HttpRequest& request) {
        owner_ = std::move(owner);
        multi_ = curl_multi_init();
        easy_ = curl_easy_init();
        if (!multi_ || !easy_) return fail("Не удалось подготовить запрос HTTPS");
        const auto& settings = shared.settings;
        curl_easy_setopt(easy_, CURLOPT_URL, request.url.c_str());
        curl_easy_setopt(easy_, CURLOPT_SHARE, shared.share);
        curl_easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, "https");
        curl_easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy_, CURLOPT_USERAGENT, settings.user_agent.c_str());
        curl_easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(settings.connect_timeout.count()));
        curl_easy_setopt(easy_, CURLOPT_ERRORBUFFER, error_buffer_);
        curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, &CurlResponse::on_header);
        curl_easy_setopt(easy_, CURLOPT_HEADERDATA, this);
        curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &CurlResponse::on_body);
        curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);
        if (settings.ca_pem) {
            curl_blob blob{const_cast<char*>(settings.ca_pem->data()), settings.ca_pem->size(), CURL_BLOB_COPY};
            curl_easy_setopt(easy_, CURLOPT_CAINFO_BLOB, &blob);
        } else {
            // OpenSSL's own way of naming the system store elsewhere, which
            // libcurl does not read by itself.
            if (const char* file = std::getenv("SSL_CERT_FILE"); file && *file)
                curl_easy_setopt(easy_, CURLOPT_CAINFO, file);
            if (const char* dir = std::getenv("SSL_CERT_DIR"); dir && *dir)
                curl_easy_setopt(easy_, CURLOPT_CAPATH, dir);
        }
        for (const auto& [name, value] : request.headers)
            header_list_ = curl_slist_append(header_list_, (name + ": " + value).c_str());
        if (header_list_) curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, header_list_);
        if (curl_multi_add_handle(multi_, easy_) != CURLM_OK) return fail("Не удалось подготовить запрос HTTPS");

        clock_ = settings.clock;
        auto timeout = request.timeout.value_or(settings.request_timeout);
        auto head_deadline = clock_() + timeout;
        body_deadline_ = request.body_deadline.value_or(head_deadline);
        if (request.deadline) {
            head_deadline = std::min(head_deadline, *request.deadline);
            body_deadline_ = std::min(body_deadline_, *request.deadline);
        }
        ZODE_TRY(pump([this] { return head_done_; }, head_deadline));
        if (!head_done_) return std::unexpected(transfer_error());
        curl_off_t length = -1;
        if (curl_easy_getinfo(easy_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length >= 0)
            content_length_ = static_cast<std::uint64_t>(length);
        if (head_.status >= 300) drain_short_body();
        return {};
    }

    int status() const override { return head_.status; }
    const std::map<std::string, std::string>& headers() const override { return head_.headers; }
    std::optional<std::uint64_t> content_length() const override { return content_length_; }

    Result<std::optional<Bytes>> next_chunk() override {
        if (pending_.empty() && !finished_) ZODE_TRY(pump([this] { return !pending_.empty(); }, body_deadline_));
        if (!pending_.empty()) {
            Bytes out = std::move(pending_);
            pending_.clear();
            if (paused_) {
                paused_ = false;
                curl_easy_pause(easy_, CURLPAUSE_CONT);  // may hand over the held data at once
            }
            return std::optional<Bytes>(std::move(out));
        }
        if (result_ != CURLE_OK) return std::unexpected(transfer_error());
        return std::optional<Bytes>();
    }

private:
    // One step of the transfer; notes its end.
    Status perform() {
        int running = 0;
        if (auto mc = curl_multi_perform(multi_, &running); mc != CURLM_OK) return fail(curl_multi_strerror(mc));
        int left = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi_, &left)) {
            if (msg->msg == CURLMSG_DONE) {
                finished_ = true;
                result_ = msg->data.result;
            }
        }
        return {};
    }

    template <class Done>
    Status pump(Done done, SteadyTime deadline) {
        while (!done() && !finished_) {
            ZODE_TRY(perform());
            if (done() || finished_) break;
            auto now = clock_();
            if (now >= deadline) return fail("Время ожидания ответа сервера истекло");
            auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
            curl_multi_poll(multi_, nullptr, 0, static_cast<int>(std::clamp<long long>(wait, 1, 1000)), nullptr);
        }
        return {};
    }

    // Nobody reads an error reply's body; a short one is taken off the wire
    // when it comes at once. The moment is real time whatever clock the
    // client was given: it is no deadline, only how long to bother.
    void drain_short_body() {
        if (!content_length_ || *content_length_ > kDrainedErrorBody) return;
        dropping_ = true;
        const auto until = std::chrono::steady_clock::now() + kDrainMoment;
        while (!finished_ && std::chrono::steady_clock::now() < until) {
            if (!perform() || finished_) break;
            curl_multi_poll(multi_, nullptr, 0, 20, nullptr);
        }
        dropping_ = false;
    }

    Error transfer_error() const {
        if (result_ == CURLE_OK) return Error("Сервер закрыл соединение без ответа");
        return Error(error_buffer_[0] ? std::string(error_buffer_) : std::string(curl_easy_strerror(result_)));
    }

    static size_t on_header(char* data, size_t size, size_t count, void* user) {
        auto* self = static_cast<CurlResponse*>(user);
        self->head_.take_line(std::string_view(data, size * count));
        if (self->head_.done) self->head_done_ = true;
        return size * count;
    }

    static size_t on_body(char* data, size_t size, size_t count, void* user) {
        auto* self = static_cast<CurlResponse*>(user);
        self->head_done_ = true;
        if (self->dropping_) return size * count;
        if (!self->pending_.empty()) {
            // Hold the transfer until the reader has taken the chunk before.
            self->paused_ = true;
            return CURL_WRITEFUNC_PAUSE;
        }
        self->pending_.assign(data, size * count);
        return size * count;
    }

    std::shared_ptr<const HttpClient> owner_;  // its connection pool outlives the handles
    CURLM* multi_ = nullptr;
    CURL* easy_ = nullptr;
    curl_slist* header_list_ = nullptr;
    char error_buffer_[CURL_ERROR_SIZE];
    ResponseHead head_;
    std::optional<std::uint64_t> content_length_;
    bool head_done_ = false;
    bool finished_ = false;
    bool paused_ = false;
    bool dropping_ = false;  // an error reply's body, read only to free the connection
    CURLcode result_ = CURLE_OK;
    Bytes pending_;
    std::function<SteadyTime()> clock_;
    SteadyTime body_deadline_;
};

}  // namespace

void ResponseHead::take_line(std::string_view line) {
    if (line.starts_with("HTTP/")) {
        // A new status line: an interim 1xx response is followed by the real one.
        headers.clear();
        status = 0;
        auto space = line.find(' ');
        if (space != std::string_view::npos) {
            int code = 0;
            for (std::size_t i = space + 1; i < line.size() && i < space + 4 && line[i] >= '0' && line[i] <= '9'; ++i)
                code = code * 10 + (line[i] - '0');
            status = code;
        }
    } else if (trim(line).empty()) {
        if (status >= 200) done = true;
    } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
        std::string name(line.substr(0, colon));
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        headers.emplace(std::move(name), trim(line.substr(colon + 1)));
    }
}

HttpClient::HttpClient(std::unique_ptr<Shared> shared) : shared_(std::move(shared)) {}
HttpClient::~HttpClient() = default;

const HttpClientSettings& HttpClient::settings() const { return shared_->settings; }

Result<std::shared_ptr<HttpClient>> HttpClient::create(HttpClientSettings settings) {
    auto shared = std::make_unique<Shared>();
    shared->settings = std::move(settings);
    return std::shared_ptr<HttpClient>(new HttpClient(std::move(shared)));
}

Result<std::unique_ptr<HttpResponse>> HttpClient::get(const HttpRequest& request) {
    ZODE_TRY(shared_->start());
    auto response = std::make_unique<CurlResponse>();
    ZODE_TRY(response->start(shared_from_this(), *shared_, request));
    return std::unique_ptr<HttpResponse>(std::move(response));
}

std::string status_text(int status) {
    static const std::map<int, const char*> kReasons = {
        {100, "Continue"}, {101, "Switching Protocols"}, {102, "Processing"}, {200, "OK"}, {201, "Created"},
        {202, "Accepted"}, {203, "Non Authoritative Information"}, {204, "No Content"}, {205, "Reset Content"},
        {206, "Partial Content"}, {207, "Multi-Status"}, {208, "Already Reported"}, {226, "IM Used"},
        {300, "Multiple Choices"}, {301, "Moved Permanently"}, {302, "Found"}, {303, "See Other"},
        {304, "Not Modified"}, {305, "Use Proxy"}, {307, "Temporary Redirect"}, {308, "Permanent Redirect"},
        {400, "Bad Request"}, {401, "Unauthorized"}, {402, "Payment Required"}, {403, "Forbidden"},
        {404, "Not Found"}, {405, "Method Not Allowed"}, {406, "Not Acceptable"},
        {407, "Proxy Authentication Required"}, {408, "Request Timeout"}, {409, "Conflict"}, {410, "Gone"},
        {411, "Length Required"}, {412, "Precondition Failed"}, {413, "Payload Too Large"}, {414, "URI Too Long"},
        {415, "Unsupported Media Type"}, {416, "Range Not Satisfiable"}, {417, "Expectation Failed"},
        {418, "I'm a teapot"}, {421, "Misdirected Request"}, {422, "Unprocessable Entity"}, {423, "Locked"},
        {424, "Failed Dependency"}, {426, "Upgrade Required"}, {428, "Precondition Required"},
        {429, "Too Many Requests"}, {431, "Request Header Fields Too Large"},
        {451, "Unavailable For Legal Reasons"}, {500, "Internal Server Error"}, {501, "Not Implemented"},
        {502, "Bad Gateway"}, {503, "Service Unavailable"}, {504, "Gateway Timeout"},
        {505, "HTTP Version Not Supported"}, {506, "Variant Also Negotiates"}, {507, "Insufficient Storage"},
        {508, "Loop Detected"}, {510, "Not Extended"}, {511, "Network Authentication Required"},
    };
    auto it = kReasons.find(status);
    return fmt::format("{} {}", status, it == kReasons.end() ? "<unknown status code>" : it->second);
}

}  // namespace zode
