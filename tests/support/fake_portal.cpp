#include "support/fake_portal.hpp"

#include <stdexcept>

#include "support/build_paths.hpp"

namespace zode::test {

namespace {

std::vector<std::string> session_args(const std::vector<std::string>& args) {
    std::vector<std::string> all{"--", ZODE_TEST_HELPER, "fake_portal"};
    all.insert(all.end(), args.begin(), args.end());
    return all;
}

}  // namespace

FakePortal::FakePortal(const std::vector<std::string>& args) : child_("/usr/bin/dbus-run-session", session_args(args)) {
    std::string ready = wait_for("ready ");
    if (ready.empty()) throw std::runtime_error("the fake portal did not start");
    address_ = ready.substr(6);
}

std::string FakePortal::wait_for(std::string_view prefix) {
    while (true) {
        std::string line = child_.read_line();
        if (line.empty() || line.starts_with(prefix)) return line;
    }
}

void FakePortal::change_scheme(unsigned value) {
    child_.write("scheme " + std::to_string(value) + "\n");
    wait_for("changed ");
}

}  // namespace zode::test
