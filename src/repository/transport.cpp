#include "repository/transport.hpp"

#include <algorithm>
#include <cerrno>
#include <functional>

#include "core/hash.hpp"
#include "core/path_text.hpp"
#include "core/relative_path.hpp"
#include "platform/files.hpp"

namespace zode {

namespace {

constexpr std::size_t kLocalChunk = 65'536;

FetchError other(std::string_view url, std::optional<Error> cause = std::nullopt) {
    return FetchError{FetchErrorKind::Other, std::string(url), std::move(cause)};
}

class SizeLimitedBody final : public ByteStream {
public:
    SizeLimitedBody(std::string url, std::uint64_t limit, std::unique_ptr<HttpResponse> response)
        : url_(std::move(url)), limit_(limit), response_(std::move(response)) {}

    FetchResult<std::optional<Bytes>> next_chunk() override {
        auto chunk = response_->next_chunk();
        if (!chunk) return std::unexpected(other(url_, std::move(chunk).error()));
        if (!*chunk) return std::optional<Bytes>();
        received_ += (*chunk)->size();
        if (received_ > limit_)
            return std::unexpected(other(url_, Error(fmt::format("Ответ сервера больше {} байт", limit_))));
        return std::move(*chunk);
    }

private:
    std::string url_;
    std::uint64_t received_ = 0;
    std::uint64_t limit_;
    std::unique_ptr<HttpResponse> response_;
};

// A local folder may be a slow or stalled network share: the caller's bound
// holds there as over HTTPS, checked before each read.
class LocalFileBody final : public ByteStream {
public:
    LocalFileBody(std::string url, platform::File file, std::optional<SteadyTime> deadline,
                  std::function<SteadyTime()> clock)
        : url_(std::move(url)), file_(std::move(file)), deadline_(deadline), clock_(std::move(clock)) {}

    FetchResult<std::optional<Bytes>> next_chunk() override {
        if (deadline_ && clock_() >= *deadline_)
            return std::unexpected(other(url_, Error("Время чтения локального файла истекло")));
        Bytes buffer(kLocalChunk, '\0');
        while (true) {
            auto n = platform::read_some(file_, buffer.data(), buffer.size());
            if (!n) return std::unexpected(FetchError{FetchErrorKind::Other, url_, std::move(n).error()});
            if (*n == 0) return std::optional<Bytes>();
            buffer.resize(*n);
            return std::optional<Bytes>(std::move(buffer));
        }
    }

private:
    std::string url_;
    platform::File file_;
    std::optional<SteadyTime> deadline_;
    std::function<SteadyTime()> clock_;
};

bool same_port(const Url& a, const Url& b) {
    auto effective = [](const Url& u) { return u.port ? u.port : default_port(u.scheme); };
    return effective(a) == effective(b);
}

}  // namespace

Error FetchError::to_error() const {
    Error e(kind == FetchErrorKind::NotFound        ? fmt::format("Файл не найден: {}", url)
            : kind == FetchErrorKind::UnsupportedScheme ? fmt::format("Неподдерживаемая схема адреса: {}", url)
                                                        : fmt::format("Не удалось получить {}", url));
    if (cause) e.messages.insert(e.messages.end(), cause->messages.begin(), cause->messages.end());
    return e;
}

RepositoryTransport::RepositoryTransport(Url base, std::shared_ptr<HttpClient> client, bool allow_local)
    : base_(std::move(base)), client_(std::move(client)), allow_local_(allow_local) {}

std::string RepositoryTransport::describe() const {
    return fmt::format("Transport {{ base: \"{}\", client: HttpClient, allow_local: {} }}", base_.serialize(),
                       allow_local_);
}

std::unique_ptr<Transport> RepositoryTransport::clone() const {
    return std::make_unique<RepositoryTransport>(base_, client_, allow_local_);
}

FetchResult<std::unique_ptr<ByteStream>> RepositoryTransport::fetch_url(std::string_view text,
                                                                       const FetchOptions& options) const {
    auto parsed = parse_url(text);
    if (!parsed) return std::unexpected(other(text, std::move(parsed).error()));
    const Url& url = *parsed;
    if (url.scheme != base_.scheme || url.host != base_.host || !same_port(url, base_) ||
        !url.path.starts_with(base_.path) || !url.username.empty() || url.password || url.query || url.fragment)
        return std::unexpected(other(text));

    if (url.scheme == "file" && allow_local_) {
        auto path = local_file_url_path(base_, url);
        if (!path) return std::unexpected(other(text, std::move(path).error()));
        auto file = platform::open_read(*path, kLocalTargetOpen);
        if (!file) {
            auto kind = file.error().problem == platform::OpenProblem::NotFound ? FetchErrorKind::NotFound
                                                                                : FetchErrorKind::Other;
            return std::unexpected(FetchError{kind, std::string(text), std::move(file.error().error)});
        }
        std::optional<SteadyTime> deadline = options.deadline;
        if (options.body_deadline) deadline = deadline ? std::min(*deadline, *options.body_deadline) : options.body_deadline;
        auto clock = client_ ? client_->settings().clock : [] { return std::chrono::steady_clock::now(); };
        return std::make_unique<LocalFileBody>(std::string(text), std::move(*file), deadline, std::move(clock));
    }
    if (url.scheme != "https") return std::unexpected(other(text));
    if (!client_) return std::unexpected(other(text, Error("Клиент HTTPS не создан")));

    HttpRequest request;
    request.url = url.serialize();
    request.timeout = is_video_target_url(url.path) ? kVideoRequestTimeout : kRequestTimeout;
    request.body_deadline = options.body_deadline;
    request.deadline = options.deadline;
    auto response = client_->get(request);
    if (!response) return std::unexpected(other(text, std::move(response).error()));
    int status = (*response)->status();
    if (status == 404) return std::unexpected(FetchError{FetchErrorKind::NotFound, std::string(text), std::nullopt});
    if (status < 200 || status > 299)
        return std::unexpected(other(text, Error("Сервер вернул HTTP " + status_text(status))));

    std::uint64_t limit = url.path.find("/metadata/") != std::string::npos ? kMetadataResponseLimit
                          : is_video_target_url(url.path)                 ? kVideoResponseLimit
                                                                          : kTargetResponseLimit;
    if (auto length = (*response)->content_length(); length && *length > limit)
        return std::unexpected(other(text, Error(fmt::format("Ответ сервера больше {} байт", limit))));
    return std::make_unique<SizeLimitedBody>(std::string(text), limit, std::move(*response));
}

bool is_video_target_url(std::string_view path) {
    auto at = path.find("/targets/");
    if (at == std::string_view::npos) return false;
    auto rest = path.substr(at + 9);
    if (rest.find('.') == 64 && is_sha256_hex_any_case(rest.substr(0, 64))) rest.remove_prefix(65);
    return rest.size() >= 7 && rest.starts_with("videos/") && rest.ends_with(".mp4");
}

Result<std::filesystem::path> local_file_url_path(const Url& base, const Url& requested) {
    constexpr const char* kUnmappable = "Не удалось преобразовать адрес локального каталога";
    if (!base.path.starts_with('/')) return fail(kUnmappable);
    // A network share (any host but the local one) has no path here.
    if (base.host && !base.host->empty()) return fail(kUnmappable);
    auto folder = percent_decode(base.path);
    if (!folder || folder->find('\0') != std::string::npos) return fail(kUnmappable);
    if (!requested.path.starts_with(base.path)) return fail("Файл находится вне локального каталога");
    std::string_view rest = std::string_view(requested.path).substr(base.path.size());
    ZODE_TRY(validate_relative_path(rest));
    return platform::path_of_url_path(*folder) / path_from_utf8(rest);
}

}  // namespace zode
