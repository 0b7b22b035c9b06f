#pragma once

#include <filesystem>

#include "core/error.hpp"

namespace zode {

// The updater process: applies the update job described by job.json.
Status apply_update_job(const std::filesystem::path& job_path);

}  // namespace zode
