#pragma once

// The helper's fake desktop portal on a private session bus of its own
// (dbus-run-session), for the folder picker and the system theme.

#include <string>
#include <string_view>
#include <vector>

#include "support/child_process.hpp"

namespace zode::test {

class FakePortal {
public:
    // `args`: the options of zode_test_helper fake_portal. Waits until the
    // portal owns its name.
    explicit FakePortal(const std::vector<std::string>& args = {});
    // Ends the portal and its bus.
    ~FakePortal() = default;

    [[nodiscard]] const std::string& address() const { return address_; }
    // The portal's next line of output; empty once it has ended.
    std::string read_line() { return child_.read_line(); }
    // Lines until one that begins with `prefix`; empty when none came.
    std::string wait_for(std::string_view prefix);
    // Emits a color-scheme change and waits until it is sent.
    void change_scheme(unsigned value);

private:
    ChildProcess child_;
    std::string address_;
};

}  // namespace zode::test
