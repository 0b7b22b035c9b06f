// The stored feedback token: read back exactly as stored when it has the
// token's form, refused otherwise; never taken for "no token".
#include <cctype>
#include <fstream>

#include "feedback/feedback.hpp"
#include "fuzz/harness.hpp"

namespace zode::fuzz {
namespace {

bool token_form(std::string_view text) {
    if (text.size() != kFeedbackTokenLength) return false;
    for (unsigned char c : text)
        if (!std::isalnum(c) && c != '_' && c != '-') return false;
    return true;
}

}  // namespace
}  // namespace zode::fuzz

ZODE_FUZZ_TARGET(feedback_token) {
    using namespace zode;
    using namespace zode::fuzz;
    const FeedbackService service{.url = "https://127.0.0.1:1/", .ca_file = std::nullopt,
                                  .community_dir = fresh_scratch_dir()};
    std::ofstream(service.community_dir / "token", std::ios::binary)
        .write(input.data(), static_cast<std::streamsize>(input.size()));
    auto token = read_token(service);
    check(!token || token->has_value(), "a stored token read as none");
    const bool valid = token_form(input);
    check(token.has_value() == valid, "a token of {} bytes {}", input.size(), valid ? "refused" : "accepted");
    if (token) check(**token == input, "the token read is not the one stored");
    return token.has_value();
}
