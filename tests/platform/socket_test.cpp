#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/socket.hpp"
#include "support/raw_client.hpp"
#include "support/test_socket.hpp"

namespace zode::platform {
namespace {

using namespace std::chrono_literals;

Accepted accept_one(const Listener& listener) {
    for (int i = 0; i < 1'000; ++i) {
        auto accepted = accept_connection(listener, 20ms);
        EXPECT_TRUE(accepted.has_value());
        if (accepted && *accepted) return std::move(**accepted);
    }
    throw std::runtime_error("no connection came");
}

TEST(LoopbackSocket, AcceptsOnAnEphemeralPortOfLoopback) {
    auto listener = listen_loopback();
    ASSERT_TRUE(listener.has_value()) << listener.error().full_text();
    EXPECT_NE(listener->port, 0);
    EXPECT_EQ(listener->address(), "127.0.0.1:" + std::to_string(listener->port));

    auto none = accept_connection(*listener, 0ms);
    ASSERT_TRUE(none.has_value());
    EXPECT_FALSE(none->has_value()) << "nobody connected yet";

    test::RawClient client(listener->port);
    Accepted connection = accept_one(*listener);
    EXPECT_TRUE(connection.peer_is_loopback);
    EXPECT_FALSE(test::net::inheritable(connection.socket.fd())) << "a started child must not inherit it";
    EXPECT_FALSE(test::net::inheritable(listener->socket.fd()));
    ASSERT_TRUE(set_timeouts(connection.socket, 3s, 5s).has_value());
    // Blocking: a receive with nothing to read waits for the client.
    std::atomic<bool> returned{false};
    std::thread reader([&] {
        char byte = 0;
        (void)test::net::receive_some(connection.socket.fd(), &byte, 1);
        returned = true;
    });
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(returned.load()) << "a non-blocking socket returns at once";
    client.send("x");
    reader.join();
}

TEST(LoopbackSocket, ReceiveEndsOnDataCloseDeadlineOrStop) {
    auto listener = listen_loopback().value();
    test::RawClient client(listener.port);
    Accepted connection = accept_one(listener);
    std::atomic<bool> stop{false};
    const auto far = std::chrono::steady_clock::now() + 60s;
    char buffer[16];

    client.send("abc");
    auto got = receive_some(connection.socket, buffer, sizeof buffer, far, stop);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(std::string(buffer, *got), "abc");

    auto late = receive_some(connection.socket, buffer, sizeof buffer, std::chrono::steady_clock::now() + 50ms, stop);
    ASSERT_FALSE(late.has_value());
    EXPECT_EQ(late.error().end, ReceiveEnd::TimedOut);

    // Seen while waiting, long before the deadline.
    std::thread stopper([&] {
        std::this_thread::sleep_for(50ms);
        stop = true;
    });
    auto stopped = receive_some(connection.socket, buffer, sizeof buffer, far, stop);
    stopper.join();
    ASSERT_FALSE(stopped.has_value());
    EXPECT_EQ(stopped.error().end, ReceiveEnd::Stopped);

    stop = false;
    client.finish_sending();
    auto closed = receive_some(connection.socket, buffer, sizeof buffer, far, stop);
    ASSERT_FALSE(closed.has_value());
    EXPECT_EQ(closed.error().end, ReceiveEnd::Closed);
}

// A player that resets its connection at a seek must make the next send
// fail; a SIGPIPE would end this whole test program instead.
TEST(LoopbackSocket, SendingToAPeerThatWentAwayIsAnError) {
    auto listener = listen_loopback().value();
    auto client = std::make_unique<test::RawClient>(listener.port);
    Accepted connection = accept_one(listener);
    ASSERT_TRUE(set_timeouts(connection.socket, 3s, 5s).has_value());
    ASSERT_TRUE(send_all(connection.socket, "first").has_value());
    client->close(/*reset=*/true);
    const std::string block(262'144, 'b');
    int failures = 0;
    for (int i = 0; i < 100 && failures < 3; ++i) failures += !send_all(connection.socket, block);
    EXPECT_EQ(failures, 3);
}

// A player that stops reading must not hold one of the stream server's few
// connections for good: the send time-out ends the send.
TEST(LoopbackSocket, ASendToAPeerThatStopsReadingTimesOut) {
    auto listener = listen_loopback().value();
    test::RawClient client(listener.port);
    Accepted connection = accept_one(listener);
    ASSERT_TRUE(set_timeouts(connection.socket, 3s, 200ms).has_value());
    std::atomic<bool> failed{false};
    std::thread sender([&] {
        const std::string block(262'144, 'b');
        while (!failed) failed = !send_all(connection.socket, block).has_value();
    });
    for (auto end = std::chrono::steady_clock::now() + 20s; !failed && std::chrono::steady_clock::now() < end;)
        std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(failed.load()) << "still sending 20 s after the client stopped reading";
    client.close(/*reset=*/true);  // frees a sender that never timed out
    sender.join();
}

TEST(LoopbackSocket, OnlyOneTwoSevenAndColonColonOneAreLoopback) {
    struct Case {
        std::vector<int> address;
        bool loopback;
    } cases[] = {
        {{127, 0, 0, 1}, true},
        {{127, 255, 255, 254}, true},
        {{126, 0, 0, 1}, false},
        {{128, 0, 0, 1}, false},
        {{0, 0, 0, 0}, false},
        {{10, 127, 0, 1}, false},
        {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, true},
        {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, false},
        {{1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, false},
        {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1}, false},
        {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 127, 0, 0, 1}, false},  // a mapped IPv4 peer
        {{}, false},
        {{127}, false},
        {{127, 0, 0, 0, 1}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.address));
        std::vector<std::byte> bytes;
        for (int b : c.address) bytes.push_back(static_cast<std::byte>(b));
        EXPECT_EQ(is_loopback(bytes), c.loopback);
    }
}

}  // namespace
}  // namespace zode::platform
