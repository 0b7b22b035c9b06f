#include <gtest/gtest.h>

#include <windows.h>

#include <pugixml.hpp>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/path_text.hpp"
#include "platform/process.hpp"
#include "support/build_paths.hpp"
#include "support/icon_file.hpp"
#include "support/temp_dir.hpp"
#include "zode_version.hpp"

// What Explorer, a shortcut, the taskbar and a file's properties read of
// Marivento-Zode.exe, read back from the file as they read it.

namespace zode {
namespace {

const wchar_t* const kIconType = MAKEINTRESOURCEW(3);        // RT_ICON
const wchar_t* const kIconGroupType = MAKEINTRESOURCEW(14);  // RT_GROUP_ICON
const wchar_t* const kManifestType = MAKEINTRESOURCEW(24);   // RT_MANIFEST

std::wstring executable() { return path_from_utf8(ZODE_EXECUTABLE).wstring(); }

// The executable's resources, as Explorer loads them: as data, never run.
class Resources : public ::testing::Test {
protected:
    void SetUp() override {
        module_ = LoadLibraryExW(executable().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
        ASSERT_NE(module_, nullptr) << GetLastError();
    }
    void TearDown() override {
        if (module_) FreeLibrary(module_);
    }
    std::string bytes(const wchar_t* name, const wchar_t* type) const {
        HRSRC found = FindResourceW(module_, name, type);
        if (!found) return {};
        const void* data = LockResource(LoadResource(module_, found));
        return data ? std::string(static_cast<const char*>(data), SizeofResource(module_, found)) : std::string();
    }
    HMODULE module_ = nullptr;
};

std::uint32_t le16(const std::string& s, std::size_t at) {
    return static_cast<std::uint8_t>(s[at]) | (static_cast<std::uint32_t>(static_cast<std::uint8_t>(s[at + 1])) << 8);
}

// The icon group GLFW gives its window class carries assets/icon.ico, every
// size of it, each image the file's own.
TEST_F(Resources, TheIconHoldsEverySizeWindowsAsksFor) {
    const std::string group = bytes(L"GLFW_ICON", kIconGroupType);
    ASSERT_GE(group.size(), 6u);
    const std::uint32_t count = le16(group, 4);
    ASSERT_EQ(group.size(), 6 + 14 * std::size_t{count});
    const auto file = test::read_icon_file(test::read_file(std::filesystem::path(ZODE_SOURCE_DIR) / "assets/icon.ico"));
    ASSERT_EQ(count, file.size());
    std::vector<std::uint32_t> sides;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::size_t at = 6 + 14 * std::size_t{i};
        const std::uint32_t width = static_cast<std::uint8_t>(group[at]), height = static_cast<std::uint8_t>(group[at + 1]);
        sides.push_back(width ? width : 256);
        EXPECT_EQ(width, height);
        const std::string image = bytes(MAKEINTRESOURCEW(le16(group, at + 12)), kIconType);
        EXPECT_TRUE(image == file[i].image) << sides.back();
    }
    EXPECT_EQ(sides, test::kIconSizes);
    // What the shell asks for: the small and the large icon, from the group.
    for (int side : {16, 32, 48, 256}) {
        HANDLE icon = LoadImageW(module_, L"GLFW_ICON", IMAGE_ICON, side, side, 0);
        EXPECT_NE(icon, nullptr) << side;
        if (icon) DestroyIcon(static_cast<HICON>(icon));
    }
}

std::wstring version_string(const std::vector<char>& info, const wchar_t* name) {
    void* value = nullptr;
    UINT length = 0;
    const std::wstring path = std::wstring(L"\\StringFileInfo\\041904B0\\") + name;
    if (!VerQueryValueW(info.data(), path.c_str(), &value, &length) || length == 0) return {};
    return std::wstring(static_cast<const wchar_t*>(value), length - 1);  // the length counts the terminator
}

// The properties dialog shows the product and the version that "--version" prints.
TEST(ExecutableVersion, IsTheVersionItPrints) {
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(executable().c_str(), &ignored);
    ASSERT_GT(size, 0u) << GetLastError();
    std::vector<char> info(size);
    ASSERT_TRUE(GetFileVersionInfoW(executable().c_str(), 0, size, info.data()));

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));
    // Four numbers; a version of three groups has a fourth of 0.
    std::string numbers = std::to_string(HIWORD(fixed->dwFileVersionMS)) + "." +
                          std::to_string(LOWORD(fixed->dwFileVersionMS)) + "." +
                          std::to_string(HIWORD(fixed->dwFileVersionLS));
    if (LOWORD(fixed->dwFileVersionLS) != 0) numbers += "." + std::to_string(LOWORD(fixed->dwFileVersionLS));
    EXPECT_EQ(fixed->dwProductVersionMS, fixed->dwFileVersionMS);
    EXPECT_EQ(fixed->dwProductVersionLS, fixed->dwFileVersionLS);

    WORD* translation = nullptr;
    ASSERT_TRUE(VerQueryValueW(info.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation), &length));
    ASSERT_EQ(length, 4u);
    EXPECT_EQ(translation[0], 0x0419);  // Russian
    EXPECT_EQ(translation[1], 1200);    // UTF-16

    const std::wstring product = version_string(info, L"ProductName");
    const std::wstring version = version_string(info, L"ProductVersion");
    EXPECT_EQ(version_string(info, L"FileVersion"), version);
    EXPECT_EQ(version_string(info, L"FileDescription"), product);
    EXPECT_EQ(version_string(info, L"OriginalFilename"), L"Marivento-Zode.exe");
    EXPECT_EQ(path_from_utf8(ZODE_EXECUTABLE).filename().wstring(), L"Marivento-Zode.exe");

    auto printed = platform::run_captured(ZODE_EXECUTABLE, {"--version"}, 1 << 16);
    ASSERT_TRUE(printed) << printed.error().full_text();
    EXPECT_EQ(printed->out, std::string(kZodeVersionLine));
    EXPECT_EQ(path_from_utf8(printed->out).wstring(), product + L" " + version + L"\n");
    EXPECT_EQ(numbers, std::string(kZodeVersion));
}

// Windows 10 and 11 behaviour (one identifier for both), sharp text at each
// monitor's own scale, paths beyond 260 characters, and no elevation asked for.
TEST_F(Resources, TheManifestNamesWindows10PerMonitorScaleAndLongPaths) {
    const std::string manifest = bytes(MAKEINTRESOURCEW(1), kManifestType);
    pugi::xml_document document;
    ASSERT_TRUE(document.load_buffer(manifest.data(), manifest.size())) << manifest;
    const pugi::xml_node assembly = document.child("assembly");
    EXPECT_STREQ(assembly.attribute("xmlns").value(), "urn:schemas-microsoft-com:asm.v1");
    EXPECT_STREQ(assembly.attribute("manifestVersion").value(), "1.0");

    const pugi::xml_node compatibility = assembly.child("compatibility");
    EXPECT_STREQ(compatibility.attribute("xmlns").value(), "urn:schemas-microsoft-com:compatibility.v1");
    std::vector<std::string> systems;
    for (pugi::xml_node os : compatibility.child("application").children("supportedOS"))
        systems.push_back(os.attribute("Id").value());
    EXPECT_EQ(systems, std::vector<std::string>{"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"});

    const pugi::xml_node application = assembly.child("application");
    EXPECT_STREQ(application.attribute("xmlns").value(), "urn:schemas-microsoft-com:asm.v3");
    const pugi::xml_node settings = application.child("windowsSettings");
    struct Setting {
        const char* name;
        const char* schema;
        const char* value;
    };
    const std::vector<Setting> wanted = {
        // Windows before 10 1607 reads only dpiAware; "true/pm" is per-monitor there.
        {"dpiAware", "http://schemas.microsoft.com/SMI/2005/WindowsSettings", "true/pm"},
        {"dpiAwareness", "http://schemas.microsoft.com/SMI/2016/WindowsSettings", "PerMonitorV2"},
        {"longPathAware", "http://schemas.microsoft.com/SMI/2016/WindowsSettings", "true"},
    };
    for (const Setting& s : wanted) {
        const pugi::xml_node node = settings.child(s.name);
        EXPECT_STREQ(node.attribute("xmlns").value(), s.schema) << s.name;
        EXPECT_STREQ(node.text().get(), s.value) << s.name;
    }

    const pugi::xml_node level =
        assembly.child("trustInfo").child("security").child("requestedPrivileges").child("requestedExecutionLevel");
    EXPECT_STREQ(level.attribute("level").value(), "asInvoker");
}

}  // namespace
}  // namespace zode
