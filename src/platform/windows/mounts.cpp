#include "platform/mounts.hpp"

#include <string>

#include "platform/windows/native.hpp"

namespace zode::platform {

// The drives: fixed ones are local disks, remote ones network shares. Other
// kinds (removable, optical) are left out, as their look-up can wait for a medium.
MountTable MountTable::read() {
    std::string table;
    const DWORD drives = ::GetLogicalDrives();
    for (int letter = 0; letter < 26; ++letter) {
        if (!(drives & (1u << letter))) continue;
        const std::string root = std::string(1, static_cast<char>('A' + letter)) + ":\\";
        const UINT type = ::GetDriveTypeW(win::wide(root).c_str());
        if (type == DRIVE_FIXED) table += "drive " + root + " ntfs\n";
        else if (type == DRIVE_REMOTE) table += "drive " + root + " cifs\n";
    }
    return parse(table);
}

}  // namespace zode::platform
