// Content execution: every page's content streams and every annotation appearance, run
// once per validation, and the record of what the later stages need (font uses with the
// bytes they showed, XObject, graphics-state and colour-space uses, marked-content facts
// and the content-level findings). Also the decoded-content cache that makes each
// content stream decode once per validation.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "document_features.h"
#include "error.h"
#include "finding.h"
#include "object_id.h"
#include "object_resolution.h"
#include "page_tree.h"
#include "platform/base/expected.h"
#include "platform/pdf/document.h"
#include "platform/pdf/object.h"
#include "safety_limits.h"

namespace dorv::content_support {

// Decoded content streams of one validation run, keyed by the identity of the reference
// they were reached through. Buffers are shared: a hit hands out the same bytes.
using DecodedStreamCache = std::unordered_map<PdfObjectId, std::shared_ptr<const std::string>>;

// The font chosen by Tf.
struct SelectedFont {
    pdf::Object object;  // the /Font resource entry as stored, usually a reference
    std::string description;
    ResourceKey key;

    friend bool operator==(const SelectedFont&, const SelectedFont&) = default;
};

// One text-showing operation of a font.
struct FontTextRun {
    std::optional<int64_t> marked_content_id;
    std::string shown_bytes;
    std::optional<PdfObjectId> page_object_id;
    bool actual_text_present = false;

    friend bool operator==(const FontTextRun&, const FontTextRun&) = default;
};

// One used font, in order of first use.
struct FontUse {
    pdf::Object object;
    std::string description;
    ResourceKey key;
    // 3 only when every use so far was in rendering mode 3.
    int64_t rendering_mode = 0;
    // The bytes shown by every use whose rendering mode was not 3.
    std::string shown_bytes;
    std::vector<FontTextRun> text_runs;

    friend bool operator==(const FontUse&, const FontUse&) = default;
};

enum class XObjectUseKind : uint8_t {
    Painted,
    Appearance,
    Alternate,
    ExplicitMask,
    SoftMask,
};

struct XObjectUse {
    pdf::Object object;
    ResourceKey key;
    uint64_t occurrences = 0;
    bool painted = false;
    bool alternate = false;
    bool explicit_mask = false;
    bool soft_mask = false;
    bool appearance = false;

    bool is_ordinary_image() const { return painted || alternate || soft_mask; }
    // Every way of reaching the XObject but as an appearance.
    bool has_declared_xobject_role() const {
        return painted || alternate || soft_mask || explicit_mask;
    }

    friend bool operator==(const XObjectUse&, const XObjectUse&) = default;
};

struct FormXObjectUse {
    uint64_t references = 0;
    bool contains_mcid = false;

    friend bool operator==(const FormXObjectUse&, const FormXObjectUse&) = default;
};

struct ExtGStateUse {
    pdf::Dictionary dictionary;  // copy of the resolved ExtGState dictionary
    ResourceKey key;

    friend bool operator==(const ExtGStateUse&, const ExtGStateUse&) = default;
};

struct SelectedColorSpace {
    pdf::Object value;
    std::string context;

    friend bool operator==(const SelectedColorSpace&, const SelectedColorSpace&) = default;
};

struct ColorSpaceSelection {
    bool is_pattern = false;
    bool is_icc_cmyk = false;

    friend bool operator==(const ColorSpaceSelection&, const ColorSpaceSelection&) = default;
};

}  // namespace dorv::content_support

namespace dorv {

// Content execution's record, stored whole in the inspection summary and lent to the
// later stages.
struct ContentExecutionSummary {
    uint64_t decoded_content_bytes = 0;
    std::vector<content_support::SelectedColorSpace> selected_color_spaces;
    std::map<ResourceKey, content_support::XObjectUse> xobjects;
    bool has_annotations = false;
    bool has_widget_annotations = false;
    bool has_page_or_annotation_actions = false;
    std::map<PdfObjectId, content_support::FormXObjectUse> form_xobjects;
    std::vector<content_support::ExtGStateUse> extgstates;
    std::vector<content_support::FontUse> fonts;
    std::vector<RuleFailure> excessive_graphics_state_nesting;
    std::map<std::string, std::string> invalid_rendering_intents;
    std::map<std::string, std::string> undefined_operators;
    std::optional<std::string> inline_image_lzw_context;
    std::optional<std::string> inline_image_invalid_filter_context;
    std::optional<std::string> inline_image_interpolate_context;
    bool has_odd_hex_string = false;
    bool has_non_hex_character = false;
    std::vector<RuleFailure> out_of_range_integers;
    std::vector<RuleFailure> out_of_range_reals;
    std::vector<RuleFailure> underflow_reals_pdfa_2;
    std::vector<RuleFailure> overlong_names;
    std::vector<RuleFailure> overlong_strings;
    std::vector<RuleFailure> overlong_strings_pdfa_2;
    std::vector<RuleFailure> language_failures;
    std::vector<RuleFailure> language_failures_pdfa23;
    std::vector<RuleFailure> language_failures_pdfua1;
    std::vector<RuleFailure> text_language_failures;
    std::vector<RuleFailure> span_actual_text_language_failures;
    std::vector<RuleFailure> span_alt_text_language_failures;
    std::vector<RuleFailure> span_expansion_text_language_failures;
    std::vector<RuleFailure> artifacts_inside_tagged_content;
    std::vector<RuleFailure> tagged_content_inside_artifacts;
    std::vector<RuleFailure> untagged_content;
    bool uses_default_gray = false;
    std::vector<RuleFailure> inherited_resources;
    std::vector<RuleFailure> icc_cmyk_overprint;
    std::set<uint32_t> pages_with_transparency;

    friend bool operator==(const ContentExecutionSummary&,
                           const ContentExecutionSummary&) = default;
};

}  // namespace dorv

namespace dorv::content_support {

// Runs every page's content streams and every annotation appearance once, filling
// `cache` with the decoded content streams reached through references.
Expected<ContentExecutionSummary, PdfError> execute_content(
    const pdf::Document& document, std::span<const PageEntry> pages, DecodedStreamCache& cache,
    const TaggedTextLanguage& tagged_text_language, const SafetyLimits& limits);

// The only decode of a content stream: through the cache when `object_id` is given,
// under the per-stream and the running-total limits. Undecodable data is used as it
// stands.
Expected<std::shared_ptr<const std::string>, PdfError> decode_content_stream_cached(
    const pdf::Document& document, const pdf::Stream& stream,
    std::optional<PdfObjectId> object_id, DecodedStreamCache& cache,
    uint64_t max_decoded_stream_size, uint64_t max_total_decoded_content_size,
    uint64_t& running_total);

// Decodes, without executing, every content stream reachable from one /Contents value
// (a reference, a stream or an array), so that a decode limit raises. Anything else, or
// a missing object, is skipped.
Expected<void, PdfError> check_content_streams(const pdf::Document& document,
                                               const pdf::Object& contents,
                                               DecodedStreamCache& cache,
                                               const SafetyLimits& limits,
                                               uint64_t& running_total, uint64_t depth);

// The decode-only walk over every page's /Contents, with a cache and a running total of
// its own. A page entry that does not resolve to a dictionary is UnexpectedObject.
Expected<void, PdfError> check_content_limits(const pdf::Document& document,
                                              std::span<const PageEntry> pages,
                                              const SafetyLimits& limits);

}  // namespace dorv::content_support
