/*
 * An empty search here leaves find_wine_prefixes with no candidates at all.
 */
#include "platform/wine_prefix.hpp"

namespace zode::platform {

PrefixSearch prefix_search_from_environment() { return {}; }

}  // namespace zode::platform
