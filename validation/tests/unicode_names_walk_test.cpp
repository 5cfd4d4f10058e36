/*
 * Walk tests for unicode_names::inspect, which visits each listed page's resources and reports
 * font /BaseFont names and Separation and DeviceN colourant names that are not valid UTF-8. The
 * Names fixture builds a small PDF around a catalog in object 1, loads it, and turns page numbers
 * into indirect page entries. Each test compares either the failure list, tied to the page or font
 * object, or the error the walk returns. The cases cover references inside resources, repeated
 * pages, the depth bound and the NotApplicable need.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "testing/pdf_files.h"
#include "unicode_names.h"

namespace dorv {
namespace {

// Holds the loaded document and the page list that every inspect call walks; the fixture can be
// inspected repeatedly with different limits.
struct Names {
    std::shared_ptr<const pdf::Document> document;
    std::vector<PageEntry> pages;

    // Objects keep the numbers given in the map, and each listed page becomes an indirect entry
    // with generation 0.
    explicit Names(std::map<uint32_t, std::string> objects, std::vector<uint32_t> page_numbers) {
        testing::PdfBuilder fixture;
        fixture.add(1, "<< /Type /Catalog >>");
        for (auto& [number, body] : objects)
            fixture.add(number, std::move(body));
        document = *pdf::load(fixture.build(), {});
        for (uint32_t n : page_numbers)
            pages.push_back(PageEntry::indirect({n, 0}));
    }
    // Default limits and the Required need, so a plain call runs the checks with the standard
    // bounds.
    Expected<UnicodeNameSummary, PdfError> inspect(
        SafetyLimits limits = {},
        model::InspectionNeed need = model::InspectionNeed::Required) const {
        return unicode_names::inspect(*document, pages, limits, need);
    }
};

// Page 3 has no /Resources of its own while its parent lists font 5, and page 4 lists font 5 too,
// yet font 5's bad /BaseFont is reported once, against object 5. Its /Type is reached through
// reference 7. The two Separation spaces share one bad name and give one failure against page 4.
// The DeviceN names held in object 6 are also charged to page 4. The bare [/Separation] yields
// neither a failure nor an error.
TEST(UnicodeNamesWalk, FontsAndColourants) {
    Names names({{2,
                  "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /Resources << /Font << /F1 5 0 "
                  "R >> >> >>"},
                 {3, "<< /Type /Page /Parent 2 0 R >>"},
                 {4,
                  "<< /Type /Page /Parent 2 0 R /Resources << /Font << /F1 5 0 R >> "
                  "/ColorSpace << /S [/Separation /A#FF /DeviceCMYK 8 0 R] "
                  "/S2 [/Separation /A#FF /DeviceCMYK 8 0 R] /N [/DeviceN 6 0 R /DeviceCMYK 8 0 R] "
                  "/E [/Separation] >> >> >>"},
                 {5, "<< /Type 7 0 R /Subtype /TrueType /BaseFont /A#C3#28 >>"},
                 {6, "[/Cyan /B#FE]"},
                 {7, "/Font"},
                 {8, "<< /FunctionType 2 >>"}},
                {3, 4});
    const auto summary = names.inspect();
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->failures,
              (std::vector<RuleFailure>{
                  {"a DeviceN colourant name is not valid UTF-8", PdfObjectId{4, 0}},
                  {"a Separation colourant name is not valid UTF-8", PdfObjectId{4, 0}},
                  {"a font /BaseFont name is not valid UTF-8", PdfObjectId{5, 0}}}));
    // With NotApplicable the same document yields no failures at all.
    EXPECT_TRUE(names.inspect({}, model::InspectionNeed::NotApplicable)->failures.empty());
}

TEST(UnicodeNamesWalk, PageListedAgainFindsTheSame) {
    // Page 4 (inline colour spaces) and page 3 listed again, in the page list as a page
    // tree that lists its kids twice gives it: read once, the same findings.
    const std::map<uint32_t, std::string> objects{
        {3,
         "<< /Type /Page /Resources << /Font << /F1 << /Type /Font /BaseFont /A#C3#28 >> >> >> >>"},
        {4,
         "<< /Type /Page /Resources << /ColorSpace << /S [/Separation /A#FF /DeviceCMYK] "
         ">> >> >>"}};
    // Page 4 listed three times and page 3 twice give the same list as listing each once, so
    // repeats in the page list add no findings. The inline font is charged to page 3, the object
    // that holds it.
    const auto once = Names(objects, {3, 4}).inspect();
    const auto again = Names(objects, {3, 4, 4, 3, 4}).inspect();
    ASSERT_TRUE(once && again);
    EXPECT_EQ(once->failures,
              (std::vector<RuleFailure>{
                  {"a font /BaseFont name is not valid UTF-8", PdfObjectId{3, 0}},
                  {"a Separation colourant name is not valid UTF-8", PdfObjectId{4, 0}}}));
    EXPECT_EQ(again->failures, once->failures);
}

TEST(UnicodeNamesWalk, DepthBoundsTheWalkWithoutRecursion) {
    // A chain of 5,000 arrays, each holding the next by reference, ends at a font.
    std::map<uint32_t, std::string> objects{{3, "<< /Type /Page /Resources << /Deep 10 0 R >> >>"},
                                            {9, "<< /Type /Font /BaseFont /#FF >>"}};
    // Objects 10 through 5009 each hold a reference to the next, so the font sits 5,001 links
    // below the resources.
    for (uint32_t n = 10; n < 5010; ++n)
        objects[n] = "[" + std::to_string(n + 1) + " 0 R]";
    // The last link closes the chain at font 9, whose name is the only failure to find.
    objects[5010] = "[9 0 R]";
    Names names(objects, {3});
    SafetyLimits limits;
    // At a bound of 100 the walk stops inside the chain and returns the bound in its error, not a
    // partial failure list.
    limits.max_reference_depth = 100;
    EXPECT_EQ(names.inspect(limits).error(), PdfError(PdfError::ReferenceDepth{100}));
    // Unlimited limits let the walk follow all 5,001 links, reach font 9 and finish.
    const auto unlimited = names.inspect(SafetyLimits::unlimited());
    ASSERT_TRUE(unlimited);
    EXPECT_EQ(unlimited->failures,
              (std::vector<RuleFailure>{
                  {"a font /BaseFont name is not valid UTF-8", PdfObjectId{9, 0}}}));
}

TEST(UnicodeNamesWalk, ScalarsBeyondTheDepthBoundCount) {
    // The resources at depth 0, /A at 1, the inner array at 2, its number at 3.
    Names names({{3, "<< /Type /Page /Resources << /A [[1]] >> >>"}}, {3});
    // Bound 2 fails and bound 3 passes, so the number at depth 3 counts against the bound even
    // though it holds no reference.
    for (const uint64_t depth : {2u, 3u}) {
        SafetyLimits limits;
        limits.max_reference_depth = depth;
        const auto summary = names.inspect(limits);
        EXPECT_EQ(summary.has_value(), depth == 3) << depth;
        if (!summary)
            EXPECT_EQ(summary.error(), PdfError(PdfError::ReferenceDepth{depth}));
    }
}

}  // namespace
}  // namespace dorv
