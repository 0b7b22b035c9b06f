// A trust root that is no plain file, a device or a pipe that nobody writes
// to, is refused at once rather than read or waited on.

#include <windows.h>

#include <gtest/gtest.h>

#include "main/start_environment.hpp"

namespace zode {
namespace {

TEST(StartTrustRoot, ADeviceOrAPipeIsRefused) {
    test::TempDir dir;
    const std::wstring pipe_name = L"\\\\.\\pipe\\zode-trust-root-" + std::to_wstring(::GetCurrentProcessId());
    HANDLE pipe = ::CreateNamedPipeW(pipe_name.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE, 1, 4096, 4096, 0, nullptr);
    ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
    for (const std::string& root : {std::string("NUL"), std::filesystem::path(pipe_name).string()}) {
        SCOPED_TRACE(root);
        EXPECT_FALSE(decide_start({"/bin/Marivento-Zode", "--trust-root", root}, test::start_environment(dir)));
    }
    ::CloseHandle(pipe);
}

}  // namespace
}  // namespace zode
