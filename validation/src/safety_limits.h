// The configurable safety limits of one validation call. The profiles (profile.h) come
// with them; the per-call options are in validation_options.h.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/expected.h"
#include "profile.h"

namespace dorv {

// Twelve configurable bounds on the work one validation may do. Every field accepts
// any value, 0 included; the unlimited set has every field at 2^64 - 1.
struct SafetyLimits {
    static constexpr uint64_t DEFAULT_MAX_INPUT_SIZE = 268435456;
    static constexpr uint64_t DEFAULT_MAX_DECODED_STREAM_SIZE = 33554432;
    static constexpr uint64_t DEFAULT_MAX_TOTAL_DECODED_CONTENT_SIZE = 268435456;
    static constexpr uint64_t DEFAULT_MAX_FORM_INVOCATIONS = 10000;
    static constexpr uint64_t DEFAULT_MAX_OBJECT_COUNT = 1000000;
    static constexpr uint64_t DEFAULT_MAX_REFERENCE_DEPTH = 256;
    static constexpr uint64_t DEFAULT_MAX_XREF_REVISIONS = 1024;
    static constexpr uint64_t DEFAULT_MAX_TABLE_SPAN = 1024;
    static constexpr uint64_t DEFAULT_MAX_TABLE_GRID_ROWS = 1024;
    static constexpr uint64_t DEFAULT_MAX_TABLE_GRID_COLUMNS = 1024;
    static constexpr uint64_t DEFAULT_MAX_TABLE_GRID_CELLS = 1000000;
    static constexpr uint64_t DEFAULT_MAX_UNICODE_CMAP_MAPPINGS = 1000000;

    uint64_t max_input_size = DEFAULT_MAX_INPUT_SIZE;
    uint64_t max_decoded_stream_size = DEFAULT_MAX_DECODED_STREAM_SIZE;
    uint64_t max_total_decoded_content_size = DEFAULT_MAX_TOTAL_DECODED_CONTENT_SIZE;
    uint64_t max_form_invocations = DEFAULT_MAX_FORM_INVOCATIONS;
    uint64_t max_object_count = DEFAULT_MAX_OBJECT_COUNT;
    uint64_t max_reference_depth = DEFAULT_MAX_REFERENCE_DEPTH;
    uint64_t max_xref_revisions = DEFAULT_MAX_XREF_REVISIONS;
    uint64_t max_table_span = DEFAULT_MAX_TABLE_SPAN;
    uint64_t max_table_grid_rows = DEFAULT_MAX_TABLE_GRID_ROWS;
    uint64_t max_table_grid_columns = DEFAULT_MAX_TABLE_GRID_COLUMNS;
    uint64_t max_table_grid_cells = DEFAULT_MAX_TABLE_GRID_CELLS;
    uint64_t max_unicode_cmap_mappings = DEFAULT_MAX_UNICODE_CMAP_MAPPINGS;

    static constexpr SafetyLimits unlimited() {
        constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
        return SafetyLimits{kMax, kMax, kMax, kMax, kMax, kMax,
                            kMax, kMax, kMax, kMax, kMax, kMax};
    }

    friend bool operator==(const SafetyLimits&, const SafetyLimits&) = default;
};

}  // namespace dorv
