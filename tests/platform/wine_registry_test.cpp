#include <gtest/gtest.h>

#include "platform/wine_registry.hpp"
#include "support/temp_dir.hpp"
#include "support/wine_prefix.hpp"

namespace zode::platform {
namespace {

const char* kUninstall = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

TEST(WineRegistry, ReadsKeysAndStringsAsWineWritesThem) {
    std::string text = std::string("WINE REGISTRY Version 2\n#arch=win64\n") +
                       "[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Uninstall\\\\" +
                       test::wine_reg_escape("Мир танков", "\\[]") + "] 1700000000\n" +
                       "#time=1d\n"
                       "\"DisplayName\"=\"" + test::wine_reg_escape("Мир танков 1") + "\"\n"
                       "\"InstallLocation\"=\"C:\\\\Games\\\\\\\"Tanki\\\"\"\n"
                       "\"Expand\"=str(2):\"%ProgramFiles%\\\\Lesta\"\n"
                       "\"Hex\"=hex(2):43,00,3a,00,5c,00,\\\n  47,00,00,00,41,00\n"
                       "\"Raw\"=\"Мир\"\n"
                       "\"Octal\"=\"a\\101\\tb\"\n"
                       "\"Number\"=dword:00000001\n"
                       "@=\"default\"\n"
                       "\n[Software\\\\Wow6432Node\\\\Lesta\\\\Game] 1\n\"X\"=\"1\"\n";
    RegistryHive hive = RegistryHive::parse(text);
    std::string entry = std::string(kUninstall) + "\\мир ТАНКОВ";
    EXPECT_EQ(hive.string_value(entry, "displayname"), "Мир танков 1");
    EXPECT_EQ(hive.string_value(entry, "InstallLocation"), "C:\\Games\\\"Tanki\"");
    EXPECT_EQ(hive.string_value(entry, "Expand"), "%ProgramFiles%\\Lesta");
    EXPECT_EQ(hive.string_value(entry, "Hex"), "C:\\G");
    EXPECT_EQ(hive.string_value(entry, "Raw"), "Мир");
    EXPECT_EQ(hive.string_value(entry, "Octal"), "aA\tb");
    EXPECT_EQ(hive.string_value(entry, "Number"), std::nullopt);
    EXPECT_EQ(hive.string_value(entry, ""), "default");
    EXPECT_EQ(hive.string_value(entry, "Missing"), std::nullopt);
    EXPECT_EQ(hive.subkeys("SOFTWARE\\microsoft\\windows\\currentversion\\uninstall", 10),
              std::vector<std::string>{"Мир танков"});
    EXPECT_TRUE(hive.has_key("software\\microsoft"));
    EXPECT_FALSE(hive.has_key("software\\micro"));
    EXPECT_EQ(hive.subkeys("Software", 10), (std::vector<std::string>{"Microsoft", "Wow6432Node"}));
    EXPECT_EQ(hive.subkeys("Software", 1), std::vector<std::string>{"Microsoft"});
}

TEST(WineRegistry, AKeyWithOnlySubkeysIsFoundPastSiblingsThatSortBeforeItsChildren) {
    // Neither "Lesta" nor "Uninstall" has a section of its own, and a sibling
    // whose name goes on with a byte below "\" ("." or " ") sorts between
    // each of them and its children.
    const std::string uninstall = test::wine_reg_escape(kUninstall);
    std::string text = "[Software\\\\Lesta\\\\Game] 1\n[Software\\\\Lesta.net] 1\n[" + uninstall + " 2\\\\X] 1\n[" +
                       uninstall + "\\\\Tanki] 1\n";
    RegistryHive hive = RegistryHive::parse(text);
    EXPECT_EQ(hive.subkeys("Software", 10), (std::vector<std::string>{"Lesta", "Lesta.net", "Microsoft"}));
    EXPECT_TRUE(hive.has_key("Software\\Lesta"));
    EXPECT_TRUE(hive.has_key("Software\\Lesta.net"));
    EXPECT_FALSE(hive.has_key("Software\\Lest"));
    EXPECT_TRUE(hive.has_key(kUninstall));
    EXPECT_EQ(hive.subkeys(kUninstall, 10), std::vector<std::string>{"Tanki"});
}

TEST(WineRegistry, KeepsOnlyTheKeysAskedFor) {
    std::string text = "[Software\\\\Lesta] 1\n\"A\"=\"1\"\n[Software\\\\Lesta\\\\Game] 1\n\"B\"=\"2\"\n"
                       "[Software\\\\LestaX] 1\n\"C\"=\"3\"\n[System\\\\Other] 1\n\"D\"=\"4\"\n";
    RegistryHive hive = RegistryHive::parse(text, {"SOFTWARE\\lesta"});
    EXPECT_EQ(hive.string_value("Software\\Lesta", "A"), "1");
    EXPECT_EQ(hive.string_value("Software\\Lesta\\Game", "B"), "2");
    EXPECT_EQ(hive.string_value("Software\\LestaX", "C"), std::nullopt);
    EXPECT_EQ(hive.string_value("System\\Other", "D"), std::nullopt);
    EXPECT_EQ(RegistryHive::parse(text).string_value("System\\Other", "D"), "4");
}

// Hex data that goes on after a trailing "\" takes the next line whatever it
// holds, here a section line, in a key kept or not: keeping fewer keys never
// turns such a line into a key.
TEST(WineRegistry, AContinuedHexValueTakesItsNextLineWhicheverKeysAreKept) {
    const std::string text = "[Software\\\\Other] 1\n\"H\"=hex(2):41,00,\\\n[Software\\\\Lesta\\\\Swallowed] 1\n"
                             "[Software\\\\Lesta\\\\Game] 1\n\"B\"=\"2\"\n";
    const RegistryHive whole = RegistryHive::parse(text);
    const RegistryHive part = RegistryHive::parse(text, {"Software\\Lesta"});
    for (const RegistryHive* hive : {&whole, &part}) {
        EXPECT_EQ(hive->subkeys("Software\\Lesta", 10), std::vector<std::string>{"Game"});
        EXPECT_FALSE(hive->has_key("Software\\Lesta\\Swallowed"));
        EXPECT_EQ(hive->string_value("Software\\Lesta\\Game", "B"), "2");
    }
    EXPECT_TRUE(whole.has_key("Software\\Other"));
}

TEST(WineRegistry, ThirtyTwoBitView) {
    RegistryHive win64 = RegistryHive::parse("#arch=win64\n");
    RegistryHive win32 = RegistryHive::parse("#arch=win32\n");
    EXPECT_EQ(registry_32_bit_key(win64, kUninstall),
              "Software\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall");
    EXPECT_EQ(registry_32_bit_key(win64, "Software\\WOW6432Node\\X"), "Software\\WOW6432Node\\X");
    EXPECT_EQ(registry_32_bit_key(win64, "System\\X"), "System\\X");
    EXPECT_EQ(registry_32_bit_key(win32, kUninstall), kUninstall);
}

TEST(WineRegistry, LoadsAFileAndSkipsBrokenLines) {
    test::TempDir dir;
    dir.write("system.reg", "[Broken\n\"a\"=\"b\"\n[Good] 1\n\"Name\"=\"unterminated\n\"N\"=\"v\"\n");
    auto hive = RegistryHive::load(dir / "system.reg");
    ASSERT_TRUE(hive) << hive.error().full_text();
    EXPECT_EQ(hive->string_value("Good", "N"), "v");
    EXPECT_EQ(hive->string_value("Good", "Name"), std::nullopt);
    EXPECT_FALSE(hive->has_key("Broken"));
    EXPECT_FALSE(RegistryHive::load(dir / "missing.reg"));
}

}  // namespace
}  // namespace zode::platform
