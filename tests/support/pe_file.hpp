#pragma once

// PE/COFF images for the client EXE checks: a valid client by default, every
// header field and section settable, and a cut at any length.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zode::test {

struct PeSection {
    std::string name = ".text";  // at most 8 bytes
    std::string data = std::string(16, '\xC3');
    // Unset: laid out one after the other (raw data aligned to 512 bytes after
    // the headers, virtual addresses to 4 KiB from 0x1000).
    std::optional<std::uint32_t> virtual_size, virtual_address, raw_size, raw_pointer;
    std::uint32_t characteristics = 0x60000020;  // code, execute, read
};

struct PeImage {
    bool is_64 = true;  // sets the defaults of machine, magic and the optional header size
    std::string dos_signature = "MZ";
    std::uint32_t e_lfanew = 64;
    std::string pe_signature = std::string("PE\0\0", 4);
    std::optional<std::uint16_t> machine, number_of_sections, size_of_optional_header, magic;
    std::uint16_t characteristics = 0x0022;  // executable image, large address aware
    // Unset: the first executable section's address, the end of the last
    // section, the headers rounded up to 512 bytes.
    std::optional<std::uint32_t> entry_point, size_of_image, size_of_headers;
    std::uint16_t subsystem = 2;  // Windows GUI
    std::vector<PeSection> sections = {PeSection{}};
    std::optional<std::size_t> truncate_to;
};

PeImage client_exe(bool is_64 = true);
// A data section (not executable) holding `data`.
PeSection data_section(std::string name, std::string data);
std::string build_pe(const PeImage& image);
// UTF-16 little-endian form of ASCII or UTF-8 text (BMP only), as resources hold it.
std::string utf16le(std::string_view utf8);

}  // namespace zode::test
