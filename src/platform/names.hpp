#pragma once

// Windows (and Wine) find a file name regardless of ASCII letter case; the
// client's fixed file names are looked up the same way here.

#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "platform/files.hpp"

namespace zode::platform {

// How names are compared when the exact one is missing: fixed file names in
// ASCII, paths from a Wine prefix in Unicode case folding as Wine does.
enum class NameMatch { Ascii, Unicode };

// How far a name in another letter case is looked for: among at most `limit`
// entries of each folder, and no further once `stop` (when given) says so.
// Scans of whole disks bound it; a folder can hold millions of entries.
struct NameSearch {
    std::size_t limit = std::numeric_limits<std::size_t>::max();
    std::function<bool()> stop;
};

// base joined with `relative` ("/" separates folders), each component taken
// by its exact name when that exists, else by the one entry whose name equals
// it without regard to case. An unresolved component stays as written, so
// that using the result fails as a missing file would.
fs::path resolve_name(const fs::path& base, std::string_view relative, NameMatch match = NameMatch::Ascii,
                      const NameSearch& search = {});

// The one entry of `dir` whose name equals `name` without regard to case,
// among the entries `search` allows. Windows finds such a name by opening
// it, so there a name missing as written is missing in every case.
std::optional<std::string> name_in_other_case(const fs::path& dir, std::string_view name, NameMatch match,
                                              const NameSearch& search);

// Unicode case folding, as Windows compares file and registry names.
std::string fold_case(std::string_view name);

// At most `limit` entries of a folder in the order the system gives them,
// without "." and ".."; kinds as lstat sees them. `stop`, when given, is asked
// before each entry and ends the listing early.
Result<std::vector<DirEntry>> list_directory_bounded(const fs::path& dir, std::size_t limit,
                                                     const std::function<bool()>& stop = {});

}  // namespace zode::platform
