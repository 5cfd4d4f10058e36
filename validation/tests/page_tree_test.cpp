/*
 * Tests the page-tree walk and the catalog lookup on small PDF files built in memory. `collect`
 * loads a fixture strictly, treats object 1 as the catalog and runs `page_tree::collect_pages`
 * under the given limits. `ids` reduces the result to object identities, which makes expected
 * lists easy to write. The cases check the order of the walk and which kids it skips, which faults
 * end the walk with an error, and that depth and shared subtrees stay bounded. The catalog tests
 * check that only an indirectly referenced `/Type /Catalog` dictionary resolves, within the
 * reference depth.
 */
#include "page_tree.h"

#include <gtest/gtest.h>

#include "catalog.h"
#include "testing/pdf_files.h"

namespace dorv {
namespace {

using testing::PdfBuilder;

// Keeps the document next to the result, because the tests later resolve entries and compare
// pointers into that same document.
struct Collected {
    std::shared_ptr<const pdf::Document> document;
    Expected<std::vector<PageEntry>, PdfError> pages;
};

// Every fixture adds its catalog as object 1, so the catalog is always looked up under that
// identity.
Collected collect(const PdfBuilder& fixture, const SafetyLimits& limits = {}) {
    auto document = testing::load_strict(fixture.build());
    if (!document)
        return {nullptr, Unexpected(PdfError(PdfError::ReferenceDepth{0}))};
    const pdf::Dictionary& catalog = document->find({1, 0})->as_dict();
    auto pages = page_tree::collect_pages(*document, catalog, limits);
    return {document, std::move(pages)};
}

// `object_id()` gives nullopt for a page dictionary written inline in a `/Kids` array, as the
// inline case below expects.
std::vector<std::optional<PdfObjectId>> ids(const std::vector<PageEntry>& pages) {
    std::vector<std::optional<PdfObjectId>> out;
    for (const PageEntry& page : pages)
        out.push_back(page.object_id());
    return out;
}

PdfObjectId id(uint32_t number) {
    return PdfObjectId{number, 0};
}

TEST(PageTreeTest, ListsPagesInDocumentOrder) {
    struct Case {
        const char* name;
        std::map<uint32_t, std::string> objects;
        std::vector<std::optional<PdfObjectId>> expected;
    };
    // Expectations traced: the walk is pre-order, so node 3's pages 4 and 5 come before 6. The
    // missing object 99 is skipped without ending the walk. The kids 7, `(x)` and the stream
    // object 5 are not dictionaries, so only 4 remains. A page reached through two nodes appears
    // twice, with no deduplication. A non-array `/Kids` and a Pages node without kids both give an
    // empty list, not an error. An object typed `/Page` is listed itself even when it has `/Kids`.
    const Case cases[] = {
        {"nested tree, pre-order",
         {{2, "<< /Type /Pages /Kids [3 0 R 6 0 R] >>"},
          {3, "<< /Type /Pages /Kids [4 0 R 5 0 R] >>"},
          {4, "<< /Type /Page >>"},
          {5, "<< /Type /Page >>"},
          {6, "<< /Type /Page >>"}},
         {id(4), id(5), id(6)}},
        {"indirect kids array with a missing page",
         {{2, "<< /Type /Pages /Kids 3 0 R >>"},
          {3, "[4 0 R 99 0 R 5 0 R]"},
          {4, "<< /Type /Page >>"},
          {5, "<< /Type /Page >>"}},
         {id(4), id(5)}},
        {"kids that are no dictionaries are skipped",
         {{2, "<< /Type /Pages /Kids [7 4 0 R 5 0 R (x)] >>"},
          {4, "<< /Type /Page >>"},
          {5, "<< /Type /Page /Length 0 >>\nstream\n\nendstream"}},
         {id(4)}},
        {"one page shared by two Pages nodes is listed twice",
         {{2, "<< /Type /Pages /Kids [3 0 R 4 0 R] >>"},
          {3, "<< /Type /Pages /Kids [5 0 R] >>"},
          {4, "<< /Type /Pages /Kids [5 0 R] >>"},
          {5, "<< /Type /Page >>"}},
         {id(5), id(5)}},
        {"kids not an array, or a Pages node without kids",
         {{2, "<< /Type /Pages /Kids [3 0 R 4 0 R] >>"},
          {3, "<< /Type /Pages /Kids 5 >>"},
          {4, "<< /Type /Pages >>"}},
         {}},
        {"a page dictionary written inline",
         {{2, "<< /Type /Pages /Kids [<< /Type /Page /Rotate 90 >>] >>"}},
         {std::nullopt}},
        {"a page is not descended into",
         {{2, "<< /Type /Page /Kids [3 0 R] >>"}, {3, "<< /Type /Page >>"}},
         {id(2)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PdfBuilder fixture;
        fixture.objects = c.objects;
        // Added after the copy so that object 1 is always the catalog pointing at object 2, the
        // root of every case.
        fixture.add(1, "<< /Type /Catalog /Pages 2 0 R >>");
        auto [document, pages] = collect(fixture);
        ASSERT_TRUE(pages);
        EXPECT_EQ(ids(*pages), c.expected);
    }
}

// Object 4 is a Pages node with an empty `/Kids`, so it adds nothing and two entries remain: the
// inline page and page 3.
TEST(PageTreeTest, DirectPageEntryHoldsItsDictionary) {
    PdfBuilder fixture;
    fixture.add(1, "<< /Type /Catalog /Pages 2 0 R >>")
        .add(2, "<< /Type /Pages /Kids [<< /Type /Page /Rotate 90 >> 3 0 R 4 0 R] >>")
        .add(3, "<< /Type /Page >>")
        .add(4, "<< /Type /Pages /Kids [] >>");
    auto [document, pages] = collect(fixture);
    ASSERT_TRUE(pages);
    ASSERT_EQ(pages->size(), 2u);
    // An inline entry resolves to the dictionary held inside the document, so its `/Rotate` of 90
    // is still readable.
    const pdf::Dictionary* direct = (*pages)[0].resolve(*document);
    ASSERT_NE(direct, nullptr);
    EXPECT_EQ(direct->get("Rotate").as_int(), 90);
    // An indirect entry resolves to the very dictionary `find` returns, not to a copy, so the
    // pointers compare equal.
    EXPECT_EQ((*pages)[1].resolve(*document), &document->find({3, 0})->as_dict());
    // An indirect entry reads the object under its identity only.
    EXPECT_EQ(PageEntry::indirect(id(2)).resolve(*document), &document->find({2, 0})->as_dict());
    // An identity with no object in the file resolves to null.
    EXPECT_EQ(PageEntry::indirect(id(98)).resolve(*document), nullptr);
}

// Unlike skipped kids, these faults stop the whole walk and return only the error.
TEST(PageTreeTest, ErrorsEndTheCollection) {
    struct Case {
        const char* name;
        std::map<uint32_t, std::string> objects;
        SafetyLimits limits;
        PdfError error;
    };
    SafetyLimits three_objects;
    three_objects.max_object_count = 3;
    const PdfError bad_type(
        PdfError::UnexpectedObject{"page tree node has a missing or unrecognized /Type"});
    // Node 3 listing itself is not reported as a cycle but runs into the reference depth of 256
    // under default limits. The root and its three pages are four counted nodes, one over the
    // limit of 3, hence `{4, 3}`; the catalog is not counted. A kid whose `/Type` is neither
    // `/Pages` nor `/Page`, or is absent, is an error, whereas a kid that is no dictionary is
    // skipped. Objects 3 and 4 only reference each other, so `/Kids` never resolves and the depth
    // bound ends it.
    const Case cases[] = {
        {"a Pages node listing itself",
         {{2, "<< /Type /Pages /Kids [3 0 R] >>"}, {3, "<< /Type /Pages /Kids [3 0 R] >>"}},
         {},
         PdfError(PdfError::ReferenceDepth{256})},
        {"a root and three pages over max_object_count 3",
         {{2, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] >>"},
          {3, "<< /Type /Page >>"},
          {4, "<< /Type /Page >>"},
          {5, "<< /Type /Page >>"}},
         three_objects,
         PdfError(PdfError::TooManyObjects{4, 3})},
        {"/Type /Pagez",
         {{2, "<< /Type /Pages /Kids [3 0 R] >>"}, {3, "<< /Type /Pagez >>"}},
         {},
         bad_type},
        {"no /Type",
         {{2, "<< /Type /Pages /Kids [3 0 R] >>"}, {3, "<< /Kids [] >>"}},
         {},
         bad_type},
        {"a /Kids chain that cycles",
         {{2, "<< /Type /Pages /Kids 3 0 R >>"}, {3, "4 0 R"}, {4, "3 0 R"}},
         {},
         PdfError(PdfError::ReferenceDepth{256})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PdfBuilder fixture;
        fixture.objects = c.objects;
        fixture.add(1, "<< /Type /Catalog /Pages 2 0 R >>");
        auto [document, pages] = collect(fixture, c.limits);
        ASSERT_FALSE(pages);
        EXPECT_EQ(pages.error(), c.error);
    }
}

// A chain of Pages nodes `levels` deep with one page at the bottom.
PdfBuilder deep_tree(uint32_t levels) {
    // Objects 2 through levels+1 are Pages nodes, each pointing at the next, and levels+2 is the
    // page; for levels 3 that is nodes 2, 3 and 4 and page 5.
    PdfBuilder fixture;
    fixture.add(1, "<< /Type /Catalog /Pages 2 0 R >>");
    for (uint32_t n = 2; n < levels + 2; ++n) {
        fixture.add(n, "<< /Type /Pages /Kids [" + std::to_string(n + 1) + " 0 R] >>");
    }
    fixture.add(levels + 2, "<< /Type /Page >>");
    return fixture;
}

// 300 and 3000 levels both exceed the default depth of 256. With limits lifted, the 3000-level
// chain must still finish and list page 3002, which is 3000 + 2.
TEST(PageTreeTest, DepthIsBoundedByTheLimitAndNotByTheCallStack) {
    {
        auto [document, pages] = collect(deep_tree(300));
        ASSERT_FALSE(pages);
        EXPECT_EQ(pages.error(), PdfError(PdfError::ReferenceDepth{256}));
    }
    // Built once and shared by both of the following loads.
    const PdfBuilder deep = deep_tree(3000);
    {
        auto [document, pages] = collect(deep);
        ASSERT_FALSE(pages);
        EXPECT_EQ(pages.error(), PdfError(PdfError::ReferenceDepth{256}));
    }
    {
        auto [document, pages] = collect(deep, SafetyLimits::unlimited());
        ASSERT_TRUE(pages);
        EXPECT_EQ(ids(*pages), std::vector<std::optional<PdfObjectId>>{id(3002)});
    }
}

TEST(PageTreeTest, SharedSubtreesAreBoundedEvenWithoutLimits) {
    // Every level lists the next one twice: 2^40 paths to the bottom page. The
    // hard bound is lowered here to keep the test short.
    PdfBuilder fixture;
    fixture.add(1, "<< /Type /Catalog /Pages 2 0 R >>");
    // Objects 2 to 41 are 40 levels, each listing the next level twice; object 42 is the page.
    for (uint32_t n = 2; n < 42; ++n) {
        const std::string kid = std::to_string(n + 1) + " 0 R";
        fixture.add(n, "<< /Type /Pages /Kids [" + kid + " " + kid + "] >>");
    }
    fixture.add(42, "<< /Type /Page >>");
    auto document = testing::load_strict(fixture.build());
    ASSERT_TRUE(document);
    const pdf::Dictionary& catalog = document->find({1, 0})->as_dict();
    // The fourth argument is a hard bound on visited nodes that applies even under unlimited
    // limits. The walk fails on the first node past it, hence 5001 against 5000.
    auto pages = page_tree::collect_pages(*document, catalog, SafetyLimits::unlimited(), 5000);
    ASSERT_FALSE(pages);
    EXPECT_EQ(pages.error(), PdfError(PdfError::TooManyObjects{5001, 5000}));
    // 2^40 paths far exceed 200000 as well, so the larger bound also fails, one node past it.
    auto within = page_tree::collect_pages(*document, catalog, SafetyLimits::unlimited(), 200000);
    ASSERT_FALSE(within);
    EXPECT_EQ(within.error(), PdfError(PdfError::TooManyObjects{200001, 200000}));
}

// In each case the lookup itself succeeds, and the optional inside tells whether a catalog was
// found.
TEST(CatalogTest, ResolvesOnlyAReferencedCatalogDictionary) {
    struct Case {
        const char* name;
        std::string trailer;
        std::map<uint32_t, std::string> objects;
        uint64_t depth;
        bool found;
    };
    // Only the first case finds a catalog: `/Root` leads to object 5, which references dictionary
    // 6, and two hops fit within depth 2. A direct dictionary, the lowercase `/catalog`, an array,
    // a missing object and an absent `/Root` all give an empty result, not an error.
    const Case cases[] = {
        {"two hops within depth 2",
         "/Root 5 0 R",
         {{5, "6 0 R"}, {6, "<< /Type /Catalog >>"}},
         2,
         true},
        {"direct dictionary", "/Root << /Type /Catalog >>", {}, 256, false},
        {"wrong case of the type", "/Root 5 0 R", {{5, "<< /Type /catalog >>"}}, 256, false},
        {"not a dictionary", "/Root 5 0 R", {{5, "[1 2]"}}, 256, false},
        {"missing target", "/Root 9 0 R", {{5, "1"}}, 256, false},
        {"no root", "", {{5, "1"}}, 256, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PdfBuilder fixture;
        fixture.objects = c.objects;
        fixture.trailer = c.trailer;
        auto document = testing::load_strict(fixture.build());
        ASSERT_TRUE(document);
        SafetyLimits limits;
        limits.max_reference_depth = c.depth;
        auto catalog = catalog::resolve_catalog(*document, limits);
        ASSERT_TRUE(catalog);
        EXPECT_EQ(catalog->has_value(), c.found);
        if (c.found) {
            // The identity reported is that of the `/Root` target, 5, even though the dictionary
            // sits in object 6.
            EXPECT_EQ((*catalog)->object_id, id(5));
        }
    }

    PdfBuilder fixture;
    fixture.trailer = "/Root 5 0 R";
    fixture.add(5, "6 0 R").add(6, "<< /Type /Catalog >>");
    auto document = testing::load_strict(fixture.build());
    ASSERT_TRUE(document);
    SafetyLimits one;
    one.max_reference_depth = 1;
    // The two hops need a depth of 2, so a depth of 1 is an error rather than an empty result.
    auto too_deep = catalog::resolve_catalog(*document, one);
    ASSERT_FALSE(too_deep);
    EXPECT_EQ(too_deep.error(), PdfError(PdfError::ReferenceDepth{1}));
    // The `/Root` reference is read as written, without being followed to object 6.
    EXPECT_EQ(catalog::root_reference_id(*document), id(5));
}

}  // namespace
}  // namespace dorv
