#pragma once

// The validated game client: every operation on a game folder starts from one.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "platform/names.hpp"

namespace zode {

// Where a client's re-check looks for the running game. Unset: every process
// of the machine, as the program always looks; tests hand in their own list, so
// that a client run beside them (another suite's, a player's) does not refuse
// their changes. No part of what the client is: clients compare equal whatever
// their lists.
struct ClientProcesses {
    std::function<std::vector<std::string>()> list;

    friend bool operator==(const ClientProcesses&, const ClientProcesses&) { return true; }
};

struct GameClient {
    std::filesystem::path root;    // canonical game root
    std::string version;           // four dot-separated groups of 1 to 8 digits
    bool lesta_confirmed = false;  // publisher markers found, or the user confirmed the folder
    bool test_client = false;      // a test marker in the client's XML files or EXE
    ClientProcesses running;

    friend bool operator==(const GameClient&, const GameClient&) = default;
};

// A game folder, a file inside it or the client EXE -> the validated client.
Result<GameClient> inspect_client(const std::filesystem::path& path);
// The canonical root folder that holds version.xml, climbing from `path`;
// `search` bounds the look for the name in another letter case.
Result<std::filesystem::path> find_game_root(const std::filesystem::path& path,
                                             const platform::NameSearch& search = {});
// A regular file of at most 256 KiB holding UTF-8.
Result<std::string> read_xml_bounded(const std::filesystem::path& path);
// Appends the lower-cased texts and attribute values of the XML to
// `marker_text`; sets `test_flag` on a test marker. Broken XML adds nothing.
void collect_client_markers(std::string_view xml, std::string& marker_text, bool& test_flag);

// A root as shown to the user (without the verbatim prefix); never fails.
std::string display_path(const std::filesystem::path& path);
// {"root", "version", "lesta_confirmed", "test_client"}, two-space indent.
Result<std::string> write_client_json(const GameClient& client);

// The installed clients with the publisher's markers plus the folders the
// user confirmed; sorted (ordinary clients first, then by root). Never fails.
std::vector<GameClient> detect_clients();

// Inspects the folder again and refuses a change when the version or the
// client type changed, when nobody confirmed a folder without markers, or
// while the game runs ("Сначала закройте игру: ...") by the client's process
// list.
Status recheck_client(const GameClient& client, bool confirmed);
// Names of running game processes: distinct, lower-case, sorted. Never fails.
std::vector<std::string> running_clients();

}  // namespace zode
