#pragma once

// A complete client folder of the game, each part replaceable or removable.

#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace zode::test {

struct GameFolder {
    std::string version = "1.27.0.1";
    // Unset: "<version.xml><version>v.{version} #1234</version></version.xml>".
    std::optional<std::string> version_xml;
    std::string exe_name = "win64/Tanki.exe";
    std::optional<std::string> exe_bytes;  // unset: a valid 64-bit client
    std::optional<std::string> paths_xml = "<root><Paths><Path>./res</Path></Paths></root>";
    // game_info.xml; unset: none. The default names the publisher.
    std::optional<std::string> game_info_xml = "<game_info><publisher>Lesta Games</publisher></game_info>";
    bool packages = true;  // res/packages/gui.pkg with a ZIP header
    std::map<std::string, std::string> extra_files;  // relative name -> bytes
};

// A folder without the publisher's markers.
GameFolder unmarked_game_folder();
// Writes the folder at `root` (created when missing); gives `root`.
std::filesystem::path make_game_folder(const std::filesystem::path& root, const GameFolder& spec = {});

}  // namespace zode::test
