#pragma once

// What every TUF role harness checks: the document read again from its own
// parts (in another key order and layout) gives the same record, and the
// signatures cover the canonical form of the signed part.

#include "core/json.hpp"
#include "fuzz/harness.hpp"
#include "repository/tuf_metadata.hpp"

namespace zode::fuzz {

inline bool same_document(const SignedDocument& a, const SignedDocument& b) {
    if (a.type != b.type || a.version != b.version || a.expires != b.expires || a.canonical != b.canonical ||
        a.signed_part != b.signed_part || a.signatures.size() != b.signatures.size())
        return false;
    for (std::size_t i = 0; i < a.signatures.size(); ++i)
        if (a.signatures[i].keyid != b.signatures[i].keyid || a.signatures[i].sig != b.signatures[i].sig) return false;
    return true;
}

inline bool same_meta(const MetaFileInfo& a, const MetaFileInfo& b) {
    return a.version == b.version && a.length == b.length && a.hashes == b.hashes;
}

// `parse` reads one role; `same` compares two readings of it.
template <class Parse, class Same>
void check_role(std::string_view input, Parse parse, Same same) {
    auto first = parse(input);
    if (!first) return;
    const SignedDocument& doc = first->document;
    check(json::canonical(doc.signed_part) == doc.canonical, "the signed bytes are not the canonical form");
    check(doc.version > 0, "version 0 accepted");
    check(parse_tuf_time(json::as_string(doc.signed_part.at("expires"), "expires").value()) == doc.expires,
          "expiry read two ways");

    // The same document with its members in another order, written without white space.
    json::Ordered rewritten = json::Ordered::object();
    rewritten["signatures"] = json::Ordered(json::parse_strict(input).value().at("signatures"));
    rewritten["signed"] = json::Ordered(doc.signed_part);
    const std::string text = json::compact(rewritten);
    auto second = parse(text);
    check(second.has_value(), "the rewritten document is refused: {}", second ? "" : second.error().full_text());
    check(same_document(doc, second->document), "the rewritten document reads differently");
    check(same(*first, *second), "the rewritten document's role reads differently");
}

}  // namespace zode::fuzz
