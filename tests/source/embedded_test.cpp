#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>

#include <gtest/gtest.h>

#include "source/source.hpp"
#include "support/temp_dir.hpp"
#include "support/trusted_source.hpp"

namespace zode {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

const std::string& record_json() {
    static const std::string text = write_source_json(test::make_test_source());
    return text;
}

void put32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>((v >> (8 * i)) & 0xff);
}
void put16(Bytes& b, std::size_t at, std::uint16_t v) {
    b[at] = static_cast<char>(v & 0xff);
    b[at + 1] = static_cast<char>(v >> 8);
}

// The headers of a PE image, as far as the certificate table entry.
struct PeHeaders {
    std::uint32_t pe_offset = 128;
    std::uint16_t magic = 0x20B;
    std::uint16_t optional_size = 240;
    std::uint32_t directories = 16;
};
Bytes pe_image(const PeHeaders& h, std::size_t size = 1024) {
    Bytes b(size, '\0');
    b[0] = 'M';
    b[1] = 'Z';
    put32(b, 60, h.pe_offset);
    if (h.pe_offset + 24 + 112 + 40 > size) return b;
    std::memcpy(b.data() + h.pe_offset, "PE\0\0", 4);
    put16(b, h.pe_offset + 20, h.optional_size);
    put16(b, h.pe_offset + 24, h.magic);
    const std::uint32_t dirs = h.magic == 0x10B ? 96 : 112;
    put32(b, h.pe_offset + 24 + dirs - 4, h.directories);
    return b;
}
void set_certificate_entry(Bytes& image, const PeHeaders& h, std::uint32_t offset, std::uint32_t size) {
    const std::uint32_t dirs = h.magic == 0x10B ? 96 : 112;
    if (h.pe_offset + 24 + dirs + 40 > image.size()) return;  // no header to hold it
    put32(image, h.pe_offset + 24 + dirs + 32, offset);
    put32(image, h.pe_offset + 24 + dirs + 36, size);
}

// image, then the record, `padding` zero bytes and a 16-byte certificate table
// that the image's entry points at.
Bytes signed_executable(const PeHeaders& h, std::size_t padding, const Bytes& record) {
    Bytes image = pe_image(h);
    const std::size_t table = image.size() + record.size() + padding;
    set_certificate_entry(image, h, static_cast<std::uint32_t>(table), 16);
    return image + record + std::string(padding, '\0') + std::string(16, 'C');
}

std::string outcome(const Result<std::optional<Source>>& result) {
    if (!result) return result.error().full_text();
    return *result ? "found" : "none";
}

struct Case {
    const char* name;
    Bytes file;
    const char* expected;  // "found", "none" or the error
};

TEST(EmbeddedSource, TrailerPositionsAndDamage) {
    const Bytes record = test::source_record(record_json());
    const Bytes filler(1000, 'x');
    auto with_length = [&](std::uint32_t length) {
        return filler + record_json() + test::source_trailer(record_json(), length);
    };
    Bytes changed = filler + record;
    changed[filler.size() + 10] ^= 1;

    PeHeaders pe;
    PeHeaders pe32{.magic = 0x10B};
    PeHeaders far_header{.pe_offset = 1'048'577};
    PeHeaders bad_magic{.magic = 0x30B};
    PeHeaders few_directories{.directories = 4};
    PeHeaders small_optional{.optional_size = 151};

    Bytes empty_entry = pe_image(pe) + record;
    Bytes zero_size = pe_image(pe) + record;
    set_certificate_entry(zero_size, pe, 2000, 0);
    Bytes past_end = pe_image(pe) + record;
    set_certificate_entry(past_end, pe, static_cast<std::uint32_t>(past_end.size() - 8), 16);
    Bytes inside_headers = pe_image(pe) + record;
    set_certificate_entry(inside_headers, pe, 200, 16);
    auto at_end_despite = [&](const PeHeaders& h) {
        Bytes image = pe_image(h);
        return image + record;
    };

    const std::vector<Case> cases = {
        {"51 bytes", Bytes(51, 'x'), "none"},
        {"no marker", filler + record_json(), "none"},
        {"record alone", record, "found"},
        {"at the very end", filler + record, "found"},
        {"MZ without PE header", Bytes("MZ") + filler + record, "found"},
        {"before table, 0 padding", signed_executable(pe, 0, record), "found"},
        {"before table, 7 padding", signed_executable(pe, 7, record), "found"},
        {"before table, 8 padding", signed_executable(pe, 8, record), "none"},
        {"PE32 before table", signed_executable(pe32, 3, record), "found"},
        {"empty certificate entry", empty_entry, "found"},
        {"certificate size 0", zero_size, "Повреждена таблица цифровой подписи приложения"},
        {"certificate past the end", past_end, "Повреждена таблица цифровой подписи приложения"},
        {"certificate inside the headers", inside_headers, "Повреждена таблица цифровой подписи приложения"},
        // Without a readable PE header the trailer is looked for at the very end only.
        {"PE offset above 1 MiB", signed_executable(far_header, 0, record), "none"},
        {"PE offset above 1 MiB, at end", at_end_despite(far_header), "found"},
        {"wrong magic", signed_executable(bad_magic, 0, record), "none"},
        {"wrong magic, at end", at_end_despite(bad_magic), "found"},
        {"four directories", signed_executable(few_directories, 0, record), "none"},
        {"small optional header", signed_executable(small_optional, 0, record), "none"},
        {"length 0", with_length(0), "Повреждено встроенное подключение каталога"},
        {"length 262145", with_length(262'145), "Повреждено встроенное подключение каталога"},
        {"length beyond the file", record_json().substr(10) + test::source_trailer(record_json(), 4000),
         "Повреждено встроенное подключение каталога"},
        {"changed byte", changed, "Контрольная сумма встроенного подключения не совпадает"},
    };

    TempDir dir;
    for (const auto& c : cases) {
        auto path = dir.write("exe", c.file);
        EXPECT_EQ(outcome(read_embedded_source(path)), c.expected) << c.name;
    }
}

TEST(EmbeddedSource, RecordIsParsedAndValidated) {
    TempDir dir;
    auto found = read_embedded_source(dir.write("exe", Bytes(100, 'x') + test::source_record(record_json())));
    ASSERT_TRUE(found && *found);
    EXPECT_EQ(write_source_json(**found), record_json());

    Source wrong = test::make_test_source();
    wrong.schema = 7;
    auto refused = read_embedded_source(dir.write("exe", test::source_record(write_source_json(wrong))));
    EXPECT_EQ(outcome(refused), "Неверный серверный источник");
    EXPECT_FALSE(read_embedded_source(dir.write("exe", test::source_record("{\"schema\":1}"))));
    EXPECT_FALSE(read_embedded_source(dir / "missing"));
}

}  // namespace
}  // namespace zode
