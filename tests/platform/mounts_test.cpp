#include <gtest/gtest.h>

#include "platform/mounts.hpp"

namespace zode::platform {
namespace {

namespace fs = std::filesystem;

TEST(MountTable, OnlyLocalDisksAndNeverNetworkShares) {
    std::string table =
        "/dev/sda1 / ext4 rw,relatime 0 0\n"
        "proc /proc proc rw 0 0\n"
        "/dev/sdb1 /mnt/win\\040disk fuseblk rw 0 0\n"
        "server:/export /mnt/nfs nfs4 rw 0 0\n"
        "//host/share /mnt/smb cifs rw 0 0\n"
        "user@host: /mnt/ssh fuse.sshfs rw 0 0\n"
        "tmpfs /tmp tmpfs rw 0 0\n"
        "/dev/sda1 / ext4 rw 0 0\n"
        "/dev/sdc1 /mnt/nfs/local xfs rw 0 0\n";
    auto mounts = MountTable::parse(table);
    EXPECT_EQ(mounts.local_disks(), (std::vector<fs::path>{"/", "/mnt/win disk", "/mnt/nfs/local"}));
    EXPECT_TRUE(mounts.on_network("/mnt/nfs/games/Tanki"));
    EXPECT_TRUE(mounts.on_network("/mnt/ssh"));
    EXPECT_TRUE(mounts.on_network("/mnt/smb"));
    EXPECT_FALSE(mounts.on_network("/mnt/nfs/local/Tanki"));
    EXPECT_FALSE(mounts.on_network("/mnt/nfsx"));
    EXPECT_FALSE(mounts.on_network("/home/user"));
    EXPECT_FALSE(MountTable{}.on_network("/home/user"));
    // The table of this machine reads, whatever it holds.
    (void)MountTable::read().local_disks();
}

// The mount made last over a folder decides, however its point is written:
// trailing separators name the same folder, not one below it.
TEST(MountTable, TheLastMountOverAFolderDecidesWhateverItsTrailingSlashes) {
    struct Case {
        const char* why;
        const char* table;
        bool on_network;
    };
    const Case cases[] = {
        {"a share over a disk written with two slashes", "/dev/sdb1 /mnt// ext4 rw 0 0\nsrv:/s /mnt nfs4 rw 0 0\n", true},
        {"a share over a disk written with one slash", "/dev/sdb1 /mnt/ ext4 rw 0 0\nsrv:/s /mnt nfs4 rw 0 0\n", true},
        {"a disk written with two slashes over a share", "srv:/s /mnt nfs4 rw 0 0\n/dev/sdb1 /mnt// ext4 rw 0 0\n", false},
        {"a disk over a share written with two slashes", "srv:/s /mnt// nfs4 rw 0 0\n/dev/sdb1 /mnt ext4 rw 0 0\n", false},
    };
    for (const Case& c : cases) {
        auto mounts = MountTable::parse(c.table);
        EXPECT_EQ(mounts.on_network("/mnt"), c.on_network) << c.why;
        EXPECT_EQ(mounts.on_network("/mnt/Tanki"), c.on_network) << c.why;
    }
}

}  // namespace
}  // namespace zode::platform
