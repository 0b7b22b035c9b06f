#include "game/client.hpp"
#include "install/transaction.hpp"
#include "platform/checked_files.hpp"

namespace zode {

Result<platform::FileLock> lock_launcher(const GameClient& client) {
    ZODE_TRY(create_dir_under(client.root, kLauncherDir));
    auto path = ZODE_TRY(safe_join(client.root, fmt::format("{}/launcher.lock", kLauncherDir)));
    auto lock = platform::lock_file(path, platform::LockWait::No);
    if (!lock) {
        if (lock.error().busy)
            return fail("Эта папка уже изменяется другим экземпляром TRV Zode", std::move(lock.error().error));
        return fail(std::move(lock.error().error));
    }
    return std::move(*lock);
}

}  // namespace zode
