#include "game/executable/executable.hpp"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/bytes_le.hpp"
#include "core/utf8.hpp"
#include "core/text.hpp"
#include "platform/files.hpp"
#include "platform/names.hpp"
#include "platform/read_at.hpp"

namespace zode {

namespace {

namespace fs = std::filesystem;
using platform::File;
using platform::read_at;

constexpr uint32_t kMinLfanew = 64;
constexpr uint32_t kMaxLfanew = 65'512;
constexpr uint16_t kMaxSections = 96;
constexpr uint16_t kMinOptionalHeader = 112;
constexpr uint16_t kMaxOptionalHeader = 4096;
constexpr uint64_t kMaxHeadersEnd = 65'536;
constexpr uint64_t kMarkerBudget = 4'194'304;

constexpr uint32_t kPeSignature = 0x00004550;  // "PE\0\0"
constexpr uint16_t kFileExecutableImage = 0x0002;
constexpr uint16_t kFileDll = 0x2000;
constexpr uint32_t kSectionExecute = 0x20000000;

struct OpenedExe {
    File file;
    uint64_t size = 0;
};

Result<OpenedExe> open_exe(const fs::path& path) {
    auto file = platform::open_read(path);
    if (!file) return fail(std::move(file.error().error));
    auto info = ZODE_TRY(platform::file_info(*file));
    return OpenedExe{std::move(*file), info.size};
}

// The COFF file header after the signature.
struct CoffHeader {
    uint32_t lfanew = 0;
    std::string bytes;  // 24 bytes: signature and file header
    uint32_t signature() const { return le32(bytes, 0); }
    uint16_t machine() const { return le16(bytes, 4); }
    uint16_t sections() const { return le16(bytes, 6); }
    uint16_t optional_size() const { return le16(bytes, 20); }
    uint16_t characteristics() const { return le16(bytes, 22); }
    uint64_t optional_offset() const { return uint64_t{lfanew} + 24; }
    uint64_t table_offset() const { return optional_offset() + optional_size(); }
    uint64_t headers_end() const { return table_offset() + 40ull * sections(); }
};

Result<CoffHeader> read_coff(const File& file, bool check_dos) {
    auto dos = ZODE_TRY(read_at(file, 0, 64));
    if (check_dos && dos.substr(0, 2) != "MZ") return fail("Неверный заголовок EXE клиента");
    uint32_t lfanew = le32(dos, 60);
    if (check_dos && (lfanew < kMinLfanew || lfanew > kMaxLfanew)) return fail("Неверное смещение PE-заголовка");
    auto bytes = read_at(file, lfanew, 24);
    if (!bytes) return fail(std::move(bytes.error()));
    return CoffHeader{lfanew, std::move(*bytes)};
}

struct Section {
    std::string name;  // up to the first NUL
    uint32_t virtual_size = 0, virtual_address = 0, raw_size = 0, raw_pointer = 0, characteristics = 0;
};

std::vector<Section> parse_sections(std::string_view table, uint16_t count) {
    std::vector<Section> out;
    for (uint16_t i = 0; i < count; ++i) {
        std::string_view h = table.substr(size_t{i} * 40, 40);
        std::string_view name = h.substr(0, 8);
        name = name.substr(0, std::min(name.find('\0'), name.size()));
        out.push_back(Section{std::string(name), le32(h, 8), le32(h, 12), le32(h, 16), le32(h, 20), le32(h, 36)});
    }
    return out;
}

}  // namespace

Status check_client_exe(const fs::path& path, bool only_64_bit) {
    auto meta = ZODE_TRY(platform::entry_info(path));
    if (meta.kind == platform::EntryKind::Missing) return fail(platform::not_found_error());
    if (meta.kind != platform::EntryKind::File) return fail("EXE клиента должен быть обычным файлом");
    auto exe = ZODE_TRY(open_exe(path));
    auto coff_read = read_coff(exe.file, true);
    if (!coff_read) return fail(std::move(coff_read.error()));
    const CoffHeader& coff = *coff_read;

    if (coff.signature() != kPeSignature) return fail("Файл не является Windows EXE");
    uint16_t characteristics = coff.characteristics();
    if (!(characteristics & kFileExecutableImage) || (characteristics & kFileDll))
        return fail("Вместо EXE выбран другой тип PE-файла");
    if (coff.sections() < 1 || coff.sections() > kMaxSections) return fail("Неверная таблица секций EXE");
    if (coff.optional_size() < kMinOptionalHeader || coff.optional_size() > kMaxOptionalHeader)
        return fail("Неверный optional header EXE");
    uint64_t headers_end = coff.headers_end();
    if (headers_end > kMaxHeadersEnd || headers_end > exe.size) return fail("Обрезанные заголовки EXE");

    auto rest = ZODE_TRY(read_at(exe.file, coff.optional_offset(), headers_end - coff.optional_offset()));
    std::string_view optional = std::string_view(rest).substr(0, coff.optional_size());
    uint16_t magic = le16(optional, 0);
    bool pe64 = coff.machine() == 0x8664 && magic == 0x20B;
    bool pe32 = coff.machine() == 0x14C && magic == 0x10B;
    if (!pe64 && !(pe32 && !only_64_bit)) return fail("Неверная архитектура EXE клиента");

    uint32_t entry = le32(optional, 16);
    uint32_t image_size = le32(optional, 56);
    uint32_t headers_size = le32(optional, 60);
    uint16_t subsystem = le16(optional, 68);
    if (headers_size < headers_end || headers_size > exe.size) return fail("Неверный размер заголовков EXE");
    if (entry == 0 || entry >= image_size || headers_size >= image_size) return fail("Неверная точка входа EXE");
    if (subsystem != 2 && subsystem != 3) return fail("Неверный тип Windows-приложения");

    bool entry_found = false;
    for (const auto& s : parse_sections(std::string_view(rest).substr(coff.optional_size()), coff.sections())) {
        if (uint64_t{s.virtual_address} + std::max(s.virtual_size, s.raw_size) > image_size)
            return fail("Секция выходит за границы EXE");
        if (s.raw_size == 0) continue;
        if (s.raw_pointer < headers_size || uint64_t{s.raw_pointer} + s.raw_size > exe.size)
            return fail("Файл EXE обрезан или повреждён");
        if ((s.characteristics & kSectionExecute) && s.virtual_address <= entry &&
            entry < uint64_t{s.virtual_address} + s.raw_size)
            entry_found = true;
    }
    if (!entry_found) return fail("Точка входа EXE не находится в исполняемой секции");
    return {};
}

std::optional<std::string> find_client_exe(const fs::path& root) {
    for (std::string_view name : kClientExeNames) {
        bool only_64 = name.starts_with("win64/");
        if (check_client_exe(platform::resolve_name(root, name), only_64)) return std::string(name);
    }
    return std::nullopt;
}

Result<std::string> read_exe_marker_text(const fs::path& path) {
    auto exe = ZODE_TRY(open_exe(path));
    auto coff_read = read_coff(exe.file, false);
    if (!coff_read) return fail(std::move(coff_read.error()));
    const CoffHeader& coff = *coff_read;
    if (coff.sections() > kMaxSections || exe.size < coff.headers_end()) return fail("Повреждённый PE");
    auto table = ZODE_TRY(read_at(exe.file, coff.table_offset(), 40ull * coff.sections()));
    auto sections = parse_sections(table, coff.sections());
    std::stable_partition(sections.begin(), sections.end(),
                          [](const Section& s) { return s.name.starts_with(".rsrc"); });

    std::string out;
    uint64_t budget = kMarkerBudget;
    for (const auto& s : sections) {
        if (!s.name.starts_with(".rsrc") && s.name != ".rdata") continue;
        if (s.raw_size == 0 || s.raw_size > budget || uint64_t{s.raw_pointer} + s.raw_size > exe.size) continue;
        auto bytes = ZODE_TRY(read_at(exe.file, s.raw_pointer, s.raw_size));
        out += text::unicode_lower(utf8_lossy(bytes));
        out += text::unicode_lower(text::utf16le_lossy(bytes));
        budget -= s.raw_size;
    }
    return out;
}

}  // namespace zode
