// windows.h first.
#include "platform/windows/native.hpp"

#include <gtest/gtest.h>

#include "platform/files.hpp"
#include "support/temp_dir.hpp"

namespace zode::platform {
namespace {

using test::TempDir;

// A pipe waiting for its client, as a FIFO waits for a writer.
class WaitingPipe {
public:
    explicit WaitingPipe(const wchar_t* name)
        : handle_(::CreateNamedPipeW(name, PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_WAIT, 4, 4096, 4096, 0, nullptr)) {}
    ~WaitingPipe() {
        if (handle_ != INVALID_HANDLE_VALUE) ::CloseHandle(handle_);
    }
    WaitingPipe(const WaitingPipe&) = delete;
    WaitingPipe& operator=(const WaitingPipe&) = delete;
    [[nodiscard]] bool made() const { return handle_ != INVALID_HANDLE_VALUE; }

private:
    HANDLE handle_;
};

TEST(OpenRead, RefusesDevicesAndPipesWithoutBlocking) {
    const std::wstring pipe_name = L"\\\\.\\pipe\\zode-files-test-" + std::to_wstring(::GetCurrentProcessId());
    // One instance for each of the two opens below.
    WaitingPipe pipe(pipe_name.c_str()), second(pipe_name.c_str());
    ASSERT_TRUE(pipe.made() && second.made()) << win::last_windows_error().full_text();

    struct Case {
        fs::path path;
        OpenProblem problem;
    } cases[] = {
        {L"NUL", OpenProblem::NotRegular},
        {L"\\\\.\\NUL", OpenProblem::NotRegular},
        {pipe_name, OpenProblem::NotRegular},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(win::narrow(c.path.native()));
        auto opened = open_read(c.path);
        ASSERT_FALSE(opened);
        EXPECT_EQ(opened.error().problem, c.problem);
        EXPECT_EQ(read_file_bounded(c.path, 100).error().problem, c.problem);
    }
    EXPECT_EQ(entry_info(L"NUL")->kind, EntryKind::Other);
}

TEST(OpenRead, NoHandleIsInheritedByAChild) {
    TempDir dir;
    auto path = dir.write("file", "content");
    auto read = open_read(path);
    ASSERT_TRUE(read) << read.error().error.full_text();
    auto made = create_new_file(dir / "new");
    ASSERT_TRUE(made) << made.error().full_text();
    for (const File* file : {&*read, &*made}) {
        DWORD flags = 0;
        ASSERT_TRUE(::GetHandleInformation(win::handle_of(*file), &flags));
        EXPECT_FALSE(flags & HANDLE_FLAG_INHERIT);
    }
}

// A file another program holds open without sharing it (a running client's
// own files) is a system error with Windows' text, never a missing file; its
// attributes stay readable and nothing is changed in it.
TEST(OpenRead, AFileHeldWithoutSharingIsAnErrorNotMissing) {
    TempDir dir;
    auto path = dir.write("held", "content");
    HANDLE held = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE) << win::last_windows_error().full_text();

    auto opened = open_read(path);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().problem, OpenProblem::System);
    EXPECT_EQ(opened.error().error.messages.back(), win::windows_error(ERROR_SHARING_VIOLATION).messages.back());
    auto info = entry_info(path);
    ASSERT_TRUE(info) << info.error().full_text();
    EXPECT_EQ(info->kind, EntryKind::File);
    EXPECT_EQ(info->size, 7u);
    EXPECT_FALSE(open_truncated(path));
    EXPECT_FALSE(replace_file_atomically(path, "new", "held.tmp"));
    EXPECT_FALSE(fs::exists(dir / "held.tmp"));
    ::CloseHandle(held);
    EXPECT_EQ(test::read_text(path), "content");
}

}  // namespace
}  // namespace zode::platform
