#include <gtest/gtest.h>

#include "repository/url.hpp"

namespace zode {
namespace {

TEST(Url, NormalisesTheHttpsAndFileSubset) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"https://example.org/tuf/", "https://example.org/tuf/"},
        {"HTTPS://Example.ORG/tuf/", "https://example.org/tuf/"},
        {"https://example.org", "https://example.org/"},
        {"https://example.org:443/tuf/", "https://example.org/tuf/"},
        {"https://example.org:8443/tuf/", "https://example.org:8443/tuf/"},
        {"https://example.org:/tuf/", "https://example.org/tuf/"},
        {"https://127.0.0.1:4430/a/b", "https://127.0.0.1:4430/a/b"},
        {"https://[::1]:4430/", "https://[::1]:4430/"},
        {"https://example.org/a/./b/../c/", "https://example.org/a/c/"},
        {"https://example.org/a/%2e%2E/c", "https://example.org/c"},
        {"https://example.org/../../x", "https://example.org/x"},
        {"https://example.org\\a\\b", "https://example.org/a/b"},
        {"https://example.org/a b/\xd0\xb6", "https://example.org/a%20b/%D0%B6"},
        {"https://example.org/a%20b", "https://example.org/a%20b"},
        {"https://example.org/p?q=1#f", "https://example.org/p?q=1#f"},
        {"https://example.org/p?", "https://example.org/p?"},
        {"https://user:pw@example.org/", "https://user:pw@example.org/"},
        {"file:///srv/repo/", "file:///srv/repo/"},
        {"file://localhost/srv/repo/", "file:///srv/repo/"},
        {"file://LOCALHOST/srv/repo/", "file:///srv/repo/"},
        {"file://server/share/repo/", "file://server/share/repo/"},
        {"file:/srv/repo", "file:///srv/repo"},
        {"file:///C:/repo/", "file:///C:/repo/"},
        {"http://example.org:80/", "http://example.org/"},
    };
    for (const auto& c : cases) {
        auto url = parse_url(c.in);
        ASSERT_TRUE(url) << c.in << ": " << url.error().full_text();
        EXPECT_EQ(url->serialize(), c.out) << c.in;
    }
}

TEST(Url, KeepsTheParts) {
    auto url = parse_url("https://u:p@Host.example:8443/x/y?q#f").value();
    EXPECT_EQ(url.scheme, "https");
    EXPECT_EQ(url.username, "u");
    EXPECT_EQ(url.password, "p");
    EXPECT_EQ(url.host, "host.example");
    EXPECT_EQ(url.port, 8443);
    EXPECT_EQ(url.path, "/x/y");
    EXPECT_EQ(url.query, "q");
    EXPECT_EQ(url.fragment, "f");
    auto plain = parse_url("https://host/").value();
    EXPECT_FALSE(plain.port);
    EXPECT_FALSE(plain.query);
    EXPECT_FALSE(plain.password);
    EXPECT_EQ(parse_url("file:///x").value().host, "");
}

TEST(Url, RefusesMalformedText) {
    for (const char* bad : {"", "example.org/tuf/", "://x", "1https://x/", "https://", "https:///path",
                            "https://exa mple.org/", "https://host:99999/", "https://host:12a/", "https://[::1/",
                            " https://host/", "https://host/\n", "https:host/", "file://user@host/x",
                            "file://host:1/x", "https://ho%zzst/"})
        EXPECT_FALSE(parse_url(bad)) << bad;
}

TEST(Url, JoinsRelativeReferences) {
    auto base = parse_url("https://example.org/tuf/").value();
    struct Case {
        const char* rel;
        const char* out;
    };
    const Case cases[] = {
        {"metadata/", "https://example.org/tuf/metadata/"},
        {"metadata/1.root.json", "https://example.org/tuf/metadata/1.root.json"},
        {"../x", "https://example.org/x"},
        {"/abs", "https://example.org/abs"},
        {"a b", "https://example.org/tuf/a%20b"},
        {"t?q#f", "https://example.org/tuf/t?q#f"},
        {"//other.org/y", "https://other.org/y"},
        {"file:///z", "file:///z"},
        {"", "https://example.org/tuf/"},
    };
    for (const auto& c : cases) {
        auto joined = join_url(base, c.rel);
        ASSERT_TRUE(joined) << c.rel;
        EXPECT_EQ(joined->serialize(), c.out) << c.rel;
    }
    auto file_base = parse_url("file:///srv/repo/metadata/").value();
    EXPECT_EQ(join_url(file_base, "2.root.json").value().serialize(), "file:///srv/repo/metadata/2.root.json");
    auto no_slash = parse_url("https://example.org/tuf").value();
    EXPECT_EQ(join_url(no_slash, "metadata/").value().serialize(), "https://example.org/metadata/");
}

TEST(Url, APathStartingWithTwoSlashesStaysAPathWithoutAHost) {
    // A base without a host; the joined path "//x" must not be written as the host "x".
    auto base = parse_url("foo:/a/b").value();
    auto joined = join_url(base, "..//x").value();
    EXPECT_EQ(joined.host, std::nullopt);
    EXPECT_EQ(joined.path, "//x");
    EXPECT_EQ(joined.serialize(), "foo:/.//x");
    EXPECT_EQ(parse_url(joined.serialize()).value(), joined);
    // With a host, the same path needs no such prefix.
    auto file = join_url(parse_url("file:///a/b").value(), "..//x").value();
    EXPECT_EQ(file.serialize(), "file:////x");
    EXPECT_EQ(parse_url(file.serialize()).value(), file);
}

TEST(Url, PercentDecodes) {
    EXPECT_EQ(percent_decode("a%20b%D0%B6"), "a b\xd0\xb6");
    EXPECT_FALSE(percent_decode("%2"));
    EXPECT_FALSE(percent_decode("%zz"));
}

}  // namespace
}  // namespace zode
