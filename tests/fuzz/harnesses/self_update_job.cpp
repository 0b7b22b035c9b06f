// The self-update job file: read, written and read again the same.
#include "fuzz/harness.hpp"
#include "self_update/self_update.hpp"

ZODE_FUZZ_TARGET(self_update_job) {
    using namespace zode;
    using namespace zode::fuzz;
    if (input.size() > kMaxJobFileBytes) return false;  // the updater never reads more
    auto job = read_job_json(input);
    if (!job) return false;
    const std::string written = write_job_fields(*job);
    auto again = read_job_json(written);
    check(again.has_value(), "the written job is refused: {}", again ? "" : again.error().full_text());
    check(*again == *job, "the written job reads back different");
    return true;
}
