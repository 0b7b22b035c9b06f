// URLs: parse, serialise, join. Input: the URL on the first line, then the
// reference to join to it.
#include "fuzz/harness.hpp"
#include "repository/url.hpp"

namespace zode::fuzz {
namespace {

// The serialised form reads back as the same URL, and is its own serialised form.
void check_round_trip(const Url& url, std::string_view how) {
    const std::string text = url.serialize();
    auto again = parse_url(text);
    check(again.has_value(), "{} URL {} does not read back: {}", how, text, again ? "" : again.error().full_text());
    check(*again == url, "{} URL {} reads back different (host {}, path {})", how, text,
          again->host.value_or("none"), again->path);
    check(again->serialize() == text, "{} URL {} is not stable", how, text);
}

}  // namespace
}  // namespace zode::fuzz

ZODE_FUZZ_TARGET(url) {
    using namespace zode;
    using namespace zode::fuzz;
    const auto newline = input.find('\n');
    const std::string_view text = input.substr(0, newline);
    const std::string_view relative = newline == std::string_view::npos ? std::string_view() : input.substr(newline + 1);

    if (auto decoded = percent_decode(text); decoded && text.find('%') == std::string_view::npos)
        check(*decoded == text, "decoding changed a text without escapes");

    auto url = parse_url(text);
    if (!url) return false;
    check_round_trip(*url, "parsed");
    if (auto joined = join_url(*url, relative)) {
        check_round_trip(*joined, "joined");
        if (!joined->host) check(!joined->serialize().starts_with(joined->scheme + "://"), "a path became a host");
    }
    return true;
}
