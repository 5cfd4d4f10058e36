// Sub-stream execution: Form XObjects, images, patterns, shadings, Type 3 glyph
// procedures and annotation appearances, run through the content executor.
//
// Two memos keep hostile sharing from multiplying the work while every record stays
// what the plain repeated execution gives:
//
//   - An image reached as a mask, soft mask or alternate is walked once per resource
//     context; what the walk records (XObject uses counted per key, colour spaces with
//     their context below the reach, page transparency, how deep it went) is replayed
//     at every later reach. A chain of images whose /Mask and /SMask both name the next
//     one is then linear, not 2^n.
//   - A pattern or glyph procedure run is cached by its stream and everything its
//     records depend on (resources, graphics state, marked content, page, depth, active
//     forms); a later identical run appends the same records and counts again without
//     executing the stream.
#include <algorithm>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "content_executor.h"
#include "content_internal.h"
#include "font_encodings.h"
#include "font_glyphs.h"
#include "platform/base/saturating.h"
#include "platform/unicode/unicode.h"

namespace dorv::content_support {

using detail::join_context;
using detail::reference_depth;

namespace {

// Nested streams run on the call stack, one level per nesting. The configured depth
// bounds it, but unlimited() does not, so the nesting is held to this many levels
// whatever the limits say (far beyond any real document).
constexpr uint64_t kMaxNestedStreams = 400;

// A form reached through a mask, soft mask or alternate turns the image memo off (its
// records are not kept), so images that share such a walk repeat it once per path: 2^n
// times for a chain of n images naming the next one twice. These reaches are held to
// this many, far beyond any real document and beyond the default invocation limit.
constexpr uint64_t kMaxFormsUnderImages = 100'000;

// Bounds on what one image memo keeps of records that carry a context of their own
// (colour spaces and inline mask arrays): sharing can make them exponential in number.
constexpr size_t kMaxReplayedContextRecords = 100'000;

// Turns raw bytes from the file, such as glyph names and appearance state names, into valid UTF-8
// so they can be joined into the context strings that records carry.
std::string lossy(std::string_view bytes) {
    return unicode::to_valid_utf8(bytes);
}

// Adds `times` to the occurrence count with saturation and sets the flag that matches the kind.
// SoftMaskGroup sets no flag. Replayed walks pass counts above one here, so one call can stand for
// many reaches.
void record_use(XObjectUse& use, XObjectUseKind kind, uint64_t times) {
    use.occurrences = saturating_add(use.occurrences, times);
    switch (kind) {
        case XObjectUseKind::Painted:
            use.painted = true;
            break;
        case XObjectUseKind::Appearance:
            use.appearance = true;
            break;
        case XObjectUseKind::Alternate:
            use.alternate = true;
            break;
        case XObjectUseKind::ExplicitMask:
            use.explicit_mask = true;
            break;
        case XObjectUseKind::SoftMask:
            use.soft_mask = true;
            break;
        case XObjectUseKind::SoftMaskGroup:
            break;
    }
}

// Accepts a content number token with ASCII case folded: an optional sign, then either inf,
// infinity or nan, or digits with an optional '.' and more digits (at least one digit in all),
// then an optional 'e' exponent with an optional sign and at least one digit. Nothing may follow.
// For example "-1.5E3" folds to "-1.5e3", leaving "1.5e3": two digits and one exponent digit, so
// it is accepted. ".5" and "5." pass, but "." and "1e" do not.
bool is_number_token(std::string_view token) {
    if (!unicode::is_valid_utf8(token) || token.empty())
        return false;
    std::string lower;
    for (char c : token)
        lower.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
    std::string_view rest = lower;
    // A lone sign leaves `rest` empty. That case fails below with zero digits, because front() is
    // never called on the empty view.
    if (rest.front() == '+' || rest.front() == '-')
        rest.remove_prefix(1);
    if (rest == "inf" || rest == "infinity" || rest == "nan")
        return true;
    size_t digits = 0;
    size_t index = 0;
    while (index < rest.size() && rest[index] >= '0' && rest[index] <= '9') {
        ++index;
        ++digits;
    }
    if (index < rest.size() && rest[index] == '.') {
        ++index;
        while (index < rest.size() && rest[index] >= '0' && rest[index] <= '9') {
            ++index;
            ++digits;
        }
    }
    if (digits == 0)
        return false;
    if (index < rest.size() && rest[index] == 'e') {
        ++index;
        if (index < rest.size() && (rest[index] == '+' || rest[index] == '-'))
            ++index;
        size_t exponent = 0;
        while (index < rest.size() && rest[index] >= '0' && rest[index] <= '9') {
            ++index;
            ++exponent;
        }
        if (exponent == 0)
            return false;
    }
    return index == rest.size();
}

}  // namespace

// A glyph procedure counts as uncoloured only if its first operator is d1 with exactly six numeric
// operands before it. "0 0 0 0 10 10 d1" gives true. A non-bare token, a non-number before d1,
// five or seven numbers, d0, or no d1 at all gives false.
bool is_uncolored_type3_glyph(std::string_view bytes) {
    size_t position = 0;
    size_t numbers = 0;
    while (auto token = next_content_token(bytes, position)) {
        position = token->end;
        if (token->kind != ContentToken::Kind::Bare)
            return false;
        if (token->bytes == "d1")
            return numbers == 6;
        if (!is_number_token(token->bytes))
            return false;
        ++numbers;
    }
    return false;
}

// ---------------------------------------------------------------------------------------
// The executor's memos

// What walking one image reached as a mask, soft mask or alternate records, relative to
// the context of the reach.
struct ImageWalk {
    // Counts per (object id, kind) of indirect XObjects reached during the walk. On replay they
    // are added only to summary entries that already exist.
    std::map<std::pair<PdfObjectId, XObjectUseKind>, uint64_t> indirect_uses;
    struct DirectUse {
        // While the walk is open this holds the absolute context. close_image_walk turns it into
        // the part after the reach context, and replay prefixes the new context.
        std::string suffix;
        XObjectUseKind kind;
        // A direct XObject has no id to count by, so its object is kept and re-inserted under its
        // replayed context key.
        pdf::Object object;
    };
    std::vector<DirectUse> direct_uses;
    struct ColorSpace {
        std::string suffix;
        // The selected colour space value, re-appended on replay with the new context.
        pdf::Object value;
    };
    std::vector<ColorSpace> color_spaces;
    bool transparency = false;
    uint64_t height = 0;     // deepest nesting below the reach
    // A form run below the image records things this walk does not capture, so such a walk is
    // dropped after it closes. The next reach then walks again.
    bool replayable = true;  // false when a form ran inside: its effects are not kept
    // A reach that finds its own key while this is false is a cycle, and it is reported as a
    // reference-depth error.
    bool complete = false;   // false while the walk is still being recorded
};

// Identifies an image walk by image, kind, resource dictionaries, inheritance and page, but not by
// context: contexts are stored relative to the reach. The defaulted <=> makes it usable as a
// std::map key.
struct ImageWalkKey {
    PdfObjectId image;
    XObjectUseKind kind;
    const pdf::Dictionary* resources;
    const pdf::Dictionary* page_resources;
    bool resources_are_inherited;
    uint32_t page;
    friend auto operator<=>(const ImageWalkKey&, const ImageWalkKey&) = default;
};

// The records of one cached pattern or glyph-procedure run.
struct RunRecords {
    struct Tail {
        // Index into kFailureLists, so replay knows which summary list to append to.
        size_t field;
        std::vector<RuleFailure> failures;
    };
    std::vector<Tail> failure_tails;
    std::vector<SelectedColorSpace> color_spaces;
    std::vector<ExtGStateUse> extgstates;
    struct FontTail {
        // Index into summary.fonts. Replay relies on that vector only growing, so the index still
        // names the same font.
        size_t index;
        std::string shown_bytes;
        std::vector<FontTextRun> text_runs;
    };
    std::vector<FontTail> fonts;
    // Occurrence increases per XObject key during the run, added back with saturation on replay.
    std::vector<std::pair<ResourceKey, uint64_t>> xobject_occurrences;
    std::vector<std::pair<PdfObjectId, uint64_t>> form_references;
    // Form invocations the run consumed. Replay charges them again against max_form_invocations.
    uint64_t form_invocations = 0;
};

// A cached run may be replayed only under an equal key. operator== compares the whole key but only
// the listed GraphicsState fields. Any new state field that can change what a run records must be
// added to the comparison, or replays will return records made under a different state.
struct RunKey {
    const void* stream;
    const pdf::Dictionary* resources;
    const pdf::Dictionary* page_resources;
    bool resources_are_inherited;
    bool inspect_pdfua_content;
    bool uncolored_type3_glyph;
    GraphicsState state;
    std::string context;
    uint64_t depth;
    uint32_t page;
    std::vector<PdfObjectId> active_forms;
    std::vector<PdfObjectId> form_stack;
    // What the marked content around the run holds.
    size_t marked_depth;
    std::optional<int64_t> innermost_mcid;
    // Five bits from the marked content stack: artifact 1, tagged content 2, lang 4, actual text
    // 8, tagged language 16.
    uint8_t marked_flags;

    bool operator==(const RunKey& other) const {
        return stream == other.stream && resources == other.resources &&
               page_resources == other.page_resources &&
               resources_are_inherited == other.resources_are_inherited &&
               inspect_pdfua_content == other.inspect_pdfua_content &&
               uncolored_type3_glyph == other.uncolored_type3_glyph && depth == other.depth &&
               page == other.page && marked_depth == other.marked_depth &&
               innermost_mcid == other.innermost_mcid && marked_flags == other.marked_flags &&
               context == other.context && active_forms == other.active_forms &&
               form_stack == other.form_stack &&
               state.rendering_mode == other.state.rendering_mode &&
               state.overprint_mode == other.state.overprint_mode &&
               state.stroking_pattern == other.state.stroking_pattern &&
               state.nonstroking_pattern == other.state.nonstroking_pattern &&
               state.stroking_overprint == other.state.stroking_overprint &&
               state.nonstroking_overprint == other.state.nonstroking_overprint &&
               state.stroking_icc_cmyk == other.state.stroking_icc_cmyk &&
               state.nonstroking_icc_cmyk == other.state.nonstroking_icc_cmyk &&
               state.stroking_color_space_selected == other.state.stroking_color_space_selected &&
               state.nonstroking_color_space_selected ==
                   other.state.nonstroking_color_space_selected &&
               state.font == other.state.font;
    }
};

// Memo state shared by the whole executor, reached only through memo_of.
struct SubstreamMemo {
    std::map<ImageWalkKey, ImageWalk> image_walks;
    // The walks being recorded, innermost last.
    std::vector<ImageWalk*> open_walks;
    uint64_t forms_started = 0;
    // Form reaches made while any image walk is open, held to kMaxFormsUnderImages.
    uint64_t forms_under_images = 0;

    // Cached runs per stream; a stream run under more distinct states than this is run
    // plainly after that.
    static constexpr size_t kMaxRunsPerStream = 32;
    // Per stream address, up to kMaxRunsPerStream keys with their records. An empty optional marks
    // a run whose records cannot be replayed.
    std::map<const void*, std::vector<std::pair<RunKey, std::optional<RunRecords>>>> runs;
    // Number of sub-streams currently executing on the call stack. Each caller increments it
    // before running and decrements it after, on both success and failure.
    uint64_t nesting = 0;
    // Page resources without /ColorSpace, for patterns, by source and page (the page's
    // own dictionary lives only while its page runs, so its address may come back).
    std::map<std::pair<const pdf::Dictionary*, uint32_t>, pdf::Dictionary> pattern_page_resources;
};

namespace {

// Creates the memo on first use, so every later call on this executor sees the same maps and
// counters.
SubstreamMemo& memo_of(ContentExecutor& executor) {
    if (!executor.substreams)
        executor.substreams = std::make_shared<SubstreamMemo>();
    return *executor.substreams;
}

// The RuleFailure lists of the summary that a run may append to.
using FailureList = std::vector<RuleFailure> ContentExecutionSummary::*;
// The order here defines RunRecords::Tail::field. Any RuleFailure list a pattern or glyph run can
// append to must appear here. A list left out would be missing from every replayed run.
constexpr FailureList kFailureLists[] = {
    &ContentExecutionSummary::excessive_graphics_state_nesting,
    &ContentExecutionSummary::out_of_range_integers,
    &ContentExecutionSummary::out_of_range_reals,
    &ContentExecutionSummary::out_of_range_reals_pdfa_2,
    &ContentExecutionSummary::underflow_reals_pdfa_2,
    &ContentExecutionSummary::overlong_names,
    &ContentExecutionSummary::overlong_strings,
    &ContentExecutionSummary::overlong_strings_pdfa_2,
    &ContentExecutionSummary::language_failures,
    &ContentExecutionSummary::language_failures_pdfa23,
    &ContentExecutionSummary::language_failures_pdfua1,
    &ContentExecutionSummary::text_language_failures,
    &ContentExecutionSummary::span_actual_text_language_failures,
    &ContentExecutionSummary::span_alt_text_language_failures,
    &ContentExecutionSummary::span_expansion_text_language_failures,
    &ContentExecutionSummary::artifacts_inside_tagged_content,
    &ContentExecutionSummary::tagged_content_inside_artifacts,
    &ContentExecutionSummary::untagged_content,
    &ContentExecutionSummary::inherited_resources,
    &ContentExecutionSummary::icc_cmyk_overprint,
};

// The sizes and counts a run is measured against.
struct Snapshot {
    // Sizes of the kFailureLists entries, in the same order.
    std::vector<size_t> failure_sizes;
    size_t color_spaces;
    size_t extgstates;
    std::vector<std::pair<size_t, size_t>> fonts;  // shown bytes, text runs
    // Occurrences per XObject key at snapshot time. Keys added later count from zero.
    std::map<ResourceKey, uint64_t> xobject_occurrences;
    std::map<PdfObjectId, uint64_t> form_references;
    uint64_t form_invocations;
};

// Takes a cost proportional to the summary, walking every font, XObject and form entry. For that
// reason it is only taken for runs that will be cached.
Snapshot take_snapshot(const ContentExecutor& executor) {
    const ContentExecutionSummary& summary = executor.summary;
    Snapshot snapshot;
    for (FailureList list : kFailureLists)
        snapshot.failure_sizes.push_back((summary.*list).size());
    snapshot.color_spaces = summary.selected_color_spaces.size();
    snapshot.extgstates = summary.extgstates.size();
    for (const FontUse& font : summary.fonts)
        snapshot.fonts.emplace_back(font.shown_bytes.size(), font.text_runs.size());
    for (const auto& [key, use] : summary.xobjects)
        snapshot.xobject_occurrences.emplace(key, use.occurrences);
    for (const auto& [id, use] : summary.form_xobjects)
        snapshot.form_references.emplace(id, use.references);
    snapshot.form_invocations = executor.form_invocations;
    return snapshot;
}

// Builds the records a run added by comparing the summary with the snapshot. This relies on lists
// only being appended to during the run. For example, a font that had 10 shown bytes and 3 text
// runs before and has 14 and 4 after gives a tail of the last 4 bytes and 1 run. Fonts first used
// in the run are taken whole.
RunRecords records_since(const ContentExecutor& executor, const Snapshot& before) {
    const ContentExecutionSummary& summary = executor.summary;
    RunRecords records;
    for (size_t field = 0; field < std::size(kFailureLists); ++field) {
        const std::vector<RuleFailure>& list = summary.*kFailureLists[field];
        if (list.size() > before.failure_sizes[field]) {
            records.failure_tails.push_back(
                {field, std::vector<RuleFailure>(
                            list.begin() + static_cast<std::ptrdiff_t>(before.failure_sizes[field]),
                            list.end())});
        }
    }
    records.color_spaces.assign(
        summary.selected_color_spaces.begin() + static_cast<std::ptrdiff_t>(before.color_spaces),
        summary.selected_color_spaces.end());
    records.extgstates.assign(
        summary.extgstates.begin() + static_cast<std::ptrdiff_t>(before.extgstates),
        summary.extgstates.end());
    for (size_t index = 0; index < summary.fonts.size(); ++index) {
        const FontUse& font = summary.fonts[index];
        const auto [bytes, runs] =
            index < before.fonts.size() ? before.fonts[index] : std::pair<size_t, size_t>{0, 0};
        if (font.shown_bytes.size() == bytes && font.text_runs.size() == runs)
            continue;
        records.fonts.push_back(
            {index, font.shown_bytes.substr(bytes),
             std::vector<FontTextRun>(font.text_runs.begin() + static_cast<std::ptrdiff_t>(runs),
                                      font.text_runs.end())});
    }
    for (const auto& [key, use] : summary.xobjects) {
        const auto found = before.xobject_occurrences.find(key);
        const uint64_t previous = found == before.xobject_occurrences.end() ? 0 : found->second;
        // Unsigned subtraction is valid here because counts only grow with saturation during a
        // run.
        if (use.occurrences != previous)
            records.xobject_occurrences.emplace_back(key, use.occurrences - previous);
    }
    for (const auto& [id, use] : summary.form_xobjects) {
        const auto found = before.form_references.find(id);
        const uint64_t previous = found == before.form_references.end() ? 0 : found->second;
        if (use.references != previous)
            records.form_references.emplace_back(id, use.references - previous);
    }
    // Invocations consumed by the run, including forms nested inside the pattern or glyph.
    records.form_invocations = executor.form_invocations - before.form_invocations;
    return records;
}

// Compares only the fields that a run's records depend on: entry count, mcid and the four presence
// flags.
bool same_marked_content(const MarkedContentStack& a, const MarkedContentStack& b) {
    if (a.size() != b.size())
        return false;
    for (size_t index = 0; index < a.size(); ++index) {
        const MarkedContent& x = a.entry(index);
        const MarkedContent& y = b.entry(index);
        if (x.mcid != y.mcid || x.actual_text_present != y.actual_text_present ||
            x.lang_present != y.lang_present || x.is_artifact != y.is_artifact ||
            x.is_tagged_content != y.is_tagged_content)
            return false;
    }
    return true;
}

}  // namespace

// Runs a pattern's or glyph procedure's content through the run cache.
Expected<void, PdfError> ContentExecutor::execute_cached_run(
    const pdf::Object& object, const void* stream_key, const ResourceContext& resources,
    const GraphicsState& state, MarkedContentStack& marked_content, ActiveForms& active_forms,
    uint64_t& total, const std::string& context, uint64_t depth) {
    SubstreamMemo& memo = memo_of(*this);
    // Example: content inside an artifact that also carries a language gives flags 1 | 4 = 5.
    uint8_t flags = 0;
    flags |= marked_content.any_artifact() ? 1 : 0;
    flags |= marked_content.any_tagged_content() ? 2 : 0;
    flags |= marked_content.any_lang() ? 4 : 0;
    flags |= marked_content.any_actual_text() ? 8 : 0;
    flags |= marked_content.any_tagged_language() ? 16 : 0;
    // The key includes the absolute context. Cached records carry context strings, so a run under
    // another context must execute again rather than replay.
    RunKey key{stream_key,
               resources.resources,
               resources.page_resources,
               resources.resources_are_inherited,
               resources.inspect_pdfua_content,
               resources.uncolored_type3_glyph,
               state,
               context,
               depth,
               current_page,
               std::vector<PdfObjectId>(active_forms.begin(), active_forms.end()),
               form_stack,
               marked_content.size(),
               marked_content.innermost_mcid(),
               flags};
    // operator[] creates an empty list for a stream seen for the first time.
    auto& entries = memo.runs[stream_key];
    for (const auto& [cached_key, records] : entries) {
        if (!(cached_key == key))
            continue;
        // The first equal key decides. A cached empty optional means this run changes the marked
        // content, so it is executed plainly.
        if (!records)
            break;  // this run changes what it depends on: run it plainly
        if (records->form_invocations > 0) {
            // Checks for overflow before adding. With a limit of 1000, 990 already used and 20
            // recorded, 990 > 980 fails, the same error the plain run would hit.
            if (records->form_invocations > limits.max_form_invocations ||
                form_invocations > limits.max_form_invocations - records->form_invocations) {
                return Unexpected(
                    PdfError(PdfError::FormInvocationLimit{limits.max_form_invocations}));
            }
            form_invocations += records->form_invocations;
        }
        for (const RunRecords::Tail& tail : records->failure_tails) {
            auto& list = summary.*kFailureLists[tail.field];
            list.insert(list.end(), tail.failures.begin(), tail.failures.end());
        }
        summary.selected_color_spaces.insert(summary.selected_color_spaces.end(),
                                             records->color_spaces.begin(),
                                             records->color_spaces.end());
        summary.extgstates.insert(summary.extgstates.end(), records->extgstates.begin(),
                                  records->extgstates.end());
        for (const RunRecords::FontTail& font : records->fonts) {
            FontUse& use = summary.fonts[font.index];
            use.shown_bytes += font.shown_bytes;
            use.text_runs.insert(use.text_runs.end(), font.text_runs.begin(), font.text_runs.end());
        }
        for (const auto& [xobject, count] : records->xobject_occurrences) {
            // at() needs the key to exist already. The recording run inserted it, and
            // summary.xobjects keeps its entries.
            XObjectUse& use = summary.xobjects.at(xobject);
            use.occurrences = saturating_add(use.occurrences, count);
        }
        for (const auto& [id, count] : records->form_references) {
            FormXObjectUse& use = summary.form_xobjects[id];
            use.references = saturating_add(use.references, count);
        }
        return {};
    }

    // Once a stream holds kMaxRunsPerStream keys, further distinct runs are neither snapshotted
    // nor stored.
    const bool cacheable = entries.size() < SubstreamMemo::kMaxRunsPerStream;
    std::optional<Snapshot> before;
    std::optional<MarkedContentStack> marked_before;
    if (cacheable) {
        before = take_snapshot(*this);
        marked_before = marked_content;
    }
    // The run works on a copy of the state with a fresh save stack, so its q/Q and state changes
    // do not reach the caller. A replay likewise leaves the caller's state untouched.
    GraphicsState copy = state;
    std::vector<GraphicsState> saved_states;
    // On failure DORV_TRY returns before anything is stored, so failed runs are never cached.
    DORV_TRY(execute_contents(object, resources, copy, saved_states, marked_content, active_forms,
                              total, context, depth));
    if (cacheable) {
        std::optional<RunRecords> records;
        // A run that leaves the marked content changed (an unbalanced EMC) cannot be
        // replayed by appending records.
        if (same_marked_content(*marked_before, marked_content))
            records = records_since(*this, *before);
        // Run plainly from now on when the records cannot be replayed.
        auto& slot = memo_of(*this).runs[stream_key];
        slot.emplace_back(std::move(key), std::move(records));
    }
    return {};
}

// ---------------------------------------------------------------------------------------
// XObjects

Expected<void, PdfError> ContentExecutor::reserve_form_invocation() {
    // Fails once the count has reached the limit, so a limit of zero rejects every form.
    if (form_invocations >= limits.max_form_invocations)
        return Unexpected(PdfError(PdfError::FormInvocationLimit{limits.max_form_invocations}));
    ++form_invocations;
    return {};
}

Expected<void, PdfError> ContentExecutor::execute_xobject(
    const pdf::Object& object, XObjectUseKind kind, const ResourceContext& resources,
    const GraphicsState& state, MarkedContentStack& marked_content, ActiveForms& active_forms,
    uint64_t& total, const std::string& context, uint64_t depth) {
    const uint64_t max_depth = limits.max_reference_depth;
    if (depth > max_depth)
        return Unexpected(reference_depth(max_depth));
    SubstreamMemo& memo = memo_of(*this);
    // While a walk is open its height is an absolute depth. Each reach raises it to the deepest
    // depth seen below the image.
    for (ImageWalk* walk : memo.open_walks)
        walk->height = std::max(walk->height, depth);
    // The key is computed from the unresolved object: indirect objects by id, direct ones by their
    // context.
    ResourceKey key = resource_key(object, context);
    std::optional<PdfObjectId> identity;
    if (object.is_ref())
        identity = to_object_id(object.as_ref());
    DORV_TRY_ASSIGN(resolved, object_resolution::resolve_optional(document, object, max_depth));
    // A missing object records nothing.
    if (resolved == nullptr)
        return {};

    // A memoised image walk (masks, soft masks and alternates only: a painted image
    // also records untagged content, which depends on the marked content around it).
    const bool memo_candidate = identity && kind != XObjectUseKind::Painted &&
                                kind != XObjectUseKind::Appearance && resolved->is_stream();
    std::optional<ImageWalkKey> walk_key;
    if (memo_candidate) {
        walk_key = ImageWalkKey{*identity,
                                kind,
                                resources.resources,
                                resources.page_resources,
                                resources.resources_are_inherited,
                                current_page};
    }

    // A soft-mask group is neither counted as an XObject use nor added to an open walk. It only
    // goes further if it is a form.
    const bool soft_mask_group = kind == XObjectUseKind::SoftMaskGroup;
    if (!soft_mask_group) {
        auto [entry, inserted] = summary.xobjects.try_emplace(key, XObjectUse{*resolved, key});
        record_use(entry->second, kind, 1);
    }
    if (!memo.open_walks.empty() && !soft_mask_group) {
        if (identity) {
            // Indirect uses are counted into the innermost open walk. Close and replay propagate
            // them outward.
            auto& count = memo.open_walks.back()->indirect_uses[{*identity, kind}];
            count = saturating_add(count, 1);
        } else {
            memo.open_walks.back()->direct_uses.push_back(
                {std::string(context), kind, *resolved});  // suffix fixed up on close
        }
    }

    const pdf::Dictionary* dictionary = resolved->dictionary_based();
    if (dictionary == nullptr)
        return {};
    DORV_TRY_ASSIGN(subtype_name,
                    object_resolution::resolved_name(document, *dictionary, "Subtype", max_depth));
    std::string_view subtype = subtype_name ? *subtype_name : std::string_view();
    // An appearance stream runs as a form whatever its /Subtype says.
    if (kind == XObjectUseKind::Appearance && resolved->is_stream())
        subtype = "Form";
    const bool is_form = subtype == "Form";
    if (soft_mask_group && !is_form)
        return {};

    // A form already active returns below without running, so it is not charged an invocation. It
    // is still counted as a reference on the next line.
    if (is_form && resolved->is_stream() && (!identity || !active_forms.contains(*identity)))
        DORV_TRY(reserve_form_invocation());
    if (is_form && identity)
        summary.form_xobjects[*identity].references =
            saturating_add(summary.form_xobjects[*identity].references, 1);
    if (is_form) {
        // A transparency group on any form reach marks the page as having transparency, even if
        // the form is not run.
        DORV_TRY_ASSIGN(transparent, transparency_group_present(*dictionary));
        if (transparent)
            summary.pages_with_transparency.insert(current_page);
    }

    if (subtype == "Image") {
        if (walk_key) {
            if (auto found = memo.image_walks.find(*walk_key); found != memo.image_walks.end()) {
                const ImageWalk& done = found->second;
                // Reached again inside its own walk: the plain walk would nest until the
                // depth bound. Otherwise it would go `height` levels deeper from here.
                if (!done.complete || done.height > max_depth - depth)
                    return Unexpected(reference_depth(max_depth));
                replay_image_walk(done, context, depth);
                return {};
            }
        }
        ImageWalk* walk = nullptr;
        if (walk_key) {
            // std::map nodes do not move when other keys are inserted, so `walk` stays valid while
            // nested reaches add their own walks.
            walk = &memo.image_walks.try_emplace(*walk_key).first->second;
            walk->height = depth;  // absolute while open, relative once closed
            memo.open_walks.push_back(walk);
        }
        // The new walk is erased so that an incomplete entry cannot remain, which would make every
        // later reach fail at the completeness check.
        if (memo.nesting >= kMaxNestedStreams) {
            if (walk != nullptr) {
                memo.open_walks.pop_back();
                memo.image_walks.erase(*walk_key);
            }
            return Unexpected(reference_depth(max_depth));
        }
        ++memo.nesting;
        auto walked = walk_image(*dictionary, identity, kind, resources, state, marked_content,
                                 active_forms, total, context, depth);
        --memo.nesting;
        if (walk != nullptr) {
            memo.open_walks.pop_back();
            // A failed walk is erased so a partial record is never replayed.
            if (!walked) {
                memo.image_walks.erase(*walk_key);
                return walked;
            }
            // Closing makes the records relative to this reach and folds them into the enclosing
            // walk. A walk that ran a form is erased after that, so the next reach walks it fresh.
            close_image_walk(*walk, context, depth);
            walk->complete = true;
            if (!walk->replayable)
                memo.image_walks.erase(*walk_key);
        }
        return walked;
    }
    if (!is_form)
        return {};

    // Forms run inside an image walk are not recorded by it, so every open walk becomes
    // non-replayable. These reaches are counted against their own bound because nothing limits the
    // repeats.
    if (!memo.open_walks.empty()) {
        for (ImageWalk* open : memo.open_walks)
            open->replayable = false;
        if (++memo.forms_under_images > kMaxFormsUnderImages)
            return Unexpected(PdfError(PdfError::FormInvocationLimit{kMaxFormsUnderImages}));
    }
    // A form already on the active path is skipped, which cuts cycles. The id is removed after the
    // run on every path.
    if (identity) {
        if (active_forms.contains(*identity))
            return {};
        active_forms.insert(*identity);
    }
    // All exits go through this lambda, so the active_forms erase after it runs on both success
    // and failure.
    auto run_form = [&]() -> Expected<void, PdfError> {
        const pdf::Dictionary* own = nullptr;
        if (const pdf::Object* entry_resources = dictionary->find("Resources")) {
            DORV_TRY_ASSIGN(
                value, object_resolution::resolve_optional(document, *entry_resources, max_depth));
            if (value != nullptr && value->is_dict())
                own = &value->as_dict();
        }
        // The group colour space is recorded before the stream check, so a dictionary-only form
        // still records it.
        DORV_TRY(record_group_color_space(*dictionary, own, resources.page_resources,
                                          join_context(context, "Group")));
        if (!resolved->is_stream())
            return {};
        if (memo.nesting >= kMaxNestedStreams)
            return Unexpected(reference_depth(max_depth));
        // The form runs under its own resources, or none, keeping the page resources. Its
        // resources are marked as not inherited.
        ResourceContext nested{own, resources.page_resources, false,
                               resources.inspect_pdfua_content, resources.uncolored_type3_glyph};
        GraphicsState copy = state;
        std::vector<GraphicsState> saved_states;
        // form_stack is part of RunKey, so patterns and glyphs cached inside this form only match
        // runs under the same form nesting.
        if (identity)
            form_stack.push_back(*identity);
        ++memo.nesting;
        auto ran = execute_contents(object, nested, copy, saved_states, marked_content,
                                    active_forms, total, context, depth);
        --memo.nesting;
        if (identity)
            form_stack.pop_back();
        return ran;
    };
    auto ran = run_form();
    if (identity)
        active_forms.erase(*identity);
    return ran;
}

// The image part of an XObject reach: its colour space and its masks and alternates.
Expected<void, PdfError> ContentExecutor::walk_image(
    const pdf::Dictionary& dictionary, std::optional<PdfObjectId> identity, XObjectUseKind kind,
    const ResourceContext& resources, const GraphicsState& state,
    MarkedContentStack& marked_content, ActiveForms& active_forms, uint64_t& total,
    const std::string& context, uint64_t depth) {
    const uint64_t max_depth = limits.max_reference_depth;
    SubstreamMemo& memo = memo_of(*this);
    // Untagged content is recorded only for painted images and only when PDF/UA content is
    // inspected.
    if (kind == XObjectUseKind::Painted && resources.inspect_pdfua_content)
        record_untagged_content(identity, marked_content, context, "image XObject");
    if (const pdf::Object* smask = dictionary.find("SMask")) {
        DORV_TRY_ASSIGN(value, object_resolution::resolve_optional(document, *smask, max_depth));
        // An /SMask that resolves to something other than null marks the page. The innermost walk
        // remembers this so replays mark the page again.
        if (value != nullptr && !value->is_null()) {
            summary.pages_with_transparency.insert(current_page);
            if (!memo.open_walks.empty())
                memo.open_walks.back()->transparency = true;
        }
    }
    const pdf::Object* image_mask = dictionary.find("ImageMask");
    // A stencil mask (/ImageMask true) has no colour space of its own, so none is recorded.
    const bool is_image_mask =
        image_mask != nullptr && image_mask->is_bool() && image_mask->as_bool();
    // Only painted and alternate images record /ColorSpace. Masks and soft masks do not.
    if ((kind == XObjectUseKind::Painted || kind == XObjectUseKind::Alternate) && !is_image_mask) {
        if (const pdf::Object* color_space = dictionary.find("ColorSpace");
            color_space != nullptr && !color_space->is_null()) {
            InheritedNames dropped;
            DORV_TRY(record_color_space(*color_space, resources.resources, resources.page_resources,
                                        resources.resources_are_inherited, context, dropped));
            // The open walk copies the selected colour space appended last, under the absolute
            // context, up to kMaxReplayedContextRecords entries.
            if (!memo.open_walks.empty() &&
                memo.open_walks.back()->color_spaces.size() < kMaxReplayedContextRecords) {
                memo.open_walks.back()->color_spaces.push_back(
                    {context, summary.selected_color_spaces.back().value});
            }
        }
    }
    // /Mask is reached before /SMask, one level deeper, each under its own context suffix.
    for (const auto& [key, mask_kind] :
         {std::pair<std::string_view, XObjectUseKind>{"Mask", XObjectUseKind::ExplicitMask},
          std::pair<std::string_view, XObjectUseKind>{"SMask", XObjectUseKind::SoftMask}}) {
        const pdf::Object* mask = dictionary.find(key);
        if (mask == nullptr || mask->is_null())
            continue;
        DORV_TRY(execute_xobject(*mask, mask_kind, resources, state, marked_content, active_forms,
                                 total, join_context(context, key), depth + 1));
    }
    if (const pdf::Object* alternates_entry = dictionary.find("Alternates");
        alternates_entry != nullptr && !alternates_entry->is_null()) {
        DORV_TRY_ASSIGN(alternates, object_resolution::resolve_optional(document, *alternates_entry,
                                                                        max_depth));
        if (alternates != nullptr && alternates->is_array()) {
            const pdf::Array& elements = alternates->as_array();
            // Alternates are walked in array order. Entries that are not dictionaries, or that
            // have no /Image, are skipped. The context carries the array index.
            for (size_t index = 0; index < elements.size(); ++index) {
                DORV_TRY_ASSIGN(alternate, object_resolution::resolve_optional(
                                               document, elements[index], max_depth));
                if (alternate == nullptr || !alternate->is_dict())
                    continue;
                const pdf::Object* image = alternate->as_dict().find("Image");
                if (image == nullptr)
                    continue;
                DORV_TRY(execute_xobject(*image, XObjectUseKind::Alternate, resources, state,
                                         marked_content, active_forms, total,
                                         context + "/Alternate " + std::to_string(index),
                                         depth + 1));
            }
        }
    }
    return {};
}

// Turns a walk's records from absolute contexts and depths into ones relative to the
// reach, and folds them into the walk that encloses it.
void ContentExecutor::close_image_walk(ImageWalk& walk, const std::string& context,
                                       uint64_t depth) {
    // Depths become relative. For example, a reach at depth 3 whose deepest nested reach was 7
    // keeps height 4.
    walk.height -= depth;
    for (auto& use : walk.direct_uses)
        use.suffix = use.suffix.substr(std::min(use.suffix.size(), context.size()));
    for (auto& space : walk.color_spaces)
        space.suffix = space.suffix.substr(std::min(space.suffix.size(), context.size()));
    SubstreamMemo& memo = memo_of(*this);
    if (!memo.open_walks.empty()) {
        ImageWalk& outer = *memo.open_walks.back();
        // One non-replayable inner walk makes every enclosing walk non-replayable.
        outer.replayable = outer.replayable && walk.replayable;
        // The outer walk is still open, so it gets back the absolute depth.
        outer.height = std::max(outer.height, depth + walk.height);
        fold_image_walk(outer, walk, context);
    }
}

// Adds an inner walk's records to an open outer walk. Suffixes are re-prefixed with the reach
// context because the outer walk holds absolute contexts until it closes.
void ContentExecutor::fold_image_walk(ImageWalk& outer, const ImageWalk& walk,
                                      const std::string& context) {
    for (const auto& [use, count] : walk.indirect_uses) {
        auto& total_count = outer.indirect_uses[use];
        total_count = saturating_add(total_count, count);
    }
    // The enclosing walk keeps absolute contexts until it closes.
    for (const auto& use : walk.direct_uses) {
        // Past kMaxReplayedContextRecords, records are dropped from the memo, although the plain
        // records already in the summary keep them.
        if (outer.direct_uses.size() < kMaxReplayedContextRecords)
            outer.direct_uses.push_back({context + use.suffix, use.kind, use.object});
    }
    for (const auto& space : walk.color_spaces) {
        if (outer.color_spaces.size() < kMaxReplayedContextRecords)
            outer.color_spaces.push_back({context + space.suffix, space.value});
    }
    outer.transparency = outer.transparency || walk.transparency;
}

// Reproduces a cached walk's effect under a new context and depth without walking. Indirect uses
// are only added to keys already in the summary, which the recording walk created.
void ContentExecutor::replay_image_walk(const ImageWalk& walk, const std::string& context,
                                        uint64_t depth) {
    for (const auto& [use, count] : walk.indirect_uses) {
        const ResourceKey key = ResourceKey::indirect(use.first);
        auto found = summary.xobjects.find(key);
        if (found != summary.xobjects.end())
            record_use(found->second, use.second, count);
    }
    for (const auto& use : walk.direct_uses) {
        ResourceKey key = ResourceKey::direct(context + use.suffix);
        auto [entry, inserted] = summary.xobjects.try_emplace(key, XObjectUse{use.object, key});
        record_use(entry->second, use.kind, 1);
    }
    for (const auto& space : walk.color_spaces)
        summary.selected_color_spaces.push_back({space.value, context + space.suffix});
    if (walk.transparency)
        summary.pages_with_transparency.insert(current_page);
    SubstreamMemo& memo = memo_of(*this);
    // A replay inside an open walk must feed it as the real walk would, or the outer walk's cache
    // would miss these records.
    if (!memo.open_walks.empty()) {
        ImageWalk& outer = *memo.open_walks.back();
        outer.height = std::max(outer.height, depth + walk.height);
        fold_image_walk(outer, walk, context);
    }
}

// ---------------------------------------------------------------------------------------
// Patterns and shadings

// The page resources a pattern falls back to: the page's without /ColorSpace. Made once
// per page, so that the runs of the page's patterns share one dictionary.
const pdf::Dictionary* ContentExecutor::pattern_page_resources(const pdf::Dictionary* page) {
    // Returns a per-page copy of the page resources without /ColorSpace, kept in the memo. Its
    // address stays the same across the page's patterns, so their RunKeys can match.
    if (page == nullptr)
        return nullptr;
    auto& stored = memo_of(*this).pattern_page_resources;
    // The key pairs the address with current_page, because the page's own dictionary may be freed
    // and its address reused on a later page.
    auto [entry, inserted] = stored.try_emplace({page, current_page}, *page);
    if (inserted)
        entry->second.erase("ColorSpace");
    return &entry->second;
}

Expected<void, PdfError> ContentExecutor::execute_pattern(
    const pdf::Object& object, const ResourceContext& resources, const GraphicsState& state,
    MarkedContentStack& marked_content, ActiveForms& active_forms, uint64_t& total,
    const std::string& context, uint64_t depth) {
    const uint64_t max_depth = limits.max_reference_depth;
    if (depth > max_depth)
        return Unexpected(reference_depth(max_depth));
    std::optional<PdfObjectId> identity;
    if (object.is_ref())
        identity = to_object_id(object.as_ref());
    // A pattern already on the active path is skipped, the same cycle cut forms use. The lambda
    // below lets the id be erased on every exit.
    if (identity) {
        if (active_forms.contains(*identity))
            return {};
        active_forms.insert(*identity);
    }
    auto run = [&]() -> Expected<void, PdfError> {
        DORV_TRY_ASSIGN(resolved, object_resolution::resolve_optional(document, object, max_depth));
        if (resolved == nullptr)
            return {};
        const pdf::Dictionary* dictionary = resolved->dictionary_based();
        if (dictionary == nullptr)
            return {};
        // Both shading and tiling patterns fall back to the page resources without /ColorSpace.
        const pdf::Dictionary* page = pattern_page_resources(resources.page_resources);
        DORV_TRY_ASSIGN(type, object_resolution::resolved_integer(document, *dictionary,
                                                                  "PatternType", max_depth));
        // PatternType 2 records only its shading's colour space. Type 1 must be a stream to run.
        // Any other type is ignored.
        if (type && *type == 2) {
            return execute_shading_pattern(*dictionary, resources.resources, page,
                                           resources.resources_are_inherited, context);
        }
        if (!resolved->is_stream() || !type || *type != 1)
            return {};
        const pdf::Dictionary* own = nullptr;
        if (const pdf::Object* entry = dictionary->find("Resources")) {
            DORV_TRY_ASSIGN(value,
                            object_resolution::resolve_optional(document, *entry, max_depth));
            if (value != nullptr && value->is_dict())
                own = &value->as_dict();
        }
        SubstreamMemo& memo = memo_of(*this);
        if (memo.nesting >= kMaxNestedStreams)
            return Unexpected(reference_depth(max_depth));
        // A tiling pattern runs under its own resources, with PDF/UA inspection off and resources
        // not inherited. The uncoloured-glyph flag carries through.
        const ResourceContext nested{own, page, false, false, resources.uncolored_type3_glyph};
        ++memo.nesting;
        // The resolved stream's address is the cache key, so references to the same stream object
        // share runs.
        auto ran = execute_cached_run(object, &resolved->as_stream(), nested, state, marked_content,
                                      active_forms, total, context, depth);
        --memo.nesting;
        return ran;
    };
    auto ran = run();
    if (identity)
        active_forms.erase(*identity);
    return ran;
}

Expected<void, PdfError> ContentExecutor::execute_shading_pattern(
    const pdf::Dictionary& pattern, const pdf::Dictionary* resources,
    const pdf::Dictionary* page_resources, bool resources_are_inherited,
    const std::string& context) {
    const uint64_t max_depth = limits.max_reference_depth;
    const pdf::Object* shading_entry = pattern.find("Shading");
    if (shading_entry == nullptr)
        return {};
    DORV_TRY_ASSIGN(shading,
                    object_resolution::resolve_optional(document, *shading_entry, max_depth));
    if (shading == nullptr)
        return {};
    const pdf::Dictionary* dictionary = shading->dictionary_based();
    if (dictionary == nullptr)
        return {};
    // A shading without /ColorSpace records nothing. Its colour space is recorded under the
    // "Shading" context suffix.
    const pdf::Object* color_space = dictionary->find("ColorSpace");
    if (color_space == nullptr)
        return {};
    InheritedNames dropped;
    DORV_TRY(record_color_space(*color_space, resources, page_resources, resources_are_inherited,
                                join_context(context, "Shading"), dropped));
    return {};
}

// ---------------------------------------------------------------------------------------
// Type 3 glyph procedures

Expected<void, PdfError> ContentExecutor::execute_type3_glyphs(
    const SelectedFont& font, std::string_view shown_bytes, const pdf::Dictionary* page_resources,
    const GraphicsState& state, bool uncolored_type3_glyph, MarkedContentStack& marked_content,
    ActiveForms& active_forms, uint64_t& total, uint64_t depth) {
    const uint64_t max_depth = limits.max_reference_depth;
    DORV_TRY_ASSIGN(resolved,
                    object_resolution::resolve_optional(document, font.object, max_depth));
    // Only a dictionary font with /Subtype Type3 and a /CharProcs dictionary has glyph procedures
    // to run. Anything else returns success with nothing recorded.
    if (resolved == nullptr || !resolved->is_dict())
        return {};
    const pdf::Dictionary& dictionary = resolved->as_dict();
    DORV_TRY_ASSIGN(subtype,
                    object_resolution::resolved_name(document, dictionary, "Subtype", max_depth));
    if (!subtype || *subtype != "Type3")
        return {};
    const pdf::Object* char_procs_entry = dictionary.find("CharProcs");
    if (char_procs_entry == nullptr)
        return {};
    DORV_TRY_ASSIGN(char_procs,
                    object_resolution::resolve_optional(document, *char_procs_entry, max_depth));
    if (char_procs == nullptr || !char_procs->is_dict())
        return {};
    const pdf::Dictionary* font_resources = nullptr;
    if (const pdf::Object* entry = dictionary.find("Resources")) {
        DORV_TRY_ASSIGN(value, object_resolution::resolve_optional(document, *entry, max_depth));
        if (value != nullptr && value->is_dict())
            font_resources = &value->as_dict();
    }
    // Glyph names come from the shown bytes through the font's encoding. Each is looked up in
    // /CharProcs, and names without a procedure are skipped.
    DORV_TRY_ASSIGN(names,
                    font_embedding::type3_glyph_names(document, dictionary, shown_bytes, limits));
    for (const std::string& name : names) {
        const pdf::Object* procedure = char_procs->as_dict().find(name);
        if (procedure == nullptr)
            continue;
        std::optional<PdfObjectId> identity;
        if (procedure->is_ref())
            identity = to_object_id(procedure->as_ref());
        // A procedure already active is skipped, so a glyph that shows text in its own font cannot
        // recurse without bound.
        if (identity) {
            if (active_forms.contains(*identity))
                continue;
            active_forms.insert(*identity);
        }
        // Procedures run with the font's /Resources, or none, and the page resources, with PDF/UA
        // inspection off.
        const ResourceContext nested{font_resources, page_resources, false, false,
                                     uncolored_type3_glyph};
        auto ran =
            execute_standalone_stream(*procedure, nested, state, marked_content, active_forms,
                                      total, font.description + "/CharProc /" + lossy(name), depth);
        // The id is erased before DORV_TRY, so a failing procedure still leaves active_forms as it
        // was.
        if (identity)
            active_forms.erase(*identity);
        DORV_TRY(std::move(ran));
        // A width is stored once per procedure id, taken from the decoded stream cached under that
        // id.
        if (identity && !summary.type3_glyph_widths.contains(*identity)) {
            if (auto decoded = cache.find(*identity); decoded != cache.end())
                summary.type3_glyph_widths.emplace(
                    *identity, font_embedding::type3_glyph_width(*decoded->second));
        }
    }
    return {};
}

Expected<void, PdfError> ContentExecutor::execute_standalone_stream(
    const pdf::Object& object, const ResourceContext& resources, const GraphicsState& state,
    MarkedContentStack& marked_content, ActiveForms& active_forms, uint64_t& total,
    const std::string& context, uint64_t depth) {
    const uint64_t max_depth = limits.max_reference_depth;
    DORV_TRY_ASSIGN(resolved, object_resolution::resolve_optional(document, object, max_depth));
    if (resolved == nullptr || !resolved->is_stream())
        return {};
    const pdf::Stream& stream = resolved->as_stream();
    const pdf::Dictionary* stream_resources = resources.resources;
    // A /Resources entry replaces the caller's resources. If that entry is not a dictionary, the
    // stream runs with none. If the entry is absent, the caller's resources are used.
    if (const pdf::Object* entry = stream.dict.find("Resources")) {
        DORV_TRY_ASSIGN(value, object_resolution::resolve_optional(document, *entry, max_depth));
        stream_resources = value != nullptr && value->is_dict() ? &value->as_dict() : nullptr;
    }
    std::optional<PdfObjectId> identity;
    if (object.is_ref())
        identity = to_object_id(object.as_ref());
    // Decoding counts toward `total` and is held to both the per-stream and the total decoded-size
    // limits.
    DORV_TRY_ASSIGN(decoded, decode_content_stream_cached(
                                 document, stream, identity, cache, limits.max_decoded_stream_size,
                                 limits.max_total_decoded_content_size, total));
    // Once a glyph is uncoloured, every stream nested under it runs as uncoloured.
    const bool uncolored = resources.uncolored_type3_glyph || is_uncolored_type3_glyph(*decoded);
    SubstreamMemo& memo = memo_of(*this);
    // The nesting bound is checked after decoding, so a rejected stream has still been decoded and
    // counted.
    if (memo.nesting >= kMaxNestedStreams)
        return Unexpected(reference_depth(max_depth));
    const ResourceContext nested{stream_resources, resources.page_resources,
                                 resources.resources_are_inherited, resources.inspect_pdfua_content,
                                 uncolored};
    ++memo.nesting;
    auto ran = execute_cached_run(object, &stream, nested, state, marked_content, active_forms,
                                  total, context, depth);
    --memo.nesting;
    return ran;
}

// ---------------------------------------------------------------------------------------
// Annotation appearances

Expected<void, PdfError> ContentExecutor::execute_appearance_entry(
    const pdf::Object& entry, const pdf::Dictionary* page_resources, ActiveForms& active_forms,
    uint64_t& total, const std::string& context, uint64_t depth) {
    // At depth 0 the entry is an appearance entry such as /N. A stream runs as an appearance form
    // with default state, empty marked content, and the page resources as both resource levels.
    const uint64_t max_depth = limits.max_reference_depth;
    if (depth > max_depth)
        return Unexpected(reference_depth(max_depth));
    DORV_TRY_ASSIGN(resolved, object_resolution::resolve_optional(document, entry, max_depth));
    if (resolved == nullptr)
        return {};
    if (resolved->is_stream()) {
        ResourceContext resources{page_resources, page_resources, false, false, false};
        GraphicsState state;
        MarkedContentStack marked_content;
        return execute_xobject(entry, XObjectUseKind::Appearance, resources, state, marked_content,
                               active_forms, total, context, depth + 1);
    }
    // Only a top-level dictionary is treated as a set of appearance states. Each state runs at
    // depth 1, so a dictionary nested inside a state is ignored. For example, << /On s1 /Off s2 >>
    // runs s1 and s2 under "…/On" and "…/Off".
    if (resolved->is_dict() && depth == 0) {
        for (const auto& [state_name, value] : resolved->as_dict()) {
            DORV_TRY(execute_appearance_entry(value, page_resources, active_forms, total,
                                              join_context(context, lossy(state_name)), 1));
        }
    }
    return {};
}

}  // namespace dorv::content_support
