#include <gtest/gtest.h>

#include <cstdint>

#include "platform/file_attributes.hpp"

namespace zode::platform {
namespace {

// Windows' own numbers, as its headers and directory listings give them.
constexpr std::uint32_t kTagSymlink = 0xA000'000C;
constexpr std::uint32_t kTagMountPoint = 0xA000'0003;  // a junction or a mounted folder
constexpr std::uint32_t kTagWslSymlink = 0xA000'001D;
constexpr std::uint32_t kTagDedup = 0x8000'0013;
constexpr std::uint32_t kTagCloud = 0x9000'001A;
constexpr std::uint32_t kTagCloudWithFlags = 0x9000'601A;
constexpr std::uint32_t kTagCompressedByWof = 0x8000'0017;
constexpr std::uint32_t kTagAppExecLink = 0x8000'001B;
constexpr std::uint32_t kAttributeSparse = 0x200;
constexpr std::uint32_t kAttributeRecallOnDataAccess = 0x40'0000;

TEST(FileAttributes, OnlyNameSurrogatesAreLinks) {
    struct Case {
        const char* what;
        std::uint32_t attributes;
        std::uint32_t tag;
        EntryKind kind;
    } cases[] = {
        {"a plain file", kAttributeArchive, 0, EntryKind::File},
        {"a read-only hidden file", kAttributeReadOnly | kAttributeHidden, 0, EntryKind::File},
        {"a folder", kAttributeDirectory, 0, EntryKind::Directory},
        {"a device", kAttributeDevice, 0, EntryKind::Other},
        {"a symbolic link to a file", kAttributeReparsePoint | kAttributeArchive, kTagSymlink, EntryKind::Link},
        {"a symbolic link to a folder", kAttributeReparsePoint | kAttributeDirectory, kTagSymlink, EntryKind::Link},
        {"a junction", kAttributeReparsePoint | kAttributeDirectory, kTagMountPoint, EntryKind::Link},
        {"a link made by WSL", kAttributeReparsePoint, kTagWslSymlink, EntryKind::Link},
        {"a deduplicated file is read like any file", kAttributeReparsePoint | kAttributeSparse | kAttributeArchive,
         kTagDedup, EntryKind::File},
        {"a cloud placeholder file", kAttributeReparsePoint | kAttributeRecallOnDataAccess, kTagCloudWithFlags,
         EntryKind::File},
        {"a cloud placeholder folder is a folder", kAttributeReparsePoint | kAttributeDirectory, kTagCloud,
         EntryKind::Directory},
        {"a file compressed by the overlay filter", kAttributeReparsePoint, kTagCompressedByWof, EntryKind::File},
        {"an app execution alias names no other file", kAttributeReparsePoint, kTagAppExecLink, EntryKind::File},
        // A listing fills the tag field only for a reparse point; anything
        // else there means nothing.
        {"a tag without the reparse attribute", kAttributeArchive, kTagSymlink, EntryKind::File},
        {"a folder with a stray tag", kAttributeDirectory, kTagMountPoint, EntryKind::Directory},
    };
    for (const auto& c : cases) EXPECT_EQ(kind_of_attributes(c.attributes, c.tag), c.kind) << c.what;
}

}  // namespace
}  // namespace zode::platform
