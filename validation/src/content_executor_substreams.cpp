// Sub-stream execution: Form XObjects, images, patterns, shadings, Type 3 glyph
// procedures and annotation appearances, run through the content executor.
//
// Sharing must not multiply the work: a form drawn ten thousand times, patterns or
// glyph procedures that paint the next one twice at every level, images naming the next
// image as mask and alternates. Every form, pattern, glyph procedure and image walk is
// therefore run through one memo (see "The run memo" below): a run is executed once per
// key (the stream and everything its records depend on besides its context), and its
// record is merged at every later reach, its counts multiplied and its texts written out
// only under a context not seen before. The records are those of the plain repeated
// execution.
#include <algorithm>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "content_executor.h"
#include "content_internal.h"
#include "platform/base/saturating.h"
#include "platform/unicode/unicode.h"
#include "type3_glyphs.h"

namespace dorv::content_support {

using detail::context_path_bound;
using detail::join_context;
using detail::reference_depth;

namespace {

// Nested streams run on the call stack, one level per nesting. The configured depth
// bounds it, but unlimited() does not, so the nesting is held to this many levels
// whatever the limits say (far beyond any real document).
constexpr uint64_t kMaxNestedStreams = 400;

std::string lossy(std::string_view bytes) {
    return unicode::to_valid_utf8(bytes);
}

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

bool is_number_token(std::string_view token) {
    if (!unicode::is_valid_utf8(token) || token.empty())
        return false;
    std::string lower;
    for (char c : token)
        lower.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
    std::string_view rest = lower;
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
// The run memo
//
// A run is recorded into a summary of its own (the executor's summary and index are
// swapped out for fresh ones while it runs), so that what it records is known apart
// from everything else. The record is kept with every text that names the run's
// context turned into a mark, and merged into the enclosing summary under the context
// of the reach. A later reach with the same key (the stream and everything its records
// depend on besides the context) and the same answers of the recursion guard merges
// the kept record again: under a context merged before only its counts grow, under a
// new one its texts are written out with that context.

namespace {

// Stands for the run's context in a kept text: a byte that no valid UTF-8 text holds.
constexpr char kContextMark = '\xFF';

thread_local bool run_memo_enabled = true;

}  // namespace

void set_run_memo_for_testing(bool enabled) {
    run_memo_enabled = enabled;
}

struct RunKey {
    const void* stream;
    uint8_t kind;  // what reached the stream: form, pattern, glyph or image (and how)
    const pdf::Dictionary* resources;
    const pdf::Dictionary* page_resources;
    bool resources_are_inherited;
    bool inspect_pdfua_content;
    bool uncolored_type3_glyph;
    GraphicsState state;
    uint64_t depth;
    uint32_t page;
    // What the marked content around the run holds.
    size_t marked_depth;
    std::optional<int64_t> innermost_mcid;
    uint8_t marked_flags;
    // The saved graphics states under the run: a stream of a page's /Contents shares
    // them with its neighbours (a sub-stream starts with none).
    std::vector<GraphicsState> saved_states;

    friend bool operator==(const RunKey&, const RunKey&) = default;
};

// The record of one run.
struct MemoEntry {
    uint64_t id = 0;
    ContentExecutionSummary records;
    // Texts hold kContextMark for the run's context (false when a text held the byte
    // already: then they are kept as they were).
    bool relative = false;
    bool saw_mcid = false;
    // The identities the guard was asked about, and those of them that were active.
    std::set<PdfObjectId> guarded;
    std::set<PdfObjectId> active;
    uint64_t form_invocations = 0;
    uint64_t paths = 1;
    // Per font of `records`: its distinct shown byte strings, in order.
    std::vector<std::vector<std::string>> pieces;
};

struct SubstreamMemo {
    // Kept runs per stream; a stream run under more distinct keys than this is run
    // plainly after that.
    static constexpr size_t kMaxRunsPerStream = 32;
    struct Slot {
        RunKey key;
        // Seen: reached once, run plainly (a stream reached once is never recorded, so
        // an unshared chain costs no copies); Kept: recorded at its second reach;
        // Plain: the run changed the marked content around it, so it always runs.
        enum class State : uint8_t { Seen, Kept, Plain } state = State::Seen;
        std::optional<MemoEntry> entry;
    };
    std::map<const void*, std::vector<Slot>> runs;
    uint32_t page = 0;  // the page the kept runs belong to (the page is part of the key)
    uint64_t next_id = 1;
    uint64_t nesting = 0;
    // Runs written out under a context of their own beyond the first: each names a
    // distinct path of names from the page, and these are what sharing can multiply
    // without bound (a pattern painting the next one under two names, 2^n paths).
    // They are held to max_form_invocations, as executed forms are.
    uint64_t paths = 0;
    // Page resources without /ColorSpace, for patterns, by source and page (the page's
    // own dictionary lives only while its page runs, so its address may come back).
    std::map<std::pair<const pdf::Dictionary*, uint32_t>, pdf::Dictionary> pattern_page_resources;
    // The /Contents runs of pages, by page dictionary and identity: a page the page
    // tree lists again runs as it did before (its resources and everything its run
    // depends on come from the page dictionary) but for its number, which only the
    // context texts and the transparency record hold.
    struct PageSlot {
        SubstreamMemo::Slot::State state = SubstreamMemo::Slot::State::Seen;
        std::unique_ptr<MemoEntry> entry;
    };
    std::map<std::pair<const pdf::Dictionary*, std::optional<PdfObjectId>>, PageSlot> pages;
};

namespace {

SubstreamMemo& memo_of(ContentExecutor& executor) {
    if (!executor.substreams)
        executor.substreams = std::make_shared<SubstreamMemo>();
    return *executor.substreams;
}

using FailureList = FindingList ContentExecutionSummary::*;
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

// The context inside a text: where it starts a segment (at the start, or after " in "
// in the description of a direct font) and ends one (at the end, "/" or " ").
std::optional<size_t> context_position(std::string_view text, std::string_view context) {
    for (size_t at = text.find(context); at != std::string_view::npos;
         at = text.find(context, at + 1)) {
        const bool starts = at == 0 || (at >= 4 && text.substr(at - 4, 4) == " in ");
        const size_t end = at + context.size();
        const bool ends = end == text.size() || text[end] == '/' || text[end] == ' ';
        if (starts && ends)
            return at;
    }
    return std::nullopt;
}

// Rewrites every text of a run's records with its context marked; false when a text
// already holds the mark.
bool mark_context(ContentExecutionSummary& records, const std::string& context) {
    bool ok = true;
    const auto mark = [&](std::string& text) {
        if (text.find(kContextMark) != std::string::npos) {
            ok = false;
            return;
        }
        if (auto at = context_position(text, context))
            text.replace(*at, context.size(), 1, kContextMark);
    };
    const auto mark_key = [&](const ResourceKey& key) {
        if (const std::string* text = key.direct_text()) {
            std::string marked = *text;
            mark(marked);
            return ResourceKey::direct(std::move(marked));
        }
        return key;
    };
    for (FailureList list : kFailureLists) {
        FindingList& findings = records.*list;
        if (!findings.empty()) {
            std::string text = findings.front().description;
            mark(text);
            findings.set_front_description(std::move(text));
        }
    }
    for (SelectedColorSpace& space : records.selected_color_spaces)
        mark(space.context);
    std::map<ResourceKey, XObjectUse> xobjects;
    for (auto& [key, use] : records.xobjects) {
        use.key = mark_key(key);
        xobjects.emplace(use.key, std::move(use));
    }
    records.xobjects = std::move(xobjects);
    for (ExtGStateUse& use : records.extgstates)
        use.key = mark_key(use.key);
    for (FontUse& font : records.fonts) {
        font.key = mark_key(font.key);
        mark(font.description);
    }
    for (auto* map : {&records.invalid_rendering_intents, &records.undefined_operators}) {
        for (auto& [name, text] : *map)
            mark(text);
    }
    for (auto* text :
         {&records.inline_image_lzw_context, &records.inline_image_invalid_filter_context,
          &records.inline_image_interpolate_context}) {
        if (*text)
            mark(**text);
    }
    return ok;
}

std::string unmark(const std::string& text, const std::string& context, bool relative) {
    if (!relative)
        return text;
    const size_t at = text.find(kContextMark);
    if (at == std::string::npos)
        return text;
    std::string out;
    out.reserve(text.size() + context.size());
    out.append(text, 0, at);
    out.append(context);
    out.append(text, at + 1);
    return out;
}

ResourceKey unmark_key(const ResourceKey& key, const std::string& context, bool relative) {
    if (const std::string* text = key.direct_text())
        return ResourceKey::direct(unmark(*text, context, relative));
    return key;
}

bool holds_mark(const ResourceKey& key) {
    const std::string* text = key.direct_text();
    return text != nullptr && text->find(kContextMark) != std::string::npos;
}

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

RunKey run_key(const void* stream, uint8_t kind, const ResourceContext& resources,
               const GraphicsState& state, const MarkedContentStack& marked_content, uint64_t depth,
               uint32_t page) {
    uint8_t flags = 0;
    flags |= marked_content.any_artifact() ? 1 : 0;
    flags |= marked_content.any_tagged_content() ? 2 : 0;
    flags |= marked_content.any_lang() ? 4 : 0;
    flags |= marked_content.any_actual_text() ? 8 : 0;
    flags |= marked_content.any_tagged_language() ? 16 : 0;
    return RunKey{stream,
                  kind,
                  resources.resources,
                  resources.page_resources,
                  resources.resources_are_inherited,
                  resources.inspect_pdfua_content,
                  resources.uncolored_type3_glyph,
                  state,
                  depth,
                  page,
                  marked_content.size(),
                  marked_content.innermost_mcid(),
                  flags,
                  {}};
}

Expected<void, PdfError> check_paths(const SubstreamMemo& memo, const SafetyLimits& limits) {
    const uint64_t bound = context_path_bound(limits);
    if (memo.paths > bound)
        return Unexpected(PdfError(PdfError::FormInvocationLimit{bound}));
    return {};
}

// The kinds of run in RunKey::kind.
constexpr uint8_t kFormRun = 10;
constexpr uint8_t kPatternRun = 11;
constexpr uint8_t kListedRun = 12;
// Image walks use the XObjectUseKind they were reached by.

}  // namespace

void ContentExecutor::begin_page_runs() {
    SubstreamMemo& memo = memo_of(*this);
    if (memo.page == current_page)
        return;
    // Runs of earlier pages never match again: drop them. Pages begin outside any
    // recording, so `index` is the summary's own here.
    memo.runs.clear();
    memo.page = current_page;
    index.merged.clear();
    index.merged_at.clear();
}

// Merges a kept record into the summary being filled, under `context`. `replay`: the
// run did not execute now, so its counts against the limits are taken again.
Expected<void, PdfError> ContentExecutor::merge_entry(const MemoEntry& entry,
                                                      const std::string& context, bool replay,
                                                      bool page_record) {
    SubstreamMemo& memo = memo_of(*this);
    // A page record is merged under a context of its own each time (its page number),
    // and only after its page ran once.
    const bool first = !page_record && index.merged.insert(entry.id).second;
    const bool new_context = page_record || index.merged_at.emplace(entry.id, context).second;
    if (replay) {
        if (entry.form_invocations > 0) {
            if (entry.form_invocations > limits.max_form_invocations ||
                form_invocations > limits.max_form_invocations - entry.form_invocations) {
                return Unexpected(
                    PdfError(PdfError::FormInvocationLimit{limits.max_form_invocations}));
            }
            form_invocations += entry.form_invocations;
        }
    }
    // A page record's contexts are the pages listing it: they are bounded by the page
    // list, and do not count as paths.
    if (new_context && !first && !page_record) {
        memo.paths = saturating_add(memo.paths, entry.paths);
        DORV_TRY(check_paths(memo, limits));
    }
    index.paths = saturating_add(index.paths, entry.paths);
    index.guarded.insert(entry.guarded.begin(), entry.guarded.end());

    const ContentExecutionSummary& records = entry.records;
    const bool relative = entry.relative;
    for (FailureList list : kFailureLists) {
        const FindingList& findings = records.*list;
        if (findings.empty())
            continue;
        FindingList written = findings;
        written.set_front_description(unmark(findings.front().description, context, relative));
        (summary.*list).append(written);
    }
    for (const SelectedColorSpace& space : records.selected_color_spaces)
        add_color_space(space.value, unmark(space.context, context, relative), space.count);
    for (const auto& [key, use] : records.xobjects) {
        ResourceKey written = unmark_key(key, context, relative);
        auto [found, inserted] =
            summary.xobjects.try_emplace(written, XObjectUse{use.object, written});
        XObjectUse& into = found->second;
        into.occurrences = saturating_add(into.occurrences, use.occurrences);
        into.painted = into.painted || use.painted;
        into.alternate = into.alternate || use.alternate;
        into.explicit_mask = into.explicit_mask || use.explicit_mask;
        into.soft_mask = into.soft_mask || use.soft_mask;
        into.appearance = into.appearance || use.appearance;
    }
    for (const auto& [id, use] : records.form_xobjects) {
        FormXObjectUse& into = summary.form_xobjects[id];
        into.references = saturating_add(into.references, use.references);
        into.contains_mcid = into.contains_mcid || use.contains_mcid;
    }
    if (entry.saw_mcid)
        record_form_mcid();
    if (new_context) {
        for (const ExtGStateUse& use : records.extgstates)
            add_extgstate({use.dictionary, unmark_key(use.key, context, relative)});
    }
    // These keep the first context of each name only: once the record was merged, every
    // name of it is there already.
    if (new_context && first) {
        for (auto [map, into] :
             {std::pair{&records.invalid_rendering_intents, &summary.invalid_rendering_intents},
              std::pair{&records.undefined_operators, &summary.undefined_operators}}) {
            for (const auto& [name, text] : *map)
                into->emplace(name, unmark(text, context, relative));
        }
        for (auto [from, into] :
             {std::pair{&records.inline_image_lzw_context, &summary.inline_image_lzw_context},
              std::pair{&records.inline_image_invalid_filter_context,
                        &summary.inline_image_invalid_filter_context},
              std::pair{&records.inline_image_interpolate_context,
                        &summary.inline_image_interpolate_context}}) {
            if (*from && !*into)
                *into = unmark(**from, context, relative);
        }
    }
    for (size_t position = 0; position < records.fonts.size(); ++position) {
        const FontUse& font = records.fonts[position];
        const bool context_bound =
            relative &&
            (holds_mark(font.key) || font.description.find(kContextMark) != std::string::npos);
        if (!first && !(new_context && context_bound)) {
            // Runs and bytes already merged: only the rendering mode can still change.
            if (auto found = index.fonts.find(font.key); found != index.fonts.end()) {
                FontUse& into = summary.fonts[found->second];
                if (into.rendering_mode == 3 && font.rendering_mode != 3)
                    into.rendering_mode = font.rendering_mode;
                continue;
            }
        }
        const size_t slot =
            font_slot(unmark_key(font.key, context, relative), font.object,
                      unmark(font.description, context, relative), font.rendering_mode);
        FontUse& into = summary.fonts[slot];
        if (into.rendering_mode == 3 && font.rendering_mode != 3)
            into.rendering_mode = font.rendering_mode;
        for (const std::string& piece : entry.pieces[position])
            add_shown_piece(slot, piece);
        for (const FontTextRun& run : font.text_runs)
            add_text_run(slot, run);
    }
    for (const auto& [id, width] : records.type3_glyph_widths)
        summary.type3_glyph_widths.emplace(id, width);
    summary.uses_default_gray = summary.uses_default_gray || records.uses_default_gray;
    summary.has_odd_hex_string = summary.has_odd_hex_string || records.has_odd_hex_string;
    summary.has_non_hex_character = summary.has_non_hex_character || records.has_non_hex_character;
    // A record holds the page it was made on, and is merged on the page being run.
    if (!records.pages_with_transparency.empty())
        summary.pages_with_transparency.insert(current_page);
    return {};
}

Expected<void, PdfError> ContentExecutor::memoised(
    const RunKey& key, const MarkedContentStack& marked_content, const ActiveForms& active_forms,
    const std::string& context, const std::function<Expected<void, PdfError>()>& body,
    const std::function<bool()>& unchanged) {
    if (!run_memo_enabled)
        return body();
    SubstreamMemo& memo = memo_of(*this);
    const auto plain_run = [&]() -> Expected<void, PdfError> {
        memo.paths = saturating_add(memo.paths, 1);
        DORV_TRY(check_paths(memo, limits));
        return body();
    };
    using State = SubstreamMemo::Slot::State;
    begin_page_runs();
    {
        std::vector<SubstreamMemo::Slot>& slots = memo.runs[key.stream];
        bool seen = false;
        for (const SubstreamMemo::Slot& slot : slots) {
            if (!(slot.key == key))
                continue;
            if (slot.state == State::Seen) {
                seen = true;
                continue;
            }
            if (slot.state == State::Plain)
                return plain_run();  // this run changes the state around it
            const MemoEntry& entry = *slot.entry;
            const bool same_guard =
                std::all_of(entry.guarded.begin(), entry.guarded.end(), [&](PdfObjectId id) {
                    return active_forms.contains(id) == entry.active.contains(id);
                });
            if (same_guard)
                return merge_entry(entry, context, true);
        }
        if (!seen) {
            if (slots.size() >= SubstreamMemo::kMaxRunsPerStream)
                return plain_run();
            slots.push_back({key, State::Seen, std::nullopt});
            return body();
        }
    }

    return record_run(key, marked_content, active_forms, context, body, unchanged);
}

// Runs `body` into a summary of its own, merges the record into the enclosing one and
// hands it back. Everything it holds lives on the heap: nested runs stack one call of
// this per level.
Expected<std::unique_ptr<MemoEntry>, PdfError> ContentExecutor::record(
    const ActiveForms& active_forms, const std::string& context,
    const std::function<Expected<void, PdfError>()>& body) {
    SubstreamMemo& memo = memo_of(*this);
    struct Outer {
        ContentExecutionSummary summary;
        RecordIndex index;
    };
    auto outer = std::make_unique<Outer>(Outer{std::exchange(summary, ContentExecutionSummary{}),
                                               std::exchange(index, RecordIndex{})});
    const uint64_t invocations_before = form_invocations;
    auto ran = body();
    // The run's records and index change places with the enclosing ones, held before.
    std::swap(summary, outer->summary);
    std::swap(index, outer->index);
    if (!ran)
        return Unexpected(std::move(ran.error()));
    ContentExecutionSummary& records = outer->summary;
    RecordIndex& inner = outer->index;

    auto entry = std::make_unique<MemoEntry>();
    entry->id = memo.next_id++;
    entry->records = records;
    entry->relative = mark_context(entry->records, context);
    if (!entry->relative)
        entry->records = std::move(records);
    entry->saw_mcid = inner.saw_mcid;
    for (const PdfObjectId& id : inner.guarded) {
        if (active_forms.contains(id))
            entry->active.insert(id);
    }
    entry->guarded = std::move(inner.guarded);
    entry->form_invocations = form_invocations - invocations_before;
    entry->paths = saturating_add(1, inner.paths);
    entry->pieces = std::move(inner.font_piece_order);
    DORV_TRY(merge_entry(*entry, context, false));
    return entry;
}

Expected<void, PdfError> ContentExecutor::record_run(
    const RunKey& key, const MarkedContentStack& marked_content, const ActiveForms& active_forms,
    const std::string& context, const std::function<Expected<void, PdfError>()>& body,
    const std::function<bool()>& unchanged) {
    using State = SubstreamMemo::Slot::State;
    auto marked_before = std::make_unique<MarkedContentStack>(marked_content);
    const size_t start = marked_content.size();
    const size_t outer_mark = marked_content.reset_low_mark();
    auto recorded = record(active_forms, context, body);
    const bool popped_below = marked_content.low_mark() < start;
    marked_content.lower_mark_to(outer_mark);
    DORV_TRY_ASSIGN(entry, std::move(recorded));
    // A run that leaves the state around it changed (an unbalanced EMC or BMC, say), that
    // read the marked content around it (an EMC below its own), or whose texts could not
    // take the context mark, cannot be merged in place of running it: what it records
    // depends on more than its key holds.
    const bool keep = entry->relative && !popped_below &&
                      same_marked_content(*marked_before, marked_content) &&
                      (!unchanged || unchanged());
    for (SubstreamMemo::Slot& slot : memo_of(*this).runs[key.stream]) {
        if (slot.state == State::Seen && slot.key == key) {
            slot.state = keep ? State::Kept : State::Plain;
            if (keep)
                slot.entry = std::move(*entry);
            break;
        }
    }
    return {};
}

Expected<void, PdfError> ContentExecutor::execute_listed_stream(
    const pdf::Stream& stream, std::optional<PdfObjectId> stream_id, std::string_view bytes,
    const ResourceContext& resources, GraphicsState& state,
    std::vector<GraphicsState>& saved_states, MarkedContentStack& marked_content,
    ActiveForms& active_forms, uint64_t& total, const std::string& context, uint64_t depth,
    NameUses& sequence) {
    RunKey key =
        run_key(&stream, kListedRun, resources, state, marked_content, depth, current_page);
    key.saved_states = saved_states;
    // The state the run starts in is in the key; it must end in the same one.
    const auto unchanged = [&] { return state == key.state && saved_states == key.saved_states; };
    return memoised(
        key, marked_content, active_forms, context,
        [&] {
            return execute_bytes(bytes, StreamSegments(stream_id), resources, state, saved_states,
                                 marked_content, active_forms, total, context, depth, &sequence);
        },
        unchanged);
}

Expected<void, PdfError> ContentExecutor::count_joined_repeat(uint64_t piece_bytes,
                                                              uint64_t joined_bytes) {
    const uint64_t bound = context_path_bound(limits);
    if (++joined_repeats > bound)
        return Unexpected(PdfError(PdfError::FormInvocationLimit{bound}));
    // The bytes joined again count as content decoded again would: a stream listed again
    // and again costs no more than the limit on decoded content allows.
    rejoined_bytes = saturating_add(rejoined_bytes, piece_bytes);
    const uint64_t limit = limits.max_total_decoded_content_size;
    if (joined_bytes > limit || rejoined_bytes > limit)
        return Unexpected(PdfError(PdfError::TotalContentDecodeLimit{limit}));
    return {};
}

Expected<void, PdfError> ContentExecutor::execute_page_contents(
    const pdf::Dictionary& page, const pdf::Object& contents, const ResourceContext& resources,
    GraphicsState& state, std::vector<GraphicsState>& saved_states,
    MarkedContentStack& marked_content, ActiveForms& active_forms, uint64_t& total,
    const std::string& context) {
    const auto body = [&]() -> Expected<void, PdfError> {
        return execute_contents(contents, resources, state, saved_states, marked_content,
                                active_forms, total, context, 0);
    };
    if (!run_memo_enabled)
        return body();
    SubstreamMemo& memo = memo_of(*this);
    begin_page_runs();
    using State = SubstreamMemo::Slot::State;
    auto [slot, inserted] = memo.pages.try_emplace({&page, current_page_object_id});
    SubstreamMemo::PageSlot& known = slot->second;
    if (inserted || known.state == State::Plain)
        return body();
    if (known.state == State::Kept)
        return merge_entry(*known.entry, context, true, true);
    // Listed a second time: run again, and keep the record for the listings after.
    DORV_TRY_ASSIGN(entry, record(active_forms, context, body));
    if (entry->relative) {
        known.state = State::Kept;
        known.entry = std::move(entry);
    } else {
        known.state = State::Plain;
    }
    return {};
}

// Runs a pattern's or glyph procedure's content through the run memo.
Expected<void, PdfError> ContentExecutor::execute_cached_run(
    const pdf::Object& object, const void* stream_key, const ResourceContext& resources,
    const GraphicsState& state, MarkedContentStack& marked_content, ActiveForms& active_forms,
    uint64_t& total, const std::string& context, uint64_t depth) {
    const RunKey key =
        run_key(stream_key, kPatternRun, resources, state, marked_content, depth, current_page);
    return memoised(key, marked_content, active_forms, context, [&]() -> Expected<void, PdfError> {
        GraphicsState copy = state;
        std::vector<GraphicsState> saved_states;
        return execute_contents(object, resources, copy, saved_states, marked_content, active_forms,
                                total, context, depth);
    });
}

// ---------------------------------------------------------------------------------------
// XObjects

Expected<void, PdfError> ContentExecutor::reserve_form_invocation() {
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
    ResourceKey key = resource_key(object, context);
    std::optional<PdfObjectId> identity;
    if (object.is_ref())
        identity = to_object_id(object.as_ref());
    DORV_TRY_ASSIGN(resolved, object_resolution::resolve_optional(document, object, max_depth));
    if (resolved == nullptr)
        return {};

    const bool soft_mask_group = kind == XObjectUseKind::SoftMaskGroup;
    if (!soft_mask_group) {
        auto [entry, inserted] = summary.xobjects.try_emplace(key, XObjectUse{*resolved, key});
        record_use(entry->second, kind, 1);
    }

    const pdf::Dictionary* dictionary = resolved->dictionary_based();
    if (dictionary == nullptr)
        return {};
    DORV_TRY_ASSIGN(subtype_name,
                    object_resolution::resolved_name(document, *dictionary, "Subtype", max_depth));
    std::string_view subtype = subtype_name ? *subtype_name : std::string_view();
    if (kind == XObjectUseKind::Appearance && resolved->is_stream())
        subtype = "Form";
    const bool is_form = subtype == "Form";
    if (soft_mask_group && !is_form)
        return {};

    const bool active = is_form && identity && guard_active(active_forms, *identity);
    if (is_form && resolved->is_stream() && !active)
        DORV_TRY(reserve_form_invocation());
    if (is_form && identity)
        summary.form_xobjects[*identity].references =
            saturating_add(summary.form_xobjects[*identity].references, 1);
    if (is_form) {
        DORV_TRY_ASSIGN(transparent, transparency_group_present(*dictionary));
        if (transparent)
            summary.pages_with_transparency.insert(current_page);
    }

    if (subtype == "Image") {
        if (memo.nesting >= kMaxNestedStreams)
            return Unexpected(reference_depth(max_depth));
        // The walk of an image (its colour space, masks and alternates) is a run of its
        // own: a chain of images naming the next one several times is walked once per
        // image, not once per path.
        const RunKey walk_key = run_key(resolved, static_cast<uint8_t>(kind), resources, state,
                                        marked_content, depth, current_page);
        ++memo.nesting;
        auto walked = memoised(walk_key, marked_content, active_forms, context, [&] {
            return walk_image(*dictionary, identity, kind, resources, state, marked_content,
                              active_forms, total, context, depth);
        });
        --memo.nesting;
        return walked;
    }
    if (!is_form || active)
        return {};

    if (identity)
        active_forms.insert(*identity);
    auto run_form = [&]() -> Expected<void, PdfError> {
        const pdf::Dictionary* own = nullptr;
        if (const pdf::Object* entry_resources = dictionary->find("Resources")) {
            DORV_TRY_ASSIGN(
                value, object_resolution::resolve_optional(document, *entry_resources, max_depth));
            if (value != nullptr && value->is_dict())
                own = &value->as_dict();
        }
        DORV_TRY(record_group_color_space(*dictionary, own, resources.page_resources,
                                          join_context(context, "Group")));
        if (!resolved->is_stream())
            return {};
        const ResourceContext nested{own,
                                     resources.page_resources,
                                     false,
                                     resources.inspect_pdfua_content,
                                     resources.uncolored_type3_glyph,
                                     own == nullptr};
        return execute_form_run(object, resolved->as_stream(), identity, nested, state,
                                marked_content, active_forms, total, context, depth);
    };
    auto ran = run_form();
    if (identity)
        active_forms.erase(*identity);
    return ran;
}

Expected<void, PdfError> ContentExecutor::execute_form_run(
    const pdf::Object& object, const pdf::Stream& stream, std::optional<PdfObjectId> identity,
    const ResourceContext& resources, const GraphicsState& state,
    MarkedContentStack& marked_content, ActiveForms& active_forms, uint64_t& total,
    const std::string& context, uint64_t depth) {
    SubstreamMemo& memo = memo_of(*this);
    if (memo.nesting >= kMaxNestedStreams)
        return Unexpected(reference_depth(limits.max_reference_depth));
    if (identity)
        form_stack.push_back(*identity);
    ++memo.nesting;
    const RunKey key =
        run_key(&stream, kFormRun, resources, state, marked_content, depth, current_page);
    auto ran =
        memoised(key, marked_content, active_forms, context, [&]() -> Expected<void, PdfError> {
            GraphicsState copy = state;
            std::vector<GraphicsState> saved_states;
            return execute_contents(object, resources, copy, saved_states, marked_content,
                                    active_forms, total, context, depth);
        });
    --memo.nesting;
    if (identity)
        form_stack.pop_back();
    return ran;
}

// The image part of an XObject reach: its colour space and its masks and alternates.
Expected<void, PdfError> ContentExecutor::walk_image(
    const pdf::Dictionary& dictionary, std::optional<PdfObjectId> identity, XObjectUseKind kind,
    const ResourceContext& resources, const GraphicsState& state,
    MarkedContentStack& marked_content, ActiveForms& active_forms, uint64_t& total,
    const std::string& context, uint64_t depth) {
    const uint64_t max_depth = limits.max_reference_depth;
    if (kind == XObjectUseKind::Painted && resources.inspect_pdfua_content)
        record_untagged_content(identity, marked_content, context, "image XObject");
    if (const pdf::Object* smask = dictionary.find("SMask")) {
        DORV_TRY_ASSIGN(value, object_resolution::resolve_optional(document, *smask, max_depth));
        if (value != nullptr && !value->is_null())
            summary.pages_with_transparency.insert(current_page);
    }
    const pdf::Object* image_mask = dictionary.find("ImageMask");
    const bool is_image_mask =
        image_mask != nullptr && image_mask->is_bool() && image_mask->as_bool();
    if ((kind == XObjectUseKind::Painted || kind == XObjectUseKind::Alternate) && !is_image_mask) {
        if (const pdf::Object* color_space = dictionary.find("ColorSpace");
            color_space != nullptr && !color_space->is_null()) {
            InheritedNames dropped;
            DORV_TRY(record_color_space(*color_space, resources.resources, resources.page_resources,
                                        resources.resources_are_inherited, context, dropped));
        }
    }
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
            for (size_t position = 0; position < elements.size(); ++position) {
                DORV_TRY_ASSIGN(alternate, object_resolution::resolve_optional(
                                               document, elements[position], max_depth));
                if (alternate == nullptr || !alternate->is_dict())
                    continue;
                const pdf::Object* image = alternate->as_dict().find("Image");
                if (image == nullptr)
                    continue;
                DORV_TRY(execute_xobject(*image, XObjectUseKind::Alternate, resources, state,
                                         marked_content, active_forms, total,
                                         context + "/Alternate " + std::to_string(position),
                                         depth + 1));
            }
        }
    }
    return {};
}

// ---------------------------------------------------------------------------------------
// Patterns and shadings

// The page resources a pattern falls back to: the page's without /ColorSpace. Made once
// per page, so that the runs of the page's patterns share one dictionary.
const pdf::Dictionary* ContentExecutor::pattern_page_resources(const pdf::Dictionary* page) {
    if (page == nullptr)
        return nullptr;
    auto& stored = memo_of(*this).pattern_page_resources;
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
    if (identity) {
        if (guard_active(active_forms, *identity))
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
        const pdf::Dictionary* page = pattern_page_resources(resources.page_resources);
        DORV_TRY_ASSIGN(type, object_resolution::resolved_integer(document, *dictionary,
                                                                  "PatternType", max_depth));
        if (type && *type == 2) {
            const ResourceContext shading{resources.resources, page,
                                          resources.resources_are_inherited, false,
                                          resources.uncolored_type3_glyph};
            return execute_shading_pattern(*dictionary, shading, state, marked_content,
                                           active_forms, total, context, depth);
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
        const ResourceContext nested{
            own, page, false, false, resources.uncolored_type3_glyph, own == nullptr};
        ++memo.nesting;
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

// A shading pattern runs no content of its own, but its ExtGState applies while it
// paints, as one applied by gs would (the overprint state aside: it ends with the
// pattern's painting and changes nothing that is checked).
Expected<void, PdfError> ContentExecutor::execute_shading_pattern(
    const pdf::Dictionary& pattern, const ResourceContext& resources, const GraphicsState& state,
    MarkedContentStack& marked_content, ActiveForms& active_forms, uint64_t& total,
    const std::string& context, uint64_t depth) {
    const uint64_t max_depth = limits.max_reference_depth;
    if (const pdf::Object* extgstate_entry = pattern.find("ExtGState")) {
        DORV_TRY_ASSIGN(extgstate,
                        object_resolution::resolve_optional(document, *extgstate_entry, max_depth));
        if (extgstate != nullptr && extgstate->is_dict()) {
            DORV_TRY(apply_extgstate(*extgstate_entry, extgstate->as_dict(), resources, state,
                                     marked_content, active_forms, total,
                                     join_context(context, "ExtGState"), depth));
        }
    }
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
    const pdf::Object* color_space = dictionary->find("ColorSpace");
    if (color_space == nullptr)
        return {};
    InheritedNames dropped;
    DORV_TRY(record_color_space(*color_space, resources.resources, resources.page_resources,
                                resources.resources_are_inherited, join_context(context, "Shading"),
                                dropped));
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
    DORV_TRY_ASSIGN(names, type3_glyphs::glyph_names(document, dictionary, shown_bytes, limits));
    for (const std::string& name : names) {
        const pdf::Object* procedure = char_procs->as_dict().find(name);
        if (procedure == nullptr)
            continue;
        std::optional<PdfObjectId> identity;
        if (procedure->is_ref())
            identity = to_object_id(procedure->as_ref());
        if (identity) {
            if (guard_active(active_forms, *identity))
                continue;
            active_forms.insert(*identity);
        }
        const ResourceContext nested{font_resources, page_resources, false, false,
                                     uncolored_type3_glyph};
        auto ran =
            execute_standalone_stream(*procedure, nested, state, marked_content, active_forms,
                                      total, font.description + "/CharProc /" + lossy(name), depth);
        if (identity)
            active_forms.erase(*identity);
        DORV_TRY(std::move(ran));
        if (identity && !summary.type3_glyph_widths.contains(*identity)) {
            if (auto decoded = cache.find(*identity); decoded != cache.end())
                summary.type3_glyph_widths.emplace(*identity,
                                                   type3_glyphs::glyph_width(*decoded->second));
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
    if (const pdf::Object* entry = stream.dict.find("Resources")) {
        DORV_TRY_ASSIGN(value, object_resolution::resolve_optional(document, *entry, max_depth));
        stream_resources = value != nullptr && value->is_dict() ? &value->as_dict() : nullptr;
    }
    std::optional<PdfObjectId> identity;
    if (object.is_ref())
        identity = to_object_id(object.as_ref());
    DORV_TRY_ASSIGN(decoded, decode_content_stream_cached(
                                 document, stream, identity, cache, limits.max_decoded_stream_size,
                                 limits.max_total_decoded_content_size, total));
    const bool uncolored = resources.uncolored_type3_glyph || is_uncolored_type3_glyph(*decoded);
    SubstreamMemo& memo = memo_of(*this);
    if (memo.nesting >= kMaxNestedStreams)
        return Unexpected(reference_depth(max_depth));
    const ResourceContext nested{stream_resources,
                                 resources.page_resources,
                                 resources.resources_are_inherited,
                                 resources.inspect_pdfua_content,
                                 uncolored,
                                 stream_resources == nullptr};
    ++memo.nesting;
    auto ran = execute_cached_run(object, &stream, nested, state, marked_content, active_forms,
                                  total, context, depth);
    --memo.nesting;
    return ran;
}

// ---------------------------------------------------------------------------------------
// Annotation appearances

Expected<void, PdfError> ContentExecutor::execute_appearance_stream(
    const pdf::Object& entry, const pdf::Dictionary* page_resources, ActiveForms& active_forms,
    uint64_t& total, const std::string& context, uint64_t depth) {
    ResourceContext resources{page_resources, page_resources, false, false, false};
    GraphicsState state;
    MarkedContentStack marked_content;
    return execute_xobject(entry, XObjectUseKind::Appearance, resources, state, marked_content,
                           active_forms, total, context, depth);
}

Expected<void, PdfError> ContentExecutor::execute_appearance_entry(
    const pdf::Object& entry, const pdf::Dictionary* page_resources, ActiveForms& active_forms,
    uint64_t& total, const std::string& context, uint64_t depth, std::vector<AppearanceRun>* runs) {
    const uint64_t max_depth = limits.max_reference_depth;
    if (depth > max_depth)
        return Unexpected(reference_depth(max_depth));
    DORV_TRY_ASSIGN(resolved, object_resolution::resolve_optional(document, entry, max_depth));
    if (resolved == nullptr)
        return {};
    if (resolved->is_stream()) {
        if (runs != nullptr)
            runs->push_back({&entry, context, depth + 1});
        return execute_appearance_stream(entry, page_resources, active_forms, total, context,
                                         depth + 1);
    }
    if (resolved->is_dict() && depth == 0) {
        for (const auto& [state_name, value] : resolved->as_dict()) {
            DORV_TRY(execute_appearance_entry(value, page_resources, active_forms, total,
                                              join_context(context, lossy(state_name)), 1, runs));
        }
    }
    return {};
}

}  // namespace dorv::content_support
