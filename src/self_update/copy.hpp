#pragma once

#include <filesystem>

#include "core/error.hpp"

namespace zode {

enum class CopyMode {
    Replace,    // a file already at the target is replaced
    Exclusive,  // the target must not exist
};

// Copies `from` to `to` and flushes the copy to the disk. The copy takes the
// mode bits of `from`, or, when `attributes_of` is given, that file's
// attributes (platform::copy_attributes: the mode bits, and on Windows the
// read-only, hidden and system attributes and the like). Never follows a link
// at `to`. `created` tells whether this call made the file at `to`, so that a
// caller cleaning up never removes someone else's.
Status copy_file_synced(const std::filesystem::path& from, const std::filesystem::path& to, CopyMode mode,
                        bool* created = nullptr, const std::filesystem::path& attributes_of = {});

}  // namespace zode
