#include <chrono>
#include <cstdio>
#include <thread>

#include "helper/registry.hpp"
#include "media/player.hpp"

// play_url URL: plays URL without sound until its first picture and prints
// "picture WIDTH HEIGHT", or "error TEXT" (the full text), or "no picture"
// after 60 s. Run as a process of its own so that the environment it starts
// with (plugin ranks, proxies) is the one GStreamer reads.
ZODE_HELPER(play_url) {
    auto player = zode::media::open_player(args.at(0), {.silent = true});
    if (!player) {
        std::printf("error %s\n", player.error().full_text().c_str());
        return 0;
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        auto poll = zode::media::poll_player(*player);
        if (!poll) {
            std::printf("error %s\n", poll.error().full_text().c_str());
            return 0;
        }
        if (poll->frame) {
            std::printf("picture %u %u\n", poll->frame->width, poll->frame->height);
            return 0;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::printf("no picture\n");
    return 0;
}
