/*
 * Checks that RegistryKey reads string values as other programs store them, and lists and opens
 * subkeys. Each test makes its own key under the current user's Software, named with random hex so
 * that runs do not meet, through test::RegistryKeyWriter, then opens it with RegistryKey::open in
 * the 64-bit view. The first test writes raw values with the Win32 API, so the stored bytes,
 * terminators included, are exactly those listed.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <optional>
#include <string>

#include "core/hash.hpp"
#include "platform/registry.hpp"
#include "platform/system.hpp"
#include "support/system_changes.hpp"

namespace zode::platform {
namespace {

// Values as other programs store them: with or without the final NUL, of
// other types.
TEST(RegistryKey, ReadsStringValuesAsStored) {
    const std::string path = "Software\\zode-test-" + hex_lower(*random_bytes(6));
    test::RegistryKeyWriter writer(RegistryRoot::CurrentUser, RegistryView::Bits64, path, {});
    HKEY key = nullptr;
    // The path holds only ASCII (a fixed prefix plus hex), so widening it char by char gives the
    // right wide name.
    ASSERT_EQ(::RegOpenKeyExW(HKEY_CURRENT_USER, std::wstring(path.begin(), path.end()).c_str(), 0, KEY_SET_VALUE,
                              &key),
              ERROR_SUCCESS);
    struct Case {
        const wchar_t* name;
        DWORD type;
        std::wstring stored;  // the bytes written, NULs included
        std::optional<std::string> read;
    };
    // Sizes are in bytes: "unterminated" stores 8 characters, 16 bytes with no NUL; "number"
    // stores two wchar_t of 0x1, which makes the 4 bytes of a DWORD. Values of types other than
    // REG_SZ and REG_EXPAND_SZ must read as nullopt.
    const Case cases[] = {
        {L"plain", REG_SZ, std::wstring(L"C:\\Игры\\Мир танков") + L'\0', "C:\\Игры\\Мир танков"},
        {L"unterminated", REG_SZ, L"C:\\Games", "C:\\Games"},
        {L"two NULs", REG_SZ, std::wstring(L"C:\\Games\0\0", 10), "C:\\Games"},
        {L"empty", REG_SZ, std::wstring(1, L'\0'), ""},
        {L"expandable", REG_EXPAND_SZ, std::wstring(L"%ProgramFiles%\\Lesta") + L'\0', "%ProgramFiles%\\Lesta"},
        {L"number", REG_DWORD, std::wstring(2, L'\x1'), std::nullopt},
        {L"list", REG_MULTI_SZ, std::wstring(L"a\0b\0\0", 5), std::nullopt},
    };
    for (const auto& c : cases)
        ASSERT_EQ(::RegSetValueExW(key, c.name, 0, c.type, reinterpret_cast<const BYTE*>(c.stored.data()),
                                   static_cast<DWORD>(c.stored.size() * sizeof(wchar_t))),
                  ERROR_SUCCESS);
    ::RegCloseKey(key);

    auto opened = RegistryKey::open(RegistryRoot::CurrentUser, path, RegistryView::Bits64);
    ASSERT_TRUE(opened);
    for (const auto& c : cases) {
        std::string name;
        // The value names are ASCII, so narrowing each wchar_t gives the name string_value
        // expects.
        for (const wchar_t* p = c.name; *p; ++p) name += static_cast<char>(*p);
        EXPECT_EQ(opened->string_value(name), c.read) << name;
    }
    EXPECT_EQ(opened->string_value("missing"), std::nullopt);
    // A subkey that does not exist opens to a false result rather than an empty key.
    EXPECT_FALSE(RegistryKey::open(RegistryRoot::CurrentUser, path + "\\missing", RegistryView::Bits64));
}

TEST(RegistryKey, ListsAndOpensSubkeysUpToTheLimit) {
    const std::string path = "Software\\zode-test-" + hex_lower(*random_bytes(6));
    test::RegistryKeyWriter parent(RegistryRoot::CurrentUser, RegistryView::Bits64, path, {});
    test::RegistryKeyWriter a(RegistryRoot::CurrentUser, RegistryView::Bits64, path + "\\Мир танков",
                              {{"DisplayName", "Мир Танков"}});
    test::RegistryKeyWriter b(RegistryRoot::CurrentUser, RegistryView::Bits64, path + "\\{B}", {});
    auto opened = RegistryKey::open(RegistryRoot::CurrentUser, path, RegistryView::Bits64);
    ASSERT_TRUE(opened);
    auto names = opened->subkey_names(10);
    // The order of the names is not fixed, so they are sorted before comparing; the Cyrillic name
    // must come back as the same UTF-8.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"{B}", "Мир танков"}));
    // The limit caps the count: with two subkeys present, a limit of 1 gives one name.
    EXPECT_EQ(opened->subkey_names(1).size(), 1u);
    auto entry = opened->subkey("Мир танков");
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->string_value("DisplayName"), "Мир Танков");
    EXPECT_FALSE(opened->subkey("gone"));
}

}  // namespace
}  // namespace zode::platform
