#include "support/child_process.hpp"

#include "support/build_paths.hpp"

// What both sides share; the start, the pipes and the wait are theirs.

namespace zode::test {

ChildProcess ChildProcess::helper(const std::string& command, const std::vector<std::string>& args,
                                  const std::string& arg0) {
    std::vector<std::string> all{command};
    all.insert(all.end(), args.begin(), args.end());
    return ChildProcess(ZODE_TEST_HELPER, all, arg0);
}

}  // namespace zode::test
