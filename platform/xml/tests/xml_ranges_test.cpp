// Byte ranges stay exact on every document the parser accepts: random edits of
// a namespace-rich document, checked against the text itself.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/xml/xml.h"

namespace dorv::xml {
namespace {

// Walks the tree depth first from the root with an explicit stack, checking each element: its
// range starts at '<' and ends at '>', the written prefix:name follows the '<', it lies strictly
// inside its parent element, and each attribute's name range spells the written prefix:local name
// strictly inside the element.
void check_ranges(const Tree& tree, std::string_view text) {
    std::vector<const Node*> stack{&tree.root()};
    while (!stack.empty()) {
        const Node* n = stack.back();
        stack.pop_back();
        if (n->is_element()) {
            const ByteRange r = n->range;
            // An ASSERT failure returns from check_ranges at once, so the indexing below never
            // runs on an empty or out-of-text range.
            ASSERT_LT(r.begin, r.end);
            ASSERT_LE(r.end, text.size());
            EXPECT_EQ(text[r.begin], '<');
            EXPECT_EQ(text[r.end - 1], '>');
            const std::string qname =
                n->prefix ? std::string(*n->prefix) + ":" + std::string(n->name) : std::string(n->name);
            EXPECT_EQ(text.substr(r.begin + 1, qname.size()), qname);
            if (n->parent && n->parent->is_element()) {
                EXPECT_GT(r.begin, n->parent->range.begin);
                EXPECT_LT(r.end, n->parent->range.end);
            }
            for (const Attribute& a : n->attributes) {
                const ByteRange ar = a.name_range;
                const std::string aq = a.prefix ? std::string(*a.prefix) + ":" + std::string(a.local_name)
                                                 : std::string(a.local_name);
                EXPECT_EQ(text.substr(ar.begin, ar.end - ar.begin), aq);
                EXPECT_GT(ar.begin, r.begin);
                EXPECT_LT(ar.end, r.end);
            }
        }
        for (const Node* c : n->children) {
            stack.push_back(c);
        }
    }
}

TEST(XmlRanges, HoldUnderRandomEdits) {
    const std::string base =
        "<?xml version='1.0'?><!--c--><a:r xmlns:a='urn:a' xmlns:b=\"urn:b\" a:x='1'>\n"
        "  <b:e b:k = 'v>w' k2=\"q\"\t/><b:f\n a:y='&amp;&#65;'>t<![CDATA[<x>]]>u</b:f >"
        "<?pi d?><g xmlns='urn:d' h='1'><h/></g></a:r>";
    // The unedited document must parse, since the rounds below check only documents the parser
    // accepts.
    ASSERT_TRUE(parse(base));
    static const char* const kFragments[] = {" ", "\n", "<b:z/>", "<q a:w='1'></q>", "'",
                                             "\"", ">", "<", "/", "=", "a:", "xmlns:c='u'"};
    // A fixed seed makes every run apply the same edits.
    std::mt19937 rng(7);
    int accepted = 0;
    for (int round = 0; round < 4000; ++round) {
        std::string s = base;
        // Two edits per round, each inserting a fragment or erasing 1 to 4 bytes at a random
        // position; erase stops at the end of the string.
        for (int e = 0; e < 2; ++e) {
            const std::size_t at = rng() % s.size();
            if (rng() % 2) {
                s.insert(at, kFragments[rng() % std::size(kFragments)]);
            } else {
                s.erase(at, 1 + rng() % 4);
            }
        }
        // Rejected documents are skipped; only accepted ones must keep exact ranges.
        auto tree = parse(s);
        if (tree) {
            ++accepted;
            check_ranges(*tree, s);
        }
    }
    EXPECT_GT(accepted, 100);  // the edits must leave enough documents well-formed
}

}  // namespace
}  // namespace dorv::xml
