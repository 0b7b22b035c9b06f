// The HTTPS client's reading of a response head, line by line as libcurl
// hands it over, and the check that a range reply holds exactly the bytes
// asked for. Input: "FIRST LAST TOTAL" on the first line, then the head.
#include <algorithm>
#include <charconv>

#include "fuzz/harness.hpp"
#include "repository/downloads.hpp"
#include "repository/http_client.hpp"

namespace zode::fuzz {
namespace {

// Splits the head into lines that keep their '\n', as libcurl passes them. Stops after 256 lines.
// For "A\nB" the first piece is "A\n" with pos moving to 2; the second find returns npos, which is
// clamped to 2, so "B" is kept whole.
std::vector<std::string_view> lines_of(std::string_view head) {
    std::vector<std::string_view> out;
    for (std::size_t pos = 0; pos < head.size() && out.size() < 256;) {
        // Clamping npos to the last index keeps an unterminated final line. An empty head never
        // reaches this, because the loop test fails first.
        std::size_t end = std::min(head.find('\n', pos), head.size() - 1);
        out.push_back(head.substr(pos, end + 1 - pos));
        pos = end + 1;
    }
    return out;
}

// Feeds each line to take_line in order, one call per line, so the head is built the same way the
// client builds it.
ResponseHead read_head(const std::vector<std::string_view>& lines) {
    ResponseHead head;
    for (auto line : lines) head.take_line(line);
    return head;
}

// Takes the string by reference and strips the digits it reads, so repeated calls walk through
// "FIRST LAST TOTAL". For "10 20" it returns 10 and leaves " 20". It returns nullopt when there
// are no digits or the value overflows.
std::optional<std::uint64_t> number(std::string_view& text) {
    while (text.starts_with(' ')) text.remove_prefix(1);
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end == text.data()) return std::nullopt;
    text.remove_prefix(static_cast<std::size_t>(end - text.data()));
    return value;
}

bool blank(char c) { return c == ' ' || c == '\t'; }

}  // namespace
}  // namespace zode::fuzz

ZODE_FUZZ_TARGET(http_head) {
    using namespace zode;
    using namespace zode::fuzz;
    // Without a newline the whole input is the numbers and the head is empty.
    const auto newline = input.find('\n');
    std::string_view numbers = input.substr(0, newline);
    const std::string_view rest = newline == std::string_view::npos ? std::string_view() : input.substr(newline + 1);
    const auto lines = lines_of(rest);
    const ResponseHead head = read_head(lines);

    check(head.status >= 0 && head.status <= 999, "status {}", head.status);
    for (const auto& [name, value] : head.headers) {
        check(name.find(':') == std::string::npos, "a colon in the header name {}", name);
        check(std::ranges::none_of(name, [](char c) { return c >= 'A' && c <= 'Z'; }), "header name {} not lower-case",
              name);
        // A value must have no surrounding blanks and no line end left in it; an empty value is
        // accepted.
        check(value.empty() || (!blank(value.front()) && !blank(value.back()) && value.back() != '\r' &&
                                value.back() != '\n'),
              "header value {} not trimmed", value);
    }
    // An interim head before the real one changes nothing.
    if (!rest.starts_with("HTTP/")) return head.done;
    auto with_interim = lines;
    with_interim.insert(with_interim.begin(), {"HTTP/1.1 100 Continue\r\n", "x-interim: 1\r\n", "\r\n"});
    const ResponseHead again = read_head(with_interim);
    check(again.status == head.status && again.headers == head.headers && again.done == head.done,
          "an interim head changes the real one");

    // Each number is parsed only if the one before it was, so a set total means first and last are
    // set too.
    auto first = number(numbers), last = first ? number(numbers) : std::nullopt, total = last ? number(numbers) : std::nullopt;
    if (!total) return head.done;
    // Reads content-range by hand and compares it with the numbers. For numbers "0 99 1000" the
    // header must be exactly "bytes 0-99/1000": a=0, then the dash, b=99, then the slash, c=1000,
    // and nothing left over.
    if (confirms_range(head.status, head.headers, *first, *last, *total)) {
        // Confirmed: the range header read by itself names these numbers.
        check(head.status == 206, "a range confirmed with HTTP {}", head.status);
        std::string_view range = head.headers.at("content-range");
        check(range.starts_with("bytes "), "range {} confirmed", range);
        range.remove_prefix(6);
        auto a = number(range);
        bool dash = !range.empty() && range.front() == '-';
        if (dash) range.remove_prefix(1);
        auto b = number(range);
        bool slash = !range.empty() && range.front() == '/';
        if (slash) range.remove_prefix(1);
        auto c = number(range);
        check(a == first && dash && b == last && slash && c == total && range.empty(), "range {} confirmed for {}-{}/{}",
              head.headers.at("content-range"), *first, *last, *total);
    }
    // The reply that names them is confirmed, whatever case its names use.
    const std::string range = fmt::format("Content-RANGE:  bytes {}-{}/{}\r\n", *first, *last, *total);
    // The trailing empty line ends the head, so made.done must be true.
    const ResponseHead made = read_head({"HTTP/1.1 206 Partial Content\r\n", range, "\r\n"});
    check(made.done && confirms_range(made.status, made.headers, *first, *last, *total), "the range reply {} refused",
          range);
    return head.done;
}
