# The 64-bit Windows build: mingw-w64 from Debian (scripts/windows/toolchain-mingw64.cmake) against the
# static dependency prefix that scripts/windows/cached-prefix.sh builds (WINBUILD_PREFIX). It makes one
# self-contained Marivento-Zode.exe and the test binaries, which ctest runs under Wine.
# Included by CMakeLists.txt when WIN32; scripts/dev test --windows drives it.

if(NOT WINBUILD_PREFIX OR NOT EXISTS "${WINBUILD_PREFIX}/.complete")
  message(FATAL_ERROR "WINBUILD_PREFIX='${WINBUILD_PREFIX}' is no finished dependency prefix "
    "(scripts/windows/cached-prefix.sh makes one; scripts/dev test --windows runs it)")
endif()

# What this step leaves out on Windows, as regular expressions over paths below the checkout. The
# window links in whole (no embedded module: GLFW loads opengl32 itself when the window opens); what
# only Linux has stays out: X11 under GLFW, the desktop portal over GIO.
set(ZODE_WINDOWS_LEAVES_OUT
  # Test builders and helpers for what only Linux has, or that start Xvfb or fork.
  "/tests/support/(borrowed_window|fake_portal|preview_shots|video_clip|x_display|xvfb)\\.cpp$"
  "/tests/helper/portal\\.cpp$"
  # Tests of those, and of what needs a POSIX system or a tool only Linux has here (node for tuf-js).
  "/tests/repository/tuf_js_test\\.cpp$"
  # The real player over clips that ffmpeg makes, and GStreamer's own player.
  "/tests/media_stream/(player_thread_clip|playback)_test\\.cpp$"
  "/tests/platform/(folder_picker|screenshot|system_theme|x11_chrome|fonts|picture_memory)_test\\.cpp$"
  # The self-update from start to end: a shell script as the new version, a subreaper waiting for it.
  "/tests/self_update/end_to_end_test\\.cpp$"
  # The process scan's tests of POSIX child processes (sleep copies, kill).
  "/tests/serial/process_names_test\\.cpp$"
  # The window's tests that open a real window under an Xvfb they start themselves and read it back
  # through X11 (the window under Wine is compared from outside, tests/windows_window).
  "/tests/gui/(catalog|chrome|detail|dialogs)_preview_test\\.cpp$" "/tests/gui/recorded_jobs_window_test\\.cpp$"
  "/tests/gui_gallery/viewer_preview_test\\.cpp$")

# The test folders that build for Windows in this step, one test binary each as on Linux.
set(ZODE_WINDOWS_TEST_FOLDERS core catalog config_data package preferences source repository install
  install_lifecycle self_update platform game serial media media_stream https_server feedback gui_layout gui_model
  gui gui_community gui_gallery main e2e)

# A path list without what this step leaves out.
function(zode_windows_filter list_name)
  set(kept ${${list_name}})
  foreach(pattern IN LISTS ZODE_WINDOWS_LEAVES_OUT)
    list(FILTER kept EXCLUDE REGEX "${pattern}")
  endforeach()
  set(${list_name} ${kept} PARENT_SCOPE)
endfunction()

# One file to copy: the C and C++ runtimes and winpthread are linked in.
add_link_options(-static -static-libgcc -static-libstdc++)
# Windows 10 interfaces (GetSystemTimePreciseAsFileTime, FILE_INFO_BY_HANDLE_CLASS, known folders);
# min and max stay the standard library's.
add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00 NOMINMAX)
# The repository builder's gmtime_r: mingw-w64's inline form over gmtime_s.
set_source_files_properties(${CMAKE_SOURCE_DIR}/tests/support/tuf_repo.cpp PROPERTIES
  COMPILE_DEFINITIONS _POSIX_THREAD_SAFE_FUNCTIONS)

# zlib is Debian's libz-mingw-w64-dev: the static archive, not the DLL's import library beside it.
# curl's package has found zlib already, by then the import library; the archive wins either way.
set(ZLIB_LIBRARY /usr/x86_64-w64-mingw32/lib/libz.a)
set(ZLIB_INCLUDE_DIR /usr/x86_64-w64-mingw32/include)
find_package(ZLIB REQUIRED)
set_target_properties(ZLIB::ZLIB PROPERTIES IMPORTED_LOCATION ${ZLIB_LIBRARY} IMPORTED_LOCATION_RELEASE ${ZLIB_LIBRARY})

# libzip's pkg-config file names its static dependencies privately.
# zlib by its path: ZLIB::ZLIB's one place on the link line is before libzip (curl names it first).
set_property(TARGET PkgConfig::LIBZIP APPEND PROPERTY INTERFACE_LINK_LIBRARIES
  /usr/x86_64-w64-mingw32/lib/libz.a bcrypt advapi32)

# The platform layer's Windows side: BCryptGenRandom, the known folders.
link_libraries(bcrypt shell32 ole32 uuid advapi32)
# Winsock: the stream server's loopback sockets.
link_libraries(ws2_32)
# The video player's BSTRs and its file: URLs; Media Foundation itself is loaded at run time from the
# system folder.
link_libraries(oleaut32 shlwapi)

# ICU: the common library, static, and no data archive (see src/core/icu_data.cpp; nothing of i18n is used).
add_library(ICU::uc STATIC IMPORTED)
set_target_properties(ICU::uc PROPERTIES
  IMPORTED_LOCATION "${WINBUILD_PREFIX}/lib/libsicuuc.a"
  INTERFACE_INCLUDE_DIRECTORIES "${WINBUILD_PREFIX}/include"
  INTERFACE_COMPILE_DEFINITIONS U_STATIC_IMPLEMENTATION
  INTERFACE_LINK_LIBRARIES advapi32)
set(ZODE_ICU ICU::uc zode_icu_data)

# The tests run under wine64 in the Wine prefix scripts/dev makes for the run; no dialog asks to
# install Mono or Gecko, and Wine's own messages stay out of the output the tests read.
set(ZODE_WINEPREFIX "${CMAKE_BINARY_DIR}/wine" CACHE PATH "The Wine prefix the Windows tests run in")
find_program(ZODE_WINE64 NAMES wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH)
find_program(ZODE_WINE64 NAMES wine64 wine)
set(CMAKE_CROSSCOMPILING_EMULATOR env "WINEPREFIX=${ZODE_WINEPREFIX}" WINEDEBUG=-all
  "WINEDLLOVERRIDES=mscoree,mshtml=" ${ZODE_WINE64})
# The tests name the checkout and their executables by absolute Windows paths: Wine's drive Z: is the
# Unix root.
set(ZODE_TEST_DRIVE "Z:")

# Test discovery runs each test binary under Wine; at test time rather than after each link, so that a
# build needs no Wine prefix and the prefix is made while the build runs.
set(ZODE_DISCOVERY DISCOVERY_MODE PRE_TEST)

# The command line against the Linux one (tests/windows_cli/compare.sh), when the Linux build that holds
# Marivento-Zode, make_demo and zode_test_helper is named (scripts/dev test --windows names it). It runs on
# Linux, starting the Windows executable under Wine itself, alone: it uses the Wine user's profile, and
# registers clients and maps a drive in the prefix while it runs.
set(ZODE_LINUX_BUILD "" CACHE PATH "A Linux build folder of this checkout, for the command-line comparison")
function(zode_windows_command_line_test)
  if(NOT ZODE_LINUX_BUILD)
    return()
  endif()
  add_test(NAME windows_command_line_matches_linux
    COMMAND bash ${CMAKE_SOURCE_DIR}/tests/windows_cli/compare.sh ${ZODE_LINUX_BUILD}/Marivento-Zode
      $<TARGET_FILE:Marivento-Zode> ${ZODE_LINUX_BUILD}/make_demo)
  set_tests_properties(windows_command_line_matches_linux PROPERTIES RUN_SERIAL TRUE TIMEOUT 1200 LABELS windows_cli
    ENVIRONMENT "WINEPREFIX=${ZODE_WINEPREFIX};WINEDEBUG=-all;WINEDLLOVERRIDES=mscoree,mshtml=;ZODE_WINE64=${ZODE_WINE64}")
endfunction()

# The window against the Linux one (tests/windows_window/compare.sh), on the X display of the run,
# with the Linux build's test helper and make_demo. Alone, like the command-line comparison.
function(zode_windows_window_test)
  if(NOT ZODE_LINUX_BUILD)
    return()
  endif()
  add_test(NAME windows_window_matches_linux
    COMMAND bash ${CMAKE_SOURCE_DIR}/tests/windows_window/compare.sh ${ZODE_LINUX_BUILD}/zode_test_helper
      $<TARGET_FILE:zode_test_helper> $<TARGET_FILE:Marivento-Zode> ${ZODE_LINUX_BUILD}/make_demo)
  set_tests_properties(windows_window_matches_linux PROPERTIES RUN_SERIAL TRUE TIMEOUT 900 LABELS windows_window
    ENVIRONMENT "WINEPREFIX=${ZODE_WINEPREFIX};WINEDEBUG=-all;WINEDLLOVERRIDES=mscoree,mshtml=;ZODE_WINE64=${ZODE_WINE64};ZODE_SHOTS=${CMAKE_BINARY_DIR}")
endfunction()
