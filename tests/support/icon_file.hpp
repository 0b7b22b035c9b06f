#pragma once

// The Windows icon file of the executable (assets/icon.ico), made from the
// application icon: one PNG image per size Windows asks for.

#include <cstdint>
#include <string>
#include <vector>

#include "support/images.hpp"

namespace zode::test {

// The sizes Explorer, the taskbar, the Start menu and shortcuts ask for, at 100 % to 400 %.
inline const std::vector<std::uint32_t> kIconSizes = {16, 20, 24, 32, 40, 48, 64, 256};

// A square 8-bit RGBA picture shrunk to `side` × `side`: each new pixel is the
// average of the area it covers, weighted by alpha so that the transparent
// corners lend no colour to the edge.
RawPicture shrink_rgba(const RawPicture& picture, std::uint32_t side);
// 8-bit RGBA samples of a PNG file.
RawPicture decode_png_rgba(const std::string& png);
// The icon file: a directory of kIconSizes, each entry a PNG of `picture` shrunk.
std::string build_icon_file(const RawPicture& picture);

struct IconEntry {
    std::uint32_t width = 0, height = 0;
    std::string image;  // the entry's bytes (a PNG or a DIB)
};
// The entries of an icon file; empty when it is no icon file.
std::vector<IconEntry> read_icon_file(const std::string& file);

}  // namespace zode::test
