# The window as a module carried inside the executable.
#
# A command must not pay the dynamic loader for the window's libraries (GLFW,
# GL, X11, FreeType, GIO, GStreamer: about fifty shared objects). So the
# window's sources become a shared object, zode_window_module, linked with
# those libraries; its stripped copy is embedded in Marivento-Zode, which
# loads it from memory only when `ui` runs (platform/embedded_module). The
# executable stays one file, and its own symbols are exported for the module.
#
# Input: ZODE_SOURCES, every library source; the window's are taken out of it.
# Defines:
#   zode_window          the window's objects (position-independent), with
#                        the window libraries as usage requirements; linked
#                        into the tests like any library
#   ZODE_WINDOW_LIBRARIES  those libraries
#   zode_link_window_module(<executable>)  embeds the module in <executable>
#                        and exports its symbols to it

# The window's part of src/: the screens and their model, media (pictures,
# video) and the platform pieces that talk to the display, the fonts, the
# portals and GStreamer.
set(ZODE_WINDOW_SOURCE_REGEX
  "/src/(gui|gui_layout|gui_gallery|gui_community|media|media_stream)/"
  "/src/platform/(.+/)?(fonts|media_engine|portal_bus|folder_picker|system_theme|window_shell|window_chrome|window_cursors|x11_chrome|repaint|frame_wishes|screenshot)\\.cpp$")
list(JOIN ZODE_WINDOW_SOURCE_REGEX "|" ZODE_WINDOW_SOURCE_REGEX)
set(ZODE_WINDOW_SOURCES ${ZODE_SOURCES})
list(FILTER ZODE_WINDOW_SOURCES INCLUDE REGEX "${ZODE_WINDOW_SOURCE_REGEX}")
list(FILTER ZODE_SOURCES EXCLUDE REGEX "${ZODE_WINDOW_SOURCE_REGEX}")

# X11 handles under GLFW (the window manager's move and resize); GIO for the
# desktop portals (folder picker, theme); GStreamer plays the videos;
# libjpeg-turbo, libspng and stb_image (BMP) decode the still pictures; GLFW
# 3.3, OpenGL 3.3 core and Dear ImGui 1.86 with the GLFW, OpenGL3 and
# FreeType pieces of Debian's libimgui.a; stb writes screenshots.
pkg_check_modules(ZODE_X11 REQUIRED IMPORTED_TARGET x11)
pkg_check_modules(ZODE_GIO REQUIRED IMPORTED_TARGET gio-2.0)
pkg_check_modules(GSTREAMER REQUIRED IMPORTED_TARGET gstreamer-1.0>=1.22 gstreamer-app-1.0 gstreamer-video-1.0)
pkg_check_modules(LIBJPEG REQUIRED IMPORTED_TARGET libjpeg)
pkg_check_modules(SPNG REQUIRED IMPORTED_TARGET spng)
pkg_check_modules(STB REQUIRED IMPORTED_TARGET stb)
find_package(glfw3 3.3 REQUIRED)
find_package(OpenGL REQUIRED)
find_package(Freetype REQUIRED)
pkg_check_modules(IMGUI REQUIRED IMPORTED_TARGET imgui)
set(ZODE_WINDOW_LIBRARIES PkgConfig::ZODE_X11 PkgConfig::ZODE_GIO PkgConfig::GSTREAMER PkgConfig::LIBJPEG
  PkgConfig::SPNG PkgConfig::IMGUI PkgConfig::STB Freetype::Freetype glfw OpenGL::GL)

add_library(zode_window OBJECT ${ZODE_WINDOW_SOURCES})
set_target_properties(zode_window PROPERTIES POSITION_INDEPENDENT_CODE ON)
# The library's headers and usage requirements, the window's libraries.
target_link_libraries(zode_window PUBLIC zode ${ZODE_WINDOW_LIBRARIES})

# The module: the window's objects only. What they take from the rest of the
# program (the library, libstdc++, fmt, ICU, ...) binds to the executable
# that loads it, so nothing exists twice.
add_library(zode_window_module SHARED $<TARGET_OBJECTS:zode_window>)
target_link_libraries(zode_window_module PRIVATE ${ZODE_WINDOW_LIBRARIES})
# Every library listed is kept: what libimgui.a needs of FreeType comes after
# FreeType on the line, and a module may leave symbols undefined.
target_link_options(zode_window_module PRIVATE LINKER:--no-as-needed)
set_target_properties(zode_window_module PROPERTIES PREFIX "" LINK_DEPENDS_NO_SHARED ON)

# The embedded copy: stripped of debug data (the module in the build folder
# keeps it for a debugger), as a source that includes its bytes and names
# their digest, so that a compiler cache never serves an old module.
set(ZODE_WINDOW_MODULE_SOURCE ${CMAKE_BINARY_DIR}/generated/zode_window_module.cpp)
add_custom_command(OUTPUT ${ZODE_WINDOW_MODULE_SOURCE}
  COMMAND ${CMAKE_COMMAND} -DMODULE=$<TARGET_FILE:zode_window_module> -DOBJCOPY=${CMAKE_OBJCOPY}
    -DOUTPUT=${ZODE_WINDOW_MODULE_SOURCE} -P ${CMAKE_SOURCE_DIR}/cmake/embed_module.cmake
  DEPENDS zode_window_module ${CMAKE_SOURCE_DIR}/cmake/embed_module.cmake VERBATIM)

function(zode_link_window_module target)
  target_sources(${target} PRIVATE ${ZODE_WINDOW_MODULE_SOURCE})
  # The module resolves the library's symbols in the executable, so the
  # whole library goes in, not only what the commands use.
  target_link_libraries(${target} PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,zode>")
  set_target_properties(${target} PROPERTIES ENABLE_EXPORTS ON)
  target_compile_definitions(${target} PRIVATE ZODE_WINDOW_MODULE=1)
endfunction()
