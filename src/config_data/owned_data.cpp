/*
 * Checks and normalises the data paths a mod claims under its config roots. Each path must be a
 * lower-case relative path, stay clear of kLauncherDataFolders and lie at one of the two roots
 * owner_roots derives from the mod id. validate_data_paths then sorts, removes duplicates and
 * drops nested paths. Groups add category rules on top: known ids, one group per category, no
 * overlap across categories and a total path cap rechecked by flatten_group_paths. Removal,
 * merging and the cross-mod check all revalidate their input through these functions before using
 * it.
 */
#include "config_data/owned_data.hpp"

#include <algorithm>
#include <map>

#include "core/ascii.hpp"
#include "core/mod_id.hpp"
#include "core/relative_path.hpp"

namespace zode {

namespace {

constexpr std::string_view kModIdPrefix = "marivento.";

// Accepts the root itself, anything under it, or a sibling file that extends the root's last name
// with a dot suffix: for root mods/configs/marivento/foo, foo/a and foo.json pass, while foobar
// and foo.d/x do not.
bool lies_at_root(std::string_view path, std::string_view root) {
    if (!path.starts_with(root)) return false;
    const auto rest = path.substr(root.size());
    if (rest.empty() || rest.front() == '/') return true;
    // A file beside the folder, such as the root followed by ".json".
    return rest.front() == '.' && rest.size() > 1 && rest.find('/') == std::string_view::npos;
}

// Every pair is compared; overlap in either direction counts, since paths_overlap orders its
// arguments itself.
bool any_overlap(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    for (const auto& x : a)
        for (const auto& y : b)
            if (paths_overlap(x, y)) return true;
    return false;
}

}  // namespace

// A linear search over the entries of kDataCategories; ids must match exactly, so case matters.
std::optional<DataCategory> data_category(std::string_view id) {
    for (const auto& c : kDataCategories)
        if (c.id == id) return c.category;
    return std::nullopt;
}

std::optional<std::string_view> category_display_name(std::string_view id) {
    for (const auto& c : kDataCategories)
        if (c.id == id) return c.display_name;
    return std::nullopt;
}

Result<std::array<std::string, 2>> owner_roots(std::string_view id) {
    if (!is_mod_id(id)) return fail("Неверный владелец настроек");
    // Drops as many leading characters as kModIdPrefix has; the loop below then refuses an empty
    // name or an empty dot-separated part, such as a trailing or doubled dot.
    const auto name = id.substr(kModIdPrefix.size());
    if (name.empty()) return fail("Неверный владелец настроек");
    std::size_t start = 0;
    while (true) {
        const auto dot = name.find('.', start);
        const auto part = name.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (part.empty()) return fail("Неверный владелец настроек");
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    // For an accepted id marivento.a.b the name is a.b, giving mods/configs/marivento/a.b and
    // mods/configs/marivento.a.b.
    return std::array<std::string, 2>{fmt::format("mods/configs/marivento/{}", name),
                                      fmt::format("mods/configs/{}", id)};
}

bool paths_overlap(std::string_view a, std::string_view b) {
    // Swapping puts the shorter path in a, so the prefix test works in either order; a/b overlaps
    // a/b/c but not a/bc.
    if (a.size() > b.size()) std::swap(a, b);
    return b.starts_with(a) && (b.size() == a.size() || b[a.size()] == '/');
}

Status validate_data_path(std::string_view id, std::string_view path) {
    ZODE_TRY(validate_relative_path(path));
    // Launcher folders are tested in both directions, so a path that equals one, sits inside one
    // or contains one is refused before ownership is checked.
    if (ascii_lower(path) != path) return fail("Пути данных должны быть в нижнем регистре");
    for (auto folder : kLauncherDataFolders)
        if (paths_overlap(path, folder)) return fail("Служебные данные лаунчера не принадлежат отдельному моду");
    const auto roots = ZODE_TRY(owner_roots(id));
    for (const auto& root : roots)
        if (lies_at_root(path, root)) return {};
    return fail_f("Путь данных {} не принадлежит моду {}", path, id);
}

Result<std::vector<std::string>> validate_data_paths(std::string_view id, const std::vector<std::string>& paths) {
    // The count limit applies to the raw list, before duplicates are removed.
    if (paths.size() > kMaxDataPaths) return fail("Слишком много путей данных мода");
    for (const auto& p : paths) ZODE_TRY(validate_data_path(id, p));
    std::vector<std::string> sorted(paths);
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    std::vector<std::string> out;
    for (const auto& p : sorted) {
        // A path is dropped when a shorter path is its parent at a slash: from a, a/b and ab, the
        // result is a and ab.
        const bool nested = std::any_of(sorted.begin(), sorted.end(), [&](const std::string& other) {
            return other.size() < p.size() && p.starts_with(other) && p[other.size()] == '/';
        });
        if (!nested) out.push_back(p);
    }
    return out;
}

Result<std::vector<DataGroup>> groups_from_plain_paths(std::string_view id, const std::vector<std::string>& paths) {
    auto validated = ZODE_TRY(validate_data_paths(id, paths));
    std::vector<DataGroup> out;
    // An empty list yields no groups rather than an empty unclassified group.
    if (!validated.empty()) out.push_back({std::string(kUnclassifiedCategory), std::move(validated)});
    return out;
}

Result<std::vector<DataGroup>> validate_data_groups(std::string_view id, const std::vector<DataGroup>& groups) {
    if (groups.size() > kMaxDataGroups) return fail("Слишком много категорий данных");
    std::map<DataCategory, std::vector<std::string>> by_category;
    for (const auto& g : groups) {
        const auto category = data_category(g.id);
        // An unknown id or a group without paths fails before its paths are read.
        if (!category || g.paths.empty()) return fail("Неверная категория данных");
        auto paths = ZODE_TRY(validate_data_paths(id, g.paths));
        // Paths are validated first, so a path error is reported ahead of a repeated category.
        if (by_category.contains(*category)) return fail("Повторяющаяся категория данных");
        by_category.emplace(*category, std::move(paths));
    }
    // Only groups of different categories are compared; inside one group, nested paths were
    // already removed.
    for (auto a = by_category.begin(); a != by_category.end(); ++a)
        for (auto b = std::next(a); b != by_category.end(); ++b)
            if (any_overlap(a->second, b->second))
                return fail("Пути разных категорий пересекаются; выборочная очистка небезопасна");
    // The map's order is the canonical one.
    std::vector<DataGroup> out;
    for (auto& [category, paths] : by_category)
        out.push_back({std::string(kDataCategories[static_cast<std::size_t>(category)].id), std::move(paths)});
    // Rechecks kMaxDataPaths over all groups together; the flattened list itself is not kept.
    ZODE_TRY(flatten_group_paths(id, out));
    return out;
}

Result<std::vector<std::string>> flatten_group_paths(std::string_view id, const std::vector<DataGroup>& groups) {
    std::vector<std::string> all;
    for (const auto& g : groups) all.insert(all.end(), g.paths.begin(), g.paths.end());
    return validate_data_paths(id, all);
}

Result<std::vector<std::string>> resolve_removal_categories(std::string_view id, const std::vector<DataGroup>& groups,
                                                            const std::set<std::string>& chosen) {
    const auto validated = ZODE_TRY(validate_data_groups(id, groups));
    // Every chosen id must name a group in the validated list, so a known category the mod did not
    // declare also fails; an empty choice yields no paths.
    for (const auto& c : chosen)
        if (std::none_of(validated.begin(), validated.end(), [&](const DataGroup& g) { return g.id == c; }))
            return fail("Неизвестная категория удаления");
    std::vector<DataGroup> selected;
    for (const auto& g : validated)
        if (chosen.contains(g.id)) selected.push_back(g);
    return flatten_group_paths(id, selected);
}

Status check_foreign_roots(std::string_view id, const std::vector<std::string>& paths, std::string_view other_id,
                           const std::vector<std::string>& other_paths) {
    // A mod is never compared with itself.
    if (id == other_id) return {};
    const auto roots = ZODE_TRY(owner_roots(other_id));
    const std::vector<std::string> other_roots(roots.begin(), roots.end());
    // The other mod's roots count even when it declares no paths, so claiming inside another mod's
    // folder fails.
    if (any_overlap(paths, other_roots) || any_overlap(paths, other_paths))
        return fail_f("Настройки {} пересекаются с данными {}", id, other_id);
    return {};
}

Result<std::vector<DataGroup>> merge_data_groups(std::string_view id, const std::vector<DataGroup>& old_groups,
                                                 const std::vector<DataGroup>& new_groups) {
    // Both lists are validated before merging, so a bad old declaration fails the merge too.
    const auto fresh = ZODE_TRY(validate_data_groups(id, new_groups));
    const auto old = ZODE_TRY(validate_data_groups(id, old_groups));
    std::vector<std::string> fresh_paths;
    for (const auto& g : fresh) fresh_paths.insert(fresh_paths.end(), g.paths.begin(), g.paths.end());
    std::vector<DataGroup> merged = fresh;
    for (const auto& g : old) {
        for (const auto& p : g.paths) {
            // An old path is dropped when it overlaps any new path in either direction, whatever
            // the categories. The rest join their old category, and that group is created when the
            // new declaration lacks it.
            if (any_overlap({p}, fresh_paths)) continue;
            auto it = std::find_if(merged.begin(), merged.end(), [&](const DataGroup& m) { return m.id == g.id; });
            if (it == merged.end()) it = merged.insert(merged.end(), DataGroup{g.id, {}});
            it->paths.push_back(p);
        }
    }
    // Revalidation restores canonical order and can still fail, for example when carried-over
    // paths push the total past kMaxDataPaths.
    return validate_data_groups(id, merged);
}

Result<DataGroup> data_group_from_json(const json::Value& value) {
    // Only the shape is read here; the category and the paths are checked later by
    // validate_data_groups.
    const auto reader = ZODE_TRY(json::RecordReader::open(value, {"id", "paths"}, json::UnknownKeys::Refuse));
    DataGroup group;
    group.id = ZODE_TRY(reader.string("id"));
    group.paths = ZODE_TRY(reader.string_list("paths"));
    return group;
}

json::Ordered data_group_to_json(const DataGroup& group) {
    json::Ordered out = json::Ordered::object();
    out["id"] = group.id;
    out["paths"] = group.paths;
    return out;
}

}  // namespace zode
