#pragma once

// A plain HTTP server on 127.0.0.1 for the player tests: serves fixed bodies
// by path (with byte ranges, one request per connection), 404 for any other
// path, and counts what reached it.

#include <atomic>
#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zode::test {

class LoopbackHttp {
public:
    LoopbackHttp();
    ~LoopbackHttp();
    LoopbackHttp(const LoopbackHttp&) = delete;
    LoopbackHttp& operator=(const LoopbackHttp&) = delete;

    void serve(const std::string& path, std::string body);
    [[nodiscard]] std::string url(const std::string& path) const;
    [[nodiscard]] std::size_t connections() const { return connections_.load(); }

private:
    void accept_loop();
    void answer(int socket);

    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<std::size_t> connections_{0};
    std::mutex mutex_;
    std::map<std::string, std::string> bodies_;
    std::vector<std::thread> workers_;
    std::thread acceptor_;
};

}  // namespace zode::test
