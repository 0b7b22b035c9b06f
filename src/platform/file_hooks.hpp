#pragma once

// A seam under the file layer: every call that changes the disk (a write, a
// flush, a new entry, a rename, a link, a removal, a folder flush) passes
// through the installed hooks, so that tests can record what a power cut
// would keep or make a call fail as a failing disk would. The program never
// installs hooks; each call then costs one load.

#include <cstdint>
#include <filesystem>

#include "core/hash.hpp"

namespace zode::platform {

enum class FileCall : std::uint8_t {
    Write,            // fd, data: the bytes of one write
    SyncFile,         // fd
    Create,           // path; after: result is the file's fd (a file already there is emptied)
    MakeFolder,       // path
    Rename,           // path -> target, replacing what is at target
    RenameNoReplace,  // path -> target, never replacing
    Link,             // a second name `target` for `path`
    Unlink,           // path: a file or link
    RemoveFolder,     // path: an empty folder
    SyncFolder,       // path
};

struct FileCallInfo {
    FileCall call = FileCall::Write;
    const std::filesystem::path* path = nullptr;
    const std::filesystem::path* target = nullptr;
    std::intptr_t fd = -1;  // a descriptor, on Windows a HANDLE
    BytesView data;
    std::intptr_t result = 0;  // after: what the call returned (a new fd or HANDLE, bytes written)
};

class FileHooks {
public:
    virtual ~FileHooks() = default;
    // Before the call; a non-zero errno value fails it with that error
    // (the C library's text for it, on Windows too) without doing it.
    virtual int before(const FileCallInfo& call) = 0;
    // After the call succeeded.
    virtual void after(const FileCallInfo& call) = 0;
};

// nullptr turns the hooks off. Not for the program: tests only.
void set_file_hooks(FileHooks* hooks);
FileHooks* file_hooks();

}  // namespace zode::platform
