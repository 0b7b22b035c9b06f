#include "loopback_http.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include <fmt/format.h>

namespace zode::test {

namespace {

void send_all(int socket, std::string_view data) {
    while (!data.empty()) {
        ssize_t sent = ::send(socket, data.data(), data.size(), MSG_NOSIGNAL);
        if (sent <= 0) return;  // the player went away mid-body: it seeks or stops
        data.remove_prefix(static_cast<std::size_t>(sent));
    }
}

}  // namespace

LoopbackHttp::LoopbackHttp() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 16) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("loopback listener");
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { accept_loop(); });
}

LoopbackHttp::~LoopbackHttp() {
    stop_ = true;
    acceptor_.join();
    for (auto& worker : workers_) worker.join();
    ::close(listener_);
}

void LoopbackHttp::serve(const std::string& path, std::string body) {
    std::lock_guard lock(mutex_);
    bodies_[path] = std::move(body);
}

std::string LoopbackHttp::url(const std::string& path) const { return fmt::format("http://127.0.0.1:{}{}", port_, path); }

void LoopbackHttp::accept_loop() {
    while (!stop_) {
        pollfd waiting{.fd = listener_, .events = POLLIN, .revents = 0};
        if (::poll(&waiting, 1, 50) <= 0) continue;
        int socket = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (socket < 0) continue;
        ++connections_;
        timeval timeout{.tv_sec = 10, .tv_usec = 0};
        ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        ::setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
        workers_.emplace_back([this, socket] {
            answer(socket);
            ::close(socket);
        });
    }
}

void LoopbackHttp::answer(int socket) {
    std::string head;
    char chunk[4096];
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
        ssize_t got = ::recv(socket, chunk, sizeof chunk, 0);
        if (got <= 0) return;
        head.append(chunk, static_cast<std::size_t>(got));
    }
    auto first_space = head.find(' ');
    auto second_space = head.find(' ', first_space + 1);
    if (first_space == std::string::npos || second_space == std::string::npos) return;
    std::string path = head.substr(first_space + 1, second_space - first_space - 1);

    std::string body;
    {
        std::lock_guard lock(mutex_);
        auto found = bodies_.find(path);
        if (found == bodies_.end()) {
            send_all(socket, "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            return;
        }
        body = found->second;
    }
    std::size_t start = 0, end = body.size();
    bool ranged = false;
    std::string lower = head;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    if (auto at = lower.find("\r\nrange: bytes="); at != std::string::npos) {
        unsigned long long from = 0, to = 0;
        int fields = std::sscanf(lower.c_str() + at + 15, "%llu-%llu", &from, &to);
        if (fields >= 1 && from < body.size()) {
            ranged = true;
            start = from;
            if (fields == 2 && to + 1 < body.size()) end = to + 1;
        }
    }
    std::string reply = ranged ? fmt::format("HTTP/1.1 206 Partial Content\r\nContent-Range: bytes {}-{}/{}\r\n", start,
                                             end - 1, body.size())
                               : std::string("HTTP/1.1 200 OK\r\n");
    reply += fmt::format("Content-Type: video/mp4\r\nAccept-Ranges: bytes\r\nContent-Length: {}\r\nConnection: close\r\n\r\n",
                         end - start);
    send_all(socket, reply);
    send_all(socket, std::string_view(body).substr(start, end - start));
}

}  // namespace zode::test
