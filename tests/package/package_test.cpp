#include "package/package.hpp"

#include <gtest/gtest.h>
#include <unicode/locid.h>

#include "support/package_builder.hpp"
#include "support/temp_dir.hpp"

namespace zode {
namespace {

using test::build_package;
using test::build_zip;
using test::meta_xml;
using test::MetaXml;
using test::ZipEntry;

std::string outcome(const Result<PackageMeta>& r) { return r ? "ok" : r.error().short_text(); }

// meta.xml padded with white space inside the root to exactly `size` bytes.
std::string meta_of_size(std::size_t size) {
    std::string xml = meta_xml({});
    const auto close = xml.rfind("</mod>");
    xml.insert(close, std::string(size - xml.size(), ' '));
    return xml;
}

ZipEntry file(std::string name, std::string data = "x") { return {.name = std::move(name), .data = std::move(data)}; }

TEST(ValidatePackage, ReadsMetaXml) {
    MetaXml meta;
    meta.id = " \n\tmarivento.radio\r\n ";
    meta.author = "Автор";
    const auto r = validate_package(build_package(meta, {file("res/a.txt"), file("res/")}));
    ASSERT_TRUE(r) << r.error().full_text();
    EXPECT_EQ(r->id, "marivento.radio");
    EXPECT_EQ(r->version, "1.0.0");
    EXPECT_EQ(r->name, "Радио");
    EXPECT_EQ(r->description, "Музыка в бою");
    EXPECT_EQ(r->author, "Автор");
    EXPECT_FALSE(r->owned_data);
    EXPECT_FALSE(r->data_groups);
}

TEST(ValidatePackage, ElementText) {
    struct Case {
        std::string name_xml;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"<name/>", ""},
        {"<name>  a &amp; b  </name>", "a & b"},
        {"<name>\u00a0\u3000Имя\u2003</name>", "Имя"},
        {"<name>a<![CDATA[<b>]]>c</name>", "a<b>c"},
        {"<name>before<!-- note -->after</name>", "before"},
        {"<name>before<x>inner</x>after</name>", "before"},
        {"<name><x>inner</x></name>", ""},
        {"<x:name xmlns:x=\"urn:x\">prefixed</x:name>", "prefixed"},
    };
    for (const auto& c : cases) {
        const std::string xml = "<mod><id>marivento.radio</id><version>1.0.0</version>" + c.name_xml +
                                "<description/></mod>";
        const auto r = validate_package(build_package(xml));
        ASSERT_TRUE(r) << c.name_xml << ": " << r.error().full_text();
        EXPECT_EQ(r->name, c.expected) << c.name_xml;
    }
}

TEST(ValidatePackage, Refusals) {
    MetaXml two_versions;
    two_versions.version = "1.0";
    MetaXml any_root;
    any_root.root = "anything";
    const std::string base = meta_xml({});
    auto with = [&](const std::string& element) {
        std::string xml = base;
        xml.insert(xml.rfind("</mod>"), element);
        return xml;
    };
    std::string lying_deflate(70'000, ' ');
    lying_deflate.replace(0, base.size(), base);

    struct Case {
        const char* what;
        std::string bytes;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"empty", "", "Пакет слишком велик"},
        {"random bytes", "this is not a zip archive at all", "Пакет не является mtmod"},
        {"meta.xml and meta.xml/", build_package(base, {file("meta.xml/", "")}), "Повторяющийся файл в пакете"},
        {"same name twice", build_package(base, {file("a.txt"), file("a.txt")}), "Повторяющийся файл в пакете"},
        {"META.xml only", build_zip({file("META.xml", base)}), "В пакете нет meta.xml"},
        {"meta.xml in a folder", build_zip({file("sub/meta.xml", base)}), "В пакете нет meta.xml"},
        {"backslash", build_package(base, {file("a\\b.txt")}), "Недопустимый путь: a\\b.txt"},
        {"dot dot", build_package(base, {file("a/../b.txt")}), "Недопустимый путь: a/../b.txt"},
        {"reserved", build_package(base, {file("aux.txt")}), "Зарезервированное имя: aux.txt"},
        {"symlink", build_package(base, {{.name = "l", .data = "target", .external_attributes = test::unix_attributes(0120777)}}),
         "Ссылки в пакете запрещены"},
        {"entry above 128 MiB", build_package(base, {{.name = "big", .data = "x", .declared_size = 134'217'729}}),
         "Распакованный пакет слишком велик"},
        {"total above 256 MiB",
         build_package(base, {{.name = "a", .declared_size = 100'000'000},
                              {.name = "b", .declared_size = 100'000'000},
                              {.name = "c", .declared_size = 68'435'457}}),
         "Распакованный пакет слишком велик"},
        {"meta.xml of 65,537 bytes", build_package(meta_of_size(65'537)), "meta.xml слишком велик"},
        {"meta.xml inflating beyond its declared size",
         build_zip({{.name = "meta.xml", .data = lying_deflate, .deflate = true, .declared_size = 100}}),
         "meta.xml слишком велик"},
        {"doctype in lower case", build_package("<!doctype mod>" + base), "DTD в meta.xml запрещён"},
        {"entity in a comment", build_package(with("<!-- <!ENTITY x 'y'> -->")), "DTD в meta.xml запрещён"},
        {"entity in lower case", build_package(with("<!-- <!entity x 'y'> -->")), "DTD в meta.xml запрещён"},
        {"doctype among Cyrillic text", build_package(with("<!-- Мир танков <!DocType ß> -->")), "DTD в meta.xml запрещён"},
        {"broken xml", build_package("<mod><id>marivento.radio</id>"), "Неверный meta.xml"},
        {"two roots", build_package(base + "<mod/>"), "Неверный meta.xml"},
        {"not utf-8", build_package("<mod><name>\xff</name></mod>"), "invalid UTF-8 sequence at byte 11"},
        {"nested id", build_package("<mod><x><id>marivento.radio</id></x><version>1.0.0</version><name/><description/></mod>"),
         "Отсутствующее или повторяющееся поле id"},
        {"two names", build_package(with("<name>again</name>")), "Отсутствующее или повторяющееся поле name"},
        {"no description", build_package("<mod><id>marivento.radio</id><version>1.0.0</version><name/></mod>"),
         "Отсутствующее или повторяющееся поле description"},
        {"two authors", build_package(with("<author>a</author><author>b</author>")),
         "Отсутствующее или повторяющееся поле author"},
        {"version of 2 groups", build_package(two_versions), "Неподдерживаемые id или версия в meta.xml"},
        {"id not a mod id", build_package(MetaXml{.id = "other.radio"}), "Неподдерживаемые id или версия в meta.xml"},
        {"two owned_data", build_package(with("<owned_data/><owned_data/>")), "Повторяющийся owned_data в meta.xml"},
        {"bad owned_data", build_package(with("<owned_data><path>mods/configs/other</path></owned_data>")),
         "Путь данных mods/configs/other не принадлежит моду marivento.radio"},
        {"any root name", build_package(any_root), "ok"},
        {"meta.xml of 65,536 bytes", build_package(meta_of_size(65'536)), "ok"},
        {"DOS attributes are no link", build_package(base, {{.name = "d", .made_by_system = 0, .external_attributes = 0xA0000020}}),
         "ok"},
    };
    for (const auto& c : cases) EXPECT_EQ(outcome(validate_package(c.bytes)), c.expected) << c.what;
}

// Turkish rules would upper-case the "i" of "<!entity" to a dotted "İ".
TEST(ValidatePackage, ADtdIsFoundWhateverTheUsersLocale) {
    const icu::Locale before = icu::Locale::getDefault();
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale("tr", "TR"), status);
    ASSERT_TRUE(U_SUCCESS(status));
    std::string xml = meta_xml({});
    xml.insert(xml.rfind("</mod>"), "<!-- <!entity x 'y'> -->");
    EXPECT_EQ(outcome(validate_package(build_package(xml))), "DTD в meta.xml запрещён");
    icu::Locale::setDefault(before, status);
}

TEST(ValidatePackage, BrokenXmlKeepsTheParserError) {
    const auto r = validate_package(build_package("<mod><id>marivento.radio</id>"));
    ASSERT_FALSE(r);
    ASSERT_EQ(r.error().messages.size(), 2u);
    EXPECT_EQ(r.error().messages[0], "Неверный meta.xml");
}

TEST(ValidatePackage, SizeLimit) {
    std::string big = build_package(MetaXml{});
    big.resize(kMaxPackageBytes + 1, '\0');
    EXPECT_EQ(outcome(validate_package(big)), "Пакет слишком велик");
}

TEST(ValidatePackage, EntryCount) {
    std::vector<ZipEntry> entries;
    for (int i = 0; i < 4'095; ++i) entries.push_back(file("f" + std::to_string(i), ""));
    EXPECT_EQ(outcome(validate_package(build_package(MetaXml{}, entries))), "ok");
    entries.push_back(file("one-more", ""));
    EXPECT_EQ(outcome(validate_package(build_package(MetaXml{}, entries))), "Слишком много файлов в пакете");
}

TEST(ValidatePackage, OwnedData) {
    MetaXml plain;
    plain.owned_data = test::owned_paths_xml(
        {"mods/configs/marivento/radio/b", "mods/configs/marivento/radio.json", "mods/configs/marivento/radio/b/c"});
    auto r = validate_package(build_package(plain));
    ASSERT_TRUE(r) << r.error().full_text();
    const std::vector<std::string> sorted = {"mods/configs/marivento/radio.json", "mods/configs/marivento/radio/b"};
    EXPECT_EQ(r->owned_data, sorted);
    EXPECT_EQ(r->data_groups, (std::vector<DataGroup>{{"unclassified", sorted}}));

    MetaXml grouped;
    grouped.owned_data =
        "<owned_data><group id=\"settings\"><path>mods/configs/marivento/radio/settings</path></group>"
        "<group id=\"playlists\"><path>mods/configs/marivento.radio</path></group></owned_data>";
    r = validate_package(build_package(grouped));
    ASSERT_TRUE(r) << r.error().full_text();
    EXPECT_EQ(r->owned_data,
              (std::vector<std::string>{"mods/configs/marivento.radio", "mods/configs/marivento/radio/settings"}));
    EXPECT_EQ(r->data_groups, (std::vector<DataGroup>{{"playlists", {"mods/configs/marivento.radio"}},
                                                      {"settings", {"mods/configs/marivento/radio/settings"}}}));

    MetaXml empty;
    empty.owned_data = "<owned_data/>";
    r = validate_package(build_package(empty));
    ASSERT_TRUE(r) << r.error().full_text();
    EXPECT_EQ(r->owned_data, std::vector<std::string>{});
    EXPECT_EQ(r->data_groups, std::vector<DataGroup>{});
}

TEST(PeekPackageId, QuickLook) {
    test::TempDir tmp;
    struct Case {
        const char* what;
        std::string bytes;
        std::string expected;
    };
    MetaXml no_version;
    no_version.version = "x";
    const std::vector<Case> cases = {
        {"valid", build_package(MetaXml{}), "marivento.radio"},
        {"invalid version still gives the id", build_package(no_version), "marivento.radio"},
        {"first id in document order", build_package("<mod><a><id>marivento.first</id></a><id>marivento.b</id></mod>"),
         "marivento.first"},
        {"not a zip", "garbage", "error"},
        {"no meta.xml", build_zip({file("a.txt")}), "error"},
        {"bad id", build_package(MetaXml{.id = "Marivento.X"}), "error"},
        {"dtd", build_package("<!DOCTYPE m><mod><id>marivento.radio</id></mod>"), "error"},
        {"meta.xml too big", build_package(meta_of_size(65'537)), "error"},
    };
    int n = 0;
    for (const auto& c : cases) {
        const auto path = tmp / ("p" + std::to_string(n++) + ".mtmod");
        test::write_file(path, c.bytes);
        const auto r = peek_package_id(path);
        EXPECT_EQ(r ? *r : "error", c.expected) << c.what;
    }
}

}  // namespace
}  // namespace zode
