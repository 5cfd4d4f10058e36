/*
 * Pins each built-in SafetyLimits default and checks that SafetyLimits::unlimited() sets all
 * twelve limits to UINT64_MAX. A changed default fails the first block. A new limit is covered
 * only once it is added to both lists here.
 */
#include "safety_limits.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace dorv {
namespace {

TEST(SafetyLimitsTest, DefaultsAndUnlimited) {
    const SafetyLimits d;
    // 268435456 is 256 × 1024 × 1024 and 33554432 is 32 × 1024 × 1024. The total decoded content
    // limit equals the input size limit.
    EXPECT_EQ(d.max_input_size, 268435456u);
    EXPECT_EQ(d.max_decoded_stream_size, 33554432u);
    EXPECT_EQ(d.max_total_decoded_content_size, 268435456u);
    EXPECT_EQ(d.max_form_invocations, 10000u);
    EXPECT_EQ(d.max_object_count, 1000000u);
    EXPECT_EQ(d.max_reference_depth, 256u);
    EXPECT_EQ(d.max_xref_revisions, 1024u);
    EXPECT_EQ(d.max_table_span, 1024u);
    EXPECT_EQ(d.max_table_grid_rows, 1024u);
    EXPECT_EQ(d.max_table_grid_columns, 1024u);
    EXPECT_EQ(d.max_table_grid_cells, 1000000u);
    EXPECT_EQ(d.max_unicode_cmap_mappings, 1000000u);

    // constexpr requires unlimited() to be usable at compile time.
    constexpr SafetyLimits kUnlimited = SafetyLimits::unlimited();
    const uint64_t m = UINT64_MAX;
    const uint64_t fields[] = {kUnlimited.max_input_size,
                               kUnlimited.max_decoded_stream_size,
                               kUnlimited.max_total_decoded_content_size,
                               kUnlimited.max_form_invocations,
                               kUnlimited.max_object_count,
                               kUnlimited.max_reference_depth,
                               kUnlimited.max_xref_revisions,
                               kUnlimited.max_table_span,
                               kUnlimited.max_table_grid_rows,
                               kUnlimited.max_table_grid_columns,
                               kUnlimited.max_table_grid_cells,
                               kUnlimited.max_unicode_cmap_mappings};
    for (const uint64_t f : fields) {
        EXPECT_EQ(f, m);
    }
    // This needs SafetyLimits to be comparable, and the defaults must differ from unlimited in at
    // least one field.
    EXPECT_NE(d, kUnlimited);
}

}  // namespace
}  // namespace dorv
