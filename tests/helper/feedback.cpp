#include <cstdio>
#include <iostream>
#include <string>

#include "core/path_text.hpp"
#include "feedback/feedback.hpp"
#include "helper/registry.hpp"

// feedback_vote URL CA_FILE COMMUNITY_DIR MOD_ID: prints "ready", waits for its
// standard input to end, votes 1 and prints the token used (or "error: ...").
ZODE_HELPER(feedback_vote) {
    zode::FeedbackService service{
        .url = args.at(0), .ca_file = zode::path_from_utf8(args.at(1)), .community_dir = zode::path_from_utf8(args.at(2))};
    std::printf("ready\n");
    std::fflush(stdout);
    std::string line;
    while (std::getline(std::cin, line)) {
    }
    auto stats = zode::send_vote(service, args.at(3), 1);
    if (!stats) {
        std::printf("error: %s\n", stats.error().full_text().c_str());
        return 1;
    }
    auto token = zode::read_token(service);
    std::printf("%s\n", token && *token ? (*token)->c_str() : "no token");
    return 0;
}
