#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/hash.hpp"
#include "main/commands.hpp"
#include "source/source.hpp"
#include "support/build_paths.hpp"
#include "support/catalog_repo.hpp"
#include "support/game_folder.hpp"
#include "support/package_builder.hpp"
#include "support/program_run.hpp"
#include "support/temp_dir.hpp"

namespace zode {
namespace {

namespace fs = std::filesystem;

const char* const kRadioData =
    "<owned_data><group id=\"settings\"><path>mods/configs/marivento/radio</path></group></owned_data>";

struct ZodeRun {
    int exit_code = -1;
    std::string output;  // standard output and standard error
};

// The executable as a user runs it, in a home of its own.
ZodeRun run_zode(const std::vector<std::string>& args, const fs::path& home) {
    test::ProgramRun run = test::run_program(ZODE_EXECUTABLE, args, {.home = home});
    return {run.exit_code, run.out + run.err};
}

class ChangeCommands : public testing::Test {
protected:
    ChangeCommands() {
        radio = test::build_package({.id = "marivento.radio", .version = "1.0.0", .name = "Радио", .owned_data = kRadioData});
        notifier = test::build_package({.id = "marivento.trv_updates", .version = "1.0.0", .name = "Уведомитель"});
        repo.add_mod("marivento.radio", "1.0.0", {"1.27.0.1"}, radio, "Радио");
        repo.add_mod("marivento.trv_updates", "1.0.0", {"1.27.0.1"}, notifier, "Уведомитель");
        repo.publish();
        game = test::make_game_folder(tmp / "game");
    }

    ZodeRun zode(const std::string& command, std::vector<std::string> more) {
        std::vector<std::string> args = {command,       "--game",  game.string(),
                                         "--repository", repo.url(), "--trust-root",
                                         root_file.string(), "--cache", (tmp / "data").string()};
        args.insert(args.end(), more.begin(), more.end());
        return run_zode(args, tmp / "home");
    }

    bool exists(const std::string& rel) const { return fs::exists(fs::symlink_status(game / rel)); }

    test::TempDir tmp;
    test::CatalogRepoBuilder repo{tmp.path()};
    fs::path root_file = repo.write_trusted_root();
    Bytes radio, notifier;
    fs::path game;
};

TEST_F(ChangeCommands, InstallVerifyAndRemoveWithData) {
    ZodeRun plan = zode("plan", {"marivento.radio"});
    ASSERT_EQ(plan.exit_code, 0) << plan.output;
    EXPECT_EQ(plan.output, fmt::format("Вместе с модами устанавливается служебный мод проверки обновлений в ангаре.\n"
                                       "Установить: Радио 1.0.0\n"
                                       "Установить: Уведомитель 1.0.0\n"
                                       "Загрузка: {} байт\n",
                                       radio.size() + notifier.size()));
    EXPECT_FALSE(exists("mods/1.27.0.1")) << "plan changes nothing";

    ZodeRun install = zode("install", {"marivento.radio"});
    ASSERT_EQ(install.exit_code, 0) << install.output;
    EXPECT_TRUE(install.output.ends_with("Готово. Управляемых модов: 2\n")) << install.output;
    EXPECT_EQ(test::read_text(game / "mods/1.27.0.1/marivento.radio_1.0.0.mtmod"), radio);
    EXPECT_EQ(test::read_text(game / "mods/1.27.0.1/marivento.trv_updates_1.0.0.mtmod"), notifier);
    EXPECT_EQ(test::read_text(game / "mods/configs/marivento/verdalio/manual-observed.json"), "{}");
    EXPECT_FALSE(exists("mods/configs/marivento/verdalio/source.json")) << "another repository than the source's";

    test::write_file(game / "mods/configs/marivento/radio/presets.json", "[]");
    ZodeRun verify = zode("verify", {});
    ASSERT_EQ(verify.exit_code, 0) << verify.output;
    EXPECT_EQ(verify.output, "marivento.radio: исправен\nmarivento.trv_updates: исправен\n");

    ZodeRun remove = zode("remove", {"--purge-data", "marivento.radio"});
    ASSERT_EQ(remove.exit_code, 0) << remove.output;
    EXPECT_EQ(remove.output, "Удалить полностью: Радио (настройки и данные будут удалены)\n"
                             "Данные: mods/configs/marivento/radio\n"
                             "Удалить мод: Уведомитель\n"
                             "Загрузка: 0 байт\n"
                             "Готово. Управляемых модов: 0\n");
    EXPECT_FALSE(exists("mods/configs/marivento/radio"));
    EXPECT_FALSE(exists("mods/1.27.0.1/marivento.radio_1.0.0.mtmod"));
    EXPECT_FALSE(exists("mods/1.27.0.1/marivento.trv_updates_1.0.0.mtmod"));
    EXPECT_FALSE(exists("mods/configs/marivento/verdalio/transaction"));
    EXPECT_TRUE(exists("mods/configs/marivento/verdalio/state.json"));

    ZodeRun again = zode("verify", {});
    ASSERT_EQ(again.exit_code, 0) << again.output;
    EXPECT_EQ(again.output, "");
}

TEST_F(ChangeCommands, RefusalsChangeNothing) {
    ZodeRun none = zode("install", {});
    EXPECT_EQ(none.exit_code, 1);
    EXPECT_EQ(none.output, "Выберите хотя бы один мод\n");

    ZodeRun unknown = zode("install", {"marivento.ghost"});
    EXPECT_EQ(unknown.exit_code, 1);
    EXPECT_EQ(unknown.output, "Мод marivento.ghost не найден\n");
    EXPECT_FALSE(exists("mods/1.27.0.1"));
}

TEST_F(ChangeCommands, InstallRecoversAnInterruptedTransactionFirst) {
    test::write_file(game / "mods/configs/marivento/verdalio/transaction/new-0", "staged");
    ZodeRun plan = zode("plan", {"marivento.radio"});
    ASSERT_EQ(plan.exit_code, 1);
    EXPECT_EQ(plan.output, "Осталась незавершённая установка. Сначала выполните восстановление\n");
    ZodeRun install = zode("install", {"marivento.radio"});
    ASSERT_EQ(install.exit_code, 0) << install.output;
    EXPECT_FALSE(exists("mods/configs/marivento/verdalio/transaction"));
}

TEST(SourceIfMatching, BothRepositoryAndRootMustMatch) {
    Source source;
    source.repository = "https://example.test/tuf/";
    source.root_json = "{\"root\":1}";
    EXPECT_EQ(source_if_matching(source, source.repository, source.root_json), source);
    EXPECT_FALSE(source_if_matching(source, "https://example.test/tuf", source.root_json));
    EXPECT_FALSE(source_if_matching(source, source.repository, "{\"root\":2}"));
}

}  // namespace
}  // namespace zode
