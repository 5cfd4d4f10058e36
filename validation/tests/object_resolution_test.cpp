/*
 * Tests object_resolution's depth-bounded reference following on small fixtures loaded with
 * load_strict. It covers resolve and resolve_optional, the typed dictionary readers,
 * walk_inherited over /Parent chains, and the Visited set and ResourceKey ordering. Depth counts
 * reference hops: a reference to a direct value needs depth 1, and each further reference in the
 * chain needs one more. Exceeding the depth or revisiting an object gives ReferenceDepth carrying
 * the limit passed in. A missing target gives UnexpectedObject, which resolve_optional turns into
 * a null result instead.
 */
#include "object_resolution.h"

#include <gtest/gtest.h>

#include <set>

#include "testing/pdf_files.h"

namespace dorv {
namespace {

using testing::PdfBuilder;

// Builds a generation-0 reference, matching how fixture objects are looked up with find({n, 0}).
pdf::Object ref(uint32_t number) {
    return pdf::Object::reference({number, 0});
}

PdfError depth_error(uint64_t depth) {
    return PdfError(PdfError::ReferenceDepth{depth});
}
PdfError missing_error() {
    return PdfError(PdfError::UnexpectedObject{"missing indirect object"});
}

// Objects: 1 catalog, 2 integer 42, 3 -> 2 (one hop), 4 -> 3 (two hops),
// 7 -> 7 (self), 8 -> 9 -> 8 (cycle), 10 -> 99 (missing), 11 null.
std::shared_ptr<const pdf::Document> chain_document() {
    PdfBuilder fixture;
    fixture.add(1, "<< /Type /Catalog >>")
        .add(2, "42")
        .add(3, "2 0 R")
        .add(4, "3 0 R")
        .add(7, "7 0 R")
        .add(8, "9 0 R")
        .add(9, "8 0 R")
        .add(10, "99 0 R")
        .add(11, "null")
        .add(12,
             "<< /Lang 99 0 R /Null null /NullRef 11 0 R /Count 3.0 /N 7 /Name 13 0 R "
             "/Empty () /Str (a) /NameAsString /a /Flag true /Deep 7 0 R >>")
        .add(13, "/Named");
    return testing::load_strict(fixture.build());
}

TEST(ObjectResolutionTest, ResolveFollowsChainsWithinTheDepth) {
    auto document = chain_document();
    ASSERT_TRUE(document);
    struct Case {
        uint32_t start;
        uint64_t depth;
        std::optional<int64_t> integer;  // expected resolved integer
        std::optional<PdfError> error;
    };
    // A missing target is reported even at depth 0, so it wins over the hop count. A self
    // reference or two-object cycle reports the limit passed in, 256, once an object repeats.
    const Case cases[] = {
        {2, 0, std::nullopt, depth_error(0)},  // one existing reference at depth 0
        {2, 1, 42, std::nullopt},
        {3, 1, std::nullopt, depth_error(1)},  // reference to a reference
        {3, 2, 42, std::nullopt},
        {4, 3, 42, std::nullopt},
        {7, 256, std::nullopt, depth_error(256)},  // self reference: the second visit
        {8, 256, std::nullopt, depth_error(256)},  // two-object cycle
        {99, 0, std::nullopt, missing_error()},    // missing wins over depth 0
        {10, 5, std::nullopt, missing_error()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.start << " at depth " << c.depth);
        const pdf::Object start = ref(c.start);
        auto result = object_resolution::resolve(*document, start, c.depth);
        if (c.error) {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error(), *c.error);
        } else {
            ASSERT_TRUE(result);
            EXPECT_EQ((*result)->as_int(), *c.integer);
        }
    }
}

TEST(ObjectResolutionTest, NonReferenceIsReturnedItselfAndMissingTargetsAreAbsent) {
    auto document = chain_document();
    ASSERT_TRUE(document);
    const pdf::Object direct = pdf::Object::integer(5);
    auto same = object_resolution::resolve(*document, direct, 0);
    ASSERT_TRUE(same);
    EXPECT_EQ(*same, &direct);

    // resolve_optional maps a missing target to a null pointer but still fails on a cycle,
    // reporting depth 5.
    auto missing = object_resolution::resolve_optional(*document, ref(10), 5);
    ASSERT_TRUE(missing);
    EXPECT_EQ(*missing, nullptr);
    auto cycle = object_resolution::resolve_optional(*document, ref(8), 5);
    ASSERT_FALSE(cycle);
    EXPECT_EQ(cycle.error(), depth_error(5));
}

TEST(ObjectResolutionTest, TypedReadersTreatAbsentWrongKindAndMissingAsNothing) {
    auto document = chain_document();
    ASSERT_TRUE(document);
    const pdf::Dictionary& dict = document->find({12, 0})->as_dict();
    using namespace object_resolution;

    // /Lang 99 0 R with object 99 missing.
    EXPECT_TRUE(contains_key(dict, "Lang"));
    EXPECT_FALSE(*has_non_null_entry(*document, dict, "Lang", 256));
    EXPECT_EQ(*resolved_name(*document, dict, "Lang", 256), std::nullopt);
    // Null as written is absent for contains_key; a reference to null counts.
    EXPECT_FALSE(contains_key(dict, "Null"));
    EXPECT_TRUE(contains_key(dict, "NullRef"));
    EXPECT_FALSE(*has_non_null_entry(*document, dict, "NullRef", 256));
    EXPECT_FALSE(contains_key(dict, "Absent"));

    // Readers do not convert between kinds: the real 3.0 gives no integer, and an integer gives no
    // bool.
    EXPECT_EQ(*resolved_integer(*document, dict, "Count", 256), std::nullopt);
    EXPECT_EQ(*resolved_integer(*document, dict, "N", 256), 7);
    EXPECT_EQ(*resolved_name(*document, dict, "Name", 256), "Named");
    // Depth 0 forbids even the single hop to object 13.
    auto shallow = resolved_name(*document, dict, "Name", 0);
    ASSERT_FALSE(shallow);
    EXPECT_EQ(shallow.error(), depth_error(0));
    EXPECT_EQ(*resolved_bool(*document, dict, "Flag", 256), true);
    EXPECT_EQ(*resolved_bool(*document, dict, "N", 256), std::nullopt);

    EXPECT_FALSE(*has_non_empty_string_entry(*document, dict, "Empty", 256));
    EXPECT_TRUE(*has_non_empty_string_entry(*document, dict, "Str", 256));
    // A name is not a string, even when its text is non-empty.
    EXPECT_FALSE(*has_non_empty_string_entry(*document, dict, "NameAsString", 256));

    // A cyclic entry is the one error every reader passes on.
    auto deep = resolved_name(*document, dict, "Deep", 256);
    ASSERT_FALSE(deep);
    EXPECT_EQ(deep.error(), depth_error(256));
    // These readers return Expected, so EXPECT_FALSE here checks that the call failed, not that
    // the answer was false.
    EXPECT_FALSE(has_non_null_entry(*document, dict, "Deep", 256));
    EXPECT_FALSE(has_non_empty_string_entry(*document, dict, "Deep", 256));

    // object_number accepts only direct integers and reals; it does not follow a reference or
    // parse a name.
    EXPECT_EQ(object_number(pdf::Object::real(3.0f)), 3.0);
    EXPECT_EQ(object_number(pdf::Object::integer(7)), 7.0);
    EXPECT_EQ(object_number(ref(2)), std::nullopt);
    EXPECT_EQ(object_number(pdf::Object::name("7")), std::nullopt);
}

TEST(ObjectResolutionTest, LongChainsSpillTheVisitedSetAndStayLinear) {
    // 100000 distinct references in one chain, resolved with unlimited depth,
    // and nine references with depth 20.
    PdfBuilder fixture;
    constexpr uint32_t kChain = 100000;
    for (uint32_t n = 2; n < kChain; ++n)
        fixture.add(n, std::to_string(n + 1) + " 0 R");
    fixture.add(kChain, "(end)");
    fixture.add(1, "<< /Type /Catalog >>");
    auto document = testing::load_strict(fixture.build());
    ASSERT_TRUE(document);

    // Unlimited depth over 100000 distinct objects checks that a long chain without repeats never
    // trips the cycle check.
    auto all = object_resolution::resolve(*document, ref(2), UINT64_MAX);
    ASSERT_TRUE(all);
    EXPECT_EQ((*all)->as_string(), "end");
    // From object 99991 the chain takes ten hops by the count used above: the starting reference
    // plus 99992 through 100000. So depth 20 reaches the string and depth 8 stops with
    // depth_error(8).
    auto nine = object_resolution::resolve(*document, ref(kChain - 9), 20);
    ASSERT_TRUE(nine);
    EXPECT_EQ((*nine)->as_string(), "end");
    auto short_of_it = object_resolution::resolve(*document, ref(kChain - 9), 8);
    ASSERT_FALSE(short_of_it);
    EXPECT_EQ(short_of_it.error(), depth_error(8));
}

TEST(VisitedTest, AnswersNewOnlyOnceBeforeAndAfterSpilling) {
    Visited visited;
    for (uint32_t n = 1; n <= 20; ++n) {
        EXPECT_TRUE(visited.insert(PdfObjectId{n, 0}));
        // The set spills once it holds more than eight ids. insert answers true only for an id not
        // yet seen, both before and after the spill.
        EXPECT_EQ(visited.is_spilled(), n > 8);
        for (uint32_t m = 1; m <= n; ++m)
            EXPECT_FALSE(visited.insert(PdfObjectId{m, 0}));
    }
    // Generation is part of the id, so {1, 1} is new beside {1, 0}.
    EXPECT_TRUE(visited.insert(PdfObjectId{1, 1}));
    EXPECT_EQ(visited.size(), 21u);
}

TEST(ResourceKeyTest, IndirectKeysSortFirstThenTextsBytewise) {
    // Listed in the expected order: indirect keys by object number then generation, then direct
    // keys compared byte by byte, so the empty text comes first and F precedes F1.
    const std::vector<ResourceKey> sorted = {
        ResourceKey::indirect(1, 0), ResourceKey::indirect(1, 2), ResourceKey::indirect(3, 0),
        ResourceKey::direct(""),     ResourceKey::direct("F"),    ResourceKey::direct("F1"),
        ResourceKey::direct("G"),
    };
    for (size_t i = 0; i < sorted.size(); ++i) {
        for (size_t j = 0; j < sorted.size(); ++j) {
            EXPECT_EQ(sorted[i] < sorted[j], i < j) << i << " " << j;
            EXPECT_EQ(sorted[i] == sorted[j], i == j) << i << " " << j;
        }
    }
    EXPECT_EQ(ResourceKey::indirect(4, 1).object_id(), (PdfObjectId{4, 1}));
    // A direct key never yields an object id, even when its text looks like one.
    EXPECT_EQ(ResourceKey::direct("4 1").object_id(), std::nullopt);
}

// A page under two Pages levels; /Resources on the root only, /Rotate null
// on the page, /CropBox on the middle level.
TEST(WalkInheritedTest, FindsTheNearestValueAndStopsAtNull) {
    PdfBuilder fixture;
    fixture.add(1, "<< /Type /Catalog /Pages 2 0 R >>")
        .add(2, "<< /Type /Pages /Kids [3 0 R] /Resources << /Font << >> >> /Rotate 90 >>")
        .add(3, "<< /Type /Pages /Parent 2 0 R /Kids [4 0 R] /CropBox [0 0 1 1] >>")
        .add(4, "<< /Type /Page /Parent 3 0 R /Rotate null >>")
        .add(5, "<< /Type /Page /Parent 5 0 R >>")                // its own parent
        .add(6, "<< /Type /Page /Parent 99 0 R >>")               // missing parent
        .add(7, "<< /Type /Page /Parent << /Resources 1 >> >>");  // direct parent
    auto document = testing::load_strict(fixture.build());
    ASSERT_TRUE(document);
    auto dict = [&](uint32_t n) -> const pdf::Dictionary& {
        return document->find({n, 0})->as_dict();
    };
    auto kind_of = [](const pdf::Object& value) {
        return std::optional<pdf::ObjectKind>(value.kind());
    };

    // kind_of reports the kind of the first value found, and walk_inherited returns whatever the
    // visitor returns.
    auto resources =
        object_resolution::walk_inherited(*document, dict(4), "Resources", 256, kind_of);
    ASSERT_TRUE(resources);
    EXPECT_EQ(*resources, pdf::ObjectKind::Dictionary);
    auto rotate = object_resolution::walk_inherited(*document, dict(4), "Rotate", 256, kind_of);
    EXPECT_EQ(*rotate, pdf::ObjectKind::Null);  // the page's null stops the walk
    auto absent = object_resolution::walk_inherited(*document, dict(4), "MediaBox", 256, kind_of);
    EXPECT_EQ(*absent, std::nullopt);
    // A parent that does not resolve ends the walk with nothing found, not with an error.
    auto missing = object_resolution::walk_inherited(*document, dict(6), "Resources", 256, kind_of);
    EXPECT_EQ(*missing, std::nullopt);
    // A direct /Parent dictionary is followed just like an indirect one.
    auto direct = object_resolution::walk_inherited(*document, dict(7), "Resources", 256, kind_of);
    EXPECT_EQ(*direct, pdf::ObjectKind::Integer);

    // Depth: the page and at most maximum_depth ancestors.
    auto two_up = object_resolution::walk_inherited(*document, dict(4), "Resources", 2, kind_of);
    EXPECT_TRUE(two_up);
    auto one_up = object_resolution::walk_inherited(*document, dict(4), "Resources", 1, kind_of);
    ASSERT_FALSE(one_up);
    EXPECT_EQ(one_up.error(), depth_error(1));
    // Object 5 is its own parent, so the walk revisits it and fails with the limit.
    auto self = object_resolution::walk_inherited(*document, dict(5), "Resources", 256, kind_of);
    ASSERT_FALSE(self);
    EXPECT_EQ(self.error(), depth_error(256));

    // A fallible visitor passes its error on.
    auto failing = object_resolution::walk_inherited(
        *document, dict(4), "Resources", 256,
        [](const pdf::Object&) -> Expected<std::optional<int>, PdfError> {
            return Unexpected(PdfError(PdfError::ReferenceDepth{3}));
        });
    ASSERT_FALSE(failing);
    EXPECT_EQ(failing.error(), depth_error(3));
}

}  // namespace
}  // namespace dorv
