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

}  // namespace
}  // namespace zode::platform
