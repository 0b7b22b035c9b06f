/*
 * Finds running game clients and re-checks a chosen client folder before changes are made. The
 * process list is first narrowed by could_be_client on each kernel name. Each remaining process
 * then has its name, executable and first argument reduced by final_name to a lower-case file name
 * and compared with kClientProcessNames. recheck_client_with inspects the folder again, compares
 * its version and test flag, requires confirmation, and then refuses while any client runs.
 * recheck_client uses the client's own process-list function when one is set, otherwise
 * running_clients.
 */
#include "game/recheck.hpp"

#include <array>
#include <set>
#include <string_view>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/utf8.hpp"
#include "core/text.hpp"

namespace zode {

namespace {

// Matching is exact on the whole final name, so "tanki.exe.bak" or "tanki" never counts.
constexpr std::array<std::string_view, 4> kClientProcessNames = {"tanki.exe", "worldoftanks.exe", "mirtanks.exe",
                                                                 "wot.exe"};

// "C:\Games\Tanki.exe" under Wine and "/opt/x/Tanki.exe" both give "tanki.exe".
std::string final_name(std::string_view raw) {
    // Lower-casing comes first, so "TANKI.EXE" and "Tanki.exe" meet. Quotes are stripped from both
    // ends before the path is cut: "\"C:\\Games\\Tanki.exe\"" gives tanki.exe.
    std::string name = text::unicode_lower(utf8_lossy(raw));
    std::string_view view = name;
    auto is_quote = [](char c) { return c == '"' || c == '\''; };
    while (!view.empty() && is_quote(view.front())) view.remove_prefix(1);
    while (!view.empty() && is_quote(view.back())) view.remove_suffix(1);
    // Both separators are looked for because Windows paths under Wine use backslashes. A trailing
    // separator leaves an empty name, which matches no client.
    auto slash = view.find_last_of("/\\");
    if (slash != std::string_view::npos) view.remove_prefix(slash + 1);
    return std::string(view);
}

}  // namespace

// The std::set makes the result distinct and sorted. A Wine process with name "wine64-preloader"
// and first argument "C:\Games\Tanki.exe" still counts, through its arg0_name.
std::vector<std::string> client_process_names(const std::vector<platform::ProcessInfo>& processes) {
    std::set<std::string> found;
    for (const auto& process : processes) {
        for (const std::string* raw : {&process.name, &process.exe_name, &process.arg0_name}) {
            if (raw->empty()) continue;
            std::string name = final_name(*raw);
            for (auto client : kClientProcessNames)
                if (name == client) found.insert(name);
        }
    }
    return {found.begin(), found.end()};
}

namespace {

// Whether a process's kernel name leaves it worth reading its executable and
// first argument: a client's name, one the kernel cut to its 15 bytes, or
// Wine's loader before it names the process after the Windows program.
// Reading those for every process would make each re-check cost milliseconds.
bool could_be_client(std::string_view kernel_name) {
    // "worldoftanks.exe" is 16 bytes, so its kernel name is "worldoftanks.ex". That is 15 bytes
    // and a prefix of the client name, so it passes. A shorter prefix such as "tanki" is not 15
    // bytes and fails.
    constexpr std::size_t kKernelNameBytes = 15;
    const std::string name = final_name(kernel_name);
    // Any name beginning with "wine" passes, not only the loader.
    if (name.starts_with("wine")) return true;
    for (auto client : kClientProcessNames)
        if (name == client || (name.size() == kKernelNameBytes && client.starts_with(name))) return true;
    return false;
}

}  // namespace

std::vector<platform::ProcessInfo> client_processes() {
    auto processes = platform::list_processes(could_be_client);
    // This drops processes that passed the cheap kernel-name filter but whose three names match no
    // client, for example a Wine process running another program.
    std::erase_if(processes, [](const platform::ProcessInfo& process) { return client_process_names({process}).empty(); });
    return processes;
}

std::vector<std::string> running_clients() { return client_process_names(client_processes()); }

Status recheck_client_with(const GameClient& client, bool confirmed,
                           const std::function<std::vector<std::string>()>& running) {
    // An inspection failure is returned as this Status before any comparison is made.
    GameClient fresh = ZODE_TRY(inspect_client(client.root));
    if (fresh.version != client.version) return fail("Версия игры изменилась. Обновите сведения о клиенте");
    if (fresh.test_client != client.test_client) return fail("Тип клиента игры изменился. Обновите сведения о клиенте");
    // The caller's confirmation stands in for a client that the inspection did not confirm.
    if (!confirmed && !fresh.lesta_confirmed) return fail("Подтвердите, что выбран Мир танков Лесты");
    // The process list is taken only after all the folder checks have passed.
    auto names = running();
    if (!names.empty()) return fail_f("Сначала закройте игру: {}", fmt::join(names, ", "));
    return {};
}

Status recheck_client(const GameClient& client, bool confirmed) {
    // A client that carries its own list function, such as one built in a test, never looks at the
    // machine's processes.
    if (client.running.list) return recheck_client_with(client, confirmed, client.running.list);
    return recheck_client_with(client, confirmed, running_clients);
}

}  // namespace zode
