#include "support/pe_file.hpp"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace zode::test {

namespace {

std::uint64_t align(std::uint64_t value, std::uint64_t to) { return (value + to - 1) / to * to; }

void put(std::string& out, std::size_t at, std::string_view bytes) {
    if (out.size() < at + bytes.size()) out.resize(at + bytes.size(), '\0');
    std::memcpy(out.data() + at, bytes.data(), bytes.size());
}
void put16(std::string& out, std::size_t at, std::uint16_t v) {
    char b[2] = {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
    put(out, at, std::string_view(b, 2));
}
void put32(std::string& out, std::size_t at, std::uint32_t v) {
    put16(out, at, static_cast<std::uint16_t>(v & 0xFFFF));
    put16(out, at + 2, static_cast<std::uint16_t>(v >> 16));
}

}  // namespace

PeImage client_exe(bool is_64) {
    PeImage image;
    image.is_64 = is_64;
    return image;
}

PeSection data_section(std::string name, std::string data) {
    PeSection s;
    s.name = std::move(name);
    s.data = std::move(data);
    s.characteristics = 0x40000040;  // initialised data, read
    return s;
}

std::string utf16le(std::string_view utf8) {
    std::string out;
    for (std::size_t i = 0; i < utf8.size();) {
        unsigned char c = static_cast<unsigned char>(utf8[i]);
        std::uint32_t cp;
        if (c < 0x80) { cp = c; i += 1; }
        else if ((c >> 5) == 6) { cp = ((c & 0x1F) << 6) | (utf8[i + 1] & 0x3F); i += 2; }
        else { cp = ((c & 0x0F) << 12) | ((utf8[i + 1] & 0x3F) << 6) | (utf8[i + 2] & 0x3F); i += 3; }
        out.push_back(static_cast<char>(cp & 0xFF));
        out.push_back(static_cast<char>(cp >> 8));
    }
    return out;
}

std::string build_pe(const PeImage& image) {
    const std::uint16_t optional_size = image.size_of_optional_header.value_or(image.is_64 ? 240 : 224);
    const std::uint64_t table = std::uint64_t{image.e_lfanew} + 24 + optional_size;
    const std::uint64_t headers_end = table + 40 * image.sections.size();
    const std::uint32_t headers_size = image.size_of_headers.value_or(static_cast<std::uint32_t>(align(headers_end, 512)));

    struct Placed {
        std::uint32_t va, vsize, raw, ptr;
    };
    std::vector<Placed> placed;
    std::uint64_t next_raw = align(headers_size, 512), next_va = 0x1000, image_end = align(headers_size, 0x1000);
    for (const auto& s : image.sections) {
        Placed p;
        p.raw = s.raw_size.value_or(static_cast<std::uint32_t>(align(s.data.size(), 512)));
        p.ptr = s.raw_pointer.value_or(p.raw ? static_cast<std::uint32_t>(next_raw) : 0);
        p.vsize = s.virtual_size.value_or(static_cast<std::uint32_t>(s.data.size()));
        p.va = s.virtual_address.value_or(static_cast<std::uint32_t>(next_va));
        if (p.raw && !s.raw_pointer) next_raw += p.raw;
        image_end = std::max<std::uint64_t>(image_end, align(std::uint64_t{p.va} + std::max(p.vsize, p.raw), 0x1000));
        next_va = std::max<std::uint64_t>(next_va, image_end);
        placed.push_back(p);
    }
    std::uint32_t entry = 0;
    if (image.entry_point) {
        entry = *image.entry_point;
    } else {
        for (std::size_t i = 0; i < image.sections.size(); ++i)
            if (image.sections[i].characteristics & 0x20000000) { entry = placed[i].va; break; }
    }

    std::string out;
    out.resize(headers_size, '\0');
    // Section data first: headers written afterwards win where a test makes them overlap.
    for (std::size_t i = 0; i < image.sections.size(); ++i) {
        if (!placed[i].raw) continue;
        std::string data = image.sections[i].data;
        data.resize(placed[i].raw, '\0');
        put(out, placed[i].ptr, data);
    }
    put(out, 0, image.dos_signature);
    put32(out, 60, image.e_lfanew);
    put(out, image.e_lfanew, image.pe_signature);
    std::size_t coff = image.e_lfanew + 4;
    put16(out, coff, image.machine.value_or(image.is_64 ? 0x8664 : 0x14C));
    put16(out, coff + 2, image.number_of_sections.value_or(static_cast<std::uint16_t>(image.sections.size())));
    put16(out, coff + 16, optional_size);
    put16(out, coff + 18, image.characteristics);
    std::size_t opt = image.e_lfanew + 24;
    std::string optional(std::max<std::size_t>(optional_size, 72), '\0');
    put16(optional, 0, image.magic.value_or(image.is_64 ? 0x20B : 0x10B));
    put32(optional, 16, entry);
    put32(optional, 56, image.size_of_image.value_or(static_cast<std::uint32_t>(image_end)));
    put32(optional, 60, headers_size);
    put16(optional, 68, image.subsystem);
    put(out, opt, std::string_view(optional).substr(0, optional_size));
    for (std::size_t i = 0; i < image.sections.size(); ++i) {
        std::size_t h = table + 40 * i;
        std::string name = image.sections[i].name;
        name.resize(8, '\0');
        put(out, h, name);
        put32(out, h + 8, placed[i].vsize);
        put32(out, h + 12, placed[i].va);
        put32(out, h + 16, placed[i].raw);
        put32(out, h + 20, placed[i].ptr);
        put32(out, h + 36, image.sections[i].characteristics);
    }
    if (image.truncate_to && *image.truncate_to < out.size()) out.resize(*image.truncate_to);
    return out;
}

}  // namespace zode::test
