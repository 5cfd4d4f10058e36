// Aggregation of findings into failures, and the clean summaries the rule tests
// start from.
#include <gtest/gtest.h>

#include <limits>

#include "rules_support.h"

namespace dorv::testing {
namespace {

using validation::aggregate_failures;
using validation::aggregate_failures_with_location;
using validation::identity_list_failure;
using validation::joined_failure;

// Each rule test below starts from clean(profile) and changes a few fields, so these baselines
// must produce no failures and no failed checks under every profile.
TEST(CleanSummariesTest, PassEveryRuleOfEveryProfile) {
    for (const ValidationProfile profile : kAllValidationProfiles) {
        SCOPED_TRACE(to_string(profile));
        const Evaluated got = evaluate(clean(profile), profile);
        // gtest only evaluates the streamed message when the expectation fails, so front() is only
        // called when the list of failures is non-empty.
        EXPECT_TRUE(got.failures.empty()) << to_string(got.failures.front());
        EXPECT_EQ(got.failed_checks, 0u);
    }
}

// The message is always the first finding's description. The object identity is kept only when
// every finding has the same identity and the same description.
TEST(JoinedFailureTest, MessageIsFirstDescriptionIdentityOnlyWhenShared) {
    struct Row {
        const char* name;
        std::vector<RuleFailure> findings;
        std::string message;
        std::optional<PdfObjectId> object_id;
    };
    const Row rows[] = {
        {"one finding", {finding("a", id(3))}, "a", id(3)},
        {"identical findings", {finding("a", id(3)), finding("a", id(3))}, "a", id(3)},
        {"different identities", {finding("a", id(3)), finding("a", id(4))}, "a", std::nullopt},
        {"same identity, other text",
         {finding("a", id(3)), finding("b", id(3))},
         "a",
         std::nullopt},
        {"generation differs", {finding("a", id(3, 0)), finding("a", id(3, 1))}, "a", std::nullopt},
        {"no identities", {finding("a"), finding("a")}, "a", std::nullopt},
        {"later finding without identity", {finding("a", id(3)), finding("a")}, "a", std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto joined = joined_failure(row.findings);
        ASSERT_TRUE(joined.has_value());
        EXPECT_EQ(joined->message, row.message);
        EXPECT_EQ(joined->object_id, row.object_id);
    }
    // An empty list gives an error value instead of a failure.
    const auto empty = joined_failure({});
    ASSERT_FALSE(empty.has_value());
    EXPECT_EQ(empty.error(), "failure aggregation requires at least one entry");
}

TEST(AggregateFailuresTest, OneConformanceFailurePerListCountingEveryFinding) {
    ValidationFailures acc;
    // An empty list adds no entry and no checks.
    aggregate_failures({}, "R-001", acc);
    EXPECT_TRUE(acc.is_empty());
    EXPECT_EQ(acc.failed_checks, 0u);

    const std::vector<RuleFailure> three = {finding("x", id(2)), finding("y"), finding("z")};
    aggregate_failures(three, "R-001", acc);
    ASSERT_EQ(acc.entries.size(), 1u);
    // The identities differ (object 2 against none), so the single entry has no object identity,
    // while the count still grows by all three findings.
    EXPECT_EQ(acc.entries[0],
              (ValidationFailure{"R-001", "x", std::nullopt, FailureCategory::Conformance}));
    EXPECT_EQ(acc.failed_checks, 3u);
}

// "location: " goes in front of the message only when the first finding has no identity. Later
// findings don't affect this, and with no location the message stays bare.
TEST(AggregateFailuresTest, LocationOnlyBeforeAFirstFindingWithoutIdentity) {
    struct Row {
        std::vector<RuleFailure> findings;
        std::optional<std::string_view> location;
        std::string message;
    };
    const Row rows[] = {
        {{finding("bad")}, "direct profile", "direct profile: bad"},
        {{finding("bad", id(7))}, "direct profile", "bad"},
        {{finding("bad", id(7)), finding("worse")}, "direct profile", "bad"},
        {{finding("bad"), finding("bad", id(7))}, "direct profile", "direct profile: bad"},
        {{finding("bad")}, std::nullopt, "bad"},
    };
    for (const Row& row : rows) {
        ValidationFailures acc;
        aggregate_failures_with_location(row.findings, "R", row.location, acc);
        ASSERT_EQ(acc.entries.size(), 1u);
        EXPECT_EQ(acc.entries[0].message, row.message);
    }
}

TEST(AggregateFailuresTest, CountSaturates) {
    ValidationFailures acc;
    acc.failed_checks = std::numeric_limits<uint64_t>::max() - 1;
    // (MAX - 1) + 2 findings clamps to MAX instead of wrapping.
    aggregate_failures(std::vector<RuleFailure>{finding("a"), finding("b")}, "R", acc);
    EXPECT_EQ(acc.failed_checks, std::numeric_limits<uint64_t>::max());
}

// Each identifier counts as one check: 1 + 2 = 3. Only a one-element list keeps its identity, and
// two equal identifiers still give none.
TEST(IdentityListFailureTest, IdentityOnlyForASingleEntry) {
    ValidationFailures acc;
    identity_list_failure({}, "R", "m", acc);
    EXPECT_TRUE(acc.is_empty());
    const std::vector<PdfObjectId> one = {id(4, 1)};
    const std::vector<PdfObjectId> two = {id(4), id(4)};
    identity_list_failure(one, "R", "m", acc);
    identity_list_failure(two, "R", "m", acc);
    ASSERT_EQ(acc.entries.size(), 2u);
    EXPECT_EQ(acc.entries[0].object_id, id(4, 1));
    EXPECT_EQ(acc.entries[1].object_id, std::nullopt);
    EXPECT_EQ(acc.failed_checks, 3u);
}

}  // namespace
}  // namespace dorv::testing
