#include "support/transaction_fixture.hpp"

#include <fstream>
#include <stdexcept>

#include "install/state.hpp"
#include "support/game_folder.hpp"

namespace zode::test {

namespace {

std::string filler(char seed, std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(seed + i * 7 % 251);
    return bytes;
}

void write_under(const std::filesystem::path& root, const std::string& rel, std::string_view bytes) {
    std::filesystem::create_directories((root / rel).parent_path());
    std::ofstream out(root / rel, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + rel);
}

}  // namespace

void make_transaction_game(const std::filesystem::path& root) {
    make_game_folder(root);
    write_under(root, "mods/1.27.0.1/marivento.radio_1.0.mtmod", filler('r', 40'000));
    write_under(root, "mods/1.27.0.1/marivento.gone_1.0.mtmod", filler('g', 3'000));
    write_under(root, "mods/1.27.0.1/marivento.other_2.0.mtmod", "unrelated package");
    write_under(root, std::string(kStatePath), R"({"schema": 1})");
    write_under(root, "mods/configs/marivento/verdalio/launcher.lock", "");
    write_under(root, "mods/configs/marivento/radio/presets/a.json", "[1, 2]");
    write_under(root, "mods/configs/marivento/radio/presets/b.json", "[3]");
    write_under(root, "mods/configs/marivento/radio/history.txt", filler('h', 500));
    std::filesystem::create_directories(root / "mods/configs/marivento/radio/empty");
    write_under(root, "mods/configs/marivento/radio.json", R"({"volume": 3})");
    write_under(root, "mods/configs/marivento/radiox/keep.json", "not the radio's");
    write_under(root, "mods/configs/other/settings.json", "unrelated data");
}

TransactionPlan transaction_plan() {
    TransactionPlan plan;
    plan.ops["mods/1.28.0.0/marivento.maps_2.0.mtmod"] = filler('m', 70'000);
    plan.ops["mods/1.27.0.1/marivento.radio_1.0.mtmod"] = filler('R', 41'000);
    plan.ops["mods/1.27.0.1/marivento.gone_1.0.mtmod"] = std::nullopt;
    plan.ops[std::string(kStatePath)] = R"({"schema": 2})";
    plan.ops["mods/configs/marivento/radio"] = std::nullopt;
    plan.ops["mods/configs/marivento/radio.json"] = std::nullopt;
    plan.owners["mods/configs/marivento/radio"] = "marivento.radio";
    plan.owners["mods/configs/marivento/radio.json"] = "marivento.radio";
    return plan;
}

void make_first_install_game(const std::filesystem::path& root) {
    make_game_folder(root);
    write_under(root, "mods/1.27.0.1/user.own_1.0.mtmod", filler('u', 2'000));
}

TransactionPlan first_install_plan() {
    TransactionPlan plan;
    plan.ops["mods/1.27.0.1/marivento.radio_1.0.mtmod"] = filler('r', 40'000);
    plan.ops["mods/1.28.0.0/marivento.maps_2.0.mtmod"] = filler('m', 7'000);
    plan.ops[std::string(kStatePath)] = R"({"schema": 2})";
    return plan;
}

Tree apply_to_tree(Tree tree, const FileOps& ops) {
    for (auto& [destination, content] : ops) {
        std::erase_if(tree, [&](const auto& item) {
            return item.first == destination || item.first.starts_with(destination + "/");
        });
        if (!content) continue;
        for (auto slash = destination.find('/'); slash != std::string::npos; slash = destination.find('/', slash + 1))
            tree.try_emplace(destination.substr(0, slash), TreeEntry{'d', {}});
        tree[destination] = TreeEntry{'f', *content};
    }
    return tree;
}

void at_first_operation_where(std::function<bool()> condition, std::function<void()> action) {
    arm_fault_at_operation(1, [condition, action] {
        if (condition())
            action();
        else
            at_first_operation_where(condition, action);
    });
}

}  // namespace zode::test
