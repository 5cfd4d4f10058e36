/*
 * Runs each page's content streams and annotation appearances through one ContentExecutor and
 * returns its summary. The same code supplies the decode-once stream cache, the /Resources
 * inheritance walk and the resource lookups the executor uses. execute_content visits pages in
 * order and does the same steps for each: set the executor's current page, resolve the inherited
 * resources, record the /Group colour space, execute /Contents, then the annotations. One running
 * total of decoded bytes and one memo of walked /Annots arrays are shared across all pages.
 * check_content_limits repeats only the decoding, with a cache and total of its own.
 */
#include "content_support.h"

#include <limits>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "content_executor.h"
#include "content_internal.h"
#include "platform/unicode/unicode.h"

namespace dorv::content_support {

namespace {

using detail::reference_depth;

PdfError content_decode_limit(uint64_t limit) {
    return PdfError::ContentDecodeLimit{limit};
}

PdfError page_is_not_a_dictionary() {
    return PdfError::UnexpectedObject{"page is not a dictionary"};
}

std::string page_context(uint32_t page) {
    return "page " + std::to_string(page);
}

// Thread-local, so each thread has its own setting, default on. When off, every /Annots array is
// walked literally each time it is met instead of replaying the memo.
thread_local bool annotation_replay_enabled = true;

// The /Annots arrays walked so far, with the appearance runs their walk made (contexts
// after the page's own). The walk of an array depends only on the array and the
// document besides the page it is run for, and its flags are set on the first walk, so
// an array met again (a page the page tree lists many times) adds only its appearance
// runs again, under the new page's context. Each replayed run counts as an executed
// appearance (max_form_invocations, and the run memo's bound on context paths under any
// limits), as the literal walk's would.
struct WalkedAnnotations {
    // Keyed by the array's address, so the key is object identity: two distinct arrays with equal
    // contents are walked separately. The stored contexts have the page prefix stripped, so a
    // replay can put the new page's prefix in front.
    std::unordered_map<const pdf::Array*, std::vector<AppearanceRun>> runs;
};

// The annotations of one page: the flags of the content summary, then each appearance
// entry run through the executor.
Expected<void, PdfError> execute_annotations(ContentExecutor& executor, const pdf::Dictionary& page,
                                             const pdf::Dictionary* page_resources,
                                             ActiveForms& active_forms, uint64_t& total,
                                             WalkedAnnotations& walked) {
    const pdf::Document& document = executor.document;
    const uint64_t max_depth = executor.limits.max_reference_depth;
    const pdf::Object* annots_entry = page.find("Annots");
    if (annots_entry == nullptr)
        return {};
    // A missing /Annots, or one resolving to nothing or to a non-array, ends the walk without
    // error.
    DORV_TRY_ASSIGN(annots,
                    object_resolution::resolve_optional(document, *annots_entry, max_depth));
    if (annots == nullptr || !annots->is_array())
        return {};
    const pdf::Array& elements = annots->as_array();
    const std::string page_prefix = page_context(executor.current_page);
    // On replay, only the stored runs execute, each with its stored depth; the summary flags are
    // not touched again because the first walk already set them.
    if (annotation_replay_enabled) {
        if (auto found = walked.runs.find(&elements); found != walked.runs.end()) {
            for (const AppearanceRun& run : found->second) {
                DORV_TRY(executor.execute_appearance_stream(*run.entry, page_resources,
                                                            active_forms, total,
                                                            page_prefix + run.context, run.depth));
            }
            return {};
        }
    }
    // An empty array does not count as having annotations.
    if (!elements.empty())
        executor.summary.has_annotations = true;
    std::vector<AppearanceRun> runs;
    for (size_t index = 0; index < elements.size(); ++index) {
        DORV_TRY_ASSIGN(annotation_object,
                        object_resolution::resolve_optional(document, elements[index], max_depth));
        // Non-dictionary entries are skipped, but `index` still advances, so contexts name the
        // array position, e.g. "page 3/annotation 2/appearance /N".
        if (annotation_object == nullptr || !annotation_object->is_dict())
            continue;
        const pdf::Dictionary& annotation = annotation_object->as_dict();
        DORV_TRY_ASSIGN(
            subtype, object_resolution::resolved_name(document, annotation, "Subtype", max_depth));
        if (subtype && *subtype == "Widget")
            executor.summary.has_widget_annotations = true;
        if (object_resolution::contains_key(annotation, "A") ||
            object_resolution::contains_key(annotation, "AA")) {
            executor.summary.has_page_or_annotation_actions = true;
        }
        const pdf::Object* ap_entry = annotation.find("AP");
        if (ap_entry == nullptr)
            continue;
        DORV_TRY_ASSIGN(appearances,
                        object_resolution::resolve_optional(document, *ap_entry, max_depth));
        if (appearances == nullptr || !appearances->is_dict())
            continue;
        // Normal, rollover and down appearances are tried in that order, each only when present.
        for (std::string_view key : {"N", "R", "D"}) {
            const pdf::Object* entry = appearances->as_dict().find(key);
            if (entry == nullptr)
                continue;
            const std::string context = page_prefix + "/annotation " + std::to_string(index) +
                                        "/appearance /" + std::string(key);
            // `runs` is handed in so that the appearance runs of this walk are recorded for later
            // replay; the depth starts at 0.
            DORV_TRY(executor.execute_appearance_entry(*entry, page_resources, active_forms, total,
                                                       context, 0, &runs));
        }
    }
    // Strips the page prefix so the memo is page-independent: with prefix "page 3" (6 bytes),
    // "page 3/annotation 0/appearance /N" becomes "/annotation 0/appearance /N".
    for (AppearanceRun& run : runs)
        run.context.erase(0, page_prefix.size());
    // Reached only when every appearance succeeded; an error returns early, and the array is not
    // memoized.
    walked.runs.emplace(&elements, std::move(runs));
    return {};
}

}  // namespace

// Affects only the calling thread's flag.
void set_annotation_replay_for_testing(bool enabled) {
    annotation_replay_enabled = enabled;
}

Expected<ContentExecutionSummary, PdfError> execute_content(
    const pdf::Document& document, std::span<const PageEntry> pages, DecodedStreamCache& cache,
    const TaggedTextLanguage& tagged_text_language, const SafetyLimits& limits) {
    // A single executor spans the document, so the summary and its memos accumulate over every
    // page.
    ContentExecutor executor(document, limits, cache, tagged_text_language);
    uint64_t total = 0;
    WalkedAnnotations walked;
    for (size_t index = 0; index < pages.size(); ++index) {
        // A page entry that does not resolve to a dictionary aborts the whole run.
        const pdf::Dictionary* page = pages[index].resolve(document);
        if (page == nullptr)
            return Unexpected(page_is_not_a_dictionary());
        executor.current_page_object_id = pages[index].object_id();
        // Page numbers are 1-based and clamped at the uint32 maximum, so any pages beyond it all
        // share that number.
        executor.current_page = index + 1 > std::numeric_limits<uint32_t>::max()
                                    ? std::numeric_limits<uint32_t>::max()
                                    : static_cast<uint32_t>(index + 1);
        DORV_TRY_ASSIGN(page_resources,
                        inherited_page_resources(document, *page, limits.max_reference_depth));
        if (object_resolution::contains_key(*page, "AA")) {
            executor.summary.has_page_or_annotation_actions = true;
        }
        // Graphics state, save stack, marked content and active forms start fresh for each page;
        // the page's contents and its annotations share `active_forms`.
        GraphicsState state;
        std::vector<GraphicsState> saved_states;
        MarkedContentStack marked_content;
        ActiveForms active_forms;
        // Points into `page_resources`, which lives until the end of this iteration, so the
        // pointer stays valid for the contents and the annotations.
        const pdf::Dictionary* resources = page_resources ? &*page_resources : nullptr;
        const std::string context = page_context(executor.current_page);
        DORV_TRY(
            executor.record_group_color_space(*page, resources, resources, context + "/Group"));
        if (const pdf::Object* contents = page->find("Contents")) {
            ResourceContext page_context_resources;
            page_context_resources.resources = resources;
            page_context_resources.page_resources = resources;
            // Set when the page has no /Resources entry of its own, i.e. its resources came from
            // an ancestor or are absent.
            page_context_resources.resources_are_inherited = !page->contains("Resources");
            page_context_resources.inspect_pdfua_content = true;
            DORV_TRY(executor.execute_page_contents(*page, *contents, page_context_resources, state,
                                                    saved_states, marked_content, active_forms,
                                                    total, context));
        }
        // Annotations run after the page contents, with the same running total.
        DORV_TRY(execute_annotations(executor, *page, resources, active_forms, total, walked));
    }
    // The summary receives the total once, after all pages.
    executor.summary.decoded_content_bytes = total;
    return std::move(executor.summary);
}

Expected<std::shared_ptr<const std::string>, PdfError> decode_content_stream_cached(
    const pdf::Document& document, const pdf::Stream& stream, std::optional<PdfObjectId> object_id,
    DecodedStreamCache& cache, uint64_t max_decoded_stream_size,
    uint64_t max_total_decoded_content_size, uint64_t& running_total) {
    // Only streams reached by reference are cached. A hit returns the shared buffer and adds
    // nothing to `running_total`, so such a stream is charged once; direct streams are decoded and
    // charged every time.
    if (object_id) {
        if (auto found = cache.find(*object_id); found != cache.end())
            return found->second;
    }
    std::string bytes;
    // The decoder is capped at the per-stream limit, and hitting the cap is reported as
    // ContentDecodeLimit.
    auto decoded = document.decode(stream, max_decoded_stream_size);
    if (decoded) {
        bytes = std::move(*decoded);
    } else if (decoded.error().kind == pdf::DecodeError::Kind::CapExceeded) {
        return Unexpected(content_decode_limit(max_decoded_stream_size));
    } else {
        // Undecodable content is executed as it stands.
        if (stream.data().size() > max_decoded_stream_size) {
            // Raw data that would be used in place of a failed decode must itself fit the
            // per-stream limit.
            return Unexpected(content_decode_limit(max_decoded_stream_size));
        }
        bytes.assign(stream.data());
    }
    const uint64_t length = bytes.size();
    // Applies to the decoded bytes and the raw bytes alike.
    if (length > max_decoded_stream_size) {
        return Unexpected(content_decode_limit(max_decoded_stream_size));
    }
    // The first test keeps the sum from wrapping around. E.g. running_total 90, length 20, limit
    // 100 gives TotalContentDecodeLimit, and the total stays 90.
    if (length > std::numeric_limits<uint64_t>::max() - running_total ||
        running_total + length > max_total_decoded_content_size) {
        return Unexpected(
            PdfError(PdfError::TotalContentDecodeLimit{max_total_decoded_content_size}));
    }
    running_total += length;
    auto buffer = std::make_shared<const std::string>(std::move(bytes));
    // A failed decode leaves both the cache and the total unchanged.
    if (object_id)
        cache[*object_id] = buffer;
    return buffer;
}

Expected<void, PdfError> check_content_streams(const pdf::Document& document,
                                               const pdf::Object& contents,
                                               DecodedStreamCache& cache,
                                               const SafetyLimits& limits, uint64_t& running_total,
                                               uint64_t depth) {
    // The decoded buffer is discarded; the walk exists for its limit errors and for filling
    // `cache` and `running_total`. The callback's third argument is unused.
    return detail::for_each_content_stream(
        document, contents, limits, depth,
        [&](const pdf::Stream& stream, std::optional<PdfObjectId> object_id,
            uint64_t) -> Expected<void, PdfError> {
            DORV_TRY(decode_content_stream_cached(
                document, stream, object_id, cache, limits.max_decoded_stream_size,
                limits.max_total_decoded_content_size, running_total));
            return {};
        });
}

Expected<void, PdfError> check_content_limits(const pdf::Document& document,
                                              std::span<const PageEntry> pages,
                                              const SafetyLimits& limits) {
    // This cache and total are local and dropped on return, so they are separate from those
    // execute_content uses.
    DecodedStreamCache cache;
    uint64_t total = 0;
    for (const PageEntry& page : pages) {
        const pdf::Dictionary* dictionary = page.resolve(document);
        if (dictionary == nullptr)
            return Unexpected(page_is_not_a_dictionary());
        const pdf::Object* contents = dictionary->find("Contents");
        // A page without /Contents adds nothing.
        if (contents == nullptr)
            continue;
        DORV_TRY(check_content_streams(document, *contents, cache, limits, total, 0));
    }
    return {};
}

Expected<std::optional<pdf::Dictionary>, PdfError> inherited_page_resources(
    const pdf::Document& document, const pdf::Dictionary& node, uint64_t max_reference_depth) {
    using Result = std::optional<pdf::Dictionary>;
    // Holds the /Parent references already followed; meeting one again means a cycle and gives
    // ReferenceDepth.
    Visited visited;
    const pdf::Dictionary* current = &node;
    uint64_t steps = 0;
    while (true) {
        // The first node with a /Resources key decides the result. If that entry resolves to a
        // non-dictionary or to nothing, the result is none and no ancestor is consulted.
        if (const pdf::Object* entry = current->find("Resources")) {
            DORV_TRY_ASSIGN(
                value, object_resolution::resolve_optional(document, *entry, max_reference_depth));
            if (value != nullptr && value->is_dict())
                return Result(value->as_dict());
            return Result();
        }
        const pdf::Object* parent = current->find("Parent");
        if (parent == nullptr)
            return Result();
        // Only references can be cycle-checked; chains of direct parents are bounded by `steps`
        // alone.
        if (parent->is_ref() && !visited.insert(parent->as_ref())) {
            return Unexpected(reference_depth(max_reference_depth));
        }
        // Bounds the number of parent hops. With a limit of 2, the walk reaches the parent and the
        // grandparent, and a third /Parent gives ReferenceDepth.
        if (steps == max_reference_depth)
            return Unexpected(reference_depth(max_reference_depth));
        ++steps;
        DORV_TRY_ASSIGN(
            value, object_resolution::resolve_optional(document, *parent, max_reference_depth));
        if (value == nullptr)
            return Result();
        // A parent that yields no dictionary ends the search with none rather than an error.
        const pdf::Dictionary* next = value->dictionary_based();
        if (next == nullptr)
            return Result();
        current = next;
    }
}

Expected<const pdf::Object*, PdfError> resource_once(const pdf::Document& document,
                                                     uint64_t max_reference_depth,
                                                     const pdf::Dictionary* resources,
                                                     std::string_view category,
                                                     std::string_view name) {
    if (resources == nullptr)
        return static_cast<const pdf::Object*>(nullptr);
    const pdf::Object* entry = resources->find(category);
    if (entry == nullptr)
        return static_cast<const pdf::Object*>(nullptr);
    DORV_TRY_ASSIGN(value,
                    object_resolution::resolve_optional(document, *entry, max_reference_depth));
    if (value == nullptr || !value->is_dict())
        return static_cast<const pdf::Object*>(nullptr);
    // The entry is returned as stored, so the caller resolves it and can still tell a reference
    // from a direct object.
    return value->as_dict().find(name);
}

Expected<const pdf::Object*, PdfError> resource(
    const pdf::Document& document, uint64_t max_reference_depth, const pdf::Dictionary* resources,
    const pdf::Dictionary* page_resources, bool resources_are_inherited, std::string_view category,
    std::string_view name, InheritedNames* inherited) {
    // The stream's own resources are searched first. A hit there counts as inherited only when
    // those resources were themselves inherited.
    DORV_TRY_ASSIGN(own, resource_once(document, max_reference_depth, resources, category, name));
    if (own != nullptr) {
        if (resources_are_inherited && inherited != nullptr) {
            inherited->insert(unicode::to_valid_utf8(name));
        }
        return own;
    }
    // A hit in the page resources is always recorded as inherited. Names are stored as valid
    // UTF-8, so the set holds only valid strings.
    DORV_TRY_ASSIGN(fallback,
                    resource_once(document, max_reference_depth, page_resources, category, name));
    if (fallback != nullptr && inherited != nullptr) {
        inherited->insert(unicode::to_valid_utf8(name));
    }
    return fallback;
}

// A reference is keyed by object number, so the same object reached under different names shares
// one key; a direct object is keyed by `text`.
ResourceKey resource_key(const pdf::Object& object, std::string text) {
    if (object.is_ref())
        return ResourceKey::indirect(to_object_id(object.as_ref()));
    return ResourceKey::direct(std::move(text));
}

Expected<std::optional<bool>, PdfError> resolved_bool(const pdf::Document& document,
                                                      uint64_t max_reference_depth,
                                                      const pdf::Dictionary& dictionary,
                                                      std::string_view key) {
    // Forwards to object_resolution with the argument order rearranged.
    return object_resolution::resolved_bool(document, dictionary, key, max_reference_depth);
}

}  // namespace dorv::content_support
