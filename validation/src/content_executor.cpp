/*
 * Runs PDF page content for validation, collecting what it paints and uses into `summary` rather
 * than drawing anything. `execute_contents` decodes a single stream or an array of streams and
 * hands byte runs to `execute_bytes`. For an array, pieces that cannot be read on their own are
 * joined first. `execute_bytes` separates inline images, checks byte-level limits, then walks each
 * operation through `execute_operation`, whose handlers update a caller-owned `GraphicsState`,
 * saved-state stack and `MarkedContentStack` and call the `record_*` and `add_*` helpers. A
 * `StreamRun` bundles the references one run shares, and the `index` maps keep each colour space,
 * ExtGState, font piece and text run once, with counts where needed.
 */
#include "content_executor.h"

#include <algorithm>
#include <array>
#include <string>
#include <unordered_map>
#include <utility>

#include "content_internal.h"
#include "content_shown_text.h"
#include "language.h"
#include "platform/base/saturating.h"
#include "platform/unicode/unicode.h"

namespace dorv::content_support {

using detail::join_context;
using detail::operator_key;
using detail::reference_depth;

namespace {

// True only for a name object whose bytes equal `name`; strings and other objects with the same
// text never match.
bool is_name(const pdf::Object& object, std::string_view name) {
    return object.is_name() && object.as_name() == name;
}

// Operators that take exactly one name (gs, ri, CS/cs, sh, Do) go through this, and any other
// operand shape makes them a no-op.
bool single_name_operand(const pdf::ContentOperation& operation) {
    return operation.operands.size() == 1 && operation.operands[0].is_name();
}

// Names and operator tokens are raw bytes; this turns them into valid UTF-8 so they can go into
// finding text and resource keys.
std::string lossy(std::string_view bytes) {
    return unicode::to_valid_utf8(bytes);
}

// When set, `execute_contents` neither runs streams alone nor scans for cut points, so every piece
// of an array is joined into one run; being thread-local it only affects runs on the setting
// thread.
thread_local bool contents_joined = false;

}  // namespace

// Lets tests force the fully joined path, to compare its findings with the path that cuts the
// array into separate runs.
void set_contents_joined_for_testing(bool joined) {
    contents_joined = joined;
}

// ---------------------------------------------------------------------------------------
// Marked-content stack

void MarkedContentStack::push(const MarkedContent& entry, bool tagged_language) {
    // Each entry stores, besides its own marked content, the OR of every flag below it and the
    // nearest MCID, so the queries about enclosing content read only the top entry. Example: push
    // /Artifact, then a BDC with MCID 5: the top has any_artifact true and innermost_mcid 5, and
    // popping it leaves any_artifact true with no MCID.
    Entry next;
    next.entry = entry;
    // The bottom entry starts from default flags and no MCID, so only what it adds itself counts.
    if (!entries_.empty()) {
        const Entry& below = entries_.back();
        next.any_artifact = below.any_artifact;
        next.any_tagged_content = below.any_tagged_content;
        next.any_lang = below.any_lang;
        next.any_actual_text = below.any_actual_text;
        next.any_tagged_language = below.any_tagged_language;
        next.innermost_mcid = below.innermost_mcid;
    }
    next.any_artifact = next.any_artifact || entry.is_artifact;
    next.any_tagged_content = next.any_tagged_content || entry.is_tagged_content;
    next.any_lang = next.any_lang || entry.lang_present;
    next.any_actual_text = next.any_actual_text || entry.actual_text_present;
    next.any_tagged_language = next.any_tagged_language || tagged_language;
    // An entry without its own MCID keeps the enclosing one, so text inside a nested untagged span
    // still reports the outer MCID.
    if (entry.mcid)
        next.innermost_mcid = entry.mcid;
    entries_.push_back(std::move(next));
}

// An EMC with nothing open is ignored rather than treated as an error. `low_mark_` is lowered to
// the new size, so it keeps the smallest depth the stack has been popped down to.
void MarkedContentStack::pop() {
    if (!entries_.empty()) {
        entries_.pop_back();
        low_mark_ = std::min(low_mark_, entries_.size());
    }
}

// ---------------------------------------------------------------------------------------
// One stream run

struct ContentExecutor::StreamRun {
    // The stream of the token being run (of the operator, for what an operator records).
    std::optional<PdfObjectId> stream_id;
    // Resource dictionaries used to resolve this run's names, with the flags telling whether they
    // are inherited or missing.
    const ResourceContext& resources;
    // Points at the caller's state, so changes made by one piece of an array carry into the next
    // piece and back to the caller.
    GraphicsState& state;
    // The q/Q stack is shared in the same way, so a q in one stream of an array pairs with a Q in
    // a later one.
    std::vector<GraphicsState>& saved_states;
    MarkedContentStack& marked_content;
    ActiveForms& active_forms;
    // Running total of decoded content bytes, passed on to nested patterns, forms and glyphs so
    // they count against the same overall limit.
    uint64_t& total;
    const std::string& context;
    // Nesting depth of this content; each nested pattern, form, soft mask or Type 3 glyph
    // procedure is run at depth + 1.
    uint64_t depth;
    // Either the array-wide set owned by `execute_contents` or a set local to `execute_bytes`; the
    // names gathered here are reported once, by whoever owns it.
    NameUses& names;
    // Where this stream's G/g, RG/rg and K/k record their space: the same entry every
    // time (the same resources and context), so a repeat only counts.
    std::array<size_t, 3> default_spaces{kNoPosition, kNoPosition, kNoPosition};
    // The largest `size_t`, which can never be a position in `selected_color_spaces`, marks a
    // colour family not recorded yet in this run.
    static constexpr size_t kNoPosition = static_cast<size_t>(-1);
    // Set by `execute_bytes` right after construction; `segments_at` dereferences it, so it must
    // be set before any operator or inline image is handled.
    const StreamSegments* segments = nullptr;

    // Turns a byte offset in the run's bytes into the stream holding that byte, so a finding names
    // the right stream of a joined array.
    std::optional<PdfObjectId> segments_at(size_t position) const { return segments->at(position); }
    // Called after every operation and every inline-image colour space, so the name set can tie
    // what was just found to `stream_id`.
    void note_names() { names.note(stream_id); }
    // Where names found in no resources go: only a stream without resources of its own
    // reports them.
    InheritedNames* undefined_names() {
        return resources.lacks_own_resources ? &names.undefined : nullptr;
    }
};

// With one stream every position maps to it. Otherwise `starts_` holds ascending start offsets,
// and the segment holding a position is the one just before the first start beyond it. Example:
// starts {0, 120, 300} and position 150: `upper_bound` stops at 300 (index 2), so index 1 is
// returned. A position before every start falls back to index 0.
std::optional<PdfObjectId> StreamSegments::at(size_t position) const {
    if (streams_.size() == 1)
        return streams_.front();
    const auto after = std::upper_bound(starts_.begin(), starts_.end(), position);
    const size_t index =
        after == starts_.begin() ? 0 : static_cast<size_t>(after - starts_.begin()) - 1;
    return streams_[index];
}

// Collects every stream that `contents` stands for, at the depth each was found, then decodes each
// through the cache. The decoding counts against the per-stream and overall limits, and the
// overall count accumulates in `total`. One stream is run directly; an array goes through the
// joining below.
Expected<void, PdfError> ContentExecutor::execute_contents(
    const pdf::Object& contents, const ResourceContext& resources, GraphicsState& state,
    std::vector<GraphicsState>& saved_states, MarkedContentStack& marked_content,
    ActiveForms& active_forms, uint64_t& total, const std::string& context, uint64_t depth) {
    // One listed stream. The same `pdf::Stream` may appear in several elements when the array
    // repeats it.
    struct Element {
        const pdf::Stream* stream;
        std::optional<PdfObjectId> id;
        uint64_t depth;
    };
    std::vector<Element> elements;
    // All streams are listed before any runs, so the number of times each is listed is known when
    // deciding how to run it.
    DORV_TRY(detail::for_each_content_stream(
        document, contents, limits, depth,
        [&](const pdf::Stream& stream, std::optional<PdfObjectId> stream_id,
            uint64_t at) -> Expected<void, PdfError> {
            elements.push_back({&stream, stream_id, at});
            return {};
        }));
    // Decoding may fail on the size limits, and that error ends the whole call.
    const auto decode = [&](const Element& element) {
        return decode_content_stream_cached(document, *element.stream, element.id, cache,
                                            limits.max_decoded_stream_size,
                                            limits.max_total_decoded_content_size, total);
    };
    // A lone stream needs no joining, and since no name set is passed, `execute_bytes` reports
    // that stream's names itself.
    if (elements.size() == 1) {
        DORV_TRY_ASSIGN(decoded, decode(elements.front()));
        return execute_bytes(*decoded, StreamSegments(elements.front().id), resources, state,
                             saved_states, marked_content, active_forms, total, context,
                             elements.front().depth);
    }

    // The streams of an array are one content stream cut into pieces, anywhere between
    // two tokens. A stream that ends where the next could start afresh (no string, array
    // or inline image open, no operand waiting for its operator) runs on its own, as it
    // reads the same so; the others are joined to what follows, a line feed between two
    // pieces, up to a point where the joined content ends so. A stream the array lists
    // more than once runs on its own through the memo, so that listing it again costs
    // no work in proportion to its bytes.
    // Per stream: how often the array lists it (counted up to 2), whether it was met
    // already, and where it could be cut (found once, for a stream listed again).
    struct Listing {
        uint32_t times = 0;
        bool met = false;
        std::optional<ContentEnd> end;
    };
    std::unordered_map<const pdf::Stream*, Listing> listings;
    for (const Element& element : elements) {
        // Only "once" versus "more than once" matters, so counting stops at 2: a stream listed
        // five times still holds 2.
        uint32_t& times = listings[element.stream].times;
        times = times < 2 ? times + 1 : times;
    }
    NameUses names;  // of the whole stream the array stands for
    // Bytes of the pieces waiting to be run together, with a line feed between each two.
    std::string joined;
    StreamSegments segments;
    bool pending = false;  // pieces wait in `joined`
    // The greatest depth of the joined pieces, used for the whole joined run.
    uint64_t piece_depth = 0;
    size_t clean_from = 0;  // where the joined pieces could last be cut
    // Scanning the joined pieces again for a point to cut them is held to a few times
    // their bytes; beyond that everything left is joined.
    uint64_t scanned = 0;
    // Every decoded stream adds four times its size to the budget, and each scan adds the bytes it
    // read to `scanned`. Example: three streams of 100 bytes allow 1200 scanned bytes; once
    // `scanned` passes the budget, no more cut points are looked for and the rest is run in the
    // final flush.
    uint64_t scan_budget = 0;
    // Runs the waiting pieces as one, with the array's shared name set. `joined` and `pending` are
    // reset even when the run fails, and that failure is then returned.
    const auto flush = [&]() -> Expected<void, PdfError> {
        if (!pending)
            return {};
        auto ran = execute_bytes(joined, segments, resources, state, saved_states, marked_content,
                                 active_forms, total, context, piece_depth, &names);
        joined.clear();
        pending = false;
        return ran;
    };
    for (size_t position = 0; position < elements.size(); ++position) {
        const Element& element = elements[position];
        DORV_TRY_ASSIGN(decoded, decode(element));
        Listing& listing = listings[element.stream];
        // True when an earlier element already listed this stream; `std::exchange` marks it met
        // and returns the old flag in one step.
        const bool again = std::exchange(listing.met, true);
        const bool last = position + 1 == elements.size();
        scan_budget = saturating_add(scan_budget, saturating_mul(decoded->size(), 4));
        // A stream may run alone only when nothing is waiting to be joined; otherwise it must be
        // appended so that open syntax from the earlier pieces is closed by it.
        if (!pending && !contents_joined) {
            // A repeated stream is scanned for its cut point once; later listings reuse
            // `listing.end`, and only the first scan counts against the budget.
            if (listing.times > 1) {
                // Through the memo, when it ends so.
                if (!listing.end) {
                    listing.end = content_end(*decoded);
                    scanned = saturating_add(scanned, decoded->size());
                }
                // If it cannot run alone, this stream becomes the first piece of `joined` below,
                // so its clean point is also a valid offset into `joined`.
                clean_from = listing.end->clean_point;
                // The last stream has nothing to be joined to, so it runs however it ends.
                if (last || listing.end->clean) {
                    DORV_TRY(execute_listed_stream(
                        *element.stream, element.id, *decoded, resources, state, saved_states,
                        marked_content, active_forms, total, context, element.depth, names));
                    continue;
                }
            } else {
                // Runs unless it turns out not to end so (the last one runs whatever).
                ContentEnd end;
                DORV_TRY(execute_bytes(*decoded, StreamSegments(element.id), resources, state,
                                       saved_states, marked_content, active_forms, total, context,
                                       element.depth, &names, last ? nullptr : &end));
                if (last || end.clean)
                    continue;
                // A stream that was not clean falls through and becomes the first piece; the next
                // scan of `joined` starts from its clean point.
                clean_from = end.clean_point;
            }
        }
        if (!pending) {
            // The first piece; a stream that ran on its own was not copied.
            if (again)
                DORV_TRY(count_joined_repeat(decoded->size(), decoded->size()));
            // Starts a new joined run, whose position 0 maps to this stream.
            joined.assign(*decoded);
            segments = StreamSegments(element.id);
            piece_depth = element.depth;
            pending = true;
            continue;
        }
        // The second size is what `joined` will reach: its current bytes, the line feed, then this
        // stream.
        if (again) {
            DORV_TRY(count_joined_repeat(
                decoded->size(),
                saturating_add(saturating_add(joined.size(), 1), decoded->size())));
        }
        // The line feed keeps a token ending one piece from merging with one starting the next.
        // The segment begins after it, so the feed belongs to the earlier stream. Example:
        // `joined` is "q" (size 1), the feed makes it 2, `add(2, id)` is called, and the new bytes
        // from offset 2 map to `id`.
        joined.push_back('\n');
        segments.add(joined.size(), element.id);
        joined.append(*decoded);
        piece_depth = std::max(piece_depth, element.depth);
        // The scan restarts at `clean_from`, so earlier bytes are not read again. The last piece
        // is not scanned because the final flush runs it anyway.
        if (!last && !contents_joined && scanned <= scan_budget) {
            const ContentEnd end = content_end(joined, clean_from);
            scanned = saturating_add(scanned, joined.size() - clean_from);
            // When the joined bytes now end cleanly, they run at once and the next stream may run
            // alone again; otherwise the scan point moves forward.
            if (end.clean)
                DORV_TRY(flush());
            else
                clean_from = end.clean_point;
        }
    }
    // Runs whatever is still waiting, including everything joined after the scan budget ran out.
    DORV_TRY(flush());
    // The names of all pieces are reported together once, for the whole array.
    report_names(names, context);
    return {};
}

Expected<void, PdfError> ContentExecutor::execute_bytes(
    std::string_view bytes, const StreamSegments& segments, const ResourceContext& resources,
    GraphicsState& state, std::vector<GraphicsState>& saved_states,
    MarkedContentStack& marked_content, ActiveForms& active_forms, uint64_t& total,
    const std::string& context, uint64_t depth, NameUses* sequence, ContentEnd* piece_end) {
    // Used only when no shared set is passed, so a stand-alone run reports its own names at the
    // end.
    NameUses own_names;
    // The run starts out attributed to the stream at offset 0, until the first operator or inline
    // image sets it from its own position.
    StreamRun run{segments.at(0), resources,
                  state,          saved_states,
                  marked_content, active_forms,
                  total,          context,
                  depth,          sequence != nullptr ? *sequence : own_names};
    run.segments = &segments;
    // Joined content, and a piece that may have to be joined, keep every byte in its
    // place, so that a position tells its stream.
    const bool joined = segments.size() > 1 || piece_end != nullptr;
    // Position-to-stream lookup handed to the limit checks, so their findings can name the stream
    // that holds each byte.
    const auto stream_at = [&](size_t position) { return segments.at(position); };

    // Separates inline image data from ordinary content; `images` and `dictionaries` line up index
    // for index, which `record_inline_images` relies on.
    const InlineImageTokenization tokenized = tokenize_inline_images(bytes, joined);
    // A stream whose strings, arrays or dictionaries do not balance is still checked and
    // executed as far as it can be read: skipping it would let one stray bracket hide
    // everything the stream paints.
    if (piece_end != nullptr) {
        // A piece of a longer stream: whether it ends where the next piece could start
        // afresh shows in the same walk as its byte-level limits; one that does not is
        // left alone for its caller to join to what follows.
        ContentExecutionSummary limits_found;
        // Limits are collected into a local summary first, so a piece that turns out not to be
        // clean adds nothing; they are merged only once the piece will run.
        inspect_content_syntax_limits(tokenized.ordinary_content, stream_at, context, limits_found,
                                      piece_end);
        // An inline image still open at the end means the next piece continues it, so the piece
        // cannot run alone.
        if (tokenized.open_at_end)
            piece_end->clean = false;
        // No inline image, operator or finding of this piece has been recorded yet; its caller
        // joins the piece to what follows and runs it again.
        if (!piece_end->clean)
            return {};
        DORV_TRY(record_inline_images(run, bytes, tokenized));
        add_syntax_limit_findings(std::move(limits_found));
    } else {
        // A whole run always executes, so its limits go straight into `summary`.
        DORV_TRY(record_inline_images(run, bytes, tokenized));
        inspect_content_syntax_limits(tokenized.ordinary_content, stream_at, context, summary);
    }

    // `normalize_digit_suffixed_operators` may return a view into this storage, which must
    // therefore outlive `normalized`.
    std::string normalized_storage;
    const std::string_view normalized =
        normalize_digit_suffixed_operators(tokenized.ordinary_content, normalized_storage, joined);
    // Keeps the latest operation's result. The callback returns false on failure, which stops the
    // walk, and the error is returned just after it.
    Expected<void, PdfError> executed;
    pdf::ContentTail tail;
    pdf::for_each_content_operation(
        normalized,
        [&](const pdf::ContentOperation& operation, const pdf::OperationPositions& positions) {
            // Each operator is attributed to the stream holding its own bytes, so operand, nesting
            // and tagging findings name that stream.
            run.stream_id = segments.at(positions.op);
            // The operands' context is spelled out only for a finding.
            check_operands(run, operation.operands, positions.operands, 0,
                           [&] { return join_context(context, lossy(operation.op)); });
            if (!is_pdf_1_4_operator(operation.op)) {
                // Every operator outside the PDF 1.4 set is recorded with the context it was met
                // in.
                summary.undefined_operators.emplace(lossy(operation.op), context);
            }
            executed = execute_operation(run, operation);
            run.note_names();
            // Stopping at the first failed operation keeps later operators from running on a state
            // the failure may have left half updated.
            return executed.has_value();
        },
        &tail);
    DORV_TRY(executed);
    // Operands that no operator takes are still values of the content.
    check_operands(run, tail.operands, tail.positions, 0, [&] { return context; });

    // Runs that share an array's name set leave reporting to `execute_contents`, so names are not
    // reported once per piece.
    if (sequence == nullptr)
        report_names(own_names, context);
    return {};
}

// Merges the limit findings of a piece that ran: each list is appended, and the two hex-string
// flags are ORed in, so an earlier true is never cleared.
void ContentExecutor::add_syntax_limit_findings(ContentExecutionSummary found) {
    for (FindingList ContentExecutionSummary::*list :
         {&ContentExecutionSummary::overlong_strings,
          &ContentExecutionSummary::overlong_strings_pdfa_2,
          &ContentExecutionSummary::overlong_names,
          &ContentExecutionSummary::underflow_reals_pdfa_2,
          &ContentExecutionSummary::out_of_range_reals_pdfa_2})
        (summary.*list).append(found.*list);
    summary.has_odd_hex_string = summary.has_odd_hex_string || found.has_odd_hex_string;
    summary.has_non_hex_character = summary.has_non_hex_character || found.has_non_hex_character;
}

// Adds up to two findings, one for page-inherited names and one for undefined names, each naming
// the stream noted for it. Names are listed in set order as "/A, /B": {F1, F2} gives "/F1, /F2".
// `value_or(std::nullopt)` gives no stream when none was noted.
void ContentExecutor::report_names(const NameUses& names, const std::string& context) {
    const auto listed = [](const InheritedNames& set) {
        std::string out;
        for (const std::string& name : set) {
            if (!out.empty())
                out += ", ";
            out += "/" + name;
        }
        return out;
    };
    if (!names.inherited.empty()) {
        summary.inherited_resources.push_back(
            {context + " refers to resources inherited from its page: " + listed(names.inherited),
             names.inherited_stream.value_or(std::nullopt)});
    }
    if (!names.undefined.empty()) {
        summary.inherited_resources.push_back(
            {context + " refers to resources it does not define: " + listed(names.undefined),
             names.undefined_stream.value_or(std::nullopt)});
    }
}

// Each operand is checked on its own with its own position, so a finding names the stream holding
// that operand. `offset` maps positions within a sub-view, such as an inline image dictionary,
// back to positions in the run's bytes. The context is built only if a finding needs it.
void ContentExecutor::check_operands(StreamRun& run, std::span<const pdf::Object> operands,
                                     std::span<const size_t> positions, size_t offset,
                                     const std::function<std::string()>& context) {
    for (size_t index = 0; index < operands.size(); ++index) {
        collect_operand_limit_findings(operands.subspan(index, 1),
                                       run.segments_at(offset + positions[index]), summary,
                                       context);
    }
}

// For each inline image: checks its dictionary bytes against the same limits as other content,
// records its colour space name, and keeps the first context for each filter or interpolation
// finding. It also records a rendering intent outside the standard ones.
Expected<void, PdfError> ContentExecutor::record_inline_images(
    StreamRun& run, std::string_view bytes, const InlineImageTokenization& tokenized) {
    const std::vector<InlineImage>& images = tokenized.images;
    if (images.empty())
        return {};
    // Every finding from inline images shares this one context, whichever image caused it.
    const std::string context = run.context + "/inline image";
    for (size_t position = 0; position < images.size(); ++position) {
        const InlineImage& image = images[position];
        const size_t dictionary_start = tokenized.dictionaries[position].first;
        const size_t dictionary_end = tokenized.dictionaries[position].second;
        // Findings and name records for this image are attributed to the stream where its
        // dictionary starts.
        run.stream_id = run.segments_at(dictionary_start);
        // The keys and values of the image's dictionary are content like any other: the
        // same limits hold for them.
        const std::string_view dictionary =
            bytes.substr(dictionary_start, dictionary_end - dictionary_start);
        // Positions the limit walk reports inside the dictionary are shifted by its start, so they
        // map through the run's segments.
        const auto offset_stream = [&](size_t at) {
            return run.segments_at(dictionary_start + at);
        };
        inspect_content_syntax_limits(dictionary, offset_stream, context, summary);
        const auto image_context = [&] { return context; };
        pdf::ContentTail values;
        // The dictionary is read as content: its keys and values come back as operands, and the
        // callback always continues so every one is checked.
        pdf::for_each_content_operation(
            dictionary,
            [&](const pdf::ContentOperation& operation, const pdf::OperationPositions& positions) {
                check_operands(run, operation.operands, positions.operands, dictionary_start,
                               image_context);
                return true;
            },
            &values);
        // Values after the last token read as an operator are left in `values` and checked too.
        check_operands(run, values.operands, values.positions, dictionary_start, image_context);

        // Skipped for uncoloured Type 3 glyph content, as the colour operators are. The image's
        // colour space bytes are wrapped as a name so they resolve like a /CS operand.
        if (!run.resources.uncolored_type3_glyph && image.color_space) {
            DORV_TRY(record_color_space(pdf::Object::name(*image.color_space),
                                        run.resources.resources, run.resources.page_resources,
                                        run.resources.resources_are_inherited, context,
                                        run.names.inherited, run.undefined_names()));
            run.note_names();
        }
        // Only the first context is kept for each of these three findings; later images with the
        // same property add nothing.
        if (image.has_lzw && !summary.inline_image_lzw_context) {
            summary.inline_image_lzw_context = context;
        }
        if (image.has_invalid_pdfa2_filter && !summary.inline_image_invalid_filter_context) {
            summary.inline_image_invalid_filter_context = context;
        }
        if (image.has_interpolate && !summary.inline_image_interpolate_context) {
            summary.inline_image_interpolate_context = context;
        }
        if (image.rendering_intent) {
            std::string intent = lossy(*image.rendering_intent);
            if (!is_standard_rendering_intent(intent)) {
                summary.invalid_rendering_intents.emplace(std::move(intent), context);
            }
        }
    }
    return {};
}

// ---------------------------------------------------------------------------------------
// Operators

Expected<void, PdfError> ContentExecutor::execute_operation(
    StreamRun& run, const pdf::ContentOperation& operation) {
    // Applies one operator to the run's state and records what it uses. Operands of the wrong
    // number or kind make the operator a no-op rather than an error; only resource resolution,
    // limits and nested content can fail.
    const std::string_view op = operation.op;
    const auto& operands = operation.operands;
    const ResourceContext& rc = run.resources;
    GraphicsState& state = run.state;
    // No handled operator is empty or longer than three bytes, so these return before the switch.
    if (op.empty() || op.size() > 3)
        return {};

    switch (operator_key(op)) {
        // q with operands is ignored. Pushing beyond `max_reference_depth` saved states fails the
        // run. Each push that leaves more than 28 saved states adds a finding, so raising nesting
        // to 30 adds findings at depths 29 and 30.
        case operator_key("q"): {
            if (!operands.empty())
                return {};
            if (run.saved_states.size() >= limits.max_reference_depth) {
                return Unexpected(reference_depth(limits.max_reference_depth));
            }
            run.saved_states.push_back(state);
            if (run.saved_states.size() > 28) {
                summary.excessive_graphics_state_nesting.push_back(
                    {run.context + " reaches graphics-state nesting depth " +
                         std::to_string(run.saved_states.size()),
                     std::nullopt});
            }
            return {};
        }
        // An unbalanced Q is ignored. Otherwise the whole state is restored, including font,
        // colour selection and overprint settings.
        case operator_key("Q"): {
            if (!operands.empty() || run.saved_states.empty())
                return {};
            state = std::move(run.saved_states.back());
            run.saved_states.pop_back();
            return {};
        }
        case operator_key("gs"): {
            if (!single_name_operand(operation))
                return {};
            return execute_gs(run, operands[0].as_name());
        }
        case operator_key("ri"): {
            if (!single_name_operand(operation))
                return {};
            std::string intent = lossy(operands[0].as_name());
            if (!is_standard_rendering_intent(intent)) {
                summary.invalid_rendering_intents.emplace(std::move(intent), run.context);
            }
            return {};
        }
        // `record_color_space` resolves the name and reports whether it is a pattern space or
        // ICCBased CMYK; those flags, on the side chosen by case, decide later pattern use and the
        // overprint check.
        case operator_key("CS"):
        case operator_key("cs"): {
            if (rc.uncolored_type3_glyph || !single_name_operand(operation))
                return {};
            DORV_TRY_ASSIGN(
                selection,
                record_color_space(operands[0], rc.resources, rc.page_resources,
                                   rc.resources_are_inherited, join_context(run.context, op),
                                   run.names.inherited, run.undefined_names()));
            if (op == "CS") {
                state.stroking_pattern = selection.is_pattern;
                state.stroking_icc_cmyk = selection.is_icc_cmyk;
                state.stroking_color_space_selected = true;
            } else {
                state.nonstroking_pattern = selection.is_pattern;
                state.nonstroking_icc_cmyk = selection.is_icc_cmyk;
                state.nonstroking_color_space_selected = true;
            }
            return {};
        }
        case operator_key("G"):
        case operator_key("g"):
        case operator_key("RG"):
        case operator_key("rg"):
        case operator_key("K"):
        case operator_key("k"): {
            if (rc.uncolored_type3_glyph)
                return {};
            // Setting bit 0x20 lowers an ASCII capital, so "RG" and "rg" both give 'r', and 'G'
            // gives 'g'.
            const char family = static_cast<char>(op[0] | 0x20);  // g, r or k
            const std::string_view default_name = family == 'g'   ? "DefaultGray"
                                                  : family == 'r' ? "DefaultRGB"
                                                                  : "DefaultCMYK";
            const std::string_view device_name = family == 'g'   ? "DeviceGray"
                                                 : family == 'r' ? "DeviceRGB"
                                                                 : "DeviceCMYK";
            // The first operator of a family in this run records its default space; later ones
            // only add to that entry's count. Example: 1000 `rg` operators produce one entry with
            // count 1000. `last_color_space` holds the position of the entry just added or
            // counted.
            size_t& known = run.default_spaces[family == 'g' ? 0 : family == 'r' ? 1 : 2];
            if (known != StreamRun::kNoPosition) {
                SelectedColorSpace& space = summary.selected_color_spaces[known];
                space.count = saturating_add(space.count, 1);
            } else {
                DORV_TRY(record_default_color_space(default_name, device_name, rc.resources,
                                                    rc.page_resources, run.context));
                known = last_color_space;
            }
            // Upper case sets the stroking side.
            if (op[0] >= 'A' && op[0] <= 'Z') {
                state.stroking_pattern = false;
                state.stroking_color_space_selected = true;
            } else {
                state.nonstroking_pattern = false;
                state.nonstroking_color_space_selected = true;
            }
            return {};
        }
        // The last operand names a pattern only when this side's colour space is a pattern space;
        // otherwise the operator just sets colour values and nothing is looked up.
        case operator_key("SCN"):
        case operator_key("scn"): {
            if (rc.uncolored_type3_glyph || operands.empty() || !operands.back().is_name())
                return {};
            const bool pattern = op == "SCN" ? state.stroking_pattern : state.nonstroking_pattern;
            if (!pattern)
                return {};
            const std::string_view name = operands.back().as_name();
            DORV_TRY_ASSIGN(entry, run_resource(run, "Pattern", name));
            if (entry == nullptr)
                return {};
            return execute_pattern(*entry, rc, state, run.marked_content, run.active_forms,
                                   run.total, run.context + "/Pattern /" + lossy(name),
                                   run.depth + 1);
        }
        // A shading name not found in the resources is ignored in `execute_sh`.
        case operator_key("sh"): {
            if (rc.uncolored_type3_glyph || !single_name_operand(operation))
                return {};
            return execute_sh(run, operands[0].as_name());
        }
        // A malformed or unresolved Tf clears the font, so later text is not attributed to the
        // font set before it.
        case operator_key("Tf"): {
            if (operands.size() != 2 || !operands[0].is_name()) {
                state.font.reset();
                return {};
            }
            const std::string_view name = operands[0].as_name();
            DORV_TRY_ASSIGN(entry, run_resource(run, "Font", name));
            if (entry == nullptr) {
                state.font.reset();
                return {};
            }
            std::string description;
            // Fonts held by reference are described by object number and generation; direct ones
            // by their resource name and context.
            if (entry->is_ref()) {
                const pdf::ObjectRef ref = entry->as_ref();
                description = "font object " + std::to_string(ref.number) + " " +
                              std::to_string(ref.generation);
            } else {
                description = "direct font /" + lossy(name) + " in " + run.context;
            }
            // Each font written inline gets a key of its own, so that every one of them is
            // checked, not only the first of its stream.
            state.font = SelectedFont{*entry, std::move(description),
                                      resource_key(*entry, run.context + "/Font /" + lossy(name))};
            return {};
        }
        // Only a single integer operand changes the mode; any other form keeps the current one.
        case operator_key("Tr"): {
            if (operands.size() == 1 && operands[0].is_int())
                state.rendering_mode = operands[0].as_int();
            return {};
        }
        case operator_key("Tj"):
        case operator_key("TJ"):
        case operator_key("'"):
        case operator_key("\""):
            return execute_text(run, operation);
        // The form or image runs one level deeper, with the run's current state and marked content
        // around it.
        case operator_key("Do"): {
            if (!single_name_operand(operation))
                return {};
            const std::string_view name = operands[0].as_name();
            DORV_TRY_ASSIGN(entry, run_resource(run, "XObject", name));
            if (entry == nullptr)
                return {};
            return execute_xobject(*entry, XObjectUseKind::Painted, rc, state, run.marked_content,
                                   run.active_forms, run.total,
                                   run.context + "/XObject /" + lossy(name), run.depth + 1);
        }
        // With PDF/UA inspection on, an inline image outside artifact and tagged content is
        // recorded as untagged.
        case operator_key("BI"): {
            if (operands.empty() && rc.inspect_pdfua_content) {
                record_untagged_content(run.stream_id, run.marked_content, run.context,
                                        "inline image");
            }
            return {};
        }
        // Painting operators with operands are ignored. S/s only stroke, f/F/f* only fill, and the
        // B family both fill and stroke.
        case operator_key("S"):
        case operator_key("s"): {
            if (operands.empty())
                execute_painting(run, false, true);
            return {};
        }
        case operator_key("f"):
        case operator_key("F"):
        case operator_key("f*"): {
            if (operands.empty())
                execute_painting(run, true, false);
            return {};
        }
        case operator_key("B"):
        case operator_key("b"):
        case operator_key("B*"):
        case operator_key("b*"): {
            if (operands.empty())
                execute_painting(run, true, true);
            return {};
        }
        case operator_key("BMC"):
        case operator_key("BDC"):
        case operator_key("DP"):
        case operator_key("EMC"):
            return execute_marked_content(run, operation);
        default:
            return {};
    }
}

// Looks up `name` in one resource category, noting any name taken from the page's resources. A
// null result means not found. Only a stream with no resources of its own notes such a name as
// undefined.
Expected<const pdf::Object*, PdfError> ContentExecutor::run_resource(StreamRun& run,
                                                                     std::string_view category,
                                                                     std::string_view name) {
    const ResourceContext& rc = run.resources;
    DORV_TRY_ASSIGN(found,
                    resource(document, limits.max_reference_depth, rc.resources, rc.page_resources,
                             rc.resources_are_inherited, category, name, &run.names.inherited));
    if (found == nullptr && rc.lacks_own_resources)
        run.undefined_names()->insert(lossy(name));
    return found;
}

// Only OP, op and OPM entries that are present change the state, so a missing one keeps the
// earlier value. The rest of the dictionary is handled by `apply_extgstate`.
Expected<void, PdfError> ContentExecutor::execute_gs(StreamRun& run, std::string_view name) {
    const uint64_t max_depth = limits.max_reference_depth;
    DORV_TRY_ASSIGN(entry, run_resource(run, "ExtGState", name));
    if (entry == nullptr)
        return {};
    DORV_TRY_ASSIGN(value, object_resolution::resolve_optional(document, *entry, max_depth));
    // An entry that does not resolve to a dictionary is ignored.
    if (value == nullptr || !value->is_dict())
        return {};
    const pdf::Dictionary& extgstate = value->as_dict();
    DORV_TRY_ASSIGN(stroking, resolved_bool(document, max_depth, extgstate, "OP"));
    if (stroking)
        run.state.stroking_overprint = *stroking;
    DORV_TRY_ASSIGN(nonstroking, resolved_bool(document, max_depth, extgstate, "op"));
    if (nonstroking)
        run.state.nonstroking_overprint = *nonstroking;
    DORV_TRY_ASSIGN(mode,
                    object_resolution::resolved_integer(document, extgstate, "OPM", max_depth));
    if (mode)
        run.state.overprint_mode = *mode;
    const std::string context = run.context + "/ExtGState /" + lossy(name);
    return apply_extgstate(*entry, extgstate, run.resources, run.state, run.marked_content,
                           run.active_forms, run.total, context, run.depth);
}

// Records the ExtGState once per resource key and marks the current page as using transparency
// when it has any. If it names a soft mask group, that group is run as a form with PDF/UA content
// checks turned off.
Expected<void, PdfError> ContentExecutor::apply_extgstate(
    const pdf::Object& entry, const pdf::Dictionary& extgstate, const ResourceContext& resources,
    const GraphicsState& state, MarkedContentStack& marked_content, ActiveForms& active_forms,
    uint64_t& total, const std::string& context, uint64_t depth) {
    const uint64_t max_depth = limits.max_reference_depth;
    // Each ExtGState written inline gets a key of its own, so that every one is checked.
    add_extgstate({extgstate, resource_key(entry, context)});
    DORV_TRY_ASSIGN(transparency, extgstate_has_transparency(extgstate));
    if (transparency)
        summary.pages_with_transparency.insert(current_page);
    // A soft mask's group is content of its own: what it uses is recorded and checked as
    // for a form painted here, outside the tagging checks (a mask is never seen as such).
    const pdf::Object* mask_entry = extgstate.find("SMask");
    if (mask_entry == nullptr)
        return {};
    DORV_TRY_ASSIGN(mask, object_resolution::resolve_optional(document, *mask_entry, max_depth));
    const pdf::Object* group =
        mask != nullptr && mask->is_dict() ? mask->as_dict().find("G") : nullptr;
    if (group == nullptr)
        return {};
    // A copy is changed, so the mask's checks are off only for the mask group, and the caller's
    // resources are untouched.
    ResourceContext mask_resources = resources;
    mask_resources.inspect_pdfua_content = false;
    return execute_xobject(*group, XObjectUseKind::SoftMaskGroup, mask_resources, state,
                           marked_content, active_forms, total, context + "/SMask /G", depth + 1);
}

// Accepts a shading that is a dictionary or a stream's dictionary. The shading counts as painted
// content for the tagging checks, and its colour space is recorded under this context.
Expected<void, PdfError> ContentExecutor::execute_sh(StreamRun& run, std::string_view name) {
    const ResourceContext& rc = run.resources;
    const uint64_t max_depth = limits.max_reference_depth;
    DORV_TRY_ASSIGN(entry, run_resource(run, "Shading", name));
    if (entry == nullptr)
        return {};
    DORV_TRY_ASSIGN(value, object_resolution::resolve_optional(document, *entry, max_depth));
    if (value == nullptr)
        return {};
    const pdf::Dictionary* shading = value->dictionary_based();
    if (shading == nullptr)
        return {};
    if (rc.inspect_pdfua_content) {
        record_untagged_content(run.stream_id, run.marked_content, run.context, "shading");
    }
    if (const pdf::Object* color_space = shading->find("ColorSpace")) {
        DORV_TRY(record_color_space(
            *color_space, rc.resources, rc.page_resources, rc.resources_are_inherited,
            run.context + "/Shading /" + lossy(name), run.names.inherited, run.undefined_names()));
    }
    return {};
}

// Text is painted with the non-stroking colour, so text shown before any non-stroking colour space
// is chosen counts as default gray.
Expected<void, PdfError> ContentExecutor::execute_text(StreamRun& run,
                                                       const pdf::ContentOperation& operation) {
    GraphicsState& state = run.state;
    if (!state.nonstroking_color_space_selected)
        summary.uses_default_gray = true;
    std::string shown;
    collect_shown_text_bytes(operation.operands, shown);
    // An operation that shows no bytes, such as a TJ holding only numbers, paints nothing and
    // records nothing more.
    if (shown.empty())
        return {};
    if (run.resources.inspect_pdfua_content) {
        // Language from the structure tree counts only when the page is known, since its lookup is
        // keyed by page and MCID.
        const bool tagged_language =
            current_page_object_id.has_value() && run.marked_content.any_tagged_language();
        if (!run.marked_content.any_lang() && !tagged_language) {
            summary.text_language_failures.push_back(
                {run.context + " text has no local, inherited, or catalog /Lang", run.stream_id});
        }
        record_untagged_content(run.stream_id, run.marked_content, run.context, "text");
    }
    // Without a font set there is nothing to attribute the text to.
    if (!state.font)
        return {};
    record_font_use(*state.font, state.rendering_mode, shown, run.marked_content);
    // The font is copied before `state` is passed on by reference, so a nested glyph procedure
    // that changes `state.font` cannot affect the object used here.
    const SelectedFont font = *state.font;
    return execute_type3_glyphs(font, shown, run.resources.page_resources, state,
                                run.resources.uncolored_type3_glyph, run.marked_content,
                                run.active_forms, run.total, run.depth + 1);
}

// Checks that each painted side has a chosen colour space, and records ICCBased CMYK painted with
// overprint on and a non-zero overprint mode. Example: a fill with op true, a non-stroking
// ICCBased CMYK space and OPM 1 adds a finding, while the same fill with OPM 0 adds none.
void ContentExecutor::execute_painting(StreamRun& run, bool fills, bool strokes) {
    const GraphicsState& state = run.state;
    if ((fills && !state.nonstroking_color_space_selected) ||
        (strokes && !state.stroking_color_space_selected)) {
        summary.uses_default_gray = true;
    }
    const bool stroking_case = strokes && state.stroking_icc_cmyk && state.stroking_overprint;
    const bool filling_case = fills && state.nonstroking_icc_cmyk && state.nonstroking_overprint;
    if ((stroking_case || filling_case) && state.overprint_mode != 0) {
        summary.icc_cmyk_overprint.push_back(
            {run.context + " paints ICCBased CMYK with overprint mode " +
                 std::to_string(state.overprint_mode) + " and enabled overprinting",
             std::nullopt});
    }
    if (run.resources.inspect_pdfua_content) {
        record_untagged_content(run.stream_id, run.marked_content, run.context, "path painting");
    }
}

// ---------------------------------------------------------------------------------------
// Marked content

bool ContentExecutor::has_tagged_language(std::optional<int64_t> mcid) const {
    // True only when both an MCID and the current page are known and the structure tree gave that
    // page and MCID a language.
    if (!mcid || !current_page_object_id)
        return false;
    return tagged_text_language.contains({*current_page_object_id, *mcid});
}

Expected<void, PdfError> ContentExecutor::execute_marked_content(
    StreamRun& run, const pdf::ContentOperation& operation) {
    // EMC pops, BMC pushes, and BDC resolves its property list, checks Span language and MCID
    // nesting, then pushes. DP checks artifact nesting and the property list's language but pushes
    // nothing.
    const std::string_view op = operation.op;
    const auto& operands = operation.operands;
    MarkedContentStack& stack = run.marked_content;
    if (op == "EMC") {
        stack.pop();
        return {};
    }
    // Whether the tag, the first operand, is /Artifact.
    const bool is_artifact = !operands.empty() && is_name(operands[0], "Artifact");
    // BMC carries no property list, so its entry has no MCID, language or ActualText.
    if (op == "BMC") {
        record_artifact_if_nested(is_artifact, run.stream_id, stack, run.context);
        MarkedContent entry;
        entry.is_artifact = is_artifact;
        stack.push(entry, false);
        return {};
    }
    // BDC and DP.
    if (operands.empty())
        return {};
    const uint64_t max_depth = limits.max_reference_depth;
    const pdf::Dictionary* properties = nullptr;
    {
        // The property list is the last operand: a name is looked up among the Properties
        // resources, and anything else is resolved as an inline value.
        const pdf::Object* found = &operands.back();
        if (found->is_name()) {
            DORV_TRY_ASSIGN(entry, run_resource(run, "Properties", found->as_name()));
            found = entry;
        }
        if (found != nullptr) {
            // Any failure to resolve the property list reads as no property list.
            auto resolved = object_resolution::resolve_optional(document, *found, max_depth);
            if (resolved && *resolved != nullptr && (*resolved)->is_dict()) {
                properties = &(*resolved)->as_dict();
            }
        }
    }
    // Checked for both BDC and DP, before the new entry, so the stack still shows only what
    // encloses this operator.
    record_artifact_if_nested(is_artifact, run.stream_id, stack, run.context);
    if (op == "BDC") {
        MarkedContent entry;
        entry.is_artifact = is_artifact;
        if (properties != nullptr) {
            const bool is_span = is_name(operands[0], "Span");
            const bool own_lang = object_resolution::contains_key(*properties, "Lang");
            const bool enclosing_language =
                stack.any_lang() ||
                (current_page_object_id.has_value() && stack.any_tagged_language());
            // A Span with no /Lang of its own or around it is checked. An /ActualText key fails
            // whatever its value, while /Alt and /E fail only when they resolve to a string.
            if (is_span && !own_lang && !enclosing_language) {
                auto resolves_to_string = [&](std::string_view key) {
                    const pdf::Object* value = properties->find(key);
                    if (value == nullptr)
                        return false;
                    auto resolved =
                        object_resolution::resolve_optional(document, *value, max_depth);
                    return resolved && *resolved != nullptr && (*resolved)->is_string();
                };
                if (object_resolution::contains_key(*properties, "ActualText")) {
                    summary.span_actual_text_language_failures.push_back(
                        {run.context +
                             " Span marked content /ActualText has no local, inherited, or "
                             "catalog /Lang",
                         run.stream_id});
                }
                if (resolves_to_string("Alt")) {
                    summary.span_alt_text_language_failures.push_back(
                        {run.context +
                             " Span marked content /Alt has no local, inherited, or catalog /Lang",
                         run.stream_id});
                }
                if (resolves_to_string("E")) {
                    summary.span_expansion_text_language_failures.push_back(
                        {run.context +
                             " Span marked content /E has no local, inherited, or catalog /Lang",
                         run.stream_id});
                }
            }
            // Only an integer MCID counts; it marks this content as tagged and every form being
            // run as containing an MCID.
            if (const pdf::Object* mcid = properties->find("MCID"); mcid && mcid->is_int()) {
                entry.mcid = mcid->as_int();
                record_form_mcid();
            }
            const pdf::Object* actual_text = properties->find("ActualText");
            entry.actual_text_present = actual_text != nullptr && actual_text->is_string();
            entry.lang_present = own_lang;
            entry.is_tagged_content = entry.mcid.has_value();
        }
        record_tagged_content_if_nested_in_artifact(entry.mcid.has_value(), run.stream_id, stack,
                                                    run.context);
        // Checks tagged content inside an artifact before pushing, since after the push the
        // entry's own flags would be included.
        stack.push(entry, has_tagged_language(entry.mcid));
    }
    // Property-list language checks run for DP as well as BDC.
    if (properties != nullptr)
        inspect_property_list_language(*properties, run.context);
    return {};
}

// Checks the property list's language entries under three sets of rules, adding any failure to
// that rule set's own list.
void ContentExecutor::inspect_property_list_language(const pdf::Dictionary& properties,
                                                     std::string_view context) {
    const std::string where = std::string(context) + " marked-content property list";
    if (auto failure =
            language::inspect_dictionary(document, limits, properties, std::nullopt, where)) {
        summary.language_failures.push_back(std::move(*failure));
    }
    if (auto failure = language::inspect_dictionary_pdfa23(document, limits, properties,
                                                           std::nullopt, where)) {
        summary.language_failures_pdfa23.push_back(std::move(*failure));
    }
    if (auto failure = language::inspect_dictionary_pdfua1(document, limits, properties,
                                                           std::nullopt, where)) {
        summary.language_failures_pdfua1.push_back(std::move(*failure));
    }
}

// Records an /Artifact opened while any enclosing entry is tagged content.
void ContentExecutor::record_artifact_if_nested(bool is_artifact, std::optional<PdfObjectId> stream,
                                                const MarkedContentStack& marked_content,
                                                std::string_view context) {
    if (is_artifact && marked_content.any_tagged_content()) {
        summary.artifacts_inside_tagged_content.push_back(
            {std::string(context) + " contains /Artifact marked content inside tagged content",
             stream});
    }
}

// Records content with an MCID opened while any enclosing entry is an artifact.
void ContentExecutor::record_tagged_content_if_nested_in_artifact(
    bool has_mcid, std::optional<PdfObjectId> stream, const MarkedContentStack& marked_content,
    std::string_view context) {
    if (has_mcid && marked_content.any_artifact()) {
        summary.tagged_content_inside_artifacts.push_back(
            {std::string(context) + " contains tagged content inside /Artifact marked content",
             stream});
    }
}

// Marks that an MCID was seen at all, and marks every form on `form_stack` that has a
// `form_xobjects` record as containing one.
void ContentExecutor::record_form_mcid() {
    index.saw_mcid = true;
    for (const PdfObjectId& id : form_stack) {
        if (auto found = summary.form_xobjects.find(id); found != summary.form_xobjects.end()) {
            found->second.contains_mcid = true;
        }
    }
}

// Content inside any artifact or any tagged content on the stack is not recorded.
void ContentExecutor::record_untagged_content(std::optional<PdfObjectId> stream,
                                              const MarkedContentStack& marked_content,
                                              std::string_view context, std::string_view kind) {
    if (marked_content.any_artifact() || marked_content.any_tagged_content())
        return;
    summary.untagged_content.push_back({std::string(context) + " contains " + std::string(kind) +
                                            " that is neither /Artifact nor tagged real content",
                                        stream});
}

// Records the text against the font's slot, with the innermost MCID, the current page and whether
// ActualText encloses it.
void ContentExecutor::record_font_use(const SelectedFont& font, int64_t rendering_mode,
                                      std::string_view shown_bytes,
                                      const MarkedContentStack& marked_content) {
    const size_t slot = font_slot(font.key, font.object, font.description, rendering_mode);
    FontTextRun run;
    run.marked_content_id = marked_content.innermost_mcid();
    run.shown_bytes.assign(shown_bytes);
    run.page_object_id = current_page_object_id;
    run.actual_text_present = marked_content.any_actual_text();
    add_font_run(slot, rendering_mode, shown_bytes, std::move(run));
}

// ---------------------------------------------------------------------------------------
// Distinct records
//
// What the later stages read of these records is their distinct values (the first
// context of a device space, each profile once, each ExtGState at its first use, the
// distinct bytes and runs of a font) or their number (how often a colour space was
// selected). Each is therefore kept once, with a count where the count matters, so
// that a stream repeating one operator a million times records what one use does.

void ContentExecutor::add_color_space(pdf::Object value, std::string context, uint64_t count) {
    // Entries are grouped by context, and a value already recorded under this context gets `count`
    // added rather than a new entry. Either way `last_color_space` ends at the entry used, which
    // the device-space operators remember for their run.
    auto& positions = index.color_spaces[context];
    for (const size_t position : positions) {
        SelectedColorSpace& known = summary.selected_color_spaces[position];
        if (known.value == value) {
            known.count = saturating_add(known.count, count);
            last_color_space = position;
            return;
        }
    }
    last_color_space = summary.selected_color_spaces.size();
    positions.push_back(summary.selected_color_spaces.size());
    summary.selected_color_spaces.push_back({std::move(value), std::move(context), count});
}

// Only the first use of each key is kept.
void ContentExecutor::add_extgstate(ExtGStateUse use) {
    if (index.extgstates.insert(use.key).second)
        summary.extgstates.push_back(std::move(use));
}

// One slot per key. The summary's font list and the three `index` lists grow together, so one slot
// number indexes all four.
size_t ContentExecutor::font_slot(const ResourceKey& key, const pdf::Object& object,
                                  const std::string& description, int64_t rendering_mode) {
    auto [position, inserted] = index.fonts.try_emplace(key, summary.fonts.size());
    if (inserted) {
        summary.fonts.push_back(
            FontUse{object, description, key, rendering_mode, std::string(), {}});
        index.font_runs.emplace_back();
        index.font_pieces.emplace_back();
        index.font_piece_order.emplace_back();
    }
    return position->second;
}

// Mode 3 is invisible text. The recorded mode changes from 3 to the first other mode seen, and
// invisible text adds no shown bytes. Every run is offered to `add_text_run` whatever its mode.
void ContentExecutor::add_font_run(size_t slot, int64_t rendering_mode,
                                   std::string_view shown_bytes, FontTextRun run) {
    FontUse& use = summary.fonts[slot];
    if (use.rendering_mode == 3 && rendering_mode != 3)
        use.rendering_mode = rendering_mode;
    if (rendering_mode != 3)
        add_shown_piece(slot, shown_bytes);
    add_text_run(slot, std::move(run));
}

// Each distinct byte string is appended once, in first-seen order: showing "ab" twice adds "ab"
// once.
void ContentExecutor::add_shown_piece(size_t slot, std::string_view shown_bytes) {
    if (index.font_pieces[slot].emplace(shown_bytes).second) {
        summary.fonts[slot].shown_bytes.append(shown_bytes);
        index.font_piece_order[slot].emplace_back(shown_bytes);
    }
}

// A run is kept only when its bytes, MCID, page and ActualText flag together are new for this
// slot.
void ContentExecutor::add_text_run(size_t slot, FontTextRun run) {
    if (index.font_runs[slot]
            .emplace(run.shown_bytes, run.marked_content_id, run.page_object_id,
                     run.actual_text_present)
            .second)
        summary.fonts[slot].text_runs.push_back(std::move(run));
}

// Notes `identity` as guarded, and returns whether it is already among the active forms, so a
// caller can tell when content refers back to itself.
bool ContentExecutor::guard_active(const ActiveForms& active_forms, PdfObjectId identity) {
    index.guarded.insert(identity);
    return active_forms.contains(identity);
}

}  // namespace dorv::content_support
