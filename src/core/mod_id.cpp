#include "core/mod_id.hpp"

namespace zode {

bool is_service_id(std::string_view id) {
    for (auto service : ServiceModIds::all)
        if (id == service) return true;
    return false;
}

bool is_mod_id(std::string_view text) {
    constexpr std::string_view prefix = "marivento.";
    if (text.size() < 10 || text.size() > 100 || !text.starts_with(prefix)) return false;
    for (char c : text)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-')) return false;
    return true;
}

}  // namespace zode
