#include "repository/url.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <vector>

#include "core/ascii.hpp"

namespace zode {

namespace {

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_hex(char c) { return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string to_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = lower(c);
    return out;
}

bool is_special(std::string_view scheme) {
    return scheme == "https" || scheme == "http" || scheme == "file" || scheme == "ws" || scheme == "wss" ||
           scheme == "ftp";
}

enum class Part { Path, Query, Fragment };

bool needs_escape(unsigned char c, Part part) {
    if (c <= 0x20 || c >= 0x7f) return true;
    switch (part) {
        case Part::Path: return c == '"' || c == '#' || c == '<' || c == '>' || c == '?' || c == '`' || c == '{' || c == '}';
        case Part::Query: return c == '"' || c == '#' || c == '<' || c == '>' || c == '\'';
        case Part::Fragment: return c == '"' || c == '<' || c == '>' || c == '`';
    }
    return false;
}

std::string encode(std::string_view s, Part part) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(s.size());
    for (unsigned char c : s) {
        if (needs_escape(c, part)) {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 15]);
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    return out;
}

bool is_single_dot(std::string_view s) { return s == "." || to_lower(s) == "%2e"; }
bool is_double_dot(std::string_view s) {
    auto l = to_lower(s);
    return l == ".." || l == ".%2e" || l == "%2e." || l == "%2e%2e";
}

// `path` begins with "/"; resolves "." and ".." and escapes each segment.
std::string normalize_path(std::string_view path) {
    std::vector<std::string_view> input;
    std::size_t start = 1;
    while (true) {
        auto end = path.find('/', start);
        input.push_back(path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    std::vector<std::string> out;
    for (std::size_t i = 0; i < input.size(); ++i) {
        bool last = i + 1 == input.size();
        if (is_double_dot(input[i])) {
            if (!out.empty()) out.pop_back();
            if (last) out.emplace_back();
        } else if (is_single_dot(input[i])) {
            if (last) out.emplace_back();
        } else {
            out.push_back(encode(input[i], Part::Path));
        }
    }
    std::string result = "/";
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (i) result.push_back('/');
        result += out[i];
    }
    return result;
}

Result<std::string> parse_host(std::string_view text) {
    if (text.starts_with('[')) {
        if (text.size() < 3 || !text.ends_with(']')) return fail_f("Неверное имя узла: {}", text);
        for (char c : text.substr(1, text.size() - 2))
            if (!is_hex(c) && c != ':' && c != '.') return fail_f("Неверное имя узла: {}", text);
        return to_lower(text);
    }
    auto decoded = percent_decode(text);
    if (!decoded || decoded->empty()) return fail_f("Неверное имя узла: {}", text);
    for (char c : *decoded)
        if (!is_alpha(c) && !is_ascii_digit(c) && c != '-' && c != '.' && c != '_')
            return fail_f("Неверное имя узла: {}", text);
    return to_lower(*decoded);
}

// "user:pass@host:port" into the URL.
Status parse_authority(std::string_view authority, Url& url) {
    if (auto at = authority.rfind('@'); at != std::string_view::npos) {
        auto userinfo = authority.substr(0, at);
        authority.remove_prefix(at + 1);
        if (auto colon = userinfo.find(':'); colon != std::string_view::npos) {
            url.username = std::string(userinfo.substr(0, colon));
            url.password = std::string(userinfo.substr(colon + 1));
        } else {
            url.username = std::string(userinfo);
        }
    }
    std::string_view host = authority;
    std::optional<std::string_view> port;
    auto bracket = authority.rfind(']');
    auto colon = authority.rfind(':');
    if (colon != std::string_view::npos && (bracket == std::string_view::npos || colon > bracket)) {
        host = authority.substr(0, colon);
        port = authority.substr(colon + 1);
    }
    if (port && !port->empty()) {
        unsigned value = 0;
        auto [end, ec] = std::from_chars(port->data(), port->data() + port->size(), value);
        if (ec != std::errc() || end != port->data() + port->size() || value > 65535 ||
            !std::all_of(port->begin(), port->end(), is_ascii_digit))
            return fail_f("Неверный порт: {}", *port);
        if (default_port(url.scheme) != value) url.port = static_cast<std::uint16_t>(value);
    }
    if (url.scheme == "file") {
        if (!url.username.empty() || url.password || url.port) return fail("Неверный адрес файла");
        if (host.empty()) {
            url.host = "";
            return {};
        }
        url.host = ZODE_TRY(parse_host(host));
        if (*url.host == "localhost") url.host = "";
        return {};
    }
    if (host.empty()) return fail("В адресе нет имени узла");
    url.host = ZODE_TRY(parse_host(host));
    return {};
}

}  // namespace

std::optional<std::uint16_t> default_port(std::string_view scheme) {
    if (scheme == "https" || scheme == "wss") return 443;
    if (scheme == "http" || scheme == "ws") return 80;
    if (scheme == "ftp") return 21;
    return std::nullopt;
}

std::optional<std::string> percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out.push_back(text[i]);
            continue;
        }
        if (i + 2 >= text.size() || !is_hex(text[i + 1]) || !is_hex(text[i + 2])) return std::nullopt;
        auto nibble = [](char c) { return is_ascii_digit(c) ? c - '0' : lower(c) - 'a' + 10; };
        out.push_back(static_cast<char>(nibble(text[i + 1]) * 16 + nibble(text[i + 2])));
        i += 2;
    }
    return out;
}

Result<Url> parse_url(std::string_view text) {
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7f) return fail("Недопустимый символ в адресе");
    if (text.empty() || text.front() == ' ' || text.back() == ' ') return fail("Недопустимый символ в адресе");

    auto colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0 || !is_alpha(text[0])) return fail("В адресе нет схемы");
    for (char c : text.substr(0, colon))
        if (!is_alpha(c) && !is_ascii_digit(c) && c != '+' && c != '-' && c != '.') return fail("В адресе нет схемы");

    Url url;
    url.scheme = to_lower(text.substr(0, colon));
    std::string_view rest = text.substr(colon + 1);
    if (auto hash = rest.find('#'); hash != std::string_view::npos) {
        url.fragment = encode(rest.substr(hash + 1), Part::Fragment);
        rest = rest.substr(0, hash);
    }
    if (auto q = rest.find('?'); q != std::string_view::npos) {
        url.query = encode(rest.substr(q + 1), Part::Query);
        rest = rest.substr(0, q);
    }

    if (!is_special(url.scheme)) {
        if (rest.starts_with("//")) {
            rest.remove_prefix(2);
            auto slash = rest.find('/');
            ZODE_TRY(parse_authority(rest.substr(0, slash), url));
            rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
            url.path = rest.empty() ? std::string() : normalize_path(rest);
        } else if (rest.starts_with('/')) {
            url.path = normalize_path(rest);
        } else {
            url.path = encode(rest, Part::Path);
        }
        return url;
    }

    std::string unified(rest);
    for (char& c : unified)
        if (c == '\\') c = '/';
    std::string_view r = unified;
    if (r.starts_with("//")) {
        r.remove_prefix(2);
        auto slash = r.find('/');
        ZODE_TRY(parse_authority(r.substr(0, slash), url));
        r = slash == std::string_view::npos ? std::string_view() : r.substr(slash);
    } else if (url.scheme == "file") {
        url.host = "";
    } else {
        return fail("В адресе нет имени узла");
    }
    url.path = normalize_path(r.starts_with('/') ? std::string(r) : "/" + std::string(r));
    return url;
}

std::string Url::serialize() const {
    std::string out = scheme + ":";
    if (host) {
        out += "//";
        if (!username.empty() || password) {
            out += username;
            if (password) out += ":" + *password;
            out += "@";
        }
        out += *host;
        if (port) out += ":" + std::to_string(*port);
    } else if (path.starts_with("//")) {
        // Without a host, "//" would read back as the start of one.
        out += "/.";
    }
    out += path;
    if (query) out += "?" + *query;
    if (fragment) out += "#" + *fragment;
    return out;
}

Result<Url> join_url(const Url& base, std::string_view relative) {
    // An absolute reference stands for itself.
    auto first = relative.find_first_of(":/?#");
    if (first != std::string_view::npos && relative[first] == ':' && first > 0 && is_alpha(relative[0]))
        return parse_url(relative);
    if (relative.starts_with("//")) return parse_url(base.scheme + ":" + std::string(relative));
    if (!base.path.starts_with('/')) return fail("Нельзя присоединить путь к этому адресу");

    Url out = base;
    out.fragment.reset();
    std::string_view rel = relative;
    std::optional<std::string> fragment, query;
    if (auto hash = rel.find('#'); hash != std::string_view::npos) {
        fragment = encode(rel.substr(hash + 1), Part::Fragment);
        rel = rel.substr(0, hash);
    }
    if (auto q = rel.find('?'); q != std::string_view::npos) {
        query = encode(rel.substr(q + 1), Part::Query);
        rel = rel.substr(0, q);
    }
    std::string path(rel);
    if (is_special(base.scheme))
        for (char& c : path)
            if (c == '\\') c = '/';
    if (path.empty()) {
        if (query) out.query = query;
    } else {
        if (!path.starts_with('/')) path = base.path.substr(0, base.path.rfind('/') + 1) + path;
        out.path = normalize_path(path);
        out.query = query;
    }
    out.fragment = fragment;
    return out;
}

}  // namespace zode
