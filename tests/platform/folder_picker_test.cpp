#include "platform/folder_picker.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "support/fake_portal.hpp"
#include "support/temp_dir.hpp"

namespace zode::platform {
namespace {

using test::FakePortal;
using test::TempDir;
using ::testing::HasSubstr;
using ::testing::Not;

namespace fs = std::filesystem;

// A folder whose name has a space, Cyrillic and a line feed: one path, never two.
const std::string kAwkwardName = "Мир танков\nвторой";
const std::string kAwkwardUri = "%D0%9C%D0%B8%D1%80%20%D1%82%D0%B0%D0%BD%D0%BA%D0%BE%D0%B2%0A%D0%B2%D1%82%D0%BE%D1%80%D0%BE%D0%B9";

std::string error_text(const Result<std::vector<fs::path>>& result) {
    return result ? std::string("no error") : result.error().short_text();
}

TEST(PickPath, OutcomesOfTheNativePicker) {
    FolderPickRequest seen;
    auto picker_giving = [&](NativePick pick) {
        return [&seen, pick](const FolderPickRequest& request) {
            seen = request;
            return pick;
        };
    };
    // Chosen: the paths as given, empty ones dropped.
    auto chosen = pick_path("game", std::string("/srv"), picker_giving({kPickChosen, {"/a/b", ""}, {}}));
    ASSERT_TRUE(chosen);
    EXPECT_EQ(*chosen, std::vector<fs::path>{"/a/b"});
    EXPECT_EQ(seen.title, "Выберите папку установленной игры или проекта");
    EXPECT_EQ(seen.start_folder, fs::path("/srv"));

    // Cancelled: no paths and no error.
    auto cancelled = pick_path("game", std::nullopt, picker_giving({kPickCancelled, {}, {}}));
    ASSERT_TRUE(cancelled);
    EXPECT_TRUE(cancelled->empty());
    EXPECT_EQ(seen.start_folder, std::nullopt);

    // Failures keep the code as eight upper-case hex digits, the detail below it.
    auto too_long = pick_path("game", std::string(), picker_giving({kPickPathTooLong, {}, "слишком длинный"}));
    EXPECT_EQ(error_text(too_long), "Не удалось открыть системное окно выбора: 0x8007007A");
    EXPECT_EQ(too_long.error().innermost(), "слишком длинный");
    EXPECT_EQ(seen.start_folder, std::nullopt);  // an empty start is none
    EXPECT_EQ(error_text(pick_path("game", std::nullopt, picker_giving({0x5, {}, {}}))),
              "Не удалось открыть системное окно выбора: 0x00000005");

    bool called = false;
    auto unknown = pick_path("Game", std::nullopt, [&](const FolderPickRequest&) {
        called = true;
        return NativePick{};
    });
    EXPECT_EQ(error_text(unknown), "Неизвестный вид выбора файла");
    EXPECT_FALSE(called);
}

TEST(PathFromFileUri, DecodesEscapesToThePathBytes) {
    EXPECT_EQ(path_from_file_uri("file:///home/u/" + kAwkwardUri), fs::path("/home/u/" + kAwkwardName));
    EXPECT_EQ(path_from_file_uri("file://localhost/srv/%41"), fs::path("/srv/A"));
    // Bytes that are not UTF-8 are kept as they are (a Linux path is bytes).
    EXPECT_EQ(path_from_file_uri("file:///srv/%FF"), fs::path("/srv/\xFF"));
    EXPECT_EQ(path_from_file_uri("file://otherhost/srv"), std::nullopt);
    EXPECT_EQ(path_from_file_uri("https://example.org/srv"), std::nullopt);
    EXPECT_EQ(path_from_file_uri("file:///srv/%00x"), std::nullopt);  // a NUL cannot be in a path
    EXPECT_EQ(path_from_file_uri("file:///srv/%2"), std::nullopt);
    EXPECT_EQ(path_from_file_uri(std::string("file:///srv/a\0b", 15)), std::nullopt);
}

// The portal's picker on a private bus.
class PortalPicker : public ::testing::Test {
protected:
    static NativePick pick(FakePortal& portal, std::optional<fs::path> start = std::nullopt) {
        return pick_folder_with_portal({std::string(kPickFolderTitle), std::move(start)}, portal.address());
    }
};

TEST_F(PortalPicker, SendsAFolderRequestAndGivesTheOneChosenPath) {
    TempDir dir;
    fs::create_directory(dir / "start");
    FakePortal portal({"--uri", "file://" + (dir / "").string() + kAwkwardUri});
    NativePick result = pick(portal, dir / "start");
    EXPECT_EQ(result.code, kPickChosen) << result.detail;
    EXPECT_EQ(result.paths, std::vector<fs::path>{dir / kAwkwardName});

    std::string request = portal.wait_for("open-file ");
    EXPECT_THAT(request, HasSubstr("open-file |Выберите папку установленной игры или проекта|"));
    EXPECT_THAT(request, HasSubstr("'directory': <true>"));
    EXPECT_THAT(request, HasSubstr("'modal': <true>"));
    EXPECT_THAT(request, HasSubstr("'multiple': <false>"));
    EXPECT_THAT(request, HasSubstr("'handle_token': <'zode_"));
    // NUL-ended bytes, which GVariant prints as a byte string.
    EXPECT_THAT(request, HasSubstr("'current_folder': <b'" + (dir / "start").string() + "'>"));
}

TEST_F(PortalPicker, StartFolderOnlyWhenItExists) {
    TempDir dir;
    FakePortal portal({"--uri", "file:///srv"});
    EXPECT_EQ(pick(portal, dir / "missing").code, kPickChosen);
    EXPECT_THAT(portal.wait_for("open-file "), Not(HasSubstr("current_folder")));
}

TEST_F(PortalPicker, ResponseCodes) {
    {
        FakePortal portal({"--response", "1"});
        NativePick result = pick(portal);
        EXPECT_EQ(result.code, kPickCancelled);
        EXPECT_TRUE(result.paths.empty());
    }
    {
        // The dialog failed: the portal's code 2 is the failed-dialog code,
        // and there is no second picker behind it.
        FakePortal portal({"--response", "2"});
        EXPECT_EQ(pick(portal).code, kPickFailed);
        auto through_pick_path = pick_path("game", std::nullopt,
                                           system_folder_picker({portal.address(), "/nonexistent"}));
        EXPECT_EQ(error_text(through_pick_path), "Не удалось открыть системное окно выбора: 0x80004005");
    }
    {
        // Chosen, but not a local folder.
        FakePortal portal({"--uri", "sftp://host/srv"});
        EXPECT_EQ(pick(portal).code, kPickFailed);
    }
}

TEST_F(PortalPicker, APortalBeforeVersionThreeOrWithoutAChooserIsNoPicker) {
    {
        FakePortal portal({"--chooser-version", "2"});
        EXPECT_EQ(pick(portal).code, kPickNoPicker);
    }
    {
        FakePortal portal({"--chooser-version", "0"});
        EXPECT_EQ(pick(portal).code, kPickNoPicker);
    }
    EXPECT_EQ(pick_folder_with_portal({"t", {}}, "unix:path=/nonexistent/bus").code, kPickNoPicker);
}

// zenity stand-ins: each records its arguments one a line (NUL-free), then
// prints `out` and exits with `code`.
class ZenityPicker : public ::testing::Test {
protected:
    void install(const std::string& out, int code) {
        std::string script = "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done > '" +
                             (dir_ / "args").string() + "'\nprintf '%s' '" + out + "'\nexit " +
                             std::to_string(code) + "\n";
        auto path = dir_.write("bin/zenity", script);
        ::chmod(path.c_str(), 0755);
    }
    std::vector<std::string> args() const {
        std::string raw = test::read_file(dir_ / "args");
        std::vector<std::string> out;
        std::size_t start = 0;
        for (std::size_t i = 0; i < raw.size(); ++i)
            if (raw[i] == '\0') {
                out.push_back(raw.substr(start, i - start));
                start = i + 1;
            }
        return out;
    }
    NativePick pick(std::optional<fs::path> start = std::nullopt) {
        return pick_folder_with_zenity({std::string(kPickFolderTitle), std::move(start)},
                                       "/nonexistent:" + (dir_ / "bin").string());
    }
    TempDir dir_;
};

TEST_F(ZenityPicker, ArgumentsAndAPathWithALineFeed) {
    install("/games/" + kAwkwardName + "\n", 0);
    NativePick result = pick(dir_.path());
    EXPECT_EQ(result.code, kPickChosen) << result.detail;
    // Only zenity's own final line feed goes.
    EXPECT_EQ(result.paths, std::vector<fs::path>{"/games/" + kAwkwardName});
    EXPECT_EQ(args(), (std::vector<std::string>{"--file-selection", "--directory",
                                                "--title=Выберите папку установленной игры или проекта",
                                                "--filename=" + dir_.path().string() + "/"}));
}

TEST_F(ZenityPicker, AStartBeginningWithADashStaysOneArgument) {
    install("/x\n", 0);
    fs::create_directory(dir_ / "-start");
    const fs::path cwd = fs::current_path();
    fs::current_path(dir_.path());
    NativePick result = pick(fs::path("-start"));
    fs::current_path(cwd);
    EXPECT_EQ(result.code, kPickChosen);
    auto given = args();
    ASSERT_EQ(given.size(), 4U);
    EXPECT_EQ(given[3], "--filename=-start/");
}

TEST_F(ZenityPicker, ExitCodes) {
    install("", 1);
    EXPECT_EQ(pick().code, kPickCancelled);
    EXPECT_EQ(args().size(), 3U);  // no start folder, no --filename

    install("", 5);  // zenity's timeout
    EXPECT_EQ(pick().code, kPickFailed);
    install("", 0);  // "chosen" without a path
    EXPECT_EQ(pick().code, kPickFailed);
}

TEST_F(ZenityPicker, APathOfTheLimitOrMoreIsTooLong) {
    install("/" + std::string(kPickPathLimit - 1, 'a') + "\n", 0);
    EXPECT_EQ(pick().code, kPickPathTooLong);
    install("/" + std::string(kPickPathLimit - 2, 'a') + "\n", 0);
    NativePick longest = pick();
    EXPECT_EQ(longest.code, kPickChosen);
    ASSERT_EQ(longest.paths.size(), 1U);
    EXPECT_EQ(longest.paths[0].native().size(), kPickPathLimit - 1);
}

TEST(SystemFolderPicker, ZenityWithoutAPortalAndAnErrorWithNeither) {
    TempDir dir;
    auto zenity = dir.write("bin/zenity", "#!/bin/sh\necho /chosen\n");
    ::chmod(zenity.c_str(), 0755);
    {
        // A portal that cannot pick folders hands over to zenity.
        FakePortal portal({"--chooser-version", "2"});
        auto picked = pick_path("game", std::nullopt, system_folder_picker({portal.address(), (dir / "bin").string()}));
        ASSERT_TRUE(picked) << picked.error().full_text();
        EXPECT_EQ(*picked, std::vector<fs::path>{"/chosen"});
    }
    auto neither = pick_path("game", std::nullopt,
                             system_folder_picker({"unix:path=/nonexistent/bus", (dir / "nothing").string()}));
    EXPECT_EQ(error_text(neither), "Не удалось открыть системное окно выбора: 0x80070002");
}

}  // namespace
}  // namespace zode::platform
