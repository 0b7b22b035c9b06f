# The include graph of src/ against the layer table: a folder includes only
# itself and folders of a lower row, so no folder depends on one above it and
# there is no cycle between folders. Run by ctest:
#   cmake -DZODE_SRC=<src folder> -P check_layers.cmake

# Rows, ground first. Folders of one row never include each other; a
# sub-folder is a row of its own. A folder that does not exist yet has no files.
set(rows
  "core"
  "platform;catalog"
  "platform/posix;platform/windows"
  "preferences;config_data"
  "game/executable"
  "package;game;feedback"
  "repository;media"
  "source;media_stream"
  "install;self_update"
  "install_lifecycle"
  "main"
  "gui_layout"
  "gui_gallery;gui_community"
  "gui/model"
  "gui"
  "entry")
# The only folders that may include ImGui.
set(imgui_folders gui gui_layout gui_gallery gui_community platform)
string(JOIN ", " imgui_folder_text ${imgui_folders})

if(NOT ZODE_SRC)
  message(FATAL_ERROR "ZODE_SRC is not set")
endif()

set(rank 0)
set(known "")
foreach(row IN LISTS rows)
  foreach(folder IN LISTS row)
    set(rank_${folder} ${rank})
    list(APPEND known ${folder})
  endforeach()
  math(EXPR rank "${rank} + 1")
endforeach()

# The folder of a path below src/: its directory, "" for a file at the top.
function(folder_of path out)
  get_filename_component(dir "${path}" DIRECTORY)
  set(${out} "${dir}" PARENT_SCOPE)
endfunction()

set(faults "")
file(GLOB_RECURSE files RELATIVE "${ZODE_SRC}" "${ZODE_SRC}/*.cpp" "${ZODE_SRC}/*.hpp" "${ZODE_SRC}/*.h")
list(SORT files)
foreach(file IN LISTS files)
  folder_of("${file}" folder)
  if(NOT DEFINED rank_${folder})
    list(APPEND faults "${file}: folder '${folder}' is not in the layer table")
    continue()
  endif()
  file(STRINGS "${ZODE_SRC}/${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
  foreach(line IN LISTS lines)
    string(REGEX MATCH "include[ \t]*([<\"])([^>\"]+)[>\"]" _ "${line}")
    set(kind "${CMAKE_MATCH_1}")
    set(target "${CMAKE_MATCH_2}")
    get_filename_component(target_name "${target}" NAME)
    string(TOLOWER "${target_name}" target_lower)
    if(target_lower MATCHES "^imgui")
      list(FIND imgui_folders "${folder}" at)
      if(at EQUAL -1)
        list(APPEND faults "${file}: includes ImGui (${target}), which only ${imgui_folder_text} may")
      endif()
      continue()
    endif()
    if(NOT kind STREQUAL "\"")
      continue()
    endif()
    folder_of("${target}" target_folder)
    if(target_folder STREQUAL "")
      # Beside the including file, else generated or from a library.
      if(EXISTS "${ZODE_SRC}/${folder}/${target}")
        set(target_folder "${folder}")
      else()
        continue()
      endif()
    endif()
    if(target_folder STREQUAL folder)
      continue()
    endif()
    if(NOT DEFINED rank_${target_folder})
      if(EXISTS "${ZODE_SRC}/${target_folder}")
        list(APPEND faults "${file}: includes ${target} from '${target_folder}', which is not in the layer table")
      endif()
      continue()
    endif()
    if(NOT rank_${target_folder} LESS rank_${folder})
      list(APPEND faults "${file}: includes ${target}, but '${target_folder}' is not below '${folder}'")
    endif()
  endforeach()
endforeach()

if(faults)
  list(JOIN faults "\n" text)
  message(FATAL_ERROR "Includes against the layer table:\n${text}")
endif()
list(LENGTH files count)
message(STATUS "Layers hold for ${count} files")
