/*
 * Tests inspect_structure_tree, which walks the structure tree from the catalog's /StructTreeRoot.
 * It returns a StructureTreeSummary of findings (role map, parents, headings, Figures, Notes,
 * tables, forms, languages) or a limit error. The Tree fixture writes catalog and root at each
 * inspect and numbers elements from 10, so tests add elements first and set root_entries last. The
 * walk is bounded by object count, reference depth and a separate bound on repeated visits.
 * Randomized tests check that replaying shared subtrees equals walking them again, and that table
 * layouts match slot grids built step by step.
 */
#include "structure_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "platform/pdf/document.h"
#include "testing/pdf_files.h"

namespace dorv::document_features {
namespace {

using model::FeatureDemand;
using testing::PdfBuilder;

// Fixed feature-demand masks, used only as opaque inputs; DemandGatesTheRules shows kA1a and kA2b
// switching on different rule groups.
constexpr FeatureDemand kUa1{0x0333};
constexpr FeatureDemand kA1a{0x008B};
constexpr FeatureDemand kA2b{0x0E64};

// A catalog (1) whose structure tree root (2) is written by the test; elements are
// numbered from 10 in the order they are added.
struct Tree {
    PdfBuilder fixture;
    // Numbers start at 10, above the catalog (1), the root (2) and the small numbers some tests
    // write directly.
    uint32_t next = 10;
    std::string root_entries = "";

    // Writes body under the next free number and returns that number for use in /K lists.
    uint32_t add(std::string body) {
        fixture.add(next, std::move(body));
        return next++;
    }
    // An element with /P to the root, the given /K and further entries.
    uint32_t element(std::string_view type, std::string_view kids = "",
                     std::string_view extra = "") {
        std::string body = "<< /S /" + std::string(type) + " /P 2 0 R";
        if (!kids.empty())
            body += " /K " + std::string(kids);
        return add(body + " " + std::string(extra) + " >>");
    }
    // Writes catalog and root at call time, so root_entries can name elements added earlier, then
    // loads the file, keeps the document and runs the walk with the given demand, limits and
    // replay flag.
    Expected<StructureTreeSummary, PdfError> inspect(FeatureDemand demand,
                                                     SafetyLimits limits = SafetyLimits(),
                                                     bool replay = true) {
        fixture.add(1, "<< /Type /Catalog /StructTreeRoot 2 0 R >>");
        fixture.add(2, "<< /Type /StructTreeRoot " + root_entries + " >>");
        document = testing::load_strict(fixture.build());
        if (!document)
            return Unexpected(PdfError(PdfError::UnexpectedObject{"fixture"}));
        const pdf::Dictionary& catalog = document->find({1, 0})->as_dict();
        return inspect_structure_tree(*document, catalog, limits, demand, replay);
    }
    std::shared_ptr<const pdf::Document> document;
};

// ref(10) is "10 0 R"; refs({10, 11}) is "[ 10 0 R 11 0 R ]".
std::string ref(uint32_t number) {
    return std::to_string(number) + " 0 R";
}
std::string refs(const std::vector<uint32_t>& numbers) {
    std::string out = "[";
    for (uint32_t number : numbers)
        out += " " + ref(number);
    return out + " ]";
}

// Keeps findings in their reported order, so comparisons also check order and repeats.
std::vector<std::optional<PdfObjectId>> ids(const std::vector<RuleFailure>& findings) {
    std::vector<std::optional<PdfObjectId>> out;
    for (const RuleFailure& finding : findings)
        out.push_back(finding.object_id);
    return out;
}
std::optional<PdfObjectId> id(uint32_t number) {
    return PdfObjectId{number, 0};
}

// From the cases: no /StructTreeRoot, or a null one, means absent. A reference to a missing
// object, or a value that is not a dictionary, is present but invalid. A direct dictionary is
// present and valid. None of them records tagged-text language.
TEST(StructureTree, RootPresence) {
    struct Case {
        std::string catalog;
        bool present;
        bool valid;
    };
    const Case cases[] = {
        {"<< /Type /Catalog >>", false, false},
        {"<< /Type /Catalog /StructTreeRoot null >>", false, false},
        {"<< /Type /Catalog /StructTreeRoot 9 0 R >>", true, false},
        {"<< /Type /Catalog /StructTreeRoot [1 2] >>", true, false},
        {"<< /Type /Catalog /StructTreeRoot << /K 5 >> >>", true, true},
    };
    for (const Case& c : cases) {
        auto document = testing::load_strict(PdfBuilder().add(1, c.catalog).build());
        ASSERT_TRUE(document);
        auto summary = inspect_structure_tree(*document, document->find({1, 0})->as_dict(),
                                              SafetyLimits(), kUa1);
        ASSERT_TRUE(summary);
        EXPECT_EQ(summary->present, c.present) << c.catalog;
        EXPECT_EQ(summary->valid, c.valid) << c.catalog;
        EXPECT_TRUE(summary->tagged_text_language.empty());
    }
}

// Each case maps one element of the given type through a /RoleMap. A standard type mapped to
// itself is a cycle but not a remap, while P to Span is a standard remap. A custom type is
// unmapped when it has no entry, maps to a non-standard name, or maps to a value that is not a
// name.
TEST(StructureTree, RoleMap) {
    struct Case {
        std::string role_map;
        std::string type;  // of the one element
        bool cycle;
        bool remap;
        bool unmapped;
    };
    const Case cases[] = {
        {"<< /P /P >>", "P", true, false, false},
        {"<< /P /Span >>", "P", false, true, false},
        {"<< /A /B /B /A >>", "A", true, false, false},
        {"<< >>", "Custom", false, false, true},
        {"<< /Custom /Foo >>", "Custom", false, false, true},
        {"<< /Custom /Sect >>", "Custom", false, false, false},
        {"<< /Custom 5 >>", "Custom", false, false, true},  // a value that is no name
    };
    for (const Case& c : cases) {
        Tree tree;
        tree.root_entries = "/RoleMap " + c.role_map + " /K " + ref(tree.element(c.type));
        auto summary = tree.inspect(FeatureDemand{0x0001});
        ASSERT_TRUE(summary);
        EXPECT_EQ(summary->role_map_has_cycle, c.cycle) << c.role_map;
        EXPECT_EQ(summary->role_map_has_standard_remap, c.remap) << c.role_map;
        EXPECT_EQ(summary->has_unmapped_type, c.unmapped) << c.role_map;
        // structure_types holds the /S names as written, not their resolved types.
        EXPECT_EQ(summary->structure_types, (std::set<std::string>{c.type}));
    }
}

TEST(StructureTree, WalkLimits) {
    {
        // Element 10's /K holds 10 itself, so the walk descends until the default depth 256 stops
        // it.
        Tree tree;  // an element whose /K holds itself
        tree.fixture.add(10, "<< /S /P /P 2 0 R /K [10 0 R] >>");
        tree.root_entries = "/K 10 0 R";
        auto summary = tree.inspect(kUa1);
        ASSERT_FALSE(summary);
        EXPECT_EQ(summary.error(), PdfError(PdfError::ReferenceDepth{256}));
    }
    {
        Tree tree;
        tree.root_entries = "/K [" + ref(tree.element("P", "[0 1 2]")) + "]";
        SafetyLimits limits;
        // Four objects are counted by the root's /K array, the element, its /K array and MCID 0;
        // MCID 1 makes five and ends the walk with TooManyObjects{5, 4}.
        limits.max_object_count = 4;  // root array, element, its array, MCID 0, ...
        auto summary = tree.inspect(kUa1, limits);
        ASSERT_FALSE(summary);
        EXPECT_EQ(summary.error(), PdfError(PdfError::TooManyObjects{5, 4}));
    }
    // A /K chain far deeper than any call stack: a limit error under the default
    // limits, a report under unlimited ones.
    Tree tree;
    uint32_t child = tree.element("Span");
    // 200000 levels of Div around one Span; the unlimited run finishing shows the walk does not
    // use the call stack per level.
    for (int level = 0; level < 200000; ++level)
        child = tree.element("Div", ref(child));
    tree.root_entries = "/K " + ref(child);
    auto limited = tree.inspect(kUa1);
    ASSERT_FALSE(limited);
    EXPECT_EQ(limited.error(), PdfError(PdfError::ReferenceDepth{256}));
    // Reuses the document that inspect stored, so the same objects are walked under unlimited
    // limits.
    const pdf::Dictionary& catalog = tree.document->find({1, 0})->as_dict();
    auto unlimited =
        inspect_structure_tree(*tree.document, catalog, SafetyLimits::unlimited(), kUa1);
    ASSERT_TRUE(unlimited);
    EXPECT_EQ(unlimited->structure_types, (std::set<std::string>{"Div", "Span"}));
}

// Every level holds the level below twice: 2^levels paths to the leaf.
uint32_t shared_levels(Tree& tree, uint32_t leaf, int levels) {
    uint32_t below = leaf;
    for (int level = 0; level < levels; ++level)
        below = tree.element("Div", refs({below, below}));
    return below;
}

TEST(StructureTree, SharedSubtrees) {
    // /K values on the literal walk: the reference and its /K of the leaf, then for every
    // level the reference, its array and both walks of the level below.
    auto literal_steps = [](int levels) {
        // Worked through: the leaf alone costs 2, one level costs 2 + 2 × 2 = 6, two cost 14; in
        // general 2^(levels+2) − 2.
        uint64_t steps = 2;
        for (int level = 0; level < levels; ++level)
            steps = 2 + 2 * steps;
        return steps;
    };
    {
        // Forty levels of elements without findings: replayed, under any limits.
        Tree tree;
        // The leaf Span has /K 0 and no level produces findings, so the whole subtree can be
        // replayed.
        tree.root_entries = "/K " + ref(shared_levels(tree, tree.element("Span", "0"), 40));
        auto unlimited = tree.inspect(kUa1, SafetyLimits::unlimited());
        ASSERT_TRUE(unlimited);
        EXPECT_EQ(unlimited->structure_types, (std::set<std::string>{"Div", "Span"}));
        EXPECT_TRUE(unlimited->structure_elements_missing_parent.empty());
        // The object count ends the walk where the literal walk reaches it.
        auto limited = tree.inspect(kUa1);
        ASSERT_FALSE(limited);
        // The literal walk of forty levels counts far more than the default million objects, so
        // the error appears at 1000001.
        EXPECT_EQ(limited.error(), PdfError(PdfError::TooManyObjects{1000001, 1000000}));
        SafetyLimits exact;
        // One below the literal count fails at exactly that count, and equal to it passes, so
        // replay charges objects as the literal walk would.
        exact.max_object_count = literal_steps(40) - 1;
        auto short_by_one = tree.inspect(kUa1, exact);
        ASSERT_FALSE(short_by_one);
        EXPECT_EQ(short_by_one.error(),
                  PdfError(PdfError::TooManyObjects{literal_steps(40), literal_steps(40) - 1}));
        exact.max_object_count = literal_steps(40);
        EXPECT_TRUE(tree.inspect(kUa1, exact));
        // So does the depth: the leaf's /K is two levels below every Div level.
        exact = SafetyLimits::unlimited();
        // A depth limit of 80 fails and 81 passes, matching the depth the literal walk reaches at
        // the leaf's /K.
        exact.max_reference_depth = 2 * 40;
        auto too_deep = tree.inspect(kUa1, exact);
        ASSERT_FALSE(too_deep);
        EXPECT_EQ(too_deep.error(), PdfError(PdfError::ReferenceDepth{80}));
        exact.max_reference_depth = 2 * 40 + 1;
        EXPECT_TRUE(tree.inspect(kUa1, exact));
    }
    {
        // A shared Figure without alternative text is reported once per path.
        Tree tree;
        // A Figure with no alternative text gives one finding per path: 2^10 = 1024 findings, all
        // naming the same object.
        const uint32_t figure = tree.element("Figure", "0");
        tree.root_entries = "/K " + ref(shared_levels(tree, figure, 10));
        auto summary = tree.inspect(kUa1);
        ASSERT_TRUE(summary);
        EXPECT_EQ(ids(summary->figure_elements_missing_alternative_text),
                  std::vector<std::optional<PdfObjectId>>(1024, id(figure)));
        // Forty levels of it would be 2^40 findings: the repeated visits are bounded.
        Tree deep;
        deep.root_entries = "/K " + ref(shared_levels(deep, deep.element("Figure", "0"), 40));
        auto bounded = deep.inspect(kUa1, SafetyLimits::unlimited());
        ASSERT_FALSE(bounded);
        // Even with unlimited limits, the walk stops after 2^20 repeated visits and reports the
        // visit that passes the bound.
        EXPECT_EQ(bounded.error(), PdfError(PdfError::TooManyObjects{(1u << 20) + 1, 1u << 20}));
    }
    {
        // An array that holds itself nests until a limit ends it.
        Tree tree;
        // Object 9 is an array holding an MCID and itself; under default limits the depth ends it,
        // under unlimited ones the repeated-visit bound does.
        tree.fixture.add(9, "[ 0 9 0 R ]");
        tree.root_entries = "/K 9 0 R";
        auto limited = tree.inspect(kUa1);
        ASSERT_FALSE(limited);
        EXPECT_EQ(limited.error(), PdfError(PdfError::ReferenceDepth{256}));
        auto unlimited = tree.inspect(kUa1, SafetyLimits::unlimited());
        ASSERT_FALSE(unlimited);
        EXPECT_EQ(unlimited.error(), PdfError(PdfError::TooManyObjects{(1u << 20) + 1, 1u << 20}));
    }
}

// Direct elements have no object number and sit inside a shared Div, so replay must reproduce
// their findings from the recorded walk.
TEST(StructureTree, SharedSubtreeOfDirectElements) {
    // 24 direct Figures without alternative text (a finding each) in one element, below
    // levels that each hold the level below twice.
    const auto shared_table = [](Tree& tree, int levels) {
        std::string figures;
        // Twenty-four direct Figures, each without alternative text.
        for (int f = 0; f < 24; ++f)
            figures += "<< /S /Figure >> ";
        return shared_levels(tree, tree.element("Div", "[" + figures + "]"), levels);
    };
    Tree small;
    small.root_entries = "/K " + ref(shared_table(small, 4));
    auto replayed = small.inspect(kUa1, SafetyLimits::unlimited());
    ASSERT_TRUE(replayed);
    // Four levels give 2^4 = 16 paths to the Div, each reporting all 24 Figures: 384 findings.
    EXPECT_EQ(replayed->figure_elements_missing_alternative_text.size(), 16u * 24u);
    // The third argument false turns replay off, so the subtree is walked again on every path;
    // both runs must give equal summaries.
    auto walked = small.inspect(kUa1, SafetyLimits::unlimited(), false);
    ASSERT_TRUE(walked);
    EXPECT_EQ(*replayed, *walked);
    // 2^30 paths: the direct elements walked again count as repeated visits, so the
    // bound ends the walk at once instead of after 2^20 walks of the whole subtree.
    Tree deep;
    deep.root_entries = "/K " + ref(shared_table(deep, 30));
    auto bounded = deep.inspect(kUa1, SafetyLimits::unlimited());
    ASSERT_FALSE(bounded);
    // The direct Figures revisited on each path count toward the 2^20 bound, so the error comes
    // without walking all 2^30 paths.
    EXPECT_EQ(bounded.error(), PdfError(PdfError::TooManyObjects{(1u << 20) + 1, 1u << 20}));
}

// Random small structure trees (shared elements, headings, Notes, tables, languages,
// marked-content references, cycles) under random demands and limits: replaying shared
// subtrees gives exactly what walking them again gives, errors included.
TEST(StructureTree, ReplayEqualsTheWalk) {
    // A fixed seed keeps every round reproducible; the round number is printed on failure.
    std::mt19937 random(20261215);
    // Returns a value in [0, n).
    const auto pick = [&random](uint32_t n) { return static_cast<uint32_t>(random() % n); };
    const std::string types[] = {"Div",   "P",  "Span", "H",  "H1", "H3", "Note",  "Figure",
                                 "Table", "TR", "TD",   "TH", "L",  "LI", "Custom"};
    const std::string extras[] = {
        "", "", "/Lang (en)", "/Pg 3 0 R", "/ID (n)", "/Alt (x)", "/ActualText (y) /Lang (de)"};
    const FeatureDemand demands[] = {kUa1, kA1a, kA2b, FeatureDemand{0x0001}};
    for (int round = 0; round < 400; ++round) {
        Tree tree;
        // Two to eight elements, numbered from 10 upward.
        const uint32_t elements = 2 + pick(7);
        // A later element, now and then any element (a cycle when it is an ancestor),
        // an integer, a marked-content reference or a direct element.
        const auto kid = [&](uint32_t from) -> std::string {
            const uint32_t choice = pick(10);
            if (choice == 0)
                return ref(10 + pick(elements));
            if (choice == 1)
                return std::to_string(pick(3));
            if (choice == 2)
                return "<< /Type /MCR /MCID " + std::to_string(pick(3)) + " >>";
            if (choice == 3)
                return "<< /S /" + types[pick(std::size(types))] + " >>";
            // The last element has no later element to point at, so it gets null.
            if (from + 1 >= elements)
                return "null";
            // Otherwise a reference to a strictly later element, which shares subtrees without
            // forming cycles.
            return ref(10 + from + 1 + pick(elements - from - 1));
        };
        // Each element gets zero to three kids, a random type and a random set of extra entries.
        for (uint32_t n = 0; n < elements; ++n) {
            std::string kids = "[";
            for (uint32_t k = pick(4); k > 0; --k)
                kids += kid(n) + " ";
            tree.element(types[pick(std::size(types))], kids + "]",
                         extras[pick(std::size(extras))]);
        }
        // The root lists a random kid, element 10 and a random element, so element 10 is always
        // reached and elements are often reached twice; /Custom maps to /Sect so that type
        // resolves.
        tree.root_entries = "/K [" + kid(0) + " " + ref(10) + " " + ref(10 + pick(elements)) +
                            "] /RoleMap << /Custom /Sect >>";
        // About a third of rounds cap the object count at 1 to 60 and about a third cap the depth
        // at 0 to 9, so limit errors are compared as well as summaries.
        SafetyLimits limits = SafetyLimits::unlimited();
        if (pick(3) == 0)
            limits.max_object_count = 1 + pick(60);
        if (pick(3) == 0)
            limits.max_reference_depth = pick(10);
        const FeatureDemand demand = demands[pick(std::size(demands))];
        auto replayed = tree.inspect(demand, limits);
        // Same tree, demand and limits; only the replay flag differs.
        auto walked = tree.inspect(demand, limits, false);
        ASSERT_EQ(replayed.has_value(), walked.has_value()) << "round " << round;
        if (replayed)
            EXPECT_EQ(*replayed, *walked) << "round " << round;
        else
            EXPECT_EQ(replayed.error(), walked.error()) << "round " << round;
    }
}

// With /Lang on the element, each marked-content item under it is recorded as (page, MCID). These
// are the integers 0 and 1 and the MCID 2 of the marked-content reference, each on the element's
// /Pg 12 0 R. Without /Lang nothing is recorded. Object 12 is never written; only the reference is
// used.
TEST(StructureTree, TaggedTextLanguage) {
    for (bool with_lang : {true, false}) {
        Tree tree;
        // The marked-content reference is added first, so it is object 10 and the element is 11.
        const uint32_t mcr = tree.add("<< /Type /MCR /MCID 2 >>");
        const std::string extra = with_lang ? "/Lang (en) /Pg 12 0 R" : "/Pg 12 0 R";
        tree.root_entries = "/K " + ref(tree.element("P", "[0 1 " + ref(mcr) + "]", extra));
        auto summary = tree.inspect(FeatureDemand{0x0001});
        ASSERT_TRUE(summary);
        TaggedTextLanguage expected;
        if (with_lang)
            expected = {{{12, 0}, 0}, {{12, 0}, 1}, {{12, 0}, 2}};
        EXPECT_EQ(summary->tagged_text_language, expected);
    }
}

// /ActualText fails when no /Lang is found on the element or an ancestor, whether the text is
// empty or /Lang is null. /Alt with /Lang passes, and /E passes through the /Lang (de) of its
// parent Div.
TEST(StructureTree, AlternativeTextLanguage) {
    Tree tree;
    const uint32_t bare = tree.element("Span", "", "/ActualText ()");
    const uint32_t null_lang = tree.element("Span", "", "/ActualText (x) /Lang null");
    const uint32_t with_lang = tree.element("Span", "", "/Alt (x) /Lang (en)");
    const uint32_t inherited = tree.element("Span", "", "/E (x)");
    const uint32_t parent = tree.element("Div", refs({inherited}), "/Lang (de)");
    tree.root_entries = "/K " + refs({bare, null_lang, with_lang, parent});
    auto summary = tree.inspect(kUa1);
    ASSERT_TRUE(summary);
    EXPECT_EQ(ids(summary->actual_text_language_failures), (std::vector{id(bare), id(null_lang)}));
    EXPECT_TRUE(summary->alt_text_language_failures.empty());
    EXPECT_TRUE(summary->expansion_text_language_failures.empty());
}

// Each case places headings as siblings under the root, in order. A first heading other than H1,
// or a jump of more than one level, is an invalid nesting. Mixing H with numbered headings reports
// H, while H on its own is not reported.
TEST(StructureTree, Headings) {
    struct Case {
        std::vector<std::string> types;
        std::vector<size_t> invalid;  // positions with a nesting finding
        size_t h_findings;
    };
    const Case cases[] = {
        {{"H2", "H3"}, {0}, 0}, {{"H1", "H3", "H2"}, {1}, 0}, {{"H1", "H2", "H1", "H2"}, {}, 0},
        {{"H", "H2"}, {1}, 1},  {{"H", "H"}, {}, 0},  // H alone is not reported
    };
    for (const Case& c : cases) {
        Tree tree;
        std::vector<uint32_t> elements;
        for (const std::string& type : c.types)
            elements.push_back(tree.element(type));
        tree.root_entries = "/K " + refs(elements);
        auto summary = tree.inspect(kUa1);
        ASSERT_TRUE(summary);
        std::vector<std::optional<PdfObjectId>> expected;
        for (size_t position : c.invalid)
            expected.push_back(id(elements[position]));
        EXPECT_EQ(ids(summary->heading_elements_with_invalid_nesting), expected);
        EXPECT_EQ(summary->heading_elements_with_h_in_presence_of_hn.size(), c.h_findings);
        if (!c.invalid.empty()) {
            EXPECT_EQ(
                summary->heading_elements_with_invalid_nesting[0].description,
                "heading level " + c.types[c.invalid[0]] + " skips an intervening heading level");
        }
    }
}

// One element per rule, all under the root, each checked against the lists it should and should
// not reach.
TEST(StructureTree, ElementRules) {
    Tree tree;
    const uint32_t figure_empty_alt = tree.element("Figure", "", "/Alt ()");
    const uint32_t figure_actual = tree.element("Figure", "", "/ActualText ()");
    const uint32_t formula = tree.element("Formula");
    const uint32_t note_a1 = tree.element("Note", "", "/ID (a)");
    const uint32_t note_a2 = tree.element("Note", "", "/ID (a)");
    const uint32_t note_a3 = tree.element("Note", "", "/ID (a)");
    const uint32_t note_empty = tree.element("Note", "", "/ID ()");
    const uint32_t toci = tree.element("TOCI");
    // MyTOCI maps to TOCI, yet only the literal TOCI is expected among the TOCI findings.
    const uint32_t custom_toci = tree.element("MyTOCI");
    // /P null is a missing parent; /P to object 99, which does not exist, is not reported.
    const uint32_t null_parent = tree.add("<< /S /Span /P null >>");
    const uint32_t missing_parent = tree.add("<< /S /Span /P 99 0 R >>");
    const uint32_t custom = tree.element("Custom");
    // A TR whose kid is a Custom type raises no child finding but is reported as outside a table
    // section, since its parent is the root.
    const uint32_t tr_custom = tree.element("TR", refs({custom}));
    const uint32_t custom2 = tree.element("Custom");
    const uint32_t tbody = tree.element("TBody", refs({custom2}));
    const uint32_t table = tree.element("Table", refs({tbody}));
    const uint32_t custom3 = tree.element("Custom");
    const uint32_t caption = tree.element("Caption");
    // Caption is the first element kid after the integer MCID, so there is no caption-order
    // finding; the Custom kid makes the list's children invalid.
    const uint32_t list = tree.element("L", "[0 " + ref(caption) + " " + ref(custom3) + "]");
    const uint32_t widget = tree.add("<< /Type /Annot /Subtype /Widget >>");
    // An OBJR pointing at a widget annotation; form_two lists the same OBJR twice and is the only
    // Form reported.
    const uint32_t objr = tree.add("<< /Type /OBJR /Obj " + ref(widget) + " >>");
    // A Form carrying a /Role attribute is not subject to the child rule.
    const uint32_t form_role = tree.element("Form", "", "/A << /O /PrintField /Role /rb >>");
    const uint32_t form_two = tree.element("Form", refs({objr, objr}));
    const uint32_t form_one = tree.element("Form", refs({objr}));
    const uint32_t h1 = tree.element("H");
    const uint32_t h2 = tree.element("H");
    const uint32_t two_h = tree.element("Sect", refs({h1, h2}));
    tree.root_entries = "/RoleMap << /MyTOCI /TOCI >> /K " +
                        refs({figure_empty_alt, figure_actual, formula, note_a1, note_a2, note_a3,
                              note_empty, toci, custom_toci, null_parent, missing_parent, tr_custom,
                              table, list, form_role, form_two, form_one, two_h});
    auto summary = tree.inspect(kUa1);
    ASSERT_TRUE(summary);
    const auto& s = *summary;
    EXPECT_EQ(ids(s.figure_elements_missing_alternative_text), (std::vector{id(figure_empty_alt)}));
    EXPECT_EQ(ids(s.formula_elements_missing_alternative_text), (std::vector{id(formula)}));
    EXPECT_EQ(ids(s.note_elements_with_duplicate_id),
              (std::vector{id(note_a1), id(note_a2), id(note_a3)}));
    EXPECT_EQ(ids(s.note_elements_missing_id), (std::vector{id(note_empty)}));
    EXPECT_EQ(ids(s.toci_elements_not_contained_in_toc), (std::vector{id(toci)}));
    EXPECT_EQ(ids(s.structure_elements_missing_parent), (std::vector{id(null_parent)}));
    EXPECT_TRUE(s.tr_elements_with_invalid_children.empty());
    EXPECT_EQ(ids(s.tbody_elements_with_invalid_children), (std::vector{id(tbody)}));
    EXPECT_EQ(ids(s.list_elements_with_invalid_children), (std::vector{id(list)}));
    EXPECT_TRUE(s.list_elements_with_caption_not_first.empty());
    EXPECT_EQ(ids(s.form_elements_without_role_with_invalid_children), (std::vector{id(form_two)}));
    EXPECT_EQ(ids(s.structure_elements_with_multiple_h_children), (std::vector{id(two_h)}));
    EXPECT_EQ(ids(s.tr_elements_not_contained_in_table_section), (std::vector{id(tr_custom)}));
    EXPECT_EQ(ids(s.tbody_elements_not_contained_in_table),
              (std::vector<std::optional<PdfObjectId>>{}));
    // The description is one fixed sentence that does not name the shared ID.
    EXPECT_EQ(s.note_elements_with_duplicate_id[0].description,
              "a Note structure element has an ID shared with another Note");
}

TEST(StructureTree, DemandGatesTheRules) {
    Tree tree;
    // The type name uses #-escaped bytes, the element has no /P, and its language tag is judged
    // differently under each demand.
    const uint32_t bad = tree.add("<< /S /Fig#C3#28 /Lang (es-419) >>");  // no /P
    tree.root_entries = "/K " + ref(bad);
    // kA2b reports the type name but neither the missing parent nor the language.
    auto pdfa2b = tree.inspect(kA2b);
    ASSERT_TRUE(pdfa2b);
    EXPECT_EQ(pdfa2b->invalid_unicode_structure_types.size(), 1u);
    EXPECT_TRUE(pdfa2b->structure_elements_missing_parent.empty());
    EXPECT_TRUE(pdfa2b->language_failures.empty());
    EXPECT_EQ(pdfa2b->structure_types.size(), 1u);

    Tree again;
    again.add("<< /S /Fig#C3#28 /Lang (es-419) >>");
    again.root_entries = "/K 10 0 R";
    // kA1a reports the language (only in language_failures) and the missing parent, but not the
    // type name.
    auto pdfa1a = again.inspect(kA1a);
    ASSERT_TRUE(pdfa1a);
    EXPECT_TRUE(pdfa1a->invalid_unicode_structure_types.empty());
    EXPECT_EQ(ids(pdfa1a->language_failures), (std::vector{id(10)}));
    EXPECT_TRUE(pdfa1a->language_failures_pdfa23.empty());
    EXPECT_EQ(ids(pdfa1a->structure_elements_missing_parent), (std::vector{id(10)}));
}

// A table description: rows of cells, each "TD", "TH" or "TD:r,c" with spans.
struct Cell {
    std::string type = "TD";
    int64_t row_span = 1;
    int64_t column_span = 1;
    std::string extra = "";
};

// Writes each row's cells, then its TR, then the Table, and returns the Table's number. Every cell
// gets an /A dictionary with /O /Table and both spans. cell_numbers, when given, receives cell
// numbers row by row, so a position counts over all rows.
uint32_t add_table(Tree& tree, const std::vector<std::vector<Cell>>& rows,
                   std::vector<uint32_t>* cell_numbers = nullptr) {
    std::vector<uint32_t> row_numbers;
    for (const auto& row : rows) {
        std::vector<uint32_t> cells;
        for (const Cell& cell : row) {
            std::string attributes = "<< /O /Table /RowSpan " + std::to_string(cell.row_span) +
                                     " /ColSpan " + std::to_string(cell.column_span) + " " +
                                     cell.extra + " >>";
            cells.push_back(tree.element(cell.type, "", "/A " + attributes));
            if (cell_numbers)
                cell_numbers->push_back(cells.back());
        }
        row_numbers.push_back(tree.element("TR", refs(cells)));
    }
    return tree.element("Table", refs(row_numbers));
}

// Expected outcomes of one layout: the two span comparisons and how many cells take part in
// intersections.
struct TableResult {
    bool unequal_column_row_spans;
    bool unequal_row_column_spans;
    size_t intersections;
};

// Each case lays out one table whose cells are {type, row span, column span}; spans of 0 or −3
// behave as 1. In "row span", the spanning cell in row 0 pushes row 1's only cell to column 1.
// Every column then ends after row 2 and both rows are 2 wide, so neither comparison differs.
TEST(StructureTables, SpansAndIntersections) {
    struct Case {
        const char* name;
        std::vector<std::vector<Cell>> rows;
        TableResult expected;
    };
    const Case cases[] = {
        {"regular", {{{}, {}}, {{}, {}}}, {false, false, 0}},
        {"row span", {{{"TD", 2, 1}, {}}, {{}}}, {false, false, 0}},
        {"column span", {{{"TD", 1, 2}}, {{}}}, {true, true, 0}},
        {"ignored spans", {{{"TD", 0, -3}, {}}, {{}, {}}}, {false, false, 0}},
        {"too wide", {{{"TD", 1, 3}}, {{"TD", 1, 4}}}, {false, true, 0}},
        // the second row's cells go to columns 1 and 2: column ends 2, 2, 2, widths 2, 3
        {"beyond the grid", {{{"TD", 2, 1}, {}}, {{}, {}}}, {false, true, 0}},
        // first fit puts the wide cell at column 2: column ends 1, 2, 2, 2, widths 2, 4
        {"intersection", {{{}, {"TD", 2, 1}}, {{"TD", 1, 2}}}, {true, true, 2}},
    };
    for (const Case& c : cases) {
        Tree tree;
        tree.root_entries = "/K " + ref(add_table(tree, c.rows));
        auto summary = tree.inspect(kUa1);
        ASSERT_TRUE(summary) << c.name;
        EXPECT_EQ(!summary->table_elements_with_unequal_column_row_spans.empty(),
                  c.expected.unequal_column_row_spans)
            << c.name;
        EXPECT_EQ(!summary->table_elements_with_unequal_row_column_spans.empty(),
                  c.expected.unequal_row_column_spans)
            << c.name;
        EXPECT_EQ(summary->table_cells_with_intersections.size(), c.expected.intersections)
            << c.name;
    }
}

// Each case puts the given kids under one Table and names the lists expected to report it; every
// other list checked must stay empty. The lists are member pointers into StructureTreeSummary, so
// one loop covers them all.
TEST(StructureTables, ChildRules) {
    struct Case {
        std::vector<std::string> kids;
        std::vector<std::vector<RuleFailure> StructureTreeSummary::*> lists;
    };
    using S = StructureTreeSummary;
    const Case cases[] = {
        {{"THead", "TBody", "TFoot", "TBody"}, {}},
        {{"THead", "THead", "TBody"}, {&S::table_elements_with_multiple_theads}},
        {{"Caption", "TR", "Caption"}, {&S::table_elements_with_multiple_captions}},
        {{"TR", "Caption", "TR"}, {&S::table_elements_with_caption_not_first_or_last}},
        {{"TFoot"}, {&S::table_elements_with_tfoot_without_tbody}},
        {{"THead"}, {&S::table_elements_with_thead_without_tbody}},
        {{"TR", "P"}, {&S::table_elements_with_invalid_children}},
    };
    for (const Case& c : cases) {
        Tree tree;
        std::vector<uint32_t> kids;
        for (const std::string& kid : c.kids)
            kids.push_back(tree.element(kid));
        const uint32_t table = tree.element("Table", refs(kids));
        tree.root_entries = "/K " + ref(table);
        auto summary = tree.inspect(kUa1);
        ASSERT_TRUE(summary);
        // No case expects multiple TFoots, so that list is checked only to stay empty.
        for (auto list :
             {&S::table_elements_with_invalid_children, &S::table_elements_with_multiple_captions,
              &S::table_elements_with_caption_not_first_or_last,
              &S::table_elements_with_multiple_theads, &S::table_elements_with_multiple_tfoots,
              &S::table_elements_with_tfoot_without_tbody,
              &S::table_elements_with_thead_without_tbody}) {
            const bool expected = std::find(c.lists.begin(), c.lists.end(), list) != c.lists.end();
            EXPECT_EQ(ids((*summary).*list),
                      expected ? std::vector{id(table)} : std::vector<std::optional<PdfObjectId>>{})
                << c.kids.size();
        }
    }
}

TEST(StructureTables, Limits) {
    {
        Tree tree;
        // A row span of 1025 exceeds the span limit of 1024 named in the error.
        tree.root_entries = "/K " + ref(add_table(tree, {{{"TD", 1025, 1}}}));
        auto summary = tree.inspect(kUa1);
        ASSERT_FALSE(summary);
        EXPECT_EQ(summary.error(), PdfError(PdfError::TableSpanLimit{1025, 1024}));
    }
    {
        Tree tree;
        SafetyLimits limits;
        // Three one-cell rows against a two-row limit: the error carries the 3×1 grid and the
        // limit 2, together with further limit values.
        limits.max_table_grid_rows = 2;
        tree.root_entries = "/K " + ref(add_table(tree, {{{}}, {{}}, {{}}}));
        auto summary = tree.inspect(kUa1, limits);
        ASSERT_FALSE(summary);
        EXPECT_EQ(summary.error(), PdfError(PdfError::TableGridLimit{3, 1, 2, 1024, 1000000}));
    }
    {
        // A span far beyond any grid under unlimited limits is laid out without a slot per
        // grid cell.
        Tree tree;
        tree.root_entries =
            "/K " + ref(add_table(tree, {{{"TD", 1, int64_t{1} << 62}, {}}, {{}, {}}}));
        auto summary = tree.inspect(kUa1, SafetyLimits::unlimited());
        ASSERT_TRUE(summary);
        EXPECT_EQ(summary->table_elements_with_unequal_row_column_spans.size(), 1u);
    }
}

// Each case names, by position over all rows, the cells expected without determinable headers and
// those naming undefined header IDs. When every header has a scope, no cell is checked. Otherwise
// a data cell needs a Column-scoped header above it, a Row-scoped header to its left, or /Headers
// whose IDs all exist. A Row scope does not help the cell below it. A layout that breaks, as with
// a TD spanning past the last row, reports nothing.
TEST(StructureTables, Headers) {
    const std::string column = "/Scope /Column";
    struct Case {
        const char* name;
        std::vector<std::vector<Cell>> rows;
        std::vector<size_t> undetermined;  // cell positions, counted over all rows
        std::vector<size_t> undefined;
        std::string undefined_text = "";
    };
    const Case cases[] = {
        {"scoped headers", {{{"TH", 1, 1, column}, {"TH", 1, 1, column}}, {{}, {}}}, {}, {}},
        {"no headers", {{{}, {}}, {{}, {}}}, {}, {}},
        {"unscoped headers", {{{"TH"}, {"TH"}}, {{}, {}}}, {2, 3}, {}},
        {"one column scope", {{{"TH"}, {"TH", 1, 1, column}}, {{}, {}}}, {2}, {}},
        {"row scope", {{{"TH"}, {"TH", 1, 1, "/Scope /Row"}}, {{}, {}}}, {2, 3}, {}},
        {"undefined ids",
         {{{"TH", 1, 1, ""}, {"TH", 1, 1, ""}},
          {{"TD", 1, 1, "/Headers [(h1) (x)]"}, {"TD", 1, 1, "/Headers [(a) (b)]"}}},
         {},
         {2, 3},
         "a TD references undefined header(s) x and its headers cannot be determined "
         "algorithmically"},
        {"cell beyond the last row", {{{"TH"}, {"TH"}}, {{"TD", 2, 1}, {}}}, {}, {}},
        {"first data cell", {{{}, {"TH"}}, {{}, {}}}, {2, 3}, {}},
    };
    for (const Case& c : cases) {
        Tree tree;
        std::vector<uint32_t> cells;
        const uint32_t table = add_table(tree, c.rows, &cells);
        tree.root_entries = "/K " + ref(table);
        // The first TH of "undefined ids" defines h1.
        if (std::string(c.name) == "undefined ids") {
            // Rewrites the first TH with /ID (h1) and no /A, so it has no /Scope; h1 is then known
            // and x is not.
            tree.fixture.add(cells[0], "<< /S /TH /P 2 0 R /ID (h1) >>");
        }
        auto summary = tree.inspect(kUa1);
        ASSERT_TRUE(summary) << c.name;
        std::vector<std::optional<PdfObjectId>> undetermined, undefined;
        for (size_t position : c.undetermined)
            undetermined.push_back(id(cells[position]));
        for (size_t position : c.undefined)
            undefined.push_back(id(cells[position]));
        EXPECT_EQ(ids(summary->table_cells_with_undetermined_headers), undetermined) << c.name;
        EXPECT_EQ(ids(summary->table_cells_with_undefined_headers), undefined) << c.name;
        if (!c.undefined_text.empty()) {
            EXPECT_EQ(summary->table_cells_with_undefined_headers[0].description, c.undefined_text);
            // The second TD names only unknown IDs, and both appear in the description, joined by
            // a comma.
            EXPECT_EQ(summary->table_cells_with_undefined_headers[1].description,
                      "a TD references undefined header(s) a, b and its headers cannot be "
                      "determined algorithmically");
        }
    }
}

// One Table reached through two Divs is reported once per visit, not once per object.
TEST(StructureTables, SharedTableIsReportedForEveryVisit) {
    Tree tree;
    const uint32_t table = tree.element("Table", refs({tree.element("TR"), tree.element("P")}));
    const uint32_t left = tree.element("Div", refs({table}));
    const uint32_t right = tree.element("Div", refs({table}));
    tree.root_entries = "/K " + refs({left, right});
    auto summary = tree.inspect(kUa1);
    ASSERT_TRUE(summary);
    EXPECT_EQ(ids(summary->table_elements_with_invalid_children),
              (std::vector{id(table), id(table)}));
}

}  // namespace
}  // namespace dorv::document_features

namespace dorv::document_features {
namespace {

// The table layouts written as slot grids, step by step, as the reference for the
// layouts that keep no slot per grid cell.
struct RandomCell {
    bool header = false;
    uint64_t row_span = 1;
    uint64_t column_span = 1;
    // nullopt writes no /Scope or /ID at all, while an empty id writes an empty /ID, which defines
    // nothing.
    std::optional<std::string> scope;
    std::optional<std::string> id;
    std::vector<std::string> headers;
    uint32_t number = 0;  // object number once written
};
using RandomTable = std::vector<std::vector<RandomCell>>;

// First-fit layout without a grid: ends[j] is the row after the last row covered in column j, and
// each row's width is the furthest column in use, whether by a span from above or by a cell placed
// in that row. Returns whether ends differ between columns and whether widths differ between rows.
// For "too wide", spans 3 then 4 give ends 2, 2, 2, 2 and widths 3, 4, so only widths differ.
std::pair<bool, bool> literal_unequal_spans(const RandomTable& table) {
    std::vector<uint64_t> ends;
    std::vector<uint64_t> widths;
    for (uint64_t r = 0; r < table.size(); ++r) {
        uint64_t width = 0;
        // A span from an earlier row that still covers row r makes this row at least that wide.
        for (uint64_t j = 0; j < ends.size(); ++j) {
            if (ends[j] > r)
                width = j + 1;
        }
        for (const RandomCell& cell : table[r]) {
            uint64_t c = 0;
            auto free = [&](uint64_t from) {
                for (uint64_t j = from; j < from + cell.column_span; ++j) {
                    if (j < ends.size() && ends[j] > r)
                        return false;
                }
                return true;
            };
            // Moves to the leftmost column where the whole span is free in row r; columns past the
            // end of ends are always free, so the loop stops.
            while (!free(c))
                ++c;
            if (ends.size() < c + cell.column_span)
                ends.resize(c + cell.column_span, 0);
            // max keeps a longer span already recorded in the column.
            for (uint64_t j = c; j < c + cell.column_span; ++j)
                ends[j] = std::max(ends[j], r + cell.row_span);
            width = std::max(width, c + cell.column_span);
        }
        widths.push_back(width);
    }
    // True when any neighbouring pair differs; an empty or one-element list never differs.
    auto differ = [](const std::vector<uint64_t>& values) {
        return std::adjacent_find(values.begin(), values.end(), std::not_equal_to<>()) !=
               values.end();
    };
    return {differ(ends), differ(widths)};
}

// Reference for intersections on a slot grid as wide as the first row's spans and tall enough for
// the furthest row span. Each cell goes at the first free column, and the first overlap returns
// both cells' numbers. In the "intersection" case, the spanning cell of row 0 holds column 1 in
// row 1, so row 1's two-column cell meets it.
std::vector<uint32_t> literal_intersections(const RandomTable& table) {
    if (table.empty())
        return {};
    uint64_t columns = 0;
    for (const RandomCell& cell : table[0])
        columns += cell.column_span;
    // A first row with no width places nothing, so there is nothing to intersect.
    if (columns == 0)
        return {};
    uint64_t grid_rows = table.size();
    for (uint64_t r = 0; r < table.size(); ++r) {
        for (const RandomCell& cell : table[r])
            grid_rows = std::max(grid_rows, r + cell.row_span);
    }
    std::vector<std::vector<const RandomCell*>> grid(grid_rows,
                                                     std::vector<const RandomCell*>(columns));
    for (uint64_t r = 0; r < table.size(); ++r) {
        uint64_t cursor = 0;
        for (const RandomCell& cell : table[r]) {
            while (cursor < columns && grid[r][cursor])
                ++cursor;
            if (cursor + cell.column_span > columns || r + cell.row_span > grid_rows)
                return {};
            for (uint64_t i = r; i < r + cell.row_span; ++i) {
                for (uint64_t j = cursor; j < cursor + cell.column_span; ++j) {
                    if (grid[i][j]) {
                        std::vector<uint32_t> found{grid[i][j]->number, cell.number};
                        std::sort(found.begin(), found.end());
                        // Sorted, because findings are compared as an ordered list of numbers.
                        found.erase(std::unique(found.begin(), found.end()), found.end());
                        return found;
                    }
                }
            }
            for (uint64_t i = r; i < r + cell.row_span; ++i) {
                for (uint64_t j = cursor; j < cursor + cell.column_span; ++j)
                    grid[i][j] = &cell;
            }
            cursor += cell.column_span;
        }
    }
    return {};
}

// (undetermined, undefined) as object numbers.
std::pair<std::vector<uint32_t>, std::vector<uint32_t>> literal_headers(const RandomTable& table) {
    if (table.empty())
        return {};
    uint64_t columns = 0;
    for (const RandomCell& cell : table[0])
        columns += cell.column_span;
    const uint64_t rows = table.size();
    // Each slot remembers its cell and that cell's anchor, the top-left slot where it was placed.
    struct Slot {
        const RandomCell* cell = nullptr;
        uint64_t row = 0, column = 0;
    };
    std::vector<std::vector<Slot>> grid(rows, std::vector<Slot>(columns));
    for (uint64_t r = 0; r < rows; ++r) {
        uint64_t cursor = 0;
        bool placed = false;
        for (const RandomCell& cell : table[r]) {
            while (cursor < columns && grid[r][cursor].cell)
                ++cursor;
            if (cursor + cell.column_span > columns || r + cell.row_span > rows)
                return {};
            for (uint64_t i = r; i < r + cell.row_span; ++i) {
                for (uint64_t j = cursor; j < cursor + cell.column_span; ++j) {
                    if (grid[i][j].cell)
                        return {};
                }
            }
            for (uint64_t i = r; i < r + cell.row_span; ++i) {
                for (uint64_t j = cursor; j < cursor + cell.column_span; ++j)
                    grid[i][j] = Slot{&cell, r, cursor};
            }
            cursor += cell.column_span;
            placed = true;
        }
        // A row with no cells of its own, while the table has columns, makes the layout unclean.
        if (!placed && columns != 0)
            return {};
    }
    for (const auto& row : grid) {
        for (const Slot& slot : row) {
            if (!slot.cell)
                return {};
        }
    }
    std::set<std::string> identifiers;
    bool every_scope = true;
    for (uint64_t r = 0; r < rows; ++r) {
        for (uint64_t c = 0; c < columns; ++c) {
            const Slot& slot = grid[r][c];
            // Only a cell's anchor counts, so a spanning header contributes once.
            if (slot.row != r || slot.column != c || !slot.cell->header)
                continue;
            if (slot.cell->id && !slot.cell->id->empty())
                identifiers.insert(*slot.cell->id);
            every_scope = every_scope && slot.cell->scope.has_value();
        }
    }
    if (every_scope)
        return {};
    auto matches = [](const RandomCell& cell, std::string_view scope) {
        return cell.scope && (*cell.scope == scope || *cell.scope == "Both");
    };
    // Walks up each column the cell covers, skipping data cells until a run of headers begins, and
    // succeeds on a Column or Both scope in that run; a data cell after the run ends the search.
    // The same walk goes left along each covered row, looking for Row or Both.
    auto connected = [&](const Slot& anchor) {
        const RandomCell& cell = *anchor.cell;
        if (anchor.row != 0) {
            for (uint64_t c = anchor.column; c < anchor.column + cell.column_span; ++c) {
                bool run = false;
                // r-- > 0 visits anchor.row − 1 down to 0 without unsigned wrap-around.
                for (uint64_t r = anchor.row; r-- > 0;) {
                    const RandomCell& above = *grid[r][c].cell;
                    if (above.header) {
                        run = true;
                        if (matches(above, "Column"))
                            return true;
                    } else if (run) {
                        break;
                    }
                }
            }
        }
        if (anchor.column != 0) {
            for (uint64_t r = anchor.row; r < anchor.row + cell.row_span; ++r) {
                bool run = false;
                for (uint64_t c = anchor.column; c-- > 0;) {
                    const RandomCell& left = *grid[r][c].cell;
                    if (left.header) {
                        run = true;
                        if (matches(left, "Row"))
                            return true;
                    } else if (run) {
                        break;
                    }
                }
            }
        }
        return false;
    };
    std::pair<std::vector<uint32_t>, std::vector<uint32_t>> result;
    for (uint64_t r = 0; r < rows; ++r) {
        for (uint64_t c = 0; c < columns; ++c) {
            const Slot& slot = grid[r][c];
            // Header cells and the origin cell are never checked.
            if (slot.row != r || slot.column != c || slot.cell->header || (r == 0 && c == 0))
                continue;
            if (!slot.cell->headers.empty()) {
                const bool unknown = std::any_of(
                    slot.cell->headers.begin(), slot.cell->headers.end(),
                    [&](const std::string& header) { return !identifiers.contains(header); });
                if (unknown && !connected(slot))
                    result.second.push_back(slot.cell->number);
            } else if (!connected(slot)) {
                result.first.push_back(slot.cell->number);
            }
        }
    }
    return result;
}

// Object numbers in reported order; a finding without an ID becomes 0.
std::vector<uint32_t> numbers(const std::vector<RuleFailure>& findings) {
    std::vector<uint32_t> out;
    for (const RuleFailure& finding : findings)
        out.push_back(finding.object_id ? finding.object_id->object_number : 0);
    return out;
}

// Random tables are written as structure elements, and their findings are compared, list by list,
// with the three reference layouts.
TEST(StructureTables, LayoutsEqualTheSlotGrids) {
    std::mt19937 random(4242);
    auto pick = [&](uint32_t n) { return static_cast<uint32_t>(random() % n); };
    const std::optional<std::string> scopes[] = {std::nullopt, "Column", "Row", "Both"};
    const std::optional<std::string> ids[] = {std::nullopt, "", "a", "b"};
    for (int round = 0; round < 1500; ++round) {
        // Every other table is a regular grid of single cells, so that the header rules,
        // which need a clean layout, see many tables.
        const bool regular = round % 2 == 0;
        // Regular tables are one to four cells wide; other tables give each row zero to four
        // cells.
        const uint32_t width = 1 + pick(4);
        RandomTable table(1 + pick(4));
        for (auto& row : table) {
            row.resize(regular ? width : pick(5));
            for (RandomCell& cell : row) {
                // About two cells in five are headers.
                cell.header = pick(5) < 2;
                // Three in four spans are 1; the remaining quarter are drawn from 1 to 3.
                cell.row_span = regular ? 1 : 1 + (pick(4) == 0 ? pick(3) : 0);
                cell.column_span = regular ? 1 : 1 + (pick(4) == 0 ? pick(3) : 0);
                cell.scope = scopes[pick(4)];
                cell.id = ids[pick(4)];
                for (const char* header : {"a", "b", "c"}) {
                    if (pick(4) == 0)
                        cell.headers.emplace_back(header);
                }
            }
        }
        Tree tree;
        std::vector<uint32_t> rows;
        for (auto& row : table) {
            std::vector<uint32_t> cells;
            for (RandomCell& cell : row) {
                std::string attributes = "<< /O /Table /RowSpan " + std::to_string(cell.row_span) +
                                         " /ColSpan " + std::to_string(cell.column_span);
                if (cell.scope)
                    attributes += " /Scope /" + *cell.scope;
                if (!cell.headers.empty()) {
                    attributes += " /Headers [";
                    for (const std::string& header : cell.headers)
                        attributes += "(" + header + ") ";
                    attributes += "]";
                }
                // /ID goes outside the attribute dictionary, as an entry of the structure element
                // itself.
                std::string extra = "/A " + attributes + " >>";
                if (cell.id)
                    extra += " /ID (" + *cell.id + ")";
                cell.number = tree.element(cell.header ? "TH" : "TD", "", extra);
                cells.push_back(cell.number);
            }
            rows.push_back(tree.element("TR", refs(cells)));
        }
        tree.root_entries = "/K " + ref(tree.element("Table", refs(rows)));
        auto summary = tree.inspect(kUa1);
        ASSERT_TRUE(summary) << round;
        const auto [columns_differ, rows_differ] = literal_unequal_spans(table);
        ASSERT_EQ(!summary->table_elements_with_unequal_column_row_spans.empty(), columns_differ)
            << round;
        ASSERT_EQ(!summary->table_elements_with_unequal_row_column_spans.empty(), rows_differ)
            << round;
        ASSERT_EQ(numbers(summary->table_cells_with_intersections), literal_intersections(table))
            << round;
        const auto [undetermined, undefined] = literal_headers(table);
        ASSERT_EQ(numbers(summary->table_cells_with_undetermined_headers), undetermined) << round;
        ASSERT_EQ(numbers(summary->table_cells_with_undefined_headers), undefined) << round;
    }
}

}  // namespace
}  // namespace dorv::document_features
