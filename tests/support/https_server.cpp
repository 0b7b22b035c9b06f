#include "support/https_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <fcntl.h>
#include <unistd.h>

#include <csignal>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <condition_variable>
#include <fstream>
#include <stdexcept>
#include <thread>

#include <fmt/format.h>

namespace zode::test {

namespace {

struct Certificate {
    EVP_PKEY* key = nullptr;
    X509* cert = nullptr;
    ~Certificate() {
        X509_free(cert);
        EVP_PKEY_free(key);
    }
};

void add_extension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext) throw std::runtime_error("bad certificate extension");
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

// A certificate for `key`, signed by `issuer` (itself when null).
void make_certificate(Certificate& out, const char* common_name, const Certificate* issuer, long serial) {
    out.key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
    out.cert = X509_new();
    if (!out.key || !out.cert) throw std::runtime_error("certificate generation failed");
    X509_set_version(out.cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(out.cert), serial);
    X509_gmtime_adj(X509_getm_notBefore(out.cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(out.cert), 7 * 86400);
    X509_set_pubkey(out.cert, out.key);
    X509_NAME* name = X509_get_subject_name(out.cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(common_name), -1, -1, 0);
    X509* signer_cert = issuer ? issuer->cert : out.cert;
    X509_set_issuer_name(out.cert, X509_get_subject_name(signer_cert));
    add_extension(out.cert, signer_cert, NID_subject_key_identifier, "hash");
    if (issuer) {
        add_extension(out.cert, signer_cert, NID_authority_key_identifier, "keyid:always");
        add_extension(out.cert, signer_cert, NID_basic_constraints, "critical,CA:FALSE");
        add_extension(out.cert, signer_cert, NID_key_usage, "critical,digitalSignature");
        add_extension(out.cert, signer_cert, NID_ext_key_usage, "serverAuth");
        add_extension(out.cert, signer_cert, NID_subject_alt_name, "IP:127.0.0.1");
    } else {
        add_extension(out.cert, signer_cert, NID_basic_constraints, "critical,CA:TRUE");
        add_extension(out.cert, signer_cert, NID_key_usage, "critical,keyCertSign,cRLSign");
    }
    if (!X509_sign(out.cert, issuer ? issuer->key : out.key, EVP_sha256()))
        throw std::runtime_error("certificate signing failed");
}

std::string pem_of(X509* cert) {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, cert);
    char* data = nullptr;
    long size = BIO_get_mem_data(bio, &data);
    std::string pem(data, static_cast<size_t>(size));
    BIO_free(bio);
    return pem;
}

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

std::string reason(int status) {
    switch (status) {
        case 200: return "OK";
        case 206: return "Partial Content";
        case 301: return "Moved Permanently";
        case 404: return "Not Found";
        case 410: return "Gone";
        case 500: return "Internal Server Error";
        default: return "Status";
    }
}

}  // namespace

struct HttpsServer::Impl {
    Certificate ca, leaf;
    SSL_CTX* ctx = nullptr;
    int listener = -1;
    int wake[2] = {-1, -1};
    std::thread acceptor;

    mutable std::mutex mutex;
    std::condition_variable stopped_cv;
    bool stopping = false;
    std::vector<std::thread> workers;
    std::vector<int> open_sockets;
    std::map<std::string, ScriptedReply> scripts;
    std::map<std::string, int> served;  // per scripted path
    std::vector<std::pair<std::string, std::filesystem::path>> folders;
    std::vector<LoggedRequest> log;
    int accepted = 0;

    // Waits, but wakes at once when the server stops. False when stopping.
    bool pause(std::chrono::milliseconds d) {
        std::unique_lock lock(mutex);
        stopped_cv.wait_for(lock, d, [&] { return stopping; });
        return !stopping;
    }

    void accept_loop() {
        while (true) {
            pollfd fds[2] = {{listener, POLLIN, 0}, {wake[0], POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) continue;
            if (fds[1].revents) return;
            int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            std::lock_guard lock(mutex);
            if (stopping) {
                ::close(fd);
                return;
            }
            ++accepted;
            open_sockets.push_back(fd);
            workers.emplace_back([this, fd] { serve_connection(fd); });
        }
    }

    // One connection: requests until the peer closes or a reply closes it.
    void serve_connection(int fd) {
        SSL* ssl = SSL_new(ctx);
        SSL_set_fd(ssl, fd);
        if (SSL_accept(ssl) == 1) {
            std::string buffer;
            while (handle_request(ssl, buffer)) {
            }
        }
        SSL_shutdown(ssl);
        SSL_free(ssl);
        std::lock_guard lock(mutex);
        open_sockets.erase(std::remove(open_sockets.begin(), open_sockets.end(), fd), open_sockets.end());
        ::close(fd);
    }

    bool write_all(SSL* ssl, std::string_view data) {
        while (!data.empty()) {
            int n = SSL_write(ssl, data.data(), static_cast<int>(std::min<size_t>(data.size(), 1 << 20)));
            if (n <= 0) return false;
            data.remove_prefix(static_cast<size_t>(n));
        }
        return true;
    }

    std::optional<ScriptedReply> reply_for(const std::string& path) {
        std::lock_guard lock(mutex);
        if (auto it = scripts.find(path); it != scripts.end()) {
            int& count = served[path];
            if (it->second.times == 0 || count < it->second.times) {
                ++count;
                return it->second;
            }
        }
        for (const auto& [prefix, dir] : folders) {
            if (!path.starts_with(prefix)) continue;
            auto relative = path.substr(prefix.size());
            if (relative.find("..") != std::string::npos || relative.find('%') != std::string::npos) break;
            std::ifstream in(dir / relative, std::ios::binary);
            if (!in || std::filesystem::is_directory(dir / relative)) break;
            ScriptedReply reply;
            reply.body.assign(std::istreambuf_iterator<char>(in), {});
            return reply;
        }
        ScriptedReply missing;
        missing.status = 404;
        return missing;
    }

    bool handle_request(SSL* ssl, std::string& buffer) {
        std::size_t end;
        while ((end = buffer.find("\r\n\r\n")) == std::string::npos) {
            char chunk[4096];
            int n = SSL_read(ssl, chunk, sizeof chunk);
            if (n <= 0) return false;
            buffer.append(chunk, static_cast<size_t>(n));
            if (buffer.size() > 65536) return false;
        }
        std::string head = buffer.substr(0, end);
        buffer.erase(0, end + 4);
        LoggedRequest request;
        auto line_end = head.find("\r\n");
        std::string first = head.substr(0, line_end);
        auto s1 = first.find(' '), s2 = first.rfind(' ');
        if (s1 == std::string::npos || s2 == s1) return false;
        request.method = first.substr(0, s1);
        request.path = first.substr(s1 + 1, s2 - s1 - 1);
        std::size_t pos = line_end == std::string::npos ? head.size() : line_end + 2;
        while (pos < head.size()) {
            auto next = head.find("\r\n", pos);
            if (next == std::string::npos) next = head.size();
            auto line = head.substr(pos, next - pos);
            if (auto colon = line.find(':'); colon != std::string::npos) {
                auto value = line.substr(colon + 1);
                value.erase(0, value.find_first_not_of(' '));
                request.headers.emplace(lower(line.substr(0, colon)), value);
            }
            pos = next + 2;
        }
        {
            std::lock_guard lock(mutex);
            log.push_back(request);
        }

        auto reply = *reply_for(request.path);
        if (reply.stall) {
            pause(std::chrono::hours(1));
            return false;
        }
        if (reply.delay_before_head.count() && !pause(reply.delay_before_head)) return false;

        std::string out = fmt::format("HTTP/1.1 {} {}\r\n", reply.status, reason(reply.status));
        for (const auto& [name, value] : reply.headers) out += name + ": " + value + "\r\n";
        switch (reply.framing) {
            case ScriptedReply::Framing::Length:
                out += fmt::format("Content-Length: {}\r\n", reply.announced_length.value_or(reply.body.size()));
                break;
            case ScriptedReply::Framing::Chunked: out += "Transfer-Encoding: chunked\r\n"; break;
            case ScriptedReply::Framing::Close: out += "Connection: close\r\n"; break;
        }
        out += "\r\n";
        if (!write_all(ssl, out)) return false;

        std::string_view body = reply.body;
        auto send_part = [&](std::string_view part) {
            if (part.empty()) return true;
            if (reply.framing == ScriptedReply::Framing::Chunked)
                return write_all(ssl, fmt::format("{:x}\r\n", part.size())) && write_all(ssl, part) &&
                       write_all(ssl, "\r\n");
            return write_all(ssl, part);
        };
        std::size_t split = std::min(reply.body_split, body.size());
        if (!send_part(body.substr(0, split))) return false;
        if (reply.delay_in_body.count() && !pause(reply.delay_in_body)) return false;
        if (!send_part(body.substr(split))) return false;
        if (reply.framing == ScriptedReply::Framing::Chunked && !write_all(ssl, "0\r\n\r\n")) return false;
        // A wrong announced length leaves the connection unusable: close it.
        bool exact = !reply.announced_length || *reply.announced_length == reply.body.size();
        return reply.framing != ScriptedReply::Framing::Close && exact;
    }
};

HttpsServer::HttpsServer() : impl_(std::make_unique<Impl>()) {
    auto& m = *impl_;
    // A peer that hangs up mid-reply must not end the test process.
    std::signal(SIGPIPE, SIG_IGN);
    make_certificate(m.ca, "Zode Test CA", nullptr, 1);
    make_certificate(m.leaf, "127.0.0.1", &m.ca, 2);
    ca_pem_ = pem_of(m.ca.cert);

    m.ctx = SSL_CTX_new(TLS_server_method());
    if (!m.ctx || SSL_CTX_use_certificate(m.ctx, m.leaf.cert) != 1 || SSL_CTX_use_PrivateKey(m.ctx, m.leaf.key) != 1)
        throw std::runtime_error("TLS server setup failed");

    m.listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    if (m.listener < 0 || ::bind(m.listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m.listener, 64) != 0)
        throw std::runtime_error("cannot listen on 127.0.0.1");
    socklen_t size = sizeof address;
    ::getsockname(m.listener, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    if (::pipe2(m.wake, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    m.acceptor = std::thread([&m] { m.accept_loop(); });
}

HttpsServer::~HttpsServer() {
    auto& m = *impl_;
    {
        std::lock_guard lock(m.mutex);
        m.stopping = true;
        for (int fd : m.open_sockets) ::shutdown(fd, SHUT_RDWR);
    }
    m.stopped_cv.notify_all();
    [[maybe_unused]] auto ignored = ::write(m.wake[1], "x", 1);
    m.acceptor.join();
    std::vector<std::thread> workers;
    {
        std::lock_guard lock(m.mutex);
        workers.swap(m.workers);
    }
    for (auto& t : workers) t.join();
    ::close(m.listener);
    ::close(m.wake[0]);
    ::close(m.wake[1]);
    SSL_CTX_free(m.ctx);
}

std::string HttpsServer::origin() const { return fmt::format("https://127.0.0.1:{}", port_); }

void HttpsServer::serve_directory(std::string prefix, std::filesystem::path dir) {
    std::lock_guard lock(impl_->mutex);
    impl_->folders.emplace_back(std::move(prefix), std::move(dir));
}

void HttpsServer::script(const std::string& path, ScriptedReply reply) {
    std::lock_guard lock(impl_->mutex);
    impl_->scripts[path] = std::move(reply);
    impl_->served.erase(path);
}

std::vector<LoggedRequest> HttpsServer::requests() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->log;
}

void HttpsServer::clear_log() {
    std::lock_guard lock(impl_->mutex);
    impl_->log.clear();
}

int HttpsServer::connections() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->accepted;
}

}  // namespace zode::test
