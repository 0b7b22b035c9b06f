#pragma once

// A failing disk: the file layer's hooks make one chosen call fail as a disk
// does (EIO on a flush, ENOSPC on a write, EIO on a rename), and a sweep runs
// a piece of work once with each of its calls failing in turn.

#include <array>
#include <cstddef>
#include <functional>
#include <span>
#include <string>

#include "platform/file_hooks.hpp"

namespace zode::test {

enum class FaultKind { Fsync /* of a file or a folder */, Write, Rename };
inline constexpr std::array kFaultKinds = {FaultKind::Fsync, FaultKind::Write, FaultKind::Rename};

class DiskFault : public platform::FileHooks {
public:
    // The at-th call (from 1) of `kind` fails; 0 fails none and only counts.
    DiskFault(FaultKind kind, std::size_t at) : kind_(kind), at_(at) {}
    ~DiskFault() override;
    DiskFault(const DiskFault&) = delete;
    DiskFault& operator=(const DiskFault&) = delete;

    // The hooks are on while the returned object lives: around the work
    // only, not around building its fixture or checking it.
    class Scope {
    public:
        explicit Scope(DiskFault& fault);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;
    };
    [[nodiscard]] Scope on() { return Scope(*this); }

    [[nodiscard]] std::size_t seen(FaultKind kind) const { return seen_[static_cast<std::size_t>(kind)]; }
    [[nodiscard]] bool fired() const { return fired_; }
    // The system's text of the error given, as the work must report it.
    [[nodiscard]] std::string text() const;
    [[nodiscard]] std::string describe() const;

    int before(const platform::FileCallInfo& call) override;
    void after(const platform::FileCallInfo&) override {}

private:
    FaultKind kind_;
    std::size_t at_;
    std::array<std::size_t, 3> seen_{};
    bool fired_ = false;
};

// Runs `attempt` once with a counting DiskFault, then once per call of each
// of `kinds` that run made, with that call failing; each kind must be called.
// `attempt` builds its fixture, runs the work under fault.on() and checks its
// outcome against the fault.
void sweep_disk_faults(const std::function<void(DiskFault&)>& attempt,
                       std::span<const FaultKind> kinds = kFaultKinds);

}  // namespace zode::test
