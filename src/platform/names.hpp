#pragma once

// Windows (and Wine) find a file name regardless of ASCII letter case; the
// client's fixed file names are looked up the same way here.

#include <filesystem>
#include <functional>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "platform/files.hpp"

namespace zode::platform {

// How names are compared when the exact one is missing: fixed file names in
// ASCII, paths from a Wine prefix in Unicode case folding as Wine does.
enum class NameMatch { Ascii, Unicode };

// base joined with `relative` ("/" separates folders), each component taken
// by its exact name when that exists, else by the one entry whose name equals
// it without regard to case. An unresolved component stays as written, so
// that using the result fails as a missing file would.
fs::path resolve_name(const fs::path& base, std::string_view relative, NameMatch match = NameMatch::Ascii);

// Unicode case folding, as Windows compares file and registry names.
std::string fold_case(std::string_view name);

// At most `limit` entries of a folder in the order the system gives them,
// without "." and ".."; kinds as lstat sees them. `stop`, when given, is asked
// before each entry and ends the listing early.
Result<std::vector<DirEntry>> list_directory_bounded(const fs::path& dir, std::size_t limit,
                                                     const std::function<bool()>& stop = {});

}  // namespace zode::platform
