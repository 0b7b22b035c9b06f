# The window on Windows: linked into the library and the executable like the
# rest, from the static dependency prefix. A command pays nothing for it at
# start: GLFW loads opengl32 only when the window opens.
#
# Defines ZODE_WINDOW_LIBRARIES, the window's libraries, and PkgConfig::SPNG
# (the tests' picture fixtures use it too).

# Dear ImGui 1.86 (core, FreeType, GLFW and OpenGL3 backends), GLFW 3.3,
# FreeType; libjpeg-turbo, libspng and stb decode pictures and write
# screenshots. The archives come in the order they need each other; the
# system's libraries last (opengl32 for the shell's own GL calls, imm32 for
# text input, dwmapi for the window's composition). comctl32 is loaded at run
# time (platform/windows/window_chrome.cpp).
pkg_check_modules(IMGUI REQUIRED IMPORTED_TARGET imgui)
pkg_check_modules(GLFW REQUIRED IMPORTED_TARGET glfw3)
# FreeType's pkg-config file names zlib, which find_library would take as the DLL's import library.
set(pkgcfg_lib_FREETYPE_z /usr/x86_64-w64-mingw32/lib/libz.a CACHE FILEPATH "zlib, static" FORCE)
pkg_check_modules(FREETYPE REQUIRED IMPORTED_TARGET freetype2)
pkg_check_modules(LIBJPEG REQUIRED IMPORTED_TARGET libjpeg)
pkg_check_modules(SPNG REQUIRED IMPORTED_TARGET spng)
pkg_check_modules(STB REQUIRED IMPORTED_TARGET stb)
# libspng compresses with zlib: its archive after libspng's on the link line.
set_property(TARGET PkgConfig::SPNG APPEND PROPERTY INTERFACE_LINK_LIBRARIES /usr/x86_64-w64-mingw32/lib/libz.a)
set(ZODE_WINDOW_LIBRARIES PkgConfig::IMGUI PkgConfig::FREETYPE PkgConfig::GLFW PkgConfig::LIBJPEG PkgConfig::SPNG
  PkgConfig::STB opengl32 gdi32 imm32 dwmapi)
