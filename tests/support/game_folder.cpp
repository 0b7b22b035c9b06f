#include "support/game_folder.hpp"

#include "support/pe_file.hpp"
#include "support/temp_dir.hpp"

namespace zode::test {

GameFolder unmarked_game_folder() {
    GameFolder spec;
    spec.game_info_xml.reset();
    return spec;
}

std::filesystem::path make_game_folder(const std::filesystem::path& root, const GameFolder& spec) {
    std::filesystem::create_directories(root);
    write_file(root / "version.xml",
               spec.version_xml.value_or("<version.xml><version>v." + spec.version + " #1234</version></version.xml>"));
    bool is_64 = spec.exe_name.rfind("win32/", 0) != 0;
    write_file(root / spec.exe_name, spec.exe_bytes.value_or(build_pe(client_exe(is_64))));
    if (spec.paths_xml) write_file(root / "paths.xml", *spec.paths_xml);
    if (spec.game_info_xml) write_file(root / "game_info.xml", *spec.game_info_xml);
    if (spec.packages) write_file(root / "res/packages/gui.pkg", std::string("PK\x03\x04", 4) + "rest");
    for (const auto& [name, bytes] : spec.extra_files) write_file(root / name, bytes);
    return root;
}

}  // namespace zode::test
