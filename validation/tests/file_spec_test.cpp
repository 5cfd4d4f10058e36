/*
 * Tests file_spec::inspect, which reports a RuleFailure naming the given context when a value,
 * directly or through references, is a dictionary or stream dictionary holding /EF. The failure
 * carries the object id only when the value was reached by reference. A spec without /EF, /EF
 * null, a missing target, a non-dictionary or a string spec all succeed with no failure. A
 * reference cycle instead yields a ReferenceDepth error at the configured limit.
 */
#include "file_spec.h"

#include <gtest/gtest.h>

#include "testing/pdf_files.h"

namespace dorv {
namespace {

using testing::PdfBuilder;
using testing::stream_body;

// 2: file specification with /EF; 3: one without; 4: a stream whose dictionary has /EF;
// 5: /EF null; 6 -> 7 -> 6: a cycle; 8: an integer.
std::shared_ptr<const pdf::Document> file_spec_document() {
    // The cases below point at these object numbers, so renumbering here means editing them too.
    PdfBuilder fixture;
    fixture.add(1, "<< /Type /Catalog >>")
        .add(2, "<< /Type /Filespec /F (a.txt) /EF << /F 9 0 R >> >>")
        .add(3, "<< /Type /Filespec /F (a.txt) >>")
        .add(4, stream_body("/EF << >>", "x"))
        .add(5, "<< /EF null >>")
        .add(6, "7 0 R")
        .add(7, "6 0 R")
        .add(8, "12");
    return testing::load_strict(fixture.build());
}

TEST(FileSpecTest, FindsEmbeddedFileEntries) {
    auto document = file_spec_document();
    ASSERT_TRUE(document);
    const SafetyLimits limits;
    // A direct dictionary has no object id, so its expected failure carries an empty id.
    const pdf::Object direct_with_ef = pdf::Object::dictionary(pdf::Dictionary(
        {{"EF", pdf::Object::dictionary(pdf::Dictionary())}, {"F", pdf::Object::string("x")}}));
    struct Case {
        const char* name;
        pdf::Object value;
        std::optional<RuleFailure> expected;
    };
    const Case cases[] = {
        {"referenced spec with /EF", pdf::Object::reference({2, 0}),
         RuleFailure{"ctx contains an EF entry", PdfObjectId{2, 0}}},
        {"direct spec with /EF", direct_with_ef, RuleFailure{"ctx contains an EF entry", {}}},
        {"stream dictionary with /EF", pdf::Object::reference({4, 0}),
         RuleFailure{"ctx contains an EF entry", PdfObjectId{4, 0}}},
        {"spec without /EF", pdf::Object::reference({3, 0}), std::nullopt},
        {"/EF null", pdf::Object::reference({5, 0}), std::nullopt},
        {"missing target", pdf::Object::reference({40, 0}), std::nullopt},
        {"not a dictionary", pdf::Object::reference({8, 0}), std::nullopt},
        {"a string file specification", pdf::Object::string("a.txt"), std::nullopt},
    };
    for (const Case& c : cases) {
        auto found = file_spec::inspect(*document, c.value, limits, "ctx");
        // Every case, even a reference to absent object 40, must succeed; only the depth limit
        // produces an error.
        ASSERT_TRUE(found) << c.name;
        EXPECT_EQ(*found, c.expected) << c.name;
    }
}

TEST(FileSpecTest, ReferenceCycleIsAnError) {
    auto document = file_spec_document();
    ASSERT_TRUE(document);
    SafetyLimits limits;
    // Objects 6 and 7 refer only to each other, so resolving never reaches a non-reference and
    // stops at this limit. The error then reports 16.
    limits.max_reference_depth = 16;
    auto found = file_spec::inspect(*document, pdf::Object::reference({6, 0}), limits, "ctx");
    ASSERT_FALSE(found);
    EXPECT_EQ(found.error(), PdfError(PdfError::ReferenceDepth{16}));
}

}  // namespace
}  // namespace dorv
