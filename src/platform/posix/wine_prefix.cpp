#include "platform/wine_prefix.hpp"

#include "core/path_text.hpp"
#include "platform/system.hpp"

namespace zode::platform {

PrefixSearch prefix_search_from_environment() {
    PrefixSearch search;
    search.home = home_dir();
    if (auto value = environment("WINEPREFIX"); value && !value->empty() && value->front() == '/')
        search.wineprefix = path_from_utf8(*value);
    return search;
}

}  // namespace zode::platform
