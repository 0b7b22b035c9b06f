#include "support/zip_writer.hpp"

#include <array>
#include <fstream>
#include <stdexcept>

#include "support/le_bytes.hpp"

namespace zode::test {

namespace {

std::uint32_t crc32_of(const std::string& data) {
    static const auto table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    std::uint32_t c = 0xffffffffu;
    for (unsigned char b : data) c = table[(c ^ b) & 0xff] ^ (c >> 8);
    return c ^ 0xffffffffu;
}

// Raw deflate with stored blocks only.
std::string stored_deflate(const std::string& data) {
    std::string out;
    std::size_t pos = 0;
    do {
        const std::size_t n = std::min<std::size_t>(65'535, data.size() - pos);
        const bool last = pos + n == data.size();
        out += static_cast<char>(last ? 1 : 0);
        append_le16(out, static_cast<std::uint32_t>(n));
        append_le16(out, static_cast<std::uint32_t>(~n & 0xffff));
        out.append(data, pos, n);
        pos += n;
    } while (pos < data.size());
    return out;
}

// From "version needed" to the name length: the same in both headers.
void shared_fields(std::string& out, std::uint16_t method, std::uint32_t crc, std::size_t stored_size,
                   std::uint32_t declared_size, std::size_t name_size) {
    append_le16(out, 20);
    append_le16(out, 0x0800);  // names are UTF-8
    append_le16(out, method);
    append_le16(out, 0);
    append_le16(out, 0x21);
    append_le32(out, crc);
    append_le32(out, static_cast<std::uint32_t>(stored_size));
    append_le32(out, declared_size);
    append_le16(out, static_cast<std::uint32_t>(name_size));
}

// The archive as pieces: bytes, and runs of zero bytes that a file can hold as holes.
struct Pieces {
    std::vector<std::string> bytes;
    std::vector<std::uint64_t> zeros;  // zeros[i] follow bytes[i]
    std::uint64_t size = 0;

    void add(std::string data, std::uint64_t zero_run = 0) {
        size += data.size() + zero_run;
        bytes.push_back(std::move(data));
        zeros.push_back(zero_run);
    }
};

Pieces build_pieces(const std::vector<ZipEntry>& entries) {
    Pieces pieces;
    std::string central;
    for (const auto& e : entries) {
        const std::string body = e.deflate ? stored_deflate(e.data) : e.data;
        const auto crc = crc32_of(e.data);  // zero_tail is left out: nobody reads those entries
        const auto stored = body.size() + e.zero_tail;
        const std::uint32_t size = e.declared_size.value_or(static_cast<std::uint32_t>(e.data.size() + e.zero_tail));
        const std::uint16_t method = e.deflate ? 8 : 0;
        const bool is_dir = !e.name.empty() && e.name.back() == '/';
        const std::uint32_t attributes =
            e.external_attributes.value_or(is_dir ? unix_attributes(040755) | 0x10 : unix_attributes(0100644));
        const auto offset = static_cast<std::uint32_t>(pieces.size);

        std::string local;
        append_le32(local, 0x04034b50);
        shared_fields(local, method, crc, stored, size, e.name.size());
        append_le16(local, 0);
        local += e.name;
        local += body;
        pieces.add(std::move(local), e.zero_tail);

        append_le32(central, 0x02014b50);
        append_le16(central, (static_cast<std::uint32_t>(e.made_by_system) << 8) | 20);
        shared_fields(central, method, crc, stored, size, e.name.size());
        append_le16(central, 0);
        append_le16(central, 0);
        append_le16(central, 0);
        append_le16(central, 0);
        append_le32(central, attributes);
        append_le32(central, offset);
        central += e.name;
    }
    const auto central_offset = static_cast<std::uint32_t>(pieces.size);
    std::string tail = central;
    append_le32(tail, 0x06054b50);
    append_le16(tail, 0);
    append_le16(tail, 0);
    append_le16(tail, static_cast<std::uint32_t>(entries.size()));
    append_le16(tail, static_cast<std::uint32_t>(entries.size()));
    append_le32(tail, static_cast<std::uint32_t>(central.size()));
    append_le32(tail, central_offset);
    append_le16(tail, 0);
    pieces.add(std::move(tail));
    return pieces;
}

}  // namespace

std::string build_zip(const std::vector<ZipEntry>& entries) {
    const auto pieces = build_pieces(entries);
    std::string out;
    out.reserve(pieces.size);
    for (std::size_t i = 0; i < pieces.bytes.size(); ++i) {
        out += pieces.bytes[i];
        out.append(pieces.zeros[i], '\0');
    }
    return out;
}

void write_zip_file(const std::filesystem::path& path, const std::vector<ZipEntry>& entries) {
    const auto pieces = build_pieces(entries);
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (std::size_t i = 0; i < pieces.bytes.size(); ++i) {
        out.write(pieces.bytes[i].data(), static_cast<std::streamsize>(pieces.bytes[i].size()));
        out.seekp(static_cast<std::streamoff>(pieces.zeros[i]), std::ios::cur);
    }
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace zode::test
