#include "support/disk_faults.hpp"

#include <cerrno>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/error.hpp"
#include "platform/error_text.hpp"

namespace zode::test {

using platform::FileCall;

namespace {

const char* kind_name(FaultKind kind) {
    switch (kind) {
        case FaultKind::Fsync: return "fsync";
        case FaultKind::Write: return "write";
        case FaultKind::Rename: return "rename";
    }
    return "?";
}

int error_of(FaultKind kind) { return kind == FaultKind::Write ? ENOSPC : EIO; }

std::optional<FaultKind> kind_of(FileCall call) {
    switch (call) {
        case FileCall::SyncFile:
        case FileCall::SyncFolder: return FaultKind::Fsync;
        case FileCall::Write: return FaultKind::Write;
        case FileCall::Rename:
        case FileCall::RenameNoReplace: return FaultKind::Rename;
        default: return std::nullopt;
    }
}

}  // namespace

DiskFault::~DiskFault() {
    if (platform::file_hooks() == this) platform::set_file_hooks(nullptr);
}

DiskFault::Scope::Scope(DiskFault& fault) { platform::set_file_hooks(&fault); }

DiskFault::Scope::~Scope() { platform::set_file_hooks(nullptr); }

std::string DiskFault::text() const { return platform::system_error(error_of(kind_)).full_text(); }

std::string DiskFault::describe() const {
    return at_ ? fmt::format("{} call {} fails with \"{}\"", kind_name(kind_), at_, text()) : "no fault";
}

int DiskFault::before(const platform::FileCallInfo& call) {
    auto kind = kind_of(call.call);
    if (!kind) return 0;
    std::size_t n = ++seen_[static_cast<std::size_t>(*kind)];
    if (*kind != kind_ || n != at_) return 0;
    fired_ = true;
    return error_of(kind_);
}

void sweep_disk_faults(const std::function<void(DiskFault&)>& attempt, std::span<const FaultKind> kinds) {
    std::array<std::size_t, 3> calls{};
    {
        DiskFault counting(FaultKind::Fsync, 0);
        attempt(counting);
        for (FaultKind kind : kFaultKinds) calls[static_cast<std::size_t>(kind)] = counting.seen(kind);
    }
    if (testing::Test::HasFatalFailure()) return;
    for (FaultKind kind : kinds) {
        EXPECT_GT(calls[static_cast<std::size_t>(kind)], 0u) << kind_name(kind) << " is never called";
        for (std::size_t at = 1; at <= calls[static_cast<std::size_t>(kind)]; ++at) {
            DiskFault fault(kind, at);
            SCOPED_TRACE(fault.describe());
            attempt(fault);
            EXPECT_TRUE(fault.fired());
            if (testing::Test::HasFatalFailure()) return;
        }
    }
}

}  // namespace zode::test
