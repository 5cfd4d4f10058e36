// The content executor: runs one content stream (or an array of them) of a page, form,
// pattern, glyph procedure or appearance, keeping the reduced graphics state, the
// saved-state stack and the marked-content stack, and records what the later stages
// need in a ContentExecutionSummary. It renders nothing.
//
// The class is defined in three files, each named for it and for what its part does:
// content_executor.cpp runs the operators of one stream, content_executor_color.cpp
// holds the colour-space and transparency methods, and content_executor_substreams.cpp
// the sub-stream methods.
//
// Nested streams (Form XObjects and images painted by Do, patterns selected by scn/SCN,
// Type 3 glyph procedures, annotation appearances) are followed by the sub-stream
// methods declared at the end of the class and defined in
// content_executor_substreams.cpp. They run a nested stream through the same executor
// like this:
//
//   - build a ResourceContext for the nested stream: its own resources (or none), the
//     caller's page resources as the fallback, and the flags;
//   - give it a copy of the caller's GraphicsState and a new empty saved-state stack, so
//     q/Q and state changes inside never reach the caller;
//   - share the caller's MarkedContentStack (an appearance starts with an empty one),
//     the ActiveForms set (the recursion guard on indirect objects) and the running
//     total of decoded bytes;
//   - call execute_contents with the object as found (a reference keeps the decoded
//     bytes cached under its identity), the context text of the reach and the depth.
//
// Every method that resolves, decodes or recurses returns a PdfError that ends the
// content pass. Nested runs use the C++ call stack, one level per nested stream, so the
// sub-stream methods must bound their own nesting (the recursion guard and the depth).
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "content_support.h"
#include "platform/pdf/content.h"

namespace dorv::content_support {

// What one stream run resolves its resource names against.
struct ResourceContext {
    const pdf::Dictionary* resources = nullptr;       // the stream's own resources
    const pdf::Dictionary* page_resources = nullptr;  // fallback for names missing above
    // Names found in `resources` count as inherited (a page whose /Resources came from an
    // ancestor).
    bool resources_are_inherited = false;
    // The tagging checks apply (page content and the forms it paints).
    bool inspect_pdfua_content = false;
    // Inside an uncolored Type 3 glyph procedure: colour operators, sh and inline-image
    // colour spaces are ignored.
    bool uncolored_type3_glyph = false;
    // A form, pattern or glyph procedure with no resources of its own: every name it
    // uses refers to resources it does not define.
    bool lacks_own_resources = false;
};

// The resource names one content stream uses that its own resources do not define:
// found in its page's resources instead (inherited), or nowhere (undefined, for a
// stream without resources of its own), each with the stream of the token that first
// used one.
struct NameUses {
    InheritedNames inherited;
    InheritedNames undefined;
    std::optional<std::optional<PdfObjectId>> inherited_stream;
    std::optional<std::optional<PdfObjectId>> undefined_stream;

    void note(std::optional<PdfObjectId> stream) {
        if (!inherited_stream && !inherited.empty())
            inherited_stream = stream;
        if (!undefined_stream && !undefined.empty())
            undefined_stream = stream;
    }
};

// The streams one run of content was joined from (the elements of a /Contents array),
// by where each starts in the joined bytes.
class StreamSegments {
  public:
    explicit StreamSegments(std::optional<PdfObjectId> first = std::nullopt) { add(0, first); }
    void add(size_t start, std::optional<PdfObjectId> stream) {
        starts_.push_back(start);
        streams_.push_back(stream);
    }
    size_t size() const { return starts_.size(); }
    // The stream the byte at `position` came from.
    std::optional<PdfObjectId> at(size_t position) const;

  private:
    std::vector<size_t> starts_;
    std::vector<std::optional<PdfObjectId>> streams_;
};

// The reduced graphics state.
struct GraphicsState {
    std::optional<SelectedFont> font;
    int64_t rendering_mode = 0;
    int64_t overprint_mode = 0;
    bool stroking_pattern = false;
    bool nonstroking_pattern = false;
    bool stroking_overprint = false;
    bool nonstroking_overprint = false;
    bool stroking_icc_cmyk = false;
    bool nonstroking_icc_cmyk = false;
    bool stroking_color_space_selected = false;
    bool nonstroking_color_space_selected = false;

    friend bool operator==(const GraphicsState&, const GraphicsState&) = default;
};

// One open marked-content sequence.
struct MarkedContent {
    std::optional<int64_t> mcid;
    bool actual_text_present = false;
    bool lang_present = false;
    bool is_artifact = false;
    bool is_tagged_content = false;
};

// The open marked-content sequences, innermost last. Every entry also carries what holds
// for it and all the entries below it, so that the "some enclosing entry" questions the
// executor asks for every painting operator cost O(1) however deep the nesting.
class MarkedContentStack {
  public:
    // `tagged_language`: the entry's own mcid is in the tagged-language set for the page.
    void push(const MarkedContent& entry, bool tagged_language);
    // Removes the innermost entry; nothing on an empty stack.
    void pop();

    // The fewest entries the stack held since the mark was last set: a run that went
    // below its starting depth read and changed entries of the content around it.
    size_t low_mark() const { return low_mark_; }
    // Sets the mark to the present depth and returns the one it replaces.
    size_t reset_low_mark() const { return std::exchange(low_mark_, entries_.size()); }
    void lower_mark_to(size_t depth) const { low_mark_ = std::min(low_mark_, depth); }

    bool empty() const { return entries_.empty(); }
    size_t size() const { return entries_.size(); }
    const MarkedContent& entry(size_t index) const { return entries_[index].entry; }

    bool any_artifact() const { return !entries_.empty() && entries_.back().any_artifact; }
    bool any_tagged_content() const {
        return !entries_.empty() && entries_.back().any_tagged_content;
    }
    bool any_lang() const { return !entries_.empty() && entries_.back().any_lang; }
    bool any_actual_text() const { return !entries_.empty() && entries_.back().any_actual_text; }
    // Some entry's mcid is in the tagged-language set for the page.
    bool any_tagged_language() const {
        return !entries_.empty() && entries_.back().any_tagged_language;
    }
    // The mcid of the innermost entry that has one.
    std::optional<int64_t> innermost_mcid() const {
        return entries_.empty() ? std::nullopt : entries_.back().innermost_mcid;
    }

  private:
    struct Entry {
        MarkedContent entry;
        bool any_artifact = false;
        bool any_tagged_content = false;
        bool any_lang = false;
        bool any_actual_text = false;
        bool any_tagged_language = false;
        std::optional<int64_t> innermost_mcid;
    };
    std::vector<Entry> entries_;
    mutable size_t low_mark_ = 0;
};

// Identities of the indirect forms, patterns and glyph procedures being executed.
using ActiveForms = std::set<PdfObjectId>;

// The sub-stream memos of one content pass (content_executor_substreams.cpp).
struct SubstreamMemo;
struct MemoEntry;
struct RunKey;

// What keeps the records of a summary distinct while a run fills it, and what a
// memoised run must know of the records made inside it besides the summary.
struct RecordIndex {
    std::map<ResourceKey, size_t> fonts;  // position in summary.fonts
    // Positions in summary.selected_color_spaces, by context.
    std::unordered_map<std::string, std::vector<size_t>> color_spaces;
    std::set<ResourceKey> extgstates;
    // Per font (by position): the distinct text runs and shown byte strings.
    std::vector<
        std::set<std::tuple<std::string, std::optional<int64_t>, std::optional<PdfObjectId>, bool>>>
        font_runs;
    std::vector<std::unordered_set<std::string>> font_pieces;
    std::vector<std::vector<std::string>> font_piece_order;
    // Marked content with an /MCID ran, for the forms around the run.
    bool saw_mcid = false;
    // Identities the recursion guard was asked about.
    std::set<PdfObjectId> guarded;
    // Memo entries merged in, and under which contexts.
    std::set<uint64_t> merged;
    std::set<std::pair<uint64_t, std::string>> merged_at;
    // Context-bearing runs merged in (see SubstreamMemo::paths).
    uint64_t paths = 0;
};

// Tests only: with false, every form, pattern, glyph procedure and image walk of the
// calling thread runs plainly, without the run memo, so that the two can be compared.
void set_run_memo_for_testing(bool enabled);

// Tests only: with true, every stream of a /Contents array is joined to its neighbours,
// none runs on its own through the memo, so that the two can be compared.
void set_contents_joined_for_testing(bool joined);

// Tests only: with false, an /Annots array met again (a page the page tree lists many
// times) is walked entry by entry again instead of replaying its appearance runs.
void set_annotation_replay_for_testing(bool enabled);

// An appearance stream run while walking a page's annotations: the entry as found, its
// context after the page's own, and the depth it ran at.
struct AppearanceRun {
    const pdf::Object* entry = nullptr;
    std::string context;
    uint64_t depth = 0;
};

// A Type 3 glyph procedure that starts with six numbers and d1 paints no colour of its
// own.
bool is_uncolored_type3_glyph(std::string_view bytes);

// One content pass (created by execute_content).
class ContentExecutor {
  public:
    ContentExecutor(const pdf::Document& document, const SafetyLimits& limits,
                    DecodedStreamCache& cache, const TaggedTextLanguage& tagged_text_language)
        : document(document),
          limits(limits),
          cache(cache),
          tagged_text_language(tagged_text_language) {}

    ContentExecutionSummary summary;
    std::vector<PdfObjectId> form_stack;  // forms being executed, innermost last
    const pdf::Document& document;
    const SafetyLimits& limits;
    DecodedStreamCache& cache;
    const TaggedTextLanguage& tagged_text_language;
    RecordIndex index;            // over `summary`
    size_t last_color_space = 0;  // position of the space add_color_space last recorded
    uint64_t form_invocations = 0;
    // Streams of /Contents arrays joined again, and their bytes (count_joined_repeat).
    uint64_t joined_repeats = 0;
    uint64_t rejoined_bytes = 0;
    uint32_t current_page = 0;
    std::optional<PdfObjectId> current_page_object_id;
    std::shared_ptr<SubstreamMemo> substreams;  // made on first use

    // Runs a /Contents value as stored: a stream, a reference to one, or an array of
    // them (nested arrays included, walked in order), the array's streams read as the
    // one stream they stand for. `depth` counts the nesting of content streams and
    // arrays; more than max_reference_depth is ReferenceDepth.
    Expected<void, PdfError> execute_contents(
        const pdf::Object& contents, const ResourceContext& resources, GraphicsState& state,
        std::vector<GraphicsState>& saved_states, MarkedContentStack& marked_content,
        ActiveForms& active_forms, uint64_t& total, const std::string& context, uint64_t depth);

    void record_font_use(const SelectedFont& font, int64_t rendering_mode,
                         std::string_view shown_bytes, const MarkedContentStack& marked_content);

    // The records of `summary`, each kept once: colour spaces with their multiplicity,
    // ExtGStates by key, a font's distinct runs and shown bytes.
    void add_color_space(pdf::Object value, std::string context, uint64_t count);
    void add_extgstate(ExtGStateUse use);
    size_t font_slot(const ResourceKey& key, const pdf::Object& object,
                     const std::string& description, int64_t rendering_mode);
    void add_font_run(size_t slot, int64_t rendering_mode, std::string_view shown_bytes,
                      FontTextRun run);
    void add_shown_piece(size_t slot, std::string_view shown_bytes);
    void add_text_run(size_t slot, FontTextRun run);
    // The recursion guard: `identity` is being executed. The question is recorded, for
    // the memo.
    bool guard_active(const ActiveForms& active_forms, PdfObjectId identity);

    // "{context} contains {kind} that is neither /Artifact nor tagged real content" unless
    // some open marked content is an artifact or tagged content.
    void record_untagged_content(std::optional<PdfObjectId> stream,
                                 const MarkedContentStack& marked_content, std::string_view context,
                                 std::string_view kind);

    // Marked content.
    void record_artifact_if_nested(bool is_artifact, std::optional<PdfObjectId> stream,
                                   const MarkedContentStack& marked_content,
                                   std::string_view context);
    void record_tagged_content_if_nested_in_artifact(bool has_mcid,
                                                     std::optional<PdfObjectId> stream,
                                                     const MarkedContentStack& marked_content,
                                                     std::string_view context);
    void record_form_mcid();
    // The /Lang of a BDC or DP property list under the three tag grammars.
    void inspect_property_list_language(const pdf::Dictionary& properties,
                                        std::string_view context);
    // The mcid is in the tagged-language set for the current page.
    bool has_tagged_language(std::optional<int64_t> mcid) const;

    // Colour spaces and transparency (content_executor_color.cpp).
    // Names found in no resources go to `undefined` when it is given (a stream without
    // resources of its own).
    Expected<ColorSpaceSelection, PdfError> record_color_space(
        pdf::Object value, const pdf::Dictionary* resources, const pdf::Dictionary* page_resources,
        bool resources_are_inherited, std::string context, InheritedNames& inherited,
        InheritedNames* undefined = nullptr);
    Expected<pdf::Object, PdfError> resolve_color_space(pdf::Object value,
                                                        const pdf::Dictionary* resources,
                                                        const pdf::Dictionary* page_resources,
                                                        bool resources_are_inherited,
                                                        InheritedNames& inherited, uint64_t depth,
                                                        InheritedNames* undefined = nullptr);
    Expected<void, PdfError> record_default_color_space(std::string_view default_name,
                                                        std::string_view device_name,
                                                        const pdf::Dictionary* resources,
                                                        const pdf::Dictionary* page_resources,
                                                        std::string_view context);
    Expected<void, PdfError> record_group_color_space(const pdf::Dictionary& owner,
                                                      const pdf::Dictionary* resources,
                                                      const pdf::Dictionary* page_resources,
                                                      std::string context);
    Expected<bool, PdfError> transparency_group_present(const pdf::Dictionary& owner);
    Expected<bool, PdfError> extgstate_has_transparency(const pdf::Dictionary& extgstate);

    // ---- Sub-stream execution (content_executor_substreams.cpp) ----------------------
    // Each takes the object as found (unresolved), so that a reference keys the
    // decoded-content cache, the XObject record and the recursion guard.

    // An XObject reached by Do (kind Painted), as an appearance, an alternate image or
    // an image mask.
    Expected<void, PdfError> execute_xobject(const pdf::Object& object, XObjectUseKind kind,
                                             const ResourceContext& resources,
                                             const GraphicsState& state,
                                             MarkedContentStack& marked_content,
                                             ActiveForms& active_forms, uint64_t& total,
                                             const std::string& context, uint64_t depth);
    // A pattern selected by scn/SCN.
    Expected<void, PdfError> execute_pattern(const pdf::Object& object,
                                             const ResourceContext& resources,
                                             const GraphicsState& state,
                                             MarkedContentStack& marked_content,
                                             ActiveForms& active_forms, uint64_t& total,
                                             const std::string& context, uint64_t depth);
    // The glyph procedures of a Type 3 font for the shown bytes (called after the font
    // use is recorded; does nothing for other fonts).
    Expected<void, PdfError> execute_type3_glyphs(
        const SelectedFont& font, std::string_view shown_bytes,
        const pdf::Dictionary* page_resources, const GraphicsState& state,
        bool uncolored_type3_glyph, MarkedContentStack& marked_content, ActiveForms& active_forms,
        uint64_t& total, uint64_t depth);
    // One /N, /R or /D entry of an annotation's /AP (a stream or, at depth 0, a
    // dictionary of appearance states). Each stream run is appended to `runs` (when
    // given) with its full context.
    Expected<void, PdfError> execute_appearance_entry(const pdf::Object& entry,
                                                      const pdf::Dictionary* page_resources,
                                                      ActiveForms& active_forms, uint64_t& total,
                                                      const std::string& context, uint64_t depth,
                                                      std::vector<AppearanceRun>* runs = nullptr);
    // One appearance stream, as execute_appearance_entry runs it.
    Expected<void, PdfError> execute_appearance_stream(const pdf::Object& entry,
                                                       const pdf::Dictionary* page_resources,
                                                       ActiveForms& active_forms, uint64_t& total,
                                                       const std::string& context, uint64_t depth);

    // The content of a form (`object` as found, resolving to `stream`) run with its
    // resource context, through the run memo, with the form on `form_stack` while it
    // runs. The caller has counted the invocation and entered `identity` into the
    // active forms. Any stream run as a form (a soft-mask group, say) can use it.
    Expected<void, PdfError> execute_form_run(const pdf::Object& object, const pdf::Stream& stream,
                                              std::optional<PdfObjectId> identity,
                                              const ResourceContext& resources,
                                              const GraphicsState& state,
                                              MarkedContentStack& marked_content,
                                              ActiveForms& active_forms, uint64_t& total,
                                              const std::string& context, uint64_t depth);

    // Counts one executed form or appearance stream against max_form_invocations.
    Expected<void, PdfError> reserve_form_invocation();

    // A page's /Contents, run through the page memo: a page the page tree lists again
    // merges the record of its earlier run under its own context.
    Expected<void, PdfError> execute_page_contents(
        const pdf::Dictionary& page, const pdf::Object& contents, const ResourceContext& resources,
        GraphicsState& state, std::vector<GraphicsState>& saved_states,
        MarkedContentStack& marked_content, ActiveForms& active_forms, uint64_t& total,
        const std::string& context);

  private:
    Expected<void, PdfError> walk_image(const pdf::Dictionary& dictionary,
                                        std::optional<PdfObjectId> identity, XObjectUseKind kind,
                                        const ResourceContext& resources,
                                        const GraphicsState& state,
                                        MarkedContentStack& marked_content,
                                        ActiveForms& active_forms, uint64_t& total,
                                        const std::string& context, uint64_t depth);
    const pdf::Dictionary* pattern_page_resources(const pdf::Dictionary* page);
    // A shading pattern painted at `depth`, resolving names against `resources`.
    Expected<void, PdfError> execute_shading_pattern(const pdf::Dictionary& pattern,
                                                     const ResourceContext& resources,
                                                     const GraphicsState& state,
                                                     MarkedContentStack& marked_content,
                                                     ActiveForms& active_forms, uint64_t& total,
                                                     const std::string& context, uint64_t depth);
    // What an ExtGState (`entry` as found, resolving to `extgstate`) applies besides the
    // overprint state, where `context` names it and the content applying it runs at
    // `depth`: it is recorded for the graphics-state checks, marks the page when it
    // uses transparency, and its soft mask's group runs with `state`.
    Expected<void, PdfError> apply_extgstate(const pdf::Object& entry,
                                             const pdf::Dictionary& extgstate,
                                             const ResourceContext& resources,
                                             const GraphicsState& state,
                                             MarkedContentStack& marked_content,
                                             ActiveForms& active_forms, uint64_t& total,
                                             const std::string& context, uint64_t depth);
    Expected<void, PdfError> execute_standalone_stream(const pdf::Object& object,
                                                       const ResourceContext& resources,
                                                       const GraphicsState& state,
                                                       MarkedContentStack& marked_content,
                                                       ActiveForms& active_forms, uint64_t& total,
                                                       const std::string& context, uint64_t depth);
    Expected<void, PdfError> execute_cached_run(const pdf::Object& object, const void* stream_key,
                                                const ResourceContext& resources,
                                                const GraphicsState& state,
                                                MarkedContentStack& marked_content,
                                                ActiveForms& active_forms, uint64_t& total,
                                                const std::string& context, uint64_t depth);
    // Runs `body` (a sub-stream run reached under `context`) through the memo: a run
    // made before under the same key and guard answers is merged again instead.
    // `unchanged`, when given, also tells whether the run left the state around it as it
    // found it (a run that changed it cannot be merged in place of running it).
    Expected<void, PdfError> memoised(const RunKey& key, const MarkedContentStack& marked_content,
                                      const ActiveForms& active_forms, const std::string& context,
                                      const std::function<Expected<void, PdfError>()>& body,
                                      const std::function<bool()>& unchanged = nullptr);
    Expected<void, PdfError> record_run(const RunKey& key, const MarkedContentStack& marked_content,
                                        const ActiveForms& active_forms, const std::string& context,
                                        const std::function<Expected<void, PdfError>()>& body,
                                        const std::function<bool()>& unchanged);
    // Runs `body` into a record of its own, merges it and hands the record back.
    Expected<std::unique_ptr<MemoEntry>, PdfError> record(
        const ActiveForms& active_forms, const std::string& context,
        const std::function<Expected<void, PdfError>()>& body);
    // A page record (`page_record`) is merged under each page that lists the page, after
    // the page ran; any other record is new to the summary being filled when the
    // summary's index says so, and a new context counts against the bound of context
    // paths.
    Expected<void, PdfError> merge_entry(const MemoEntry& entry, const std::string& context,
                                         bool replay, bool page_record = false);
    // The run memo keeps the runs of the page being run only.
    void begin_page_runs();
    // A stream of a /Contents array listed more than once, run on its own through the
    // memo (it starts and ends where a next stream could start afresh).
    Expected<void, PdfError> execute_listed_stream(
        const pdf::Stream& stream, std::optional<PdfObjectId> stream_id, std::string_view bytes,
        const ResourceContext& resources, GraphicsState& state,
        std::vector<GraphicsState>& saved_states, MarkedContentStack& marked_content,
        ActiveForms& active_forms, uint64_t& total, const std::string& context, uint64_t depth,
        NameUses& sequence);
    // A stream of a /Contents array listed again that has to be joined to its
    // neighbours runs again: such repeats of one validation are held to the bound of
    // context paths, and both the joined bytes (`joined_bytes` with the repeated piece)
    // and all the bytes joined again (`piece_bytes` each time) to the total of decoded
    // content.
    Expected<void, PdfError> count_joined_repeat(uint64_t piece_bytes, uint64_t joined_bytes);

    struct StreamRun;
    // Runs decoded content: one stream, or the streams of `segments` joined. The names
    // it uses go to `sequence` when it is a part of a longer content stream (reported
    // once the whole stream ran), else they are reported at its end. With `piece_end`,
    // the content is a piece that more content follows: it runs only when it ends where
    // the next could start afresh, and `piece_end` tells whether it did and where it
    // could last be cut.
    Expected<void, PdfError> execute_bytes(std::string_view bytes, const StreamSegments& segments,
                                           const ResourceContext& resources, GraphicsState& state,
                                           std::vector<GraphicsState>& saved_states,
                                           MarkedContentStack& marked_content,
                                           ActiveForms& active_forms, uint64_t& total,
                                           const std::string& context, uint64_t depth,
                                           NameUses* sequence = nullptr,
                                           ContentEnd* piece_end = nullptr);
    void report_names(const NameUses& names, const std::string& context);
    void add_syntax_limit_findings(ContentExecutionSummary found);
    Expected<void, PdfError> execute_operation(StreamRun& run,
                                               const pdf::ContentOperation& operation);
    Expected<void, PdfError> execute_marked_content(StreamRun& run,
                                                    const pdf::ContentOperation& operation);
    Expected<void, PdfError> execute_text(StreamRun& run, const pdf::ContentOperation& operation);
    // The `name` entry of a resource category, as the run's resources give it.
    Expected<const pdf::Object*, PdfError> run_resource(StreamRun& run, std::string_view category,
                                                        std::string_view name);
    Expected<void, PdfError> execute_gs(StreamRun& run, std::string_view name);
    Expected<void, PdfError> execute_sh(StreamRun& run, std::string_view name);
    void execute_painting(StreamRun& run, bool fills, bool strokes);
    Expected<void, PdfError> record_inline_images(StreamRun& run, std::string_view bytes,
                                                  const InlineImageTokenization& tokenized);
    // The range checks of operands, each under the stream its token starts in.
    // `positions` count from `offset` in the run's bytes.
    void check_operands(StreamRun& run, std::span<const pdf::Object> operands,
                        std::span<const size_t> positions, size_t offset,
                        const std::function<std::string()>& context);
};

}  // namespace dorv::content_support
