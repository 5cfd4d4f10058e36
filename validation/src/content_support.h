// Content execution: every page's content streams and every annotation appearance, run
// once per validation, and the record of what the later stages need (font uses with the
// bytes they showed, XObject, graphics-state and colour-space uses, marked-content facts
// and the content-level findings). Also the decoded-content cache that makes each
// content stream decode once per validation.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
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
    // The bytes shown by the uses whose rendering mode was not 3: each distinct byte
    // string once, in order of first use (the font checks read which bytes, codes and
    // runs were shown, not how often).
    std::string shown_bytes;
    // The distinct text runs, in order of first use.
    std::vector<FontTextRun> text_runs;

    friend bool operator==(const FontUse&, const FontUse&) = default;
};

enum class XObjectUseKind : uint8_t {
    Painted,
    Appearance,
    Alternate,
    ExplicitMask,
    SoftMask,
    // The form of an ExtGState's soft mask (/SMask /G), applied by gs: executed as a
    // form is, recorded as no XObject use (it is not painted).
    SoftMaskGroup,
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
    // How often the space was selected there (each selection is kept once).
    uint64_t count = 1;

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
//
// Records grow with the distinct facts a document holds, not with how often content
// repeats them: a list of findings is folded as it arrives (FindingList), a colour space
// selected in one context is kept once with its count, an ExtGState once per key (at its
// first use, the one the graphics checks inspect), a font's runs and shown bytes once.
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
    // The width each executed Type 3 glyph procedure declares (none when it declares
    // none), keyed by the reference it was reached through: read from the bytes decoded
    // here, so that the font checks need not decode the procedure again.
    std::map<PdfObjectId, std::optional<double>> type3_glyph_widths;
    FindingList excessive_graphics_state_nesting;
    std::map<std::string, std::string> invalid_rendering_intents;
    std::map<std::string, std::string> undefined_operators;
    std::optional<std::string> inline_image_lzw_context;
    std::optional<std::string> inline_image_invalid_filter_context;
    std::optional<std::string> inline_image_interpolate_context;
    bool has_odd_hex_string = false;
    bool has_non_hex_character = false;
    FindingList out_of_range_integers;
    FindingList out_of_range_reals;
    FindingList out_of_range_reals_pdfa_2;
    FindingList underflow_reals_pdfa_2;
    FindingList overlong_names;
    FindingList overlong_strings;
    FindingList overlong_strings_pdfa_2;
    FindingList language_failures;
    FindingList language_failures_pdfa23;
    FindingList language_failures_pdfua1;
    FindingList text_language_failures;
    FindingList span_actual_text_language_failures;
    FindingList span_alt_text_language_failures;
    FindingList span_expansion_text_language_failures;
    FindingList artifacts_inside_tagged_content;
    FindingList tagged_content_inside_artifacts;
    FindingList untagged_content;
    bool uses_default_gray = false;
    FindingList inherited_resources;
    FindingList icc_cmyk_overprint;
    std::set<uint32_t> pages_with_transparency;

    friend bool operator==(const ContentExecutionSummary&,
                           const ContentExecutionSummary&) = default;
};

}  // namespace dorv

namespace dorv::content_support {

// ---------------------------------------------------------------------------------------
// Page driver and decoded-content cache

// Runs every page's content streams and every annotation appearance once, filling
// `cache` with the decoded content streams reached through references.
Expected<ContentExecutionSummary, PdfError> execute_content(
    const pdf::Document& document, std::span<const PageEntry> pages, DecodedStreamCache& cache,
    const TaggedTextLanguage& tagged_text_language, const SafetyLimits& limits);

// The only decode of a content stream: through the cache when `object_id` is given,
// under the per-stream and the running-total limits. Undecodable data is used as it
// stands.
Expected<std::shared_ptr<const std::string>, PdfError> decode_content_stream_cached(
    const pdf::Document& document, const pdf::Stream& stream, std::optional<PdfObjectId> object_id,
    DecodedStreamCache& cache, uint64_t max_decoded_stream_size,
    uint64_t max_total_decoded_content_size, uint64_t& running_total);

// Decodes, without executing, every content stream reachable from one /Contents value
// (a reference, a stream or an array), so that a decode limit raises. Anything else, or
// a missing object, is skipped. Nested arrays are walked with a work list, `depth`
// being the nesting of `contents` itself.
Expected<void, PdfError> check_content_streams(const pdf::Document& document,
                                               const pdf::Object& contents,
                                               DecodedStreamCache& cache,
                                               const SafetyLimits& limits, uint64_t& running_total,
                                               uint64_t depth);

// The decode-only walk over every page's /Contents, with a cache and a running total of
// its own. A page entry that does not resolve to a dictionary is UnexpectedObject.
Expected<void, PdfError> check_content_limits(const pdf::Document& document,
                                              std::span<const PageEntry> pages,
                                              const SafetyLimits& limits);

// ---------------------------------------------------------------------------------------
// Resources

// The /Resources a page (or page-tree node) runs with: its own entry, or the nearest
// ancestor's. An own entry that is not a dictionary gives none; a /Parent cycle or a
// chain longer than `max_reference_depth` is ReferenceDepth.
Expected<std::optional<pdf::Dictionary>, PdfError> inherited_page_resources(
    const pdf::Document& document, const pdf::Dictionary& node, uint64_t max_reference_depth);

// The entry `name` of the `category` sub-dictionary (Font, XObject, ...) of one resource
// dictionary, as stored (unresolved); nullptr when any step is absent.
Expected<const pdf::Object*, PdfError> resource_once(const pdf::Document& document,
                                                     uint64_t max_reference_depth,
                                                     const pdf::Dictionary* resources,
                                                     std::string_view category,
                                                     std::string_view name);

// Names found in resources inherited from the page, collected per content stream.
using InheritedNames = std::set<std::string>;

// A resource looked up in the stream's own resources and then in the page's. Names
// found through inherited resources are entered into `inherited` when it is given.
Expected<const pdf::Object*, PdfError> resource(
    const pdf::Document& document, uint64_t max_reference_depth, const pdf::Dictionary* resources,
    const pdf::Dictionary* page_resources, bool resources_are_inherited, std::string_view category,
    std::string_view name, InheritedNames* inherited);

// Indirect for a reference, otherwise Direct holding `text`.
ResourceKey resource_key(const pdf::Object& object, std::string text);

// The key resolved to a boolean; none when absent, missing or of another type.
Expected<std::optional<bool>, PdfError> resolved_bool(const pdf::Document& document,
                                                      uint64_t max_reference_depth,
                                                      const pdf::Dictionary& dictionary,
                                                      std::string_view key);

// ---------------------------------------------------------------------------------------
// Light content tokenizer and the raw content-syntax checks

struct ContentToken {
    enum class Kind : uint8_t { Name, Bare, OpenArray, CloseArray, Other };
    Kind kind = Kind::Other;
    // Name: the decoded bytes after "/"; Bare: the raw bytes; empty otherwise.
    std::string bytes;
    size_t start = 0;
    size_t end = 0;  // one past the token
};

// The next token at or after `position`; none at the end of the bytes.
std::optional<ContentToken> next_content_token(std::string_view bytes, size_t position);

// The facts of one inline image's dictionary.
struct InlineImage {
    std::optional<std::string> color_space;
    std::optional<std::string> rendering_intent;
    bool has_lzw = false;
    bool has_invalid_pdfa2_filter = false;
    bool has_interpolate = false;

    friend bool operator==(const InlineImage&, const InlineImage&) = default;
};

struct InlineImageTokenization {
    std::vector<InlineImage> images;
    // Per image, where its dictionary (the bytes between "BI" and "ID") is in the input.
    std::vector<std::pair<size_t, size_t>> dictionaries;
    // The bytes with every inline image replaced by " BI "; a view of the input when
    // there was no complete inline image, else a view of `owned`.
    std::string_view ordinary_content;
    std::string owned;
    // An inline image runs on past the end of the bytes: its "ID" or its "EI" is missing.
    bool open_at_end = false;
};

// With `keep_positions`, an image is replaced by "BI" and as many spaces as fill its
// bytes, so that every byte of the ordinary content stands where it stood in the input.
InlineImageTokenization tokenize_inline_images(std::string_view bytes, bool keep_positions = false);

// Where content read from `from` (a point where it could start afresh) could be cut
// into pieces read one by one: after the last token that leaves no string, inline image
// or array open and no operand waiting for its operator. Content that ends so
// (`clean`) reads alone as it reads joined to what follows.
struct ContentEnd {
    size_t clean_point = 0;
    bool clean = false;
};
ContentEnd content_end(std::string_view bytes, size_t from = 0);

// The end (one past "EI") of inline image data starting at `data_start`; the end of
// the bytes when there is no boundary-delimited "EI".
size_t find_inline_image_end(std::string_view bytes, size_t data_start);

bool is_pdfa2_inline_filter(std::string_view name);
bool is_lzw_filter(std::string_view name);

// Strings, hexadecimal strings, arrays and dictionaries close where they open.
bool content_syntax_is_balanced(std::string_view bytes);

// The byte-level limits only the raw text shows: literal-string lengths, hexadecimal
// strings, name lengths and reals closer to zero than the PDF/A-2/3 minimum.
void inspect_content_syntax_limits(std::string_view bytes, std::optional<PdfObjectId> stream,
                                   std::string_view context, ContentExecutionSummary& summary);
// The same over content joined from several streams: `stream_at` tells the stream a
// finding's token starts in.
// With `end`, also where the content could be cut (see content_end; an inline image
// replaced in the bytes counts as its "BI").
void inspect_content_syntax_limits(
    std::string_view bytes, const std::function<std::optional<PdfObjectId>(size_t)>& stream_at,
    std::string_view context, ContentExecutionSummary& summary, ContentEnd* end = nullptr);

// "d0" and "d1" operators rewritten to "n" ("n " with `keep_positions`, so that every
// other byte keeps its place). `storage` receives the rewritten bytes when something
// changed; the result views either the input or `storage`.
std::string_view normalize_digit_suffixed_operators(std::string_view bytes, std::string& storage,
                                                    bool keep_positions = false);

// Range checks of one operand (recursively through arrays and dictionaries).
void collect_content_object_limit_findings(const pdf::Object& operand,
                                           std::optional<PdfObjectId> stream,
                                           std::string_view context,
                                           ContentExecutionSummary& summary);
// The same over an operation's operands; `context` is asked for only by a finding.
void collect_operand_limit_findings(std::span<const pdf::Object> operands,
                                    std::optional<PdfObjectId> stream,
                                    ContentExecutionSummary& summary,
                                    const std::function<std::string()>& context);

// ---------------------------------------------------------------------------------------
// Vocabulary

bool is_pdf_1_4_operator(std::string_view op);
bool is_standard_rendering_intent(std::string_view name);

// The object resolves to DeviceGray, DeviceRGB, DeviceCMYK or an abbreviation of them.
Expected<bool, PdfError> resolves_to_device_color_space(const pdf::Document& document,
                                                        uint64_t max_reference_depth,
                                                        const pdf::Object& object);

// The element of an Indexed, Pattern, Separation or DeviceN array that is a colour
// space of its own (the base of Indexed and Pattern, the alternate of the others),
// when the array has it. An uncoloured pattern paints in the underlying space of its
// Pattern space, so that space counts as an Indexed base does.
std::optional<size_t> nested_color_space_index(const pdf::Array& array);

// An ICCBased array whose profile stream has /N 4.
Expected<bool, PdfError> is_icc_cmyk(const pdf::Document& document, const pdf::Object& value,
                                     const SafetyLimits& limits);

}  // namespace dorv::content_support
