// The client's XML files: the reader, the walk, the markers, and version.xml
// of a client folder.
#include <fstream>
#include <memory>

#include "core/version.hpp"
#include "core/xml.hpp"
#include "fuzz/harness.hpp"
#include "game/client.hpp"
#include "game/xml.hpp"
#include "support/game_folder.hpp"
#include "support/temp_dir.hpp"

namespace zode::fuzz {
namespace {

struct ElementCounter : pugi::xml_tree_walker {
    std::size_t elements = 0;
    bool for_each(pugi::xml_node& node) override {
        if (node.type() == pugi::node_element) ++elements;
        return true;
    }
};

// One client folder for the whole run; each input becomes its version.xml.
const std::filesystem::path& client_folder() {
    static auto dir = std::make_unique<test::TempDir>();
    static const std::filesystem::path root = test::make_game_folder(dir->path() / "game");
    return root;
}

}  // namespace
}  // namespace zode::fuzz

ZODE_FUZZ_TARGET(game_xml) {
    using namespace zode;
    using namespace zode::fuzz;
    std::string markers;
    bool test_flag = false;
    collect_client_markers(input, markers, test_flag);

    auto doc = game::parse_xml(input);
    if (!doc) {
        check(markers.empty() && !test_flag, "broken XML added markers");
    } else {
        // The walk sees every element the parser made, in the same count.
        ElementCounter counter;
        (*doc)->traverse(counter);
        std::size_t walked = 0;
        xml::for_each_element(**doc, [&](const pugi::xml_node&) { return ++walked, true; });
        check(walked == counter.elements, "the walk saw {} of {} elements", walked, counter.elements);
    }

    const auto& root = client_folder();
    std::ofstream(root / "version.xml", std::ios::binary | std::ios::trunc)
        .write(input.data(), static_cast<std::streamsize>(input.size()));
    if (auto client = inspect_client(root)) {
        check(is_version_folder(client->version), "version {} is not a version", client->version);
        check(doc.has_value(), "a client read from broken XML");
    }
    return doc.has_value();
}
