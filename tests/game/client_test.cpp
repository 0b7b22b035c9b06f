#include <gtest/gtest.h>

#include "core/path_text.hpp"
#include "game/client.hpp"
#include "support/file_rules.hpp"
#include "support/game_folder.hpp"
#include "support/pe_file.hpp"
#include "support/temp_dir.hpp"

namespace zode {
namespace {

namespace fs = std::filesystem;
using test::GameFolder;
using test::make_game_folder;
using test::TempDir;

constexpr const char* kChooseFolder =
    "Выберите папку «Мир танков», содержащую version.xml, или файл EXE установленной игры";


TEST(GameRoot, ClimbsFromFilesAndAllowedFolders) {
    TempDir dir;
    fs::path root = make_game_folder(dir / "Tanki");
    fs::create_directories(root / "res_mods/1.27.0.1/scripts");
    fs::create_directories(root / "mods/win32/res/win64");
    fs::create_directories(root / "mods/win32/res/win64/res_mods");
    struct Case {
        const char* start;
        bool found;
    } cases[] = {
        {"", true},
        {"version.xml", true},
        {"win64/Tanki.exe", true},
        {"win64", true},
        {"res_mods/1.27.0.1", true},
        {"res_mods/1.27.0.1/scripts", false},  // "scripts" may not be left
        {"mods/win32/res/win64", true},        // four levels below
        {"mods/win32/res/win64/res_mods", false},  // five levels below
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.start);
        auto found = find_game_root(root / c.start);
        if (c.found) {
            ASSERT_TRUE(found) << found.error().full_text();
            EXPECT_EQ(*found, test::canonical(root));
        } else {
            ASSERT_FALSE(found);
            EXPECT_EQ(found.error().short_text(), kChooseFolder);
        }
    }
}

TEST(GameRoot, Failures) {
    TempDir dir;
    auto missing = find_game_root(dir / "nothing");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().short_text(), "Папка или файл игры не найдены");
    EXPECT_GT(missing.error().messages.size(), 1u);

    fs::create_directories(dir / "Tanki");
    auto empty = find_game_root(dir / "Tanki");
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error().short_text(), kChooseFolder);

    // A folder named version.xml is no marker of a root.
    fs::create_directories(dir / "other/version.xml");
    EXPECT_FALSE(find_game_root(dir / "other"));
}

// Through a link to the root: tests/game/posix/linux_fixtures_test.cpp.
TEST(GameRoot, FindsVersionXmlInAnyCase) {
    TempDir dir;
    fs::path root = make_game_folder(dir / "Tanki");
    fs::rename(root / "version.xml", root / "Version.XML");
    auto found = find_game_root(root / "win64");
    ASSERT_TRUE(found) << found.error().full_text();
    EXPECT_EQ(*found, test::canonical(root));
    auto client = inspect_client(root);
    ASSERT_TRUE(client) << client.error().full_text();
    EXPECT_EQ(client->root, test::canonical(root));
}

TEST(InspectClient, ValidClient) {
    TempDir dir;
    fs::path root = make_game_folder(dir / "Tanki");
    auto client = inspect_client(root / "win64/Tanki.exe");
    ASSERT_TRUE(client) << client.error().full_text();
    EXPECT_EQ(*client, (GameClient{test::canonical(root), "1.27.0.1", true, false}));
}

TEST(InspectClient, VersionTokens) {
    struct Case {
        const char* xml;
        const char* version;  // nullptr: "Не удалось определить версию игры"
    } cases[] = {
        {"<v><version>v.1.27.0.1 #1234</version></v>", "1.27.0.1"},
        {"<v><version>..1.28.0.0..</version></v>", "1.28.0.0"},
        {"<v><version>1.27.0</version></v>", nullptr},
        {"<v><version>1.27.0.1.5</version></v>", nullptr},
        {"<v><version>123456789.1.1.1</version></v>", nullptr},
        {"<v><version>build 12</version><mod_version>x 2.0.0.7</mod_version></v>", "2.0.0.7"},
        {"<v><version/><meta><version>1.2.3.4</version></meta></v>", "1.2.3.4"},
        {"<v><Version>1.2.3.4</Version></v>", nullptr},
        {"<v><version><![CDATA[1.5.0.0]]></version></v>", "1.5.0.0"},
        {"<v><other>1.2.3.4</other></v>", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.xml);
        TempDir dir;
        GameFolder spec;
        spec.version_xml = c.xml;
        fs::path root = make_game_folder(dir / "Tanki", spec);
        auto client = inspect_client(root);
        if (c.version) {
            ASSERT_TRUE(client) << client.error().full_text();
            EXPECT_EQ(client->version, c.version);
        } else {
            ASSERT_FALSE(client);
            EXPECT_EQ(client.error().short_text(), "Не удалось определить версию игры");
        }
    }
}

TEST(InspectClient, FailsWithTheMessageOfTheFirstMissingPart) {
    using Spec = std::function<void(GameFolder&)>;
    using After = std::function<void(const fs::path& root)>;
    struct Case {
        const char* what;
        Spec spec;
        After after;
        const char* message;  // nullptr: the XML parser's text alone
    };
    const char* no_package = "Не найдены архивы игровых ресурсов res/packages/*.pkg";
    const std::vector<Case> cases = {
        {"broken version.xml", [](GameFolder& s) { s.version_xml = "<version>"; }, {}, nullptr},
        {"doctype in version.xml",
         [](GameFolder& s) { s.version_xml = "<!DOCTYPE v [<!ENTITY e \"1.2.3.4\">]><v><version>&e;</version></v>"; },
         {}, nullptr},
        {"version.xml not UTF-8", [](GameFolder& s) { s.version_xml = "<v>\xff</v>"; }, {},
         "Не удалось прочитать version.xml"},
        {"version.xml too large",
         [](GameFolder& s) { s.version_xml = "<v><version>1.2.3.4</version>" + std::string(262'144, ' ') + "</v>"; }, {},
         "Не удалось прочитать version.xml"},
        {"no EXE", {}, [](const fs::path& root) { fs::remove(root / "win64/Tanki.exe"); },
         "Не найден Windows EXE клиента с корректной структурой"},
        {"EXE not a PE", [](GameFolder& s) { s.exe_bytes = "MZ not really"; }, {},
         "Не найден Windows EXE клиента с корректной структурой"},
        {"no paths.xml", [](GameFolder& s) { s.paths_xml.reset(); }, {}, "Не найден paths.xml клиента игры"},
        {"broken paths.xml", [](GameFolder& s) { s.paths_xml = "<root><a></root>"; }, {},
         "Повреждён paths.xml клиента игры"},
        {"no res/packages", [](GameFolder& s) { s.packages = false; }, {}, "Не найдена папка ресурсов res/packages"},
        {"only non-ZIP packages",
         [](GameFolder& s) {
             s.packages = false;
             s.extra_files["res/packages/a.pkg"] = "RAR!";
             s.extra_files["res/packages/b.zip"] = std::string("PK\x03\x04", 4);
             s.extra_files["res/packages/short.pkg"] = "PK";
             s.extra_files["res/packages/dir.pkg/x"] = "";
         },
         {}, no_package},
        // A package behind a link: tests/game/posix/linux_fixtures_test.cpp.
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        GameFolder spec;
        if (c.spec) c.spec(spec);
        fs::path root = make_game_folder(dir / "Tanki", spec);
        if (c.after) c.after(root);
        auto client = inspect_client(root);
        ASSERT_FALSE(client);
        if (c.message)
            EXPECT_EQ(client.error().short_text(), c.message) << client.error().full_text();
        else
            EXPECT_EQ(client.error().messages.size(), 1u) << client.error().full_text();
    }
}

TEST(InspectClient, PackagesInCapitalsAndFilesInAnyCase) {
    TempDir dir;
    GameFolder spec;
    spec.packages = false;
    spec.extra_files["RES/Packages/GUI.PKG"] = std::string("PK\x03\x04", 4);
    spec.exe_name = "WIN64/TANKI.EXE";
    fs::path root = make_game_folder(dir / "Tanki", spec);
    fs::rename(root / "paths.xml", root / "PATHS.xml");
    auto client = inspect_client(root);
    ASSERT_TRUE(client) << client.error().full_text();
    // The resource folder as a link: tests/game/posix/linux_fixtures_test.cpp.
}

struct MarkerCase {
    const char* what;
    std::string game_info;  // game_info.xml; empty: none
    std::string exe_rdata;  // text in the EXE's .rdata
    bool refused;
    bool confirmed;
    bool test;
};

TEST(InspectClient, PublisherAndTestMarkers) {
    const std::vector<MarkerCase> cases = {
        {"nothing", "", "", false, false, false},
        {"lesta", "<i><publisher>LESTA</publisher></i>", "", false, true, false},
        {"publisher domain in an attribute", "<i url=\"https://LESTA.RU/\"/>", "", false, true, false},
        {"russian name", "<i><name>Мир Танков</name></i>", "", false, true, false},
        {"wot_eu alone", "<i><id>WOT_EU</id></i>", "", true, false, false},
        {"wot_eu with the russian name", "<i><id>wot_eu</id><n>МИР ТАНКОВ</n></i>", "", false, true, false},
        {"realm EU", "<i><realm>EU</realm></i>", "", true, false, false},
        {"realm RU", "<i><realm>RU</realm></i>", "", false, false, false},
        {"Realm is not realm", "<i><Realm>eu</Realm></i>", "", false, false, false},
        {"lesta beats other realm", "<i><realm>na</realm><p>lesta</p></i>", "", false, true, false},
        {"client_type CT", "<i><client_type>CT</client_type></i>", "", false, false, true},
        {"client_type ct2", "<i><client_type>ct2</client_type></i>", "", false, false, false},
        {"Environment with supertest", "<i><Environment>my SuperTest 2</Environment></i>", "", false, false, true},
        {"app_id tanki_ct", "<i><app_id>tanki_ct</app_id></i>", "", false, false, true},
        {"test text under another element", "<i><kind>ct</kind></i>", "", false, false, false},
        {"broken optional file", "<i><p>lesta</p>", "", false, false, false},
        {"EXE names the publisher", "", "Lesta Games", false, true, false},
        {"EXE common test", "", "Common Test build", false, false, true},
        {"EXE wot_asia", "", "wot_asia", true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        GameFolder spec = test::unmarked_game_folder();
        if (!c.game_info.empty()) spec.game_info_xml = c.game_info;
        if (!c.exe_rdata.empty()) {
            auto image = test::client_exe();
            image.sections.push_back(test::data_section(".rdata", c.exe_rdata));
            spec.exe_bytes = test::build_pe(image);
        }
        fs::path root = make_game_folder(dir / "Tanki", spec);
        auto client = inspect_client(root);
        if (c.refused) {
            ASSERT_FALSE(client);
            EXPECT_EQ(client.error().short_text(), "Выбран World of Tanks Wargaming. Поддерживается «Мир танков» Лесты.");
            continue;
        }
        ASSERT_TRUE(client) << client.error().full_text();
        EXPECT_EQ(client->lesta_confirmed, c.confirmed);
        EXPECT_EQ(client->test_client, c.test);
    }
}

TEST(ClientMarkers, CollectsTextsRealmsAndAttributes) {
    std::string text;
    bool test = false;
    collect_client_markers("<a x=\"ÄB\" Y='Q'><realm>EU</realm><b>Мир</b></a>", text, test);
    EXPECT_EQ(text, "  äb q eu <realm>eu</realm>мир ");
    EXPECT_FALSE(test);
    std::string unchanged = text;
    collect_client_markers("<broken", text, test);
    EXPECT_EQ(text, unchanged);
}

TEST(ClientMarkers, OptionalFilesAreReadInTheirPlaces) {
    TempDir dir;
    GameFolder spec = test::unmarked_game_folder();
    spec.extra_files["res/scripts_config.xml"] = "<c><environment>sandbox</environment></c>";
    spec.extra_files["res/login_servers.xml"] = "<l><host>login.lesta.ru</host></l>";
    spec.extra_files["scripts_config.xml"] = "<c><environment>nothing here</environment></c>";
    fs::path root = make_game_folder(dir / "Tanki", spec);
    auto client = inspect_client(root);
    ASSERT_TRUE(client) << client.error().full_text();
    EXPECT_TRUE(client->lesta_confirmed);
    EXPECT_TRUE(client->test_client);
}

TEST(ReadXmlBounded, RefusesWhatIsNotASmallUtf8File) {
    TempDir dir;
    test::write_file(dir / "ok.xml", std::string(262'144, ' '));
    EXPECT_TRUE(read_xml_bounded(dir / "ok.xml"));
    test::write_file(dir / "big.xml", std::string(262'145, ' '));
    EXPECT_EQ(read_xml_bounded(dir / "big.xml").error().short_text(), "XML слишком велик");
    fs::create_directories(dir / "dir.xml");
    EXPECT_EQ(read_xml_bounded(dir / "dir.xml").error().short_text(), "XML должен быть обычным файлом");
    // A link: tests/game/posix/linux_fixtures_test.cpp.
    test::write_file(dir / "bad.xml", "<a>\xc3\x28</a>");
    EXPECT_FALSE(read_xml_bounded(dir / "bad.xml"));
    EXPECT_FALSE(read_xml_bounded(dir / "missing.xml"));
}

TEST(DisplayPath, DropsTheVerbatimPrefix) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"\\\\?\\C:\\Games\\Tanki", "C:\\Games\\Tanki"},
        {"\\\\?\\UNC\\server\\share\\Tanki", "\\\\server\\share\\Tanki"},
        {"\\\\?\\unc\\server\\share", "\\\\server\\share"},
        {"\\\\?\\Volume{1234}\\Tanki", "\\\\?\\Volume{1234}\\Tanki"},
        {"\\\\?\\1:\\x", "\\\\?\\1:\\x"},
        {"/home/user/Games/Tanki", "/home/user/Games/Tanki"},
        {"C:\\Games", "C:\\Games"},
        {"C:\\Игры\\Мир танков", "C:\\Игры\\Мир танков"},
    };
    for (const auto& c : cases) EXPECT_EQ(display_path(path_from_utf8(c.in)), c.out) << c.in;
    // A name that is not UTF-8: tests/game/posix/linux_fixtures_test.cpp.
}

TEST(ClientJson, WritesTheFourKeysInOrder) {
    GameClient client{path_from_utf8("/games/Мир \"танков\"\\x"), "1.27.0.1", true, false};
    auto json = write_client_json(client);
    ASSERT_TRUE(json) << json.error().full_text();
    EXPECT_EQ(*json,
              "{\n  \"root\": \"/games/Мир \\\"танков\\\"\\\\x\",\n  \"version\": \"1.27.0.1\",\n"
              "  \"lesta_confirmed\": true,\n  \"test_client\": false\n}");
    // A root that is not UTF-8: tests/game/posix/linux_fixtures_test.cpp.
}

}  // namespace
}  // namespace zode
