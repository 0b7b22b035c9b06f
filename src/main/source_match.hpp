#pragma once

#include <optional>
#include <string_view>

#include "source/source.hpp"

namespace zode {

// The source in effect, but only when it is the one the repository in use
// came from: the notifier must not be pointed at another publisher's feed.
std::optional<Source> source_if_matching(const Source& source, std::string_view repository_url,
                                         std::string_view trusted_root);

}  // namespace zode
