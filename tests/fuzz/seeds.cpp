#include "fuzz/seeds.hpp"

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>

#include "core/json.hpp"
#include "fuzz/harness.hpp"
#include "install/journal.hpp"
#include "install/state.hpp"
#include "preferences/preferences.hpp"
#include "self_update/self_update.hpp"
#include "source/source.hpp"
#include "support/build_paths.hpp"
#include "support/catalog_repo.hpp"
#include "support/demo_repo.hpp"
#include "support/game_folder.hpp"
#include "support/images.hpp"
#include "support/package_builder.hpp"
#include "support/pe_file.hpp"
#include "support/state_writer.hpp"
#include "support/temp_dir.hpp"
#include "support/trusted_source.hpp"
#include "support/tuf_repo.hpp"
#include "support/video_repo.hpp"
#include "support/wine_prefix.hpp"

namespace zode::fuzz {

namespace {

namespace fs = std::filesystem;
using Seeds = std::vector<Seed>;

std::string read_all(const fs::path& path) { return test::read_file(path); }

// Every file below `dir` as parts named by their relative paths.
std::vector<Part> folder_parts(const fs::path& dir) {
    std::vector<Part> parts;
    for (const auto& entry : fs::recursive_directory_iterator(dir))
        if (entry.is_regular_file())
            parts.push_back({fs::relative(entry.path(), dir).generic_string(), read_all(entry.path())});
    std::ranges::sort(parts, {}, &Part::name);
    return parts;
}

// Signed repositories, built once per process: the demo catalog with an icon
// and an application release, and an empty catalog whose root was rotated
// to ECDSA keys, with RSA keys for the other roles.
struct SignedWorld {
    std::unique_ptr<test::TempDir> dir = std::make_unique<test::TempDir>();
    std::vector<Part> demo;       // metadata and targets of the demo repository
    std::string demo_root;
    std::vector<Part> rotated;
    std::string rotated_root;
    std::string catalog;          // the demo's catalog document

    SignedWorld() {
        test::CatalogRepoBuilder repo(dir->path() / "demo");
        test::add_demo_mods(repo);
        repo.add_icon(0, "icons/corelib.png", "\x89PNG\r\n\x1a\nicon");
        auto& release = repo.add_launcher("0.2.0", test::build_pe(test::client_exe()));
        release["changelog"] = {"Исправления"};
        repo.catalog["mods"][1]["tags"] = {"Интерфейс", "бой"};
        repo.catalog["mods"][1]["videos"] = {{{"artifact", "videos/panel.mp4"}, {"title", "Обзор"}}};
        repo.catalog["mods"][2]["test_game_versions"] = {"1.28.0.0"};
        repo.publish();
        demo = folder_parts(repo.tuf.dir);
        demo_root = repo.trusted_root;
        catalog = repo.tuf.targets.at(repo.catalog_target);

        test::CatalogRepoBuilder other(dir->path() / "rotated");
        other.tuf.roles["root"].keys = {test::TestKey::generate(SignatureScheme::EcdsaP256Sha256)};
        for (const char* role : {"timestamp", "snapshot", "targets"})
            other.tuf.roles[role].keys = {test::TestKey::generate(SignatureScheme::RsaPssSha256)};
        other.tuf.versions["root"] = 2;
        other.tuf.consistent_snapshot = false;
        other.tuf.write_root();
        other.publish();
        rotated = folder_parts(other.tuf.dir);
        rotated_root = other.trusted_root;
    }

    Seeds metadata(std::string_view role) const {
        Seeds out;
        for (const auto* parts : {&demo, &rotated})
            for (const Part& part : *parts)
                if (part.name.starts_with("metadata/") && part.name.ends_with(std::string(role) + ".json"))
                    out.push_back({fs::path(part.name).filename().string(), part.bytes});
        return out;
    }
};

const SignedWorld& world() {
    static const SignedWorld made;
    return made;
}

std::string bundle(const std::string& root, std::vector<Part> parts) {
    parts.insert(parts.begin(), Part{"root.json", root});
    return join_parts(parts);
}

Seeds json_seeds() {
    Seeds out;
    const auto vectors =
        json::parse_strict(read_all(fs::path(ZODE_SOURCE_DIR) / "tests/data/canonical_vectors.json")).value();
    for (const auto& vector : vectors) out.push_back({vector.at("name"), vector.at("input")});
    out.push_back({"floats", R"({"a":1.5,"b":[-0.0,1e300,2E-5],"c":18446744073709551615,"d":-9223372036854775808})"});
    out.push_back({"record array", R"([1,"two",null,[true],{"x":{}}])"});
    out.push_back({"root metadata", world().demo_root});
    return out;
}

Seeds url_seeds() {
    return {
        {"repository", "https://mods.trv-zode.org/tuf/\nmetadata/1.root.json"},
        {"upper case and port", "HTTPS://User:pw@Example.ORG:8443/a/./b/../c?q=1#f\n../x?y#z"},
        {"ipv6", "https://[::1]:4430/tuf\n//other.org/y"},
        {"file", "file:///srv/repo/metadata/\n2.root.json"},
        {"file host", "file://LOCALHOST/srv/a%20b/\n..\\..\\x"},
        {"escapes", "https://example.org/a b/\xd0\xb6/%2e%2E/c\nt%41?\xd0\xb6#`"},
        {"opaque", "mailto:someone@example.org\nx"},
        {"non-special host", "foo://host:21/a/b\n../../c"},
    };
}

Seeds catalog_seeds() {
    auto demo = world().catalog;
    auto array_form = json::parse_strict(R"([4,"Каталог",[["marivento.radio","Радио","Описание","Автор","1.0.0",
        ["1.27.0.1"],[],"packages/marivento.radio_1.0.0.mtmod","marivento.radio_1.0.0.mtmod",
        "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA",10]],
        [["linux-x64","0.2.0","launcher/0.2.0/Marivento-Zode","bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb",5]]])")
                          .value()
                          .dump();
    return {{"demo", demo}, {"array form", array_form}};
}

Seeds repository_seeds() {
    const auto& w = world();
    return {{"demo", bundle(w.demo_root, w.demo)}, {"rotated root", bundle(w.rotated_root, w.rotated)}};
}

Seeds package_seeds() {
    Seeds out;
    for (const char* id : {test::kDemoLibrary, test::kDemoRadio}) out.push_back({id, test::demo_package(id)});
    out.push_back({"plain owned data",
                   test::build_package(test::MetaXml{.owned_data = test::owned_paths_xml(
                                                         {"mods/configs/marivento/radio", "mods/configs/marivento.radio"})},
                                       {{.name = "res_mods/a.py", .data = "x", .deflate = true},
                                        {.name = "res_mods/", .data = ""}})});
    out.push_back({"namespaced", test::build_package("<?xml version=\"1.0\"?><m:mod xmlns:m=\"x\"><m:id>marivento.ns</m:id>"
                                                     "<version>1.0.0</version><name>N</name><description/><!-- c -->"
                                                     "<author>A<?pi?></author></m:mod>")});
    return out;
}

Seeds owned_data_seeds() {
    return {
        {"plain", "marivento.radio\n" + test::owned_paths_xml({"mods/configs/marivento/radio/a.json"})},
        {"groups", "marivento.radio\n<owned_data><group id=\"playlists\"><path>mods/configs/marivento/radio/lists</path>"
                   "</group><group id=\"cache\"><path>mods/configs/marivento.radio/cache</path><path>"
                   "mods/configs/marivento.radio/tmp</path></group></owned_data>"},
        {"mixed", "marivento.radio\n<owned_data> <path>mods/configs/marivento/radio</path><group id=\"other\">"
                  "<path>mods/configs/marivento.radio</path></group></owned_data>"},
    };
}

Seeds client_exe_seeds() {
    auto marked = test::client_exe();
    marked.sections.push_back(test::data_section(".rsrc", test::utf16le("Мир танков Common Test lesta.ru")));
    marked.sections.push_back(test::data_section(".rdata", "wot_eu"));
    auto pe32 = test::client_exe(false);
    return {{"64-bit", test::build_pe(test::client_exe())}, {"marked", test::build_pe(marked)},
            {"32-bit", test::build_pe(pe32)}};
}

Seeds game_xml_seeds() {
    return {
        {"version", "<version.xml><version>v.1.27.0.1 #1234</version></version.xml>"},
        {"game info", "<game_info><publisher>Lesta Games</publisher><realm>RU</realm><client_type>ct</client_type>"
                      "</game_info>"},
        {"paths", *test::GameFolder{}.paths_xml},
        {"launcher", test::launcher_xml({"C:\\Games\\Tanki", "/home/user/Games/Tanki"})},
        {"cdata and attributes", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><r a=\"Lesta\"><mod_version><![CDATA["
                                 "1.2.3.4]]></mod_version><environment>common_test</environment></r>"},
    };
}

Seeds wine_registry_seeds() {
    test::TempDir dir;
    const char* uninstall = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
    test::WinePrefixBuilder prefix(dir / "prefix");
    prefix.machine_key(std::string(uninstall) + "\\Мир танков",
                       {{"DisplayName", "Мир танков"}, {"InstallLocation", "C:\\Games\\Tanki"}});
    prefix.machine_key("Software\\Wow6432Node\\Lesta\\Game", {{"@", "x"}});
    prefix.machine_lines("\n[Software\\\\Lesta\\\\Hex] 1\n\"H\"=hex(2):43,00,3a,00,\\\n  5c,00,00,00\n"
                         "\"E\"=str(2):\"%ProgramFiles%\\\\\\x41\\101\"\n");
    prefix.user_key("Software\\Lesta\\Game Center", {{"Path", "C:\\users\\steamuser\\AppData"}});
    prefix.write();
    return {{"system.reg", read_all(dir / "prefix" / "system.reg")}, {"user.reg", read_all(dir / "prefix" / "user.reg")}};
}

Seeds preferences_seeds() {
    Preferences full = default_preferences();
    full.theme = "dark";
    full.game = "/home/user/Games/Мир танков";
    full.lesta_confirmed = true;
    full.known_games = {"/home/user/Games/Мир танков", "/srv/tanki"};
    full.confirmed_games = {"/srv/tanki"};
    return {{"default", preferences_json(default_preferences())},
            {"full", preferences_json(full)},
            {"array form", R"(["light",null,false,true,["/a"],[]])"}};
}

Seeds install_state_seeds() {
    using test::OrderedJson;
    test::StateRecord radio{.owned_data = OrderedJson::array({"mods/configs/marivento/radio"}),
                            .data_groups = OrderedJson::array({{{"id", "playlists"},
                                                                {"paths", {"mods/configs/marivento/radio"}}}})};
    test::StateRecord notifier{.id = "marivento.trv_updates", .sha256 = std::string(64, 'B')};
    test::StateRecord pending{.id = "marivento.skin", .version = "2.0.0"};
    auto full = test::state_document({radio, notifier}, {pending}, 4);
    full["notifications"] = true;
    full["per_mod_auto"] = {{"marivento.radio", true}};
    full["seen"] = {{"marivento.radio", "1.0.0"}};
    return {{"default", serialise_state(default_state()).value()}, {"full", full.dump(2)}};
}

Seeds journal_seeds() {
    Journal journal;
    journal.schema = 2;
    Operation add;
    add.destination = "mods/1.27.0.1/marivento.radio_1.0.mtmod";
    add.new_hash = std::string(64, 'a');
    add.created_folders = {"mods/1.27.0.1"};
    Operation data;
    data.destination = "mods/configs/marivento/radio";
    data.slot = 1;
    data.old_hash = std::string(64, 'b');
    data.data_owner = "marivento.radio";
    data.directory = true;
    Operation state;
    state.destination = std::string(kStatePath);
    state.slot = 2;
    state.old_hash = std::string(64, 'c');
    state.new_hash = std::string(64, 'd');
    journal.operations = {add, data, state};
    return {{"schema 2", write_journal(journal)},
            {"array form", R"([1,false,[["mods/1.2.3.4/a.b_1.mtmod",null,"aa",0]]])"}};
}

Seeds self_update_job_seeds() {
    Job job{.parent = 4242,
            .destination = "/opt/zode/Marivento-Zode",
            .candidate = "/home/user/.local/share/TRV Zode/update/Marivento-Zode.new",
            .hash = std::string(64, 'a'),
            .artifact = "launcher/0.2.0/Marivento-Zode",
            .version = "0.2.0",
            .old_hash = std::string(64, 'b'),
            .repository = "https://mods.trv-zode.org/tuf/",
            .trust_root = "/home/user/.local/share/TRV Zode/root.json",
            .cache = "/home/user/.cache/TRV Zode"};
    return {{"job", write_job_fields(job)}};
}

Seeds trusted_source_seeds() {
    const std::string text = write_source_json(test::make_test_source());
    const std::string executable = test::build_pe(test::client_exe()) + test::source_record(text);
    return {{"source", text}, {"executable with record", executable}};
}

Seeds image_seeds() {
    using test::RawPicture;
    const RawPicture photo = test::photo_like(13, 7);
    const RawPicture grey_alpha = test::solid(3, 5, {40, 200});
    RawPicture deep = test::solid(4, 4, {1, 2, 3, 4, 5, 6});  // two bytes a sample
    deep.channels = 3;
    deep.bit_depth = 16;
    const RawPicture rgba = test::solid(5, 3, {10, 20, 30, 128});
    const RawPicture grey = test::solid(6, 6, {90});
    return {
        {"png", test::encode_png(photo)},
        {"png grey and alpha", test::encode_png(grey_alpha)},
        {"png 16 bits", test::encode_png(deep)},
        {"jpeg", test::encode_jpeg(photo)},
        {"jpeg progressive", test::encode_jpeg(photo, 70, true)},
        {"jpeg grey", test::encode_jpeg(grey)},
        {"jpeg size that lies", test::with_jpeg_size(test::encode_jpeg(photo), 4000, 3000)},
        {"bmp", test::encode_bmp(photo)},
        {"bmp with alpha", test::encode_bmp(rgba)},
    };
}

Seeds stream_index_seeds() {
    const Bytes video = test::mp4_like(2 * 262'144 + 17, 5);
    const auto index = test::stream_index("videos/clip.mp4", video);
    json::Ordered array = json::Ordered::array();
    for (const auto& [key, value] : index.items()) array.push_back(value);
    return {{"object form", index.dump()}, {"array form", array.dump()}};
}

Seeds stream_server_seeds() {
    const std::string start = "GET /token/video.mp4 HTTP/1.1\r\nHost: 127.0.0.1:4000\r\n";
    return {
        {"whole", start + "\r\n"},
        {"range", start + "Range: bytes=0-99\r\nUser-Agent: GStreamer\r\n\r\n"},
        {"across blocks", start + "range: bytes=262000-263000\r\n\r\n"},
        {"suffix", start + "Range: bytes=-10\r\n\r\n"},
        {"open end", start + "Range: bytes=262143-\r\n\r\n"},
        {"head", "HEAD /token/video.mp4 HTTP/1.0\r\nHost: 127.0.0.1:4000\r\n\r\n"},
        {"refused range", start + "Range: bytes=5-1\r\n\r\n"},
        {"other host", "GET /token/video.mp4 HTTP/1.1\r\nHost: localhost\r\n\r\n"},
        {"bytes after the head", start + "\r\nxyz"},
        {"a second head begun", start + "\r\nGET /token/video.mp4 HTTP/1.1\r\n"},
        {"no colon", start + "Range bytes=0-\r\n\r\n"},
    };
}

Seeds picker_reply_seeds() {
    return {
        {"folder", "file:///home/user/Games/%D0%9C%D0%B8%D1%80%20%D1%82%D0%B0%D0%BD%D0%BA%D0%BE%D0%B2"},
        {"localhost and a line feed", "file://localhost/srv/a%0Ab/"},
        {"network share", "file://server/share/Tanki"},
    };
}

Seeds feedback_stats_seeds() {
    return {
        {"both forms", R"({"schema":1,"mods":{"marivento.radio":{"downloads":10,"positive":3,"negative":1,)"
                       R"("own_vote":1,"extra":true},"marivento.corelib":[18446744073709551615,0,0,-1]}})"},
        {"no mods", R"({"schema":1,"mods":{}})"},
        {"vote out of range", R"({"schema":1,"mods":{"marivento.radio":[1,2,3,2]}})"},
        {"other schema", R"({"schema":2,"mods":{}})"},
    };
}

Seeds feedback_token_seeds() {
    const std::string token = "Zk3_-q9PqVbW1xYtLmNoPaRsTuVwXyZ0123456789ab";
    return {{"token", token}, {"with a line end", token + "\n"}, {"short", token.substr(1)}, {"blank", ""}};
}

Seeds proc_status_seeds() {
    using namespace std::string_literals;
    return {
        {"comm", "Tanki.exe\n"},
        {"cmdline under Wine", "C:\\Games\\Tanki\\win64\\Tanki.exe\0--from-launcher\0"s},
        {"cmdline", "/usr/bin/wine64-preloader\0C:\\x.exe\0"s},
        {"stat", "4242 (Tanki.exe) S 1 4242 4242 0 -1 4194560 1 0 0 0 0 0 0 0 20 0 1 0"},
        {"stat of a name faking a state", "4243 (a) Z (b) R 1 4243 4243 0 -1"},
        {"exe link", "/home/user/.wine/drive_c/Games/Tanki/Tanki.exe (deleted)"},
    };
}

Seeds mount_table_seeds() {
    return {
        {"mounts", "sysfs /sys sysfs rw,nosuid,nodev,noexec,relatime 0 0\n"
                   "/dev/nvme0n1p2 / ext4 rw,relatime 0 0\n"
                   "/dev/sdb1 /media/user/Game\\040Disk ntfs3 rw,uid=1000 0 0\n"
                   "//nas/games /mnt/nas cifs rw,vers=3.0 0 0\n"
                   "server:/export /mnt/nas/nfs nfs4 rw 0 0\n"
                   "sshfs#host: /home/user/remote fuse.sshfs rw 0 0\n"
                   "/dev/sdc1 /mnt/nas/local xfs rw 0 0\n"
                   "tmpfs /run tmpfs rw 0 0\n"},
        {"escapes and a short line", "/dev/sda1 /a\\011b\\134c\\012d btrfs rw 0 0\nnone\n/dev/x /y\n"},
    };
}

Seeds wine_path_seeds() {
    test::TempDir dir;
    test::WinePrefixBuilder prefix(dir / "prefix");
    prefix.machine_key("Software\\Wine\\Drives", {{"d:", "cdrom"}, {"e:", "hd"}, {"n:", "network"}});
    prefix.write();
    const std::string system_reg = read_all(dir / "prefix" / "system.reg");
    const std::string drives = "=== dosdevices\nc: drive_c\nd: drive_c/Games\ne: drive_c/users\nn: drive_c/ProgramData\n"
                               "com1 dev/ttyS0\nZ: \n";
    const std::string rest = drives + "=== mounts\nsrv:/x $ROOT/drive_c/users nfs rw 0 0\n=== system.reg\n" + system_reg;
    return {
        {"game folder", "C:\\Games\\Tanki\\win64\n" + rest},
        {"verbatim, other case", "\\\\?\\c:\\GAMES\\tanki\\..\\Tanki\\.\\\n" + rest},
        {"slashes", "e:/Steamuser/AppData/Roaming/Lesta/\n" + rest},
        {"drive only", "d:\n" + rest},
        {"drive-relative", "c:Games\n" + rest},
        {"network", "\\\\server\\share\\Tanki\n" + rest},
    };
}

Seeds wine_prefixes_seeds() {
    return {
        {"steam and lutris",
         "=== libraryfolders.vdf\n\"libraryfolders\"\n{\n\t\"0\"\n\t{\n\t\t\"path\"\t\t\"$HOME/Steam\"\n\t}\n"
         "\t\"1\"\n\t{\n\t\t\"path\"\t\t\"$HOME/Games\"\n\t\t\"label\"\t\t\"\"\n\t}\n"
         "\t\"2\" { \"path\" \"/mnt/with \\\"quote\\\" and \\\\ back\" }\n\t\"3\" { \"path\" \"D:\\\\Steam\" }\n}\n"
         "=== game.yml\ngame:\n  exe: drive_c/Games/Tanki/Tanki.exe\n  prefix: ~/Games/tanki\n"
         "system:\n  prefix: '$HOME/.wine'\n  prefix: \"/opt/wine prefix\"\n  prefix: relative\n"},
        {"empty", "=== libraryfolders.vdf\n=== game.yml\n"},
    };
}

Seeds launcher_xml_seeds() {
    return {
        {"both forms", test::launcher_xml({"C:\\Games\\Tanki", "$PREFIX/drive_c/Games/Tanki"})},
        {"windows path", test::launcher_xml({"  \"c:/games/TANKI/\" "})},
        {"attributes", "<?xml version=\"1.0\"?><launcher><game installPath=\"C:\\Games\\Tanki\\win64\"/>"
                       "<app path=\"C:\\Games\\Tanki\\..\\Tanki\" game_path=\"Z:\\nowhere\"/></launcher>"},
    };
}

Seeds service_peek_seeds() {
    return {
        {"notifier", test::demo_package(test::kDemoNotifier)},
        {"plain mod", test::demo_package(test::kDemoRadio)},
        {"nested id", test::build_package("<?xml version=\"1.0\"?><mod><info><id>marivento.other</id></info>"
                                          "<id>marivento.trv_updates</id><version>1.0.0</version><name>N</name>"
                                          "<description/></mod>")},
    };
}

Seeds http_head_seeds() {
    return {
        {"range", "0 99 1000\nHTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-99/1000\r\nContent-Length: 100\r\n"
                  "\r\n"},
        {"interim", "262144 524287 600000\nHTTP/1.1 100 Continue\r\n\r\nHTTP/2 206\r\ncontent-range: bytes "
                    "262144-524287/600000\r\ncontent-range: bytes 0-1/2\r\n\r\n"},
        {"refused", "5 1 10\nHTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */10\r\n\r\n"},
        {"whole", "0 9 10\nHTTP/1.0 200 OK\nServer:\tx \t\nBroken line\n\n"},
    };
}

Seeds arguments_seeds() {
    const std::string source = write_source_json(test::make_test_source());
    return {
        {"install", "=== args\ninstall\nmarivento.radio\nmarivento.radio\n--game\n/home/user/Games/Tanki\n"
                    "--confirm-lesta\n--cache\n/tmp/zode cache"},
        {"custom source", "=== args\nplan\n--repository\nhttps://example.org/tuf/\n--trust-root\n@root.json\n"
                          "marivento.corelib\n=== root.json\n" + world().demo_root},
        {"source file", "=== args\nui\n--preview\n--theme\nsystem\n--source-config\n@source.json\n"
                        "--shared-preferences\n--screenshot\n/tmp/a.png\n=== source.json\n" + source},
        {"refused", "=== args\nremove\n--purge-data\n--include-test\n--trust-root\n@missing"},
        {"help", "=== args\ndetect\n-h"},
    };
}

const std::map<std::string, std::function<Seeds()>, std::less<>>& makers() {
    static const std::map<std::string, std::function<Seeds()>, std::less<>> all = {
        {"arguments", arguments_seeds},
        {"catalog", catalog_seeds},
        {"client_exe", client_exe_seeds},
        {"feedback_stats", feedback_stats_seeds},
        {"feedback_token", feedback_token_seeds},
        {"game_xml", game_xml_seeds},
        {"http_head", http_head_seeds},
        {"image", image_seeds},
        {"install_state", install_state_seeds},
        {"journal", journal_seeds},
        {"json", json_seeds},
        {"launcher_xml", launcher_xml_seeds},
        {"mount_table", mount_table_seeds},
        {"owned_data", owned_data_seeds},
        {"package", package_seeds},
        {"picker_reply", picker_reply_seeds},
        {"preferences", preferences_seeds},
        {"proc_status", proc_status_seeds},
        {"repository", repository_seeds},
        {"self_update_job", self_update_job_seeds},
        {"service_peek", service_peek_seeds},
        {"stream_index", stream_index_seeds},
        {"stream_server", stream_server_seeds},
        {"trusted_source", trusted_source_seeds},
        {"tuf_root", [] { return world().metadata("root"); }},
        {"tuf_snapshot", [] { return world().metadata("snapshot"); }},
        {"tuf_targets", [] { return world().metadata("targets"); }},
        {"tuf_timestamp", [] { return world().metadata("timestamp"); }},
        {"url", url_seeds},
        {"wine_path", wine_path_seeds},
        {"wine_prefixes", wine_prefixes_seeds},
        {"wine_registry", wine_registry_seeds},
    };
    return all;
}

}  // namespace

std::vector<std::string> seeded_harnesses() {
    std::vector<std::string> names;
    for (const auto& [name, make] : makers()) names.push_back(name);
    return names;
}

std::vector<Seed> seeds_for(std::string_view harness) {
    auto it = makers().find(harness);
    return it == makers().end() ? std::vector<Seed>{} : it->second();
}

}  // namespace zode::fuzz
