#include <gtest/gtest.h>

#include <functional>

#include "game/executable/executable.hpp"
#include "support/pe_file.hpp"
#include "support/temp_dir.hpp"

namespace zode {
namespace {

using test::build_pe;
using test::client_exe;
using test::PeImage;
using test::TempDir;

struct ExeCase {
    const char* what;
    std::function<void(PeImage&)> change;
    const char* message;   // expected failure; nullptr: passes
    bool negated = false;  // the check must fail, but not with `message`
};

Status check_image(const TempDir& dir, const PeImage& image, bool only_64 = true) {
    test::write_file(dir / "client.exe", build_pe(image));
    return check_client_exe(dir / "client.exe", only_64);
}

TEST(ClientExe, HeaderChecksAtTheirBoundaries) {
    const std::vector<ExeCase> cases = {
        {"valid 64-bit client", [](PeImage&) {}, nullptr},
        {"no MZ", [](PeImage& i) { i.dos_signature = "ZM"; }, "Неверный заголовок EXE клиента"},
        {"e_lfanew 63", [](PeImage& i) { i.e_lfanew = 63; }, "Неверное смещение PE-заголовка"},
        {"e_lfanew 65513", [](PeImage& i) { i.e_lfanew = 65'513; }, "Неверное смещение PE-заголовка"},
        {"e_lfanew 64", [](PeImage& i) { i.e_lfanew = 64; }, nullptr},
        {"e_lfanew 65512", [](PeImage& i) { i.e_lfanew = 65'512; }, "Неверное смещение PE-заголовка", true},
        {"bad PE signature", [](PeImage& i) { i.pe_signature = std::string("PE\0\1", 4); }, "Файл не является Windows EXE"},
        {"DLL", [](PeImage& i) { i.characteristics |= 0x2000; }, "Вместо EXE выбран другой тип PE-файла"},
        {"not executable", [](PeImage& i) { i.characteristics = 0x0020; }, "Вместо EXE выбран другой тип PE-файла"},
        {"0 sections", [](PeImage& i) { i.number_of_sections = 0; }, "Неверная таблица секций EXE"},
        {"97 sections", [](PeImage& i) { i.number_of_sections = 97; }, "Неверная таблица секций EXE"},
        {"96 sections",
         [](PeImage& i) {
             for (int n = 1; n < 96; ++n) i.sections.push_back(test::data_section(".d" + std::to_string(n), "x"));
         },
         nullptr},
        {"optional header 111", [](PeImage& i) { i.size_of_optional_header = 111; }, "Неверный optional header EXE"},
        {"optional header 4097", [](PeImage& i) { i.size_of_optional_header = 4097; }, "Неверный optional header EXE"},
        {"cut inside the section table", [](PeImage& i) { i.truncate_to = 64 + 24 + 240 + 20; }, "Обрезанные заголовки EXE"},
        {"headers end beyond 64 KiB", [](PeImage& i) { i.e_lfanew = 65'512; }, "Обрезанные заголовки EXE"},
        {"32-bit image where 64-bit is required", [](PeImage& i) { i.is_64 = false; }, "Неверная архитектура EXE клиента"},
        {"64-bit machine with 32-bit magic", [](PeImage& i) { i.magic = 0x10B; }, "Неверная архитектура EXE клиента"},
        {"headers size below headers end", [](PeImage& i) { i.size_of_headers = 300; }, "Неверный размер заголовков EXE"},
        {"zero entry point", [](PeImage& i) { i.entry_point = 0; }, "Неверная точка входа EXE"},
        {"entry point at image size", [](PeImage& i) { i.entry_point = 0x2000; }, "Неверная точка входа EXE"},
        {"headers as large as the image",
         [](PeImage& i) {
             i.size_of_headers = 0x2000;
             i.size_of_image = 0x2000;
             i.entry_point = 0x1000;
             i.sections[0].raw_pointer = 0x2000;
         },
         "Неверная точка входа EXE"},
        {"native subsystem", [](PeImage& i) { i.subsystem = 1; }, "Неверный тип Windows-приложения"},
        {"console subsystem", [](PeImage& i) { i.subsystem = 3; }, nullptr},
        {"section beyond the image",
         [](PeImage& i) {
             i.sections[0].virtual_size = 0x1001;
             i.size_of_image = 0x2000;
         },
         "Секция выходит за границы EXE"},
        {"section ending at the image size",
         [](PeImage& i) {
             i.sections[0].virtual_size = 0x1000;
             i.size_of_image = 0x2000;
         },
         nullptr},
        {"raw data inside the headers", [](PeImage& i) { i.sections[0].raw_pointer = 0x100; }, "Файл EXE обрезан или повреждён"},
        {"raw data cut", [](PeImage& i) { i.truncate_to = 700; }, "Файл EXE обрезан или повреждён"},
        {"entry in a section without execute",
         [](PeImage& i) {
             i.sections[0].characteristics = 0x40000040;
             i.entry_point = 0x1000;
         },
         "Точка входа EXE не находится в исполняемой секции"},
        {"entry in the virtual tail",
         [](PeImage& i) {
             i.sections[0].virtual_size = 0x800;
             i.entry_point = 0x1000 + 0x300;  // raw size is 0x200
         },
         "Точка входа EXE не находится в исполняемой секции"},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PeImage image = client_exe();
        c.change(image);
        auto result = check_image(dir, image);
        if (!c.message) {
            EXPECT_TRUE(result) << result.error().full_text();
        } else if (c.negated) {
            ASSERT_FALSE(result);
            EXPECT_NE(result.error().short_text(), c.message);
        } else {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error().short_text(), c.message);
        }
    }
}

TEST(ClientExe, RefusesWhatIsNotAPlainFile) {
    TempDir dir;
    std::filesystem::create_directories(dir / "folder.exe");
    auto folder = check_client_exe(dir / "folder.exe", false);
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error().short_text(), "EXE клиента должен быть обычным файлом");

    // A link: tests/game/posix/linux_fixtures_test.cpp.
    test::write_file(dir / "short.exe", "MZ");
    EXPECT_FALSE(check_client_exe(dir / "short.exe", false));
    EXPECT_FALSE(check_client_exe(dir / "missing.exe", false));
}

TEST(ClientExe, ChoosesTheFirstPassingCandidate) {
    TempDir dir;
    // A 32-bit image is refused under win64/ and accepted under win32/.
    test::write_file(dir / "win64/Tanki.exe", build_pe(client_exe(false)));
    EXPECT_EQ(find_client_exe(dir.path()), std::nullopt);
    auto refused = check_client_exe(dir / "win64/Tanki.exe", true);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().short_text(), "Неверная архитектура EXE клиента");

    test::write_file(dir / "win32/WorldOfTanks.exe", build_pe(client_exe(false)));
    EXPECT_EQ(find_client_exe(dir.path()), "win32/WorldOfTanks.exe");

    PeImage dll = client_exe();
    dll.characteristics |= 0x2000;
    test::write_file(dir / "Tanki.exe", build_pe(dll));
    EXPECT_EQ(find_client_exe(dir.path()), "win32/WorldOfTanks.exe");
    test::write_file(dir / "Tanki.exe", build_pe(client_exe()));
    EXPECT_EQ(find_client_exe(dir.path()), "Tanki.exe");
}

TEST(ClientExe, FindsNamesInAnyLetterCase) {
    TempDir dir;
    test::write_file(dir / "WIN64/tanki.EXE", build_pe(client_exe()));
    EXPECT_EQ(find_client_exe(dir.path()), "win64/Tanki.exe");
}

TEST(ClientExeMarkers, ReadsResourceAndReadOnlyDataTexts) {
    TempDir dir;
    PeImage image = client_exe();
    image.sections.push_back(test::data_section(".rdata", "Plain ASCII MIR"));
    image.sections.push_back(test::data_section(".rsrc", test::utf16le("Общий Тест")));
    image.sections.push_back(test::data_section(".data", "hidden"));
    test::write_file(dir / "a.exe", build_pe(image));
    auto text = read_exe_marker_text(dir / "a.exe");
    ASSERT_TRUE(text) << text.error().full_text();
    // The resource section comes first, then .rdata; .data is never read.
    auto rsrc = text->find("общий тест");
    auto rdata = text->find("plain ascii mir");
    ASSERT_NE(rsrc, std::string::npos);
    ASSERT_NE(rdata, std::string::npos);
    EXPECT_LT(rsrc, rdata);
    EXPECT_EQ(text->find("hidden"), std::string::npos);
}

TEST(ClientExeMarkers, KeepsTheSectionBudget) {
    TempDir dir;
    PeImage image = client_exe();
    image.sections.push_back(test::data_section(".rsrc", "big-resource" + std::string(5 << 20, ' ')));
    image.sections.push_back(test::data_section(".rdata", "small-rdata" + std::string(1 << 20, ' ')));
    test::write_file(dir / "a.exe", build_pe(image));
    auto text = read_exe_marker_text(dir / "a.exe");
    ASSERT_TRUE(text) << text.error().full_text();
    EXPECT_EQ(text->find("big-resource"), std::string::npos);
    EXPECT_NE(text->find("small-rdata"), std::string::npos);
}

TEST(ClientExeMarkers, RefusesABrokenTable) {
    TempDir dir;
    PeImage image = client_exe();
    image.number_of_sections = 97;
    test::write_file(dir / "a.exe", build_pe(image));
    auto text = read_exe_marker_text(dir / "a.exe");
    ASSERT_FALSE(text);
    EXPECT_EQ(text.error().short_text(), "Повреждённый PE");
}

}  // namespace
}  // namespace zode
