#include "support/https_server.hpp"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/ecdsa.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <fmt/format.h>

#include "support/test_socket.hpp"

namespace zode::test {

namespace {

[[noreturn]] void tls_failure(const char* what) {
    char text[256] = {};
    ERR_error_string_n(ERR_get_error(), text, sizeof text);
    throw std::runtime_error(fmt::format("test HTTPS server: {}: {}", what, text));
}

template <typename T, void (*Free)(T*)>
struct Deleter {
    void operator()(T* p) const { Free(p); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using CertPtr = std::unique_ptr<X509, Deleter<X509, X509_free>>;

KeyPtr make_key() {
    KeyPtr key(EVP_EC_gen("P-256"));
    if (!key) tls_failure("EC key");
    return key;
}

void add_extension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext || !X509_add_ext(cert, ext, -1)) tls_failure("certificate extension");
    X509_EXTENSION_free(ext);
}

// Whether both numbers of the certificate's ECDSA P-256 signature take all 32 bytes.
bool full_length_signature(const X509* cert) {
    const ASN1_BIT_STRING* signature = nullptr;
    X509_get0_signature(&signature, nullptr, cert);
    const unsigned char* der = ASN1_STRING_get0_data(signature);
    std::unique_ptr<ECDSA_SIG, Deleter<ECDSA_SIG, ECDSA_SIG_free>> parsed(
        d2i_ECDSA_SIG(nullptr, &der, ASN1_STRING_length(signature)));
    if (!parsed) tls_failure("d2i_ECDSA_SIG");
    return BN_num_bytes(ECDSA_SIG_get0_r(parsed.get())) == 32 && BN_num_bytes(ECDSA_SIG_get0_s(parsed.get())) == 32;
}

// A certificate for `key` named `common_name`, signed by `issuer_key` (and
// issued by `issuer`, or self-issued when null).
CertPtr make_certificate(EVP_PKEY* key, const char* common_name, X509* issuer, EVP_PKEY* issuer_key, bool ca,
                         long serial) {
    CertPtr cert(X509_new());
    if (!cert) tls_failure("X509_new");
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
    // A day back so a clock a little behind still accepts it.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -24L * 3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 365L * 24 * 3600);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(common_name), -1,
                               -1, 0);
    X509* signer = issuer ? issuer : cert.get();
    X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
    if (ca) {
        add_extension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
        add_extension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
        add_extension(cert.get(), signer, NID_subject_key_identifier, "hash");
    } else {
        add_extension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
        add_extension(cert.get(), signer, NID_key_usage, "critical,digitalSignature");
        add_extension(cert.get(), signer, NID_ext_key_usage, "serverAuth");
        add_extension(cert.get(), signer, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
        add_extension(cert.get(), signer, NID_subject_key_identifier, "hash");
        if (issuer) add_extension(cert.get(), signer, NID_authority_key_identifier, "keyid:always");
    }
    // Wine's crypt32 finds an ECDSA signature invalid when its r or s is
    // shorter than the curve's 32 bytes (about one signature in 128), and
    // Schannel there refuses the chain: signed again until both are full.
    do {
        if (!X509_sign(cert.get(), issuer_key, EVP_sha256())) tls_failure("X509_sign");
    } while (!full_length_signature(cert.get()));
    return cert;
}

std::string to_pem(X509* cert) {
    std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>> bio(BIO_new(BIO_s_mem()));
    if (!PEM_write_bio_X509(bio.get(), cert)) tls_failure("PEM_write_bio_X509");
    char* data = nullptr;
    long size = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(size));
}

// Keys and certificates are made once per process: every server shares them.
struct Certificates {
    KeyPtr ca_key, server_key, stranger_key;
    CertPtr ca_cert, server_cert, stranger_cert;
    std::string ca_pem;

    Certificates() {
        ca_key = make_key();
        ca_cert = make_certificate(ca_key.get(), "TRV Zode test CA", nullptr, ca_key.get(), true, 1);
        server_key = make_key();
        server_cert = make_certificate(server_key.get(), "127.0.0.1", ca_cert.get(), ca_key.get(), false, 2);
        stranger_key = make_key();
        stranger_cert = make_certificate(stranger_key.get(), "127.0.0.1", nullptr, stranger_key.get(), false, 3);
        ca_pem = to_pem(ca_cert.get());
    }
};

const Certificates& certificates() {
    static const Certificates made;
    return made;
}

std::string_view reason_phrase(int status) {
    switch (status) {
        case 100: return "Continue";
        case 200: return "OK";
        case 201: return "Created";
        case 204: return "No Content";
        case 206: return "Partial Content";
        case 301: return "Moved Permanently";
        case 302: return "Found";
        case 303: return "See Other";
        case 304: return "Not Modified";
        case 307: return "Temporary Redirect";
        case 308: return "Permanent Redirect";
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 409: return "Conflict";
        case 410: return "Gone";
        case 413: return "Content Too Large";
        case 416: return "Range Not Satisfiable";
        case 429: return "Too Many Requests";
        case 500: return "Internal Server Error";
        case 502: return "Bad Gateway";
        case 503: return "Service Unavailable";
        default: return "Status";
    }
}

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// The value of a header, lower-cased, or "".
std::string lower_header(const LoggedRequest& request, const std::string& name) {
    auto it = request.headers.find(name);
    return it == request.headers.end() ? std::string() : lower(it->second);
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

std::optional<std::uint64_t> parse_number(std::string_view s, int base = 10) {
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value, base);
    if (ec != std::errc() || end != s.data() + s.size() || s.empty()) return std::nullopt;
    return value;
}

// A TLS connection over a non-blocking socket, with a read buffer. Every wait
// for the peer sees the server stop within a moment: shutting a socket down
// does not wake a thread blocked on it under Wine.
class Connection {
public:
    Connection(SSL* ssl, net::Handle socket, const std::atomic<bool>& stop) : ssl_(ssl), socket_(socket), stop_(stop) {}
    ~Connection() { SSL_free(ssl_); }

    bool handshake() { return retry([&] { return SSL_accept(ssl_); }) == 1; }

    // Bytes up to and including `delimiter`; nullopt when the peer goes away
    // first or `limit` bytes pass without it.
    std::optional<std::string> read_until(std::string_view delimiter, std::size_t limit) {
        for (;;) {
            if (auto at = buffer_.find(delimiter); at != std::string::npos) {
                std::string out = buffer_.substr(0, at + delimiter.size());
                buffer_.erase(0, at + delimiter.size());
                return out;
            }
            if (buffer_.size() > limit || !fill()) return std::nullopt;
        }
    }

    std::optional<std::string> read_exactly(std::size_t count) {
        while (buffer_.size() < count)
            if (!fill()) return std::nullopt;
        std::string out = buffer_.substr(0, count);
        buffer_.erase(0, count);
        return out;
    }

    bool write(std::string_view data) {
        while (!data.empty()) {
            const int size = static_cast<int>(std::min<std::size_t>(data.size(), 1 << 20));
            int n = retry([&] { return SSL_write(ssl_, data.data(), size); });
            if (n <= 0) return false;
            data.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }

    // An orderly end: TLS close_notify first.
    void close_cleanly() { retry([&] { return SSL_shutdown(ssl_); }); }

private:
    bool fill() {
        char chunk[16 * 1024];
        int n = retry([&] { return SSL_read(ssl_, chunk, sizeof chunk); });
        if (n <= 0) return false;
        buffer_.append(chunk, static_cast<std::size_t>(n));
        return true;
    }

    // An OpenSSL call, again each time the socket is ready for what it waits
    // for; -1 when the server stops first.
    template <typename Call>
    int retry(Call call) {
        for (;;) {
            ERR_clear_error();
            const int rc = call();
            if (rc > 0) return rc;
            const int error = SSL_get_error(ssl_, rc);
            if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) return rc;
            for (int ready = 0; ready == 0;) {
                if (stop_.load()) return -1;
                constexpr auto slice = std::chrono::milliseconds(20);
                ready = error == SSL_ERROR_WANT_READ ? net::wait_readable(socket_, slice)
                                                     : net::wait_writable(socket_, slice);
                if (ready < 0) return -1;
            }
        }
    }

    SSL* ssl_;
    net::Handle socket_;
    const std::atomic<bool>& stop_;
    std::string buffer_;
};

// Parses the request head into `request`; false when it is not HTTP/1.x.
bool parse_head(std::string_view head, LoggedRequest& request, std::string& version) {
    auto line_end = head.find("\r\n");
    std::string_view line = head.substr(0, line_end);
    auto sp1 = line.find(' ');
    auto sp2 = line.rfind(' ');
    if (sp1 == std::string_view::npos || sp2 == sp1) return false;
    request.method = line.substr(0, sp1);
    request.target = line.substr(sp1 + 1, sp2 - sp1 - 1);
    version = line.substr(sp2 + 1);
    request.path = request.target.substr(0, request.target.find('?'));
    std::string_view rest = head.substr(line_end + 2);
    while (!rest.empty()) {
        auto end = rest.find("\r\n");
        std::string_view field = rest.substr(0, end);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 2);
        if (field.empty()) break;
        auto colon = field.find(':');
        if (colon == std::string_view::npos) return false;
        request.headers.emplace(lower(field.substr(0, colon)), std::string(trim(field.substr(colon + 1))));
    }
    return version.starts_with("HTTP/1.");
}

// Reads a chunked body, appending the wire bytes to `raw`; the decoded body.
std::optional<std::string> read_chunked(Connection& connection, std::string& raw) {
    std::string body;
    for (;;) {
        auto size_line = connection.read_until("\r\n", 1024);
        if (!size_line) return std::nullopt;
        raw += *size_line;
        std::string_view digits(*size_line);
        digits.remove_suffix(2);
        digits = digits.substr(0, digits.find(';'));
        auto size = parse_number(trim(digits), 16);
        if (!size) return std::nullopt;
        if (*size == 0) {
            // Trailers, then the empty line.
            for (;;) {
                auto trailer = connection.read_until("\r\n", 64 * 1024);
                if (!trailer) return std::nullopt;
                raw += *trailer;
                if (*trailer == "\r\n") return body;
            }
        }
        auto data = connection.read_exactly(*size + 2);
        if (!data) return std::nullopt;
        raw += *data;
        body.append(*data, 0, *size);
    }
}

}  // namespace

// ---------------------------------------------------------------------------

ScriptedReply ScriptedReply::text(int status, std::string body, std::string content_type) {
    ScriptedReply reply;
    reply.status = status;
    reply.body = std::move(body);
    if (!content_type.empty()) reply.headers.emplace_back("Content-Type", std::move(content_type));
    return reply;
}

ScriptedReply ScriptedReply::redirect(std::string location, int status) {
    ScriptedReply reply;
    reply.status = status;
    reply.headers.emplace_back("Location", std::move(location));
    return reply;
}

ScriptedReply range_reply(const LoggedRequest& request, std::string_view content) {
    const std::uint64_t size = content.size();
    auto range = request.headers.find("range");
    if (range == request.headers.end()) return ScriptedReply::text(200, std::string(content));
    std::string_view spec = trim(range->second);
    if (!spec.starts_with("bytes=") || spec.find(',') != std::string_view::npos)
        return ScriptedReply::text(200, std::string(content));
    spec.remove_prefix(6);
    auto dash = spec.find('-');
    auto unsatisfiable = [&] {
        ScriptedReply reply = ScriptedReply::text(416, {});
        reply.headers.emplace_back("Content-Range", fmt::format("bytes */{}", size));
        return reply;
    };
    if (dash == std::string_view::npos) return unsatisfiable();
    std::string_view first_text = spec.substr(0, dash), last_text = spec.substr(dash + 1);
    std::uint64_t first = 0, last = 0;
    if (first_text.empty()) {  // the last n bytes
        auto n = parse_number(last_text);
        if (!n || *n == 0 || size == 0) return unsatisfiable();
        first = size - std::min(*n, size);
        last = size - 1;
    } else {
        auto a = parse_number(first_text);
        if (!a || *a >= size) return unsatisfiable();
        first = *a;
        if (last_text.empty()) {
            last = size - 1;
        } else {
            auto b = parse_number(last_text);
            if (!b || *b < first) return unsatisfiable();
            last = std::min(*b, size - 1);
        }
    }
    ScriptedReply reply = ScriptedReply::text(206, std::string(content.substr(first, last - first + 1)));
    reply.headers.emplace_back("Content-Range", fmt::format("bytes {}-{}/{}", first, last, size));
    return reply;
}

// ---------------------------------------------------------------------------

struct HttpsServer::Tls {
    SSL_CTX* ctx = nullptr;
    ~Tls() { SSL_CTX_free(ctx); }
};

HttpsServer::HttpsServer(HttpsServerOptions options) : tls_(std::make_unique<Tls>()) {
    const Certificates& made = certificates();
    tls_->ctx = SSL_CTX_new(TLS_server_method());
    if (!tls_->ctx) tls_failure("SSL_CTX_new");
    // TLS 1.3 session tickets arrive after the handshake; left unread on an
    // idle kept connection, they make libcurl's liveness check take it for
    // dead, and whether it does depends on thread timing. Nothing here
    // resumes sessions.
    SSL_CTX_set_num_tickets(tls_->ctx, 0);
    X509* cert = options.untrusted_certificate ? made.stranger_cert.get() : made.server_cert.get();
    EVP_PKEY* key = options.untrusted_certificate ? made.stranger_key.get() : made.server_key.get();
    if (SSL_CTX_use_certificate(tls_->ctx, cert) != 1 || SSL_CTX_use_PrivateKey(tls_->ctx, key) != 1)
        tls_failure("server certificate");

    ca_file_ = dir_.write("ca.pem", made.ca_pem);

    listen_fd_ = net::listen_loopback(port_);
    accept_thread_ = std::thread([this] { accept_loop(); });
}

HttpsServer::~HttpsServer() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        // Every connection thread sees it in its next wait.
        stopped_ = true;
    }
    changed_.notify_all();
    // Wakes the accept loop, which sees stopping_ and ends.
    try {
        net::close(net::connect_loopback(port_));
    } catch (const std::exception&) {
    }
    accept_thread_.join();
    // No thread is added once the accept loop has ended.
    for (auto& thread : connection_threads_) thread.join();
    net::close(listen_fd_);
}

std::string HttpsServer::origin() const { return fmt::format("https://{}:{}", net::loopback_host(), port_); }
const std::string& HttpsServer::ca_pem() const { return certificates().ca_pem; }

void HttpsServer::serve_directory(std::string prefix, std::filesystem::path dir) {
    std::lock_guard lock(mutex_);
    folders_.emplace_back(std::move(prefix), std::move(dir));
}

void HttpsServer::script(const std::string& path, ScriptedReply reply) {
    std::lock_guard lock(mutex_);
    scripts_[path] = {std::move(reply), 0};
}

void HttpsServer::handle(const std::string& path, Handler handler) {
    std::lock_guard lock(mutex_);
    handlers_[path] = std::move(handler);
}

std::vector<LoggedRequest> HttpsServer::requests() const {
    std::lock_guard lock(mutex_);
    return log_;
}

void HttpsServer::clear_log() {
    std::lock_guard lock(mutex_);
    log_.clear();
}

bool HttpsServer::wait_for_requests(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return log_.size() >= count; });
}

int HttpsServer::connections() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(accepted_);
}

bool HttpsServer::pause(std::chrono::milliseconds duration) {
    std::unique_lock lock(mutex_);
    if (duration.count() <= 0) return !stopping_;
    return !changed_.wait_for(lock, duration, [&] { return stopping_; });
}

void HttpsServer::accept_loop() {
    for (;;) {
        net::Handle fd = net::accept_one(listen_fd_);
        std::lock_guard lock(mutex_);
        if (stopping_) {
            net::close(fd);
            return;
        }
        if (fd == net::kNone) continue;
        std::size_t index = accepted_++;
        connection_threads_.emplace_back([this, fd, index] { serve_connection(fd, index); });
    }
}

ScriptedReply HttpsServer::reply_for(const LoggedRequest& request) {
    Handler handler;
    std::optional<std::filesystem::path> file;
    {
        std::lock_guard lock(mutex_);
        if (auto it = scripts_.find(request.path); it != scripts_.end()) {
            auto& [reply, served] = it->second;
            if (reply.times == 0 || served < reply.times) {
                ++served;
                return reply;
            }
        }
        if (auto it = handlers_.find(request.path); it != handlers_.end()) {
            handler = it->second;
        } else {
            for (auto& [prefix, folder] : folders_) {
                if (!request.path.starts_with(prefix)) continue;
                std::string relative = request.path.substr(prefix.size());
                if (relative.empty() || relative.find("..") != std::string::npos ||
                    relative.find('%') != std::string::npos)
                    break;
                file = folder / relative;
                break;
            }
        }
    }
    // Outside the lock: a handler may take its time.
    if (handler) return handler(request);
    if (file && std::filesystem::is_regular_file(*file)) {
        std::ifstream in(*file, std::ios::binary);
        std::ostringstream content;
        content << in.rdbuf();
        return range_reply(request, content.str());
    }
    return ScriptedReply::text(404, "not found");
}

namespace {

// Writes the reply's body in `chunk_size` pieces (as chunks when chunked),
// pausing after `body_split` bytes; false when the connection must end.
template <typename Pause>
bool write_body(Connection& connection, const ScriptedReply& reply, std::string_view body, bool chunked,
                Pause&& pause) {
    const std::size_t piece = std::max<std::size_t>(reply.chunk_size, 1);
    const std::size_t split = std::min(reply.body_split, body.size());
    auto send = [&](std::string_view part) {
        for (std::size_t at = 0; at < part.size(); at += piece) {
            std::string_view one = part.substr(at, piece);
            bool ok = chunked ? connection.write(fmt::format("{:x}\r\n", one.size())) && connection.write(one) &&
                                    connection.write("\r\n")
                              : connection.write(one);
            if (!ok) return false;
        }
        return true;
    };
    if (!send(body.substr(0, split))) return false;
    if (reply.delay_in_body.count() > 0 && !pause(reply.delay_in_body)) return false;
    return send(body.substr(split));
}

}  // namespace

void HttpsServer::serve_connection(net::Handle fd, std::size_t index) {
    // A peer gone mid-write must give EPIPE, not kill the test process.
    net::no_pipe_signal_on_this_thread();
    auto pause_for = [this](std::chrono::milliseconds d) { return pause(d); };

    SSL* ssl = SSL_new(tls_->ctx);
    bool clean_close = false;
    if (ssl) {
        // OpenSSL takes a SOCKET as int on Windows too.
        SSL_set_fd(ssl, static_cast<int>(fd));
        net::set_non_blocking(fd);
        Connection connection(ssl, fd, stopped_);
        clean_close = connection.handshake();
        while (clean_close) {
            auto head = connection.read_until("\r\n\r\n", 256 * 1024);
            if (!head) {
                clean_close = false;
                break;
            }
            LoggedRequest request;
            std::string version;
            request.connection = index;
            request.raw = *head;
            if (!parse_head(*head, request, version)) break;
            if (lower_header(request, "expect") == "100-continue")
                if (!connection.write("HTTP/1.1 100 Continue\r\n\r\n")) break;
            std::optional<std::string> body = std::string();
            if (lower_header(request, "transfer-encoding") == "chunked") {
                body = read_chunked(connection, request.raw);
            } else if (auto length = request.headers.find("content-length"); length != request.headers.end()) {
                auto count = parse_number(trim(length->second));
                body = count ? connection.read_exactly(*count) : std::nullopt;
                if (body) request.raw += *body;
            }
            if (!body) break;
            request.body = std::move(*body);
            {
                std::lock_guard lock(mutex_);
                log_.push_back(request);
            }
            changed_.notify_all();

            ScriptedReply reply = reply_for(request);
            if (reply.stall) {
                pause(std::chrono::hours(24));
                clean_close = false;
                break;
            }
            if (reply.drop) {
                clean_close = false;
                break;
            }
            using Framing = ScriptedReply::Framing;
            const bool short_or_long = reply.framing == Framing::Length && reply.announced_length &&
                                       *reply.announced_length != reply.body.size();
            const bool close_after_reply = lower_header(request, "connection") == "close" || short_or_long ||
                                           reply.close_after || reply.framing == Framing::Close;

            std::string head_out = fmt::format(
                "HTTP/1.1 {} {}\r\n", reply.status, reply.reason.empty() ? reason_phrase(reply.status) : reply.reason);
            for (auto& [name, value] : reply.headers) head_out += fmt::format("{}: {}\r\n", name, value);
            if (reply.framing == Framing::Length)
                head_out += fmt::format("Content-Length: {}\r\n", reply.announced_length.value_or(reply.body.size()));
            else if (reply.framing == Framing::Chunked)
                head_out += "Transfer-Encoding: chunked\r\n";
            if (close_after_reply) head_out += "Connection: close\r\n";
            head_out += "\r\n";

            if (!pause(reply.delay_before_head) || !connection.write(head_out)) {
                clean_close = false;
                break;
            }
            // HEAD replies carry the head alone.
            std::string_view body_out = request.method == "HEAD" ? std::string_view() : std::string_view(reply.body);
            const bool cut = reply.close_after && *reply.close_after < body_out.size();
            if (cut) body_out = body_out.substr(0, *reply.close_after);
            const bool chunked = reply.framing == Framing::Chunked && request.method != "HEAD";
            bool ok = write_body(connection, reply, body_out, chunked, pause_for);
            if (ok && chunked && !cut) ok = connection.write("0\r\n\r\n");
            if (!ok || cut) {
                clean_close = false;
                break;
            }
            if (close_after_reply) break;
        }
        if (clean_close) connection.close_cleanly();
    }
    net::shut(fd, net::Direction::Send);
    net::close(fd);
}

}  // namespace zode::test
