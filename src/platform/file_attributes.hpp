#pragma once

// Windows' file attributes and reparse tags as plain numbers: what an entry is
// follows from them alone, so the rule is the same wherever it is tested.

#include <cstdint>

#include "platform/files.hpp"

namespace zode::platform {

inline constexpr std::uint32_t kAttributeReadOnly = 0x1;
inline constexpr std::uint32_t kAttributeHidden = 0x2;
inline constexpr std::uint32_t kAttributeSystem = 0x4;
inline constexpr std::uint32_t kAttributeDirectory = 0x10;
inline constexpr std::uint32_t kAttributeArchive = 0x20;
inline constexpr std::uint32_t kAttributeDevice = 0x40;
inline constexpr std::uint32_t kAttributeTemporary = 0x100;
inline constexpr std::uint32_t kAttributeReparsePoint = 0x400;
inline constexpr std::uint32_t kAttributeNotContentIndexed = 0x2000;

// The attributes a copy of a file takes over from it. The offline attribute
// is not among them: it says where the original's data lies, not the copy's.
inline constexpr std::uint32_t kCopiedAttributes = kAttributeReadOnly | kAttributeHidden | kAttributeSystem |
                                                   kAttributeArchive | kAttributeTemporary |
                                                   kAttributeNotContentIndexed;

// IsReparseTagNameSurrogate: the entry stands for another name (a symbolic
// link, a junction, a mounted folder).
constexpr bool is_name_surrogate(std::uint32_t reparse_tag) { return (reparse_tag & 0x2000'0000u) != 0; }

// Only a name surrogate is a link. Other reparse points (deduplicated files,
// cloud placeholders) hold their own data behind a filter and are what the
// rest of their attributes say.
constexpr EntryKind kind_of_attributes(std::uint32_t attributes, std::uint32_t reparse_tag) {
    if ((attributes & kAttributeReparsePoint) && is_name_surrogate(reparse_tag)) return EntryKind::Link;
    if (attributes & kAttributeDirectory) return EntryKind::Directory;
    if (attributes & kAttributeDevice) return EntryKind::Other;
    return EntryKind::File;
}

}  // namespace zode::platform
