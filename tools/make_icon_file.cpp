// Writes assets/icon.ico, the Windows executable's icon, from assets/icon.png
// (drawn by tools/make_icon.sh):
//
//   make_icon_file assets/icon.png assets/icon.ico

#include <cstdio>
#include <exception>

#include "support/icon_file.hpp"
#include "support/temp_dir.hpp"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: make_icon_file ICON.png ICON.ico\n", stderr);
        return 2;
    }
    try {
        zode::test::write_file(argv[2], zode::test::build_icon_file(zode::test::decode_png_rgba(zode::test::read_file(argv[1]))));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_icon_file: %s\n", e.what());
        return 1;
    }
    return 0;
}
