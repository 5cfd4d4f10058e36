/*
 * Builds a DocumentFeatureSummary for a single validation stage. The public inspect reads the
 * catalog's MarkInfo, ViewerPreferences, structure tree, language, name dictionary, optional
 * content, Requirements, permissions, signatures and AcroForm, then the given pages. When the
 * FeatureDemand asks for it, inspect also scans every indirect object for embedded-file
 * specifications. Embedded PDFs are checked through the caller's EmbeddedPdfCheck; the answers are
 * memoized per thread in NestedAnswers, and the thread-local embedded_levels counter bounds how
 * deep files nest. Name trees are walked on explicit heap stacks (for_each_name_tree_value and
 * NameTreeWalk), which keep the reference-depth, object-count and cycle errors of a recursive
 * descent.
 */
#include "document_features.h"

#include <cmath>
#include <map>
#include <string>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "catalog.h"
#include "file_spec.h"
#include "language.h"
#include "object_resolution.h"
#include "optional_content.h"
#include "platform/pdf/digest.h"
#include "structure_tree.h"

namespace dorv::document_features {

namespace {

using FD = model::FeatureDemand;

constexpr std::string_view kCatalogContext = "document catalog";
constexpr std::string_view kMissingOrEmptyName =
    "embedded-file specification is missing or has an empty /F or /UF";
constexpr std::string_view kNameTreeContext = "file specification in the EmbeddedFiles name tree";
// inspect_pages tests each key on its own, so one page can give up to five boundary findings.
constexpr std::string_view kPageBoxKeys[] = {"MediaBox", "CropBox", "BleedBox", "TrimBox",
                                             "ArtBox"};

// Every resolution in this file goes through here, so each one is bounded by the limits' reference
// depth. Callers treat a null result as an absent value.
Expected<const pdf::Object*, PdfError> resolve(const pdf::Document& document,
                                               const pdf::Object& value,
                                               const SafetyLimits& limits) {
    return object_resolution::resolve_optional(document, value, limits.max_reference_depth);
}

// A catalog entry read as a dictionary: its identity when written as a reference, and
// the dictionary it resolves to (a stream does not count).
struct EntryDictionary {
    std::optional<PdfObjectId> id;
    const pdf::Dictionary* dictionary = nullptr;
};

// An absent key gives an empty entry and no error. A reference records its id even when its target
// is not a dictionary, so a summary can hold an object id while its is_dictionary flag stays
// false.
Expected<EntryDictionary, PdfError> entry_dictionary(const pdf::Document& document,
                                                     const pdf::Dictionary& owner,
                                                     std::string_view key,
                                                     const SafetyLimits& limits) {
    EntryDictionary entry;
    const pdf::Object* value = owner.find(key);
    if (value == nullptr)
        return entry;
    if (value->is_ref())
        entry.id = to_object_id(value->as_ref());
    auto resolved = resolve(document, *value, limits);
    DORV_TRY(resolved);
    if (*resolved != nullptr && (*resolved)->is_dict())
        entry.dictionary = &(*resolved)->as_dict();
    return entry;
}

// ---------------------------------------------------------------------------
// Embedded PDF files

// The answers of nested early-exit checks, shared by every document-features stage of
// one top-level validation (the outermost stage owns it, the nested ones find it on the
// thread). A nested check's answer depends only on the embedded bytes, the profile and
// how deep it runs (the limits are the same throughout), so a document that embeds one
// file many times, at any level, has it checked once per profile and depth.
struct NestedAnswerKey {
    pdf::Sha256Digest digest;
    ValidationProfile profile;
    int depth;

    // The defaulted ordering compares digest, then profile, then depth, which makes the key usable
    // in std::map.
    friend auto operator<=>(const NestedAnswerKey&, const NestedAnswerKey&) = default;
};

using NestedAnswers = std::map<NestedAnswerKey, bool>;

// Null while no document-features stage on this thread has installed a memo. nested_check then
// runs every check without storing answers.
thread_local NestedAnswers* nested_answers = nullptr;

// Installs a memo for the stage when none is active on the thread.
class NestedAnswersScope {
  public:
    // Only the outermost scope creates the map. Inner scopes leave the pointer as it is, so stages
    // nested in it write into the outer map.
    NestedAnswersScope() {
        if (nested_answers == nullptr) {
            owned_.emplace();
            nested_answers = &*owned_;
        }
    }
    NestedAnswersScope(const NestedAnswersScope&) = delete;
    NestedAnswersScope& operator=(const NestedAnswersScope&) = delete;
    // Only the scope that installed the pointer clears it. The destructor body runs before owned_
    // is destroyed, so the pointer never outlives the map it names.
    ~NestedAnswersScope() {
        if (owned_)
            nested_answers = nullptr;
    }

  private:
    std::optional<NestedAnswers> owned_;
};

// Embedded files opened one inside the other on this thread. An early-exit check at the
// top holds one of the driver's nesting levels and a full validation does not, so the
// bound is kept here, one below the driver's: both kinds of top-level run then check
// the same embedded levels and give the same verdict.
constexpr int kMaxEmbeddedLevels = validation::kMaxNestedValidations - 1;
// The number of nested embedded checks now running on this thread. EmbeddedLevel raises it for the
// length of a single check.
thread_local int embedded_levels = 0;

// RAII guard: the counter goes back down even when the check returns early with an error.
class EmbeddedLevel {
  public:
    EmbeddedLevel() { ++embedded_levels; }
    EmbeddedLevel(const EmbeddedLevel&) = delete;
    EmbeddedLevel& operator=(const EmbeddedLevel&) = delete;
    ~EmbeddedLevel() { --embedded_levels; }
};

// One early-exit check of embedded bytes. A safety-limit breach inside passes on as the
// outer stage's error; every other error means not compliant, and so does a file nested
// deeper than kMaxEmbeddedLevels, which is not validated.
Expected<bool, PdfError> nested_check(std::string_view bytes,
                                      const std::optional<pdf::Sha256Digest>& digest,
                                      ValidationProfile profile, const SafetyLimits& limits,
                                      const EmbeddedPdfCheck& check) {
    // At the bound, the file counts as not compliant without being checked, and that answer is not
    // memoized.
    if (embedded_levels >= kMaxEmbeddedLevels)
        return false;
    std::optional<NestedAnswerKey> key;
    // With no digest, or with no memo installed, the check runs every time the bytes are met.
    if (digest && nested_answers != nullptr) {
        // The key uses the level before this check's own EmbeddedLevel. A deeper check has fewer
        // levels left under it and may answer differently, so depth is part of the key.
        key = NestedAnswerKey{*digest, profile, embedded_levels};
        if (const auto found = nested_answers->find(*key); found != nested_answers->end()) {
            return found->second;
        }
    }
    // Taken after the memo lookup, so a cached answer does not count a level. The guard holds the
    // level while the check runs.
    const EmbeddedLevel level;
    bool compliant = false;
    auto result = check(bytes, profile, limits);
    if (result) {
        compliant = result->is_compliant;
    } else if (const PdfError* error = result.error().pdf_error();
               error != nullptr && error->is_safety_limit()) {
        return Unexpected(*error);
    }
    // Safety-limit errors have already returned, so only real verdicts are stored.
    if (key)
        nested_answers->emplace(*key, compliant);
    return compliant;
}

// Whether an embedded-file value (already resolved) is a PDF/A-1b or PDF/A-2b document.
Expected<bool, PdfError> embedded_file_is_pdfa(const pdf::Document& document,
                                               const pdf::Object& value, const SafetyLimits& limits,
                                               const EmbeddedPdfCheck& check) {
    // A value that is not a stream, such as a bare dictionary, counts as not PDF/A without any
    // decoding.
    if (!value.is_stream())
        return false;
    auto decoded = document.decode(value.as_stream(), limits.max_decoded_stream_size);
    if (!decoded) {
        // Hitting the decoded-size cap is an error of the whole stage. Any other decode failure
        // only means the file is not a PDF/A document.
        if (decoded.error().kind == pdf::DecodeError::Kind::CapExceeded) {
            return Unexpected(
                PdfError(PdfError::ContentDecodeLimit{limits.max_decoded_stream_size}));
        }
        return false;
    }
    const std::string_view bytes = *decoded;
    // Bytes that do not begin with the PDF header are not checked at all.
    if (!bytes.starts_with("%PDF-"))
        return false;
    const std::optional<pdf::Sha256Digest> digest = pdf::sha256(bytes);
    // PDF/A-1b is tried first; a compliant answer returns at once, so a file that passes 1b is
    // never checked as 2b. An error from either profile ends the stage.
    for (ValidationProfile profile : {ValidationProfile::PdfA1b, ValidationProfile::PdfA2b}) {
        auto compliant = nested_check(bytes, digest, profile, limits, check);
        DORV_TRY(compliant);
        if (*compliant)
            return true;
    }
    return false;
}

// ---------------------------------------------------------------------------
// The object scan of every indirect object with /EF

struct EmbeddedFileLists {
    // References into the summary's lists, bundled so that scan_embedded_files can take them by
    // value. The summary must outlive the scan.
    std::vector<RuleFailure>& missing_f_or_uf;
    std::vector<RuleFailure>& missing_or_empty_f_or_uf;
    std::vector<RuleFailure>& missing_af_relationship;
    std::vector<RuleFailure>& not_associated;
    std::vector<RuleFailure>& invalid_mime;
    std::vector<RuleFailure>& not_pdfa;
};

Expected<void, PdfError> scan_embedded_files(const pdf::Document& document,
                                             const SafetyLimits& limits, FD demand,
                                             const std::set<PdfObjectId>& associated,
                                             EmbeddedFileLists lists,
                                             const EmbeddedPdfCheck& check) {
    // Each demand bit turns on one group of checks below. With none of them set, the loop still
    // visits every object that has /EF but records nothing.
    const bool streams = demand.contains(FD::kEmbeddedFileStreams);
    const bool names = demand.contains(FD::kEmbeddedFileNames);
    const bool associations = demand.contains(FD::kAssociatedFiles);
    const bool pdfa = demand.contains(FD::kEmbeddedFilesArePdfa);
    // Answers per embedded-file object, so that a stream named by many specifications
    // is decoded and checked once.
    std::unordered_map<const pdf::Object*, bool> pdfa_answers;
    // Every indirect object is visited, whether or not anything refers to it. Whatever
    // object_resolution::dictionary_based gives for it is treated as a file specification once it
    // holds /EF.
    for (const auto& [ref, object] : document.objects()) {
        const pdf::Dictionary* spec = object_resolution::dictionary_based(object);
        if (spec == nullptr || !object_resolution::contains_key(*spec, "EF"))
            continue;
        const PdfObjectId id = to_object_id(ref);
        // Only presence is tested here, of any type: a specification lacking either /F or /UF
        // gives the finding.
        if (streams && (!object_resolution::contains_key(*spec, "F") ||
                        !object_resolution::contains_key(*spec, "UF"))) {
            lists.missing_f_or_uf.push_back(
                {"embedded-file specification is missing /F or /UF", id});
        }
        if (names) {
            // Both keys are read even when the first is already empty, so a resolution error on
            // /UF still ends the stage.
            bool non_empty = true;
            for (std::string_view key : {"F", "UF"}) {
                auto has = object_resolution::has_non_empty_string_entry(
                    document, *spec, key, limits.max_reference_depth);
                DORV_TRY(has);
                non_empty = non_empty && *has;
            }
            if (!non_empty) {
                lists.missing_or_empty_f_or_uf.push_back({std::string(kMissingOrEmptyName), id});
            }
        }
        // The associated set is filled by inspect only under kAssociatedFiles, the same bit that
        // enables this block, so this block reads the full set.
        if (associations) {
            auto relationship = object_resolution::resolved_name(document, *spec, "AFRelationship",
                                                                 limits.max_reference_depth);
            DORV_TRY(relationship);
            if (!*relationship) {
                lists.missing_af_relationship.push_back(
                    {"associated-file specification is missing /AFRelationship", id});
            }
            if (!associated.contains(id)) {
                lists.not_associated.push_back(
                    {"embedded-file specification is not referenced by an /AF association", id});
            }
        }
        // The file streams themselves are read only under kEmbeddedFileStreams, so the MIME and
        // PDF/A checks below need that bit as well.
        if (!streams)
            continue;
        auto files = resolve(document, *spec->find("EF"), limits);
        DORV_TRY(files);
        const pdf::Dictionary* file_dictionary =
            *files == nullptr ? nullptr : object_resolution::dictionary_based(**files);
        if (file_dictionary == nullptr)
            continue;
        // /F and /UF of /EF are checked separately. If both name one stream with a bad /Subtype,
        // that stream gives two MIME findings, one per key.
        for (std::string_view key : {"F", "UF"}) {
            const pdf::Object* entry = file_dictionary->find(key);
            if (entry == nullptr)
                continue;
            auto file = resolve(document, *entry, limits);
            DORV_TRY(file);
            if (*file == nullptr)
                continue;
            if (associations) {
                // /Subtype is taken from the stream dictionary as written, and it must be a direct
                // name that passes is_mime_type.
                const pdf::Object* subtype =
                    (*file)->is_stream() ? (*file)->as_stream().dict.find("Subtype") : nullptr;
                if (subtype == nullptr || !subtype->is_name() ||
                    !is_mime_type(subtype->as_name())) {
                    lists.invalid_mime.push_back({"embedded-file stream /" + std::string(key) +
                                                      " has no valid MIME /Subtype",
                                                  id});
                }
            }
            if (pdfa) {
                // The answers are keyed by resolved object address, so keys or specifications that
                // share a stream decode and check it once. An error returns before anything is
                // stored.
                auto answer = pdfa_answers.find(*file);
                if (answer == pdfa_answers.end()) {
                    auto is_pdfa = embedded_file_is_pdfa(document, **file, limits, check);
                    DORV_TRY(is_pdfa);
                    answer = pdfa_answers.emplace(*file, *is_pdfa).first;
                }
                if (!answer->second) {
                    lists.not_pdfa.push_back({"embedded-file stream /" + std::string(key) +
                                                  " is not a valid PDF/A-1 or PDF/A-2 document",
                                              id});
                }
            }
        }
    }
    return {};
}

// The file specifications some /AF refers to: the catalog's, each page's and its
// annotations', then every object's.
Expected<std::set<PdfObjectId>, PdfError> associated_file_specs(const pdf::Document& document,
                                                                const pdf::Dictionary& catalog,
                                                                std::span<const PageEntry> pages,
                                                                const SafetyLimits& limits) {
    // Ids go into a set, so a specification named by several /AF entries is recorded once.
    std::set<PdfObjectId> ids;
    auto added = collect_associated_file_spec_ids(document, catalog.find("AF"), limits, ids);
    DORV_TRY(added);
    // A page the page tree lists again adds nothing new to the set: read once.
    std::unordered_set<const pdf::Dictionary*> read_pages;
    for (const PageEntry& entry : pages) {
        const pdf::Dictionary* page = entry.resolve(document);
        // Pages that do not resolve to a dictionary are skipped.
        if (page == nullptr || !read_pages.insert(page).second)
            continue;
        added = collect_associated_file_spec_ids(document, page->find("AF"), limits, ids);
        DORV_TRY(added);
        const pdf::Object* annots_value = page->find("Annots");
        if (annots_value == nullptr)
            continue;
        auto annots = resolve(document, *annots_value, limits);
        DORV_TRY(annots);
        if (*annots == nullptr || !(*annots)->is_array())
            continue;
        for (const pdf::Object& element : (*annots)->as_array()) {
            auto annotation = resolve(document, element, limits);
            DORV_TRY(annotation);
            const pdf::Dictionary* dictionary =
                *annotation == nullptr ? nullptr
                                       : object_resolution::dictionary_based(**annotation);
            if (dictionary == nullptr)
                continue;
            added = collect_associated_file_spec_ids(document, dictionary->find("AF"), limits, ids);
            DORV_TRY(added);
        }
    }
    // This last pass also reaches the catalog and pages again when they are indirect objects. Set
    // insertion makes those repeats harmless.
    for (const auto& [ref, object] : document.objects()) {
        const pdf::Dictionary* dictionary = object_resolution::dictionary_based(object);
        if (dictionary == nullptr)
            continue;
        added = collect_associated_file_spec_ids(document, dictionary->find("AF"), limits, ids);
        DORV_TRY(added);
    }
    return ids;
}

// ---------------------------------------------------------------------------
// Permissions and signatures

constexpr std::string_view kDigestKeys[] = {"DigestLocation", "DigestMethod", "DigestValue"};

// Signature references with a digest key, when /Perms holds /DocMDP.
Expected<void, PdfError> inspect_signature_references(const pdf::Document& document,
                                                      const pdf::Dictionary& catalog,
                                                      const SafetyLimits& limits,
                                                      std::vector<RuleFailure>& failures) {
    // A /Perms that fails to resolve, is not a dictionary, or lacks /DocMDP ends this inspection
    // with no finding.
    const pdf::Object* perms_value = catalog.find("Perms");
    if (perms_value == nullptr)
        return {};
    auto perms = resolve(document, *perms_value, limits);
    if (!perms || *perms == nullptr || !(*perms)->is_dict() ||
        !(*perms)->as_dict().contains("DocMDP")) {
        return {};
    }
    // Only indirect objects that are plain dictionaries are read. The finding carries the id of
    // the object that holds /Reference, not the id of the reference dictionary.
    for (const auto& [ref, object] : document.objects()) {
        if (!object.is_dict())
            continue;
        const pdf::Object* reference_value = object.as_dict().find("Reference");
        if (reference_value == nullptr)
            continue;
        auto references = resolve(document, *reference_value, limits);
        if (!references || *references == nullptr || !(*references)->is_array())
            continue;
        for (const pdf::Object& element : (*references)->as_array()) {
            auto reference = resolve(document, element, limits);
            DORV_TRY(reference);
            if (*reference == nullptr || !(*reference)->is_dict())
                continue;
            const pdf::Dictionary& dictionary = (*reference)->as_dict();
            // The break gives one finding per reference dictionary, even when it holds all three
            // digest keys. Example: a /Reference array of two dictionaries, each with
            // /DigestMethod, gives two findings.
            for (std::string_view key : kDigestKeys) {
                if (dictionary.contains(key)) {
                    failures.push_back(
                        {"signature reference contains a forbidden digest key in the presence of "
                         "DocMDP",
                         to_object_id(ref)});
                    break;
                }
            }
        }
    }
    return {};
}

Expected<void, PdfError> inspect_permissions(const pdf::Document& document,
                                             const pdf::Dictionary& catalog,
                                             std::optional<PdfObjectId> catalog_id,
                                             const SafetyLimits& limits,
                                             std::vector<RuleFailure>& failures) {
    if (!object_resolution::contains_key(catalog, "Perms"))
        return {};
    const pdf::Object& value = *catalog.find("Perms");
    // The finding points at the /Perms object when /Perms is written as a reference, and at the
    // catalog otherwise.
    const std::optional<PdfObjectId> id =
        value.is_ref() ? std::optional<PdfObjectId>(to_object_id(value.as_ref())) : catalog_id;
    auto perms = resolve(document, value, limits);
    DORV_TRY(perms);
    const pdf::Dictionary* dictionary =
        *perms == nullptr ? nullptr : object_resolution::dictionary_based(**perms);
    if (dictionary == nullptr)
        return {};
    // The loop stops at the first foreign key, so a permissions dictionary gives at most one
    // finding.
    for (const auto& [key, entry] : *dictionary) {
        if (key != "UR3" && key != "DocMDP") {
            failures.push_back(
                {"permissions dictionary contains a key other than /UR3 or /DocMDP", id});
            break;
        }
    }
    return {};
}

// ---------------------------------------------------------------------------
// Name tree

struct NameTreeFrame {
    const pdf::Object* node;
    uint64_t depth;
    std::optional<PdfObjectId> id;  // recorded on the path while the node's kids are walked
    // Set only when the node resolves to a dictionary whose /Kids resolves to an array.
    const pdf::Array* kids = nullptr;
    size_t next_kid = 0;
    // A frame does its node's own work (limits, cycle test, /Names values) once, the first time it
    // reaches the top. After that it only hands out kids.
    bool entered = false;
};

// One value of the EmbeddedFiles tree's /Names arrays.
Expected<void, PdfError> inspect_name_tree_value(
    const pdf::Document& document, const pdf::Object& value, const SafetyLimits& limits,
    bool inspect_file_specs, bool inspect_embedded_file_names, std::vector<RuleFailure>& failures,
    std::vector<RuleFailure>& missing_or_empty) {
    // Only direct values are checked here. An indirect specification is an indirect object, and
    // scan_embedded_files checks it into the same list when kEmbeddedFileObjectScan is demanded.
    if (inspect_embedded_file_names && !value.is_ref()) {
        const pdf::Dictionary* spec = object_resolution::dictionary_based(value);
        if (spec != nullptr && object_resolution::contains_key(*spec, "EF")) {
            bool non_empty = true;
            for (std::string_view key : {"F", "UF"}) {
                auto has = object_resolution::has_non_empty_string_entry(
                    document, *spec, key, limits.max_reference_depth);
                DORV_TRY(has);
                // The first missing or empty key decides. The finding has no object id because the
                // value is direct.
                if (!*has) {
                    non_empty = false;
                    break;
                }
            }
            if (!non_empty) {
                missing_or_empty.push_back({std::string(kMissingOrEmptyName), std::nullopt});
            }
        }
    }
    if (inspect_file_specs) {
        // file_spec::inspect sees every value, direct or indirect, and adds at most one finding
        // for it.
        auto found = file_spec::inspect(document, value, limits, kNameTreeContext);
        DORV_TRY(found);
        if (*found)
            failures.push_back(std::move(**found));
    }
    return {};
}

// The values of one node's /Names array.
Expected<void, PdfError> inspect_name_tree_values(
    const pdf::Document& document, const pdf::Dictionary& node, const SafetyLimits& limits,
    bool inspect_file_specs, bool inspect_embedded_file_names, std::vector<RuleFailure>& failures,
    std::vector<RuleFailure>& missing_or_empty) {
    if (!object_resolution::contains_key(node, "Names"))
        return {};
    auto names = resolve(document, *node.find("Names"), limits);
    DORV_TRY(names);
    if (*names == nullptr || !(*names)->is_array())
        return {};
    const pdf::Array& entries = (*names)->as_array();
    // A /Names array alternates keys and values, so only odd positions are values. Example: [(a) 1
    // 0 R (b) 2 0 R] visits positions 1 and 3, and a trailing key with no value is ignored.
    for (size_t position = 1; position < entries.size(); position += 2) {
        DORV_TRY(inspect_name_tree_value(document, entries[position], limits, inspect_file_specs,
                                         inspect_embedded_file_names, failures, missing_or_empty));
    }
    return {};
}

// ---------------------------------------------------------------------------
// Pages

Expected<std::optional<PageBoxSize>, PdfError> box_size(const pdf::Object& box) {
    // A box that is not an array of four gives a NaN size, which is_valid_page_boundary_size
    // rejects, so it becomes a finding. An element that is not a number gives no size and no
    // finding.
    if (!box.is_array() || box.as_array().size() != 4) {
        return std::optional<PageBoxSize>(PageBoxSize{std::nan(""), std::nan("")});
    }
    // Coordinates are converted to float before subtracting, so the size has float precision even
    // for large integers.
    float coordinates[4];
    for (size_t i = 0; i < 4; ++i) {
        const pdf::Object& element = box.as_array()[i];
        if (element.is_int()) {
            coordinates[i] = static_cast<float>(element.as_int());
        } else if (element.is_real()) {
            coordinates[i] = element.as_real();
        } else {
            return std::optional<PageBoxSize>();
        }
    }
    // fabs lets reversed corners give the same size. Example: [612 792 0 0] and [0 0 612 792] both
    // give 612 by 792.
    const float width = std::fabs(coordinates[2] - coordinates[0]);
    const float height = std::fabs(coordinates[3] - coordinates[1]);
    return std::optional<PageBoxSize>(
        PageBoxSize{static_cast<double>(width), static_cast<double>(height)});
}

std::string page_text(size_t number) {
    return "page " + std::to_string(number);
}

Expected<void, PdfError> inspect_pages(const pdf::Document& document,
                                       std::span<const PageEntry> pages, const SafetyLimits& limits,
                                       DocumentFeatureSummary& summary) {
    // Page numbers come from the position in `pages`, counting skipped entries too, so the numbers
    // follow page order.
    for (size_t index = 0; index < pages.size(); ++index) {
        const PageEntry& entry = pages[index];
        const pdf::Dictionary* page = entry.resolve(document);
        if (page == nullptr)
            continue;
        const size_t number = index + 1;
        const std::optional<PdfObjectId> id = entry.object_id();
        if (object_resolution::contains_key(*page, "PresSteps")) {
            summary.pages_with_pres_steps.push_back(
                {page_text(number) + " contains /PresSteps", id});
        }
        for (std::string_view key : kPageBoxKeys) {
            // The box may be inherited through /Parent. No box anywhere, or a non-numeric element,
            // gives no size and no finding.
            auto size = page_boundary_size(document, *page, limits, key);
            DORV_TRY(size);
            if (*size && !is_valid_page_boundary_size(**size)) {
                summary.invalid_page_boundaries.push_back(
                    {page_text(number) + " has an invalid /" + std::string(key) + " size", id});
            }
        }
    }
    return {};
}

// ---------------------------------------------------------------------------
// Structure tree and catalog language

// The structure walk, when the profile asks for it, and the catalog's /Lang under the
// three tag grammars; each language list is the walk's findings followed by the
// catalog's.
Expected<void, PdfError> inspect_structure(const pdf::Document& document, const Catalog& catalog,
                                           const SafetyLimits& limits, FD demand,
                                           DocumentFeatureSummary& summary) {
    // When no structure demand is set, the tree stays default-constructed and the summary takes
    // its default fields.
    StructureTreeSummary tree;
    if ((demand.bits & (FD::kStructureWalk | FD::kStructureElementRules | FD::kStructureNames)) !=
        0) {
        auto walked = inspect_structure_tree(document, *catalog.dictionary, limits, demand);
        DORV_TRY(walked);
        tree = std::move(*walked);
    }
    summary.struct_tree_root_object_id = tree.root_object_id;
    summary.struct_tree_root_present = tree.present;
    summary.struct_tree_root_valid = tree.valid;
    summary.struct_tree_role_map_has_cycle = tree.role_map_has_cycle;
    summary.struct_tree_has_unmapped_type = tree.has_unmapped_type;
    summary.struct_tree_role_map_has_standard_remap = tree.role_map_has_standard_remap;
    // The findings move over whole; the walk's own state stays behind.
    StructureFindings& findings = summary;
    findings = std::move(tree);

    const std::optional<PdfObjectId> catalog_id = summary.catalog_id;
    const auto append = [](std::vector<RuleFailure>& list, std::optional<RuleFailure> finding) {
        if (finding)
            list.push_back(std::move(*finding));
    };
    const pdf::Dictionary& dictionary = *catalog.dictionary;
    // Each call appends at most one catalog finding after the findings the walk brought over.
    append(summary.language_failures,
           language::inspect_dictionary(document, limits, dictionary, catalog_id, kCatalogContext));
    append(summary.language_failures_pdfa23,
           language::inspect_dictionary_pdfa23(document, limits, dictionary, catalog_id,
                                               kCatalogContext));
    append(summary.language_failures_pdfua1,
           language::inspect_dictionary_pdfua1(document, limits, dictionary, catalog_id,
                                               kCatalogContext));
    return {};
}

}  // namespace

// ---------------------------------------------------------------------------
// Public helpers

Expected<std::optional<PageBoxSize>, PdfError> page_boundary_size(const pdf::Document& document,
                                                                  const pdf::Dictionary& page,
                                                                  const SafetyLimits& limits,
                                                                  std::string_view key) {
    const uint64_t maximum_depth = limits.max_reference_depth;
    // A single Visited set is shared by every parent_of call of this lookup.
    Visited visited;
    const pdf::Dictionary* current = &page;
    for (uint64_t iteration = 0;; ++iteration) {
        // An explicit null entry counts as absent, the same as a reference to null below.
        if (const pdf::Object* value = current->find(key); value != nullptr && !value->is_null()) {
            auto resolved = resolve(document, *value, limits);
            DORV_TRY(resolved);
            // A reference to null or to a missing object is null as well: the entry is
            // absent and the parent's box applies.
            if (*resolved != nullptr && !(*resolved)->is_null())
                return box_size(**resolved);
        }
        auto parent =
            object_resolution::detail::parent_of(document, *current, visited, maximum_depth);
        DORV_TRY(parent);
        // No dictionary up the /Parent chain holds the key, so there is no box.
        if (*parent == nullptr)
            return std::optional<PageBoxSize>();
        current = *parent;
        // At most maximum_depth + 1 dictionaries are read. Example: with depth 2, the page and two
        // ancestors are searched, and a third ancestor is an error rather than a lookup.
        if (iteration == maximum_depth) {
            return Unexpected(PdfError(PdfError::ReferenceDepth{maximum_depth}));
        }
    }
}

// Both sides must lie in 3..14400 inclusive. Example: 612 by 792 passes, while 2 by 792 fails.
bool is_valid_page_boundary_size(const PageBoxSize& size) {
    // Not-a-number fails both comparisons.
    return size.width >= 3.0 && size.width <= 14400.0 && size.height >= 3.0 &&
           size.height <= 14400.0;
}

// Needs exactly one '/', neither first nor last, with the rest drawn from letters, digits and
// "+-._". Example: "application/pdf" passes, while "text/", "/pdf" and "a/b/c" fail, the last
// because the second slash is not an allowed character.
bool is_mime_type(std::string_view value) {
    const size_t slash = value.find('/');
    if (slash == std::string_view::npos || slash == 0 || slash + 1 == value.size())
        return false;
    for (size_t i = 0; i < value.size(); ++i) {
        if (i == slash)
            continue;
        const unsigned char c = static_cast<unsigned char>(value[i]);
        const bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                             (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == '_';
        if (!allowed)
            return false;
    }
    return true;
}

// Calls `visit` on the /Names values of each node in pre-order, kids in array order. Unlike
// NameTreeWalk it never replays a shared node; it walks it again. At each node the depth limit is
// checked first, then the object count, then the cycle test.
Expected<void, PdfError> for_each_name_tree_value(const pdf::Document& document,
                                                  const pdf::Object& node,
                                                  const SafetyLimits& limits,
                                                  const NameTreeVisitor& visit) {
    // Values of a node reached again on another path are visited again, as the tree
    // lists them; such repeats are bounded, since a tree whose nodes list a kid twice
    // would otherwise ask for 2^depth visits under unlimited limits.
    constexpr uint64_t kMaxRepeatedNodes = uint64_t{1} << 20;
    // Dictionaries already walked, compared by address. A later arrival counts toward `repeated`.
    std::unordered_set<const pdf::Dictionary*> walked;
    uint64_t repeated = 0;
    // Ids of the indirect nodes on the current path. Meeting one again is a cycle, reported as a
    // ReferenceDepth error.
    std::set<PdfObjectId> ancestors;
    uint64_t steps = 0;
    std::vector<NameTreeFrame> stack;
    stack.push_back({&node, 0, std::nullopt});
    while (!stack.empty()) {
        NameTreeFrame& frame = stack.back();
        if (!frame.entered) {
            frame.entered = true;
            // Depth counts /Kids levels from the root, which is at 0.
            if (frame.depth > limits.max_reference_depth) {
                return Unexpected(PdfError(PdfError::ReferenceDepth{limits.max_reference_depth}));
            }
            // The count saturates instead of wrapping.
            if (steps < UINT64_MAX)
                ++steps;
            if (steps > limits.max_object_count) {
                return Unexpected(
                    PdfError(PdfError::TooManyObjects{steps, limits.max_object_count}));
            }
            if (frame.node->is_ref()) {
                const PdfObjectId id = to_object_id(frame.node->as_ref());
                if (!ancestors.insert(id).second) {
                    return Unexpected(
                        PdfError(PdfError::ReferenceDepth{limits.max_reference_depth}));
                }
                frame.id = id;
            }
            auto resolved = resolve(document, *frame.node, limits);
            DORV_TRY(resolved);
            const pdf::Dictionary* dictionary =
                *resolved == nullptr ? nullptr : object_resolution::dictionary_based(**resolved);
            // Only second and later arrivals count, so a tree without shared nodes never comes
            // near kMaxRepeatedNodes.
            if (dictionary != nullptr && !walked.insert(dictionary).second &&
                ++repeated > kMaxRepeatedNodes) {
                return Unexpected(
                    PdfError(PdfError::TooManyObjects{repeated, kMaxRepeatedNodes}));
            }
            if (dictionary != nullptr) {
                if (object_resolution::contains_key(*dictionary, "Names")) {
                    auto names = resolve(document, *dictionary->find("Names"), limits);
                    DORV_TRY(names);
                    if (*names != nullptr && (*names)->is_array()) {
                        const pdf::Array& entries = (*names)->as_array();
                        // Values are visited when the node is entered, before any kid, which gives
                        // the pre-order.
                        for (size_t position = 1; position < entries.size(); position += 2)
                            DORV_TRY(visit(entries[position]));
                    }
                }
                if (object_resolution::contains_key(*dictionary, "Kids")) {
                    auto kids = resolve(document, *dictionary->find("Kids"), limits);
                    DORV_TRY(kids);
                    if (*kids != nullptr && (*kids)->is_array())
                        frame.kids = &(*kids)->as_array();
                }
            }
        }
        // One kid is handed out per pass, and the frame stays below it with next_kid advanced.
        if (frame.kids != nullptr && frame.next_kid < frame.kids->size()) {
            const pdf::Object* kid = &(*frame.kids)[frame.next_kid++];
            const uint64_t depth = frame.depth + 1;
            stack.push_back({kid, depth, std::nullopt});  // invalidates `frame`
            continue;
        }
        // Leaving a node takes it off the path, so a sibling subtree may reach the same node again
        // without a cycle error.
        if (frame.id)
            ancestors.erase(*frame.id);
        stack.pop_back();
    }
    return {};
}

namespace {

// Findings a name tree walk may append again for parts reached by several paths.
constexpr uint64_t kMaxReplayedFindings = uint64_t{1} << 20;

// A name tree walk on a heap stack, in the order, with the depth counting and the errors,
// of a recursive pre-order descent. A node or /Kids array reached again on another path
// yields again what its first walk did: that walk's findings are appended once more and
// its nodes counted, without walking it, unless the depth or the object count would end
// the walk inside it, where it is walked as the first time. The findings so replayed
// are bounded (kMaxReplayedFindings): trees whose nodes list a kid twice would
// otherwise ask for 2^depth copies.
class NameTreeWalk {
  public:
    // Holds references only: the document, the limits and both lists must outlive run. With
    // replay_shared false, every repeated part is walked in full.
    NameTreeWalk(const pdf::Document& document, const SafetyLimits& limits, bool inspect_file_specs,
                 bool inspect_embedded_file_names, std::vector<RuleFailure>& failures,
                 std::vector<RuleFailure>& missing_or_empty, bool replay_shared)
        : document_(document),
          limits_(limits),
          inspect_file_specs_(inspect_file_specs),
          inspect_embedded_file_names_(inspect_embedded_file_names),
          failures_(failures),
          missing_or_empty_(missing_or_empty),
          replay_shared_(replay_shared) {}

    // Pops the last frame. visit pushes, in order, the node's Close, its Leave, the Close and
    // Leave of an indirect /Kids, and the Kids frame. They therefore pop in reverse: all kids, the
    // kids' Leave and Close, then the node's.
    Expected<void, PdfError> run(const pdf::Object& root) {
        stack_.push_back(Frame::node_at(&root, 0));
        while (!stack_.empty()) {
            // Taken by value, because the pushes below may reallocate stack_.
            Frame frame = stack_.back();
            stack_.pop_back();
            switch (frame.kind) {
                case Frame::Kind::Node:
                    DORV_TRY(visit(frame.value, frame.depth));
                    break;
                case Frame::Kind::Kids:
                    // An exhausted Kids frame is simply dropped.
                    if (frame.next < frame.kids->size()) {
                        const pdf::Object* kid = &(*frame.kids)[frame.next];
                        ++frame.next;
                        stack_.push_back(frame);
                        stack_.push_back(Frame::node_at(kid, frame.depth));
                    }
                    break;
                case Frame::Kind::Leave:
                    (frame.kids_array ? kids_on_path_ : ancestors_).erase(frame.id);
                    break;
                case Frame::Kind::Close:
                    close_part();
                    break;
            }
        }
        return {};
    }

  private:
    // One struct serves all four kinds; only the fields marked with the frame's kind carry
    // meaning.
    struct Frame {
        enum class Kind : uint8_t { Node, Kids, Leave, Close };
        Kind kind = Kind::Node;
        const pdf::Object* value = nullptr;  // Node
        const pdf::Array* kids = nullptr;    // Kids
        size_t next = 0;                     // Kids
        uint64_t depth = 0;                  // of the node, or of the kids
        PdfObjectId id;                      // Leave
        bool kids_array = false;             // Leave: an indirect /Kids array

        static Frame node_at(const pdf::Object* value, uint64_t depth) {
            Frame frame;
            frame.value = value;
            frame.depth = depth;
            return frame;
        }
    };

    // What the first walk of an indirect node or /Kids array did.
    struct Part {
        uint64_t steps = 0;   // nodes visited
        uint64_t height = 0;  // deepest node below the part's own depth
        // Index ranges [begin, end) into failures_ and missing_or_empty_, written by the part's
        // first walk. They stay valid because both lists only grow.
        size_t failures_begin = 0, failures_end = 0;
        size_t missing_begin = 0, missing_end = 0;
    };
    // A node and a /Kids array are parts of their own, even under one identity (a node
    // reference to an array is no node at all, the same array as /Kids holds kids).
    using PartKey = std::pair<PdfObjectId, bool>;  // the identity, and whether /Kids
    // A snapshot taken when a part opens. deepest tracks the deepest node depth reached inside it.
    struct OpenPart {
        PartKey key;
        uint64_t depth;
        uint64_t steps_before;
        size_t failures_before;
        size_t missing_before;
        uint64_t deepest;
    };

    // Only the innermost open part is updated here. close_part passes that depth on to the
    // enclosing part.
    void reach(uint64_t depth) {
        if (!open_.empty())
            open_.back().deepest = std::max(open_.back().deepest, depth);
    }

    // Starts the first walk of an indirect part at `depth`, closed by a Close frame that
    // the caller pushes before the part's own frames.
    void open_part(PartKey key, uint64_t depth) {
        // deepest starts at the part's own depth, so a part with no node below itself has height
        // 0.
        open_.push_back({key, depth, steps_, failures_.size(), missing_or_empty_.size(), depth});
    }

    void close_part() {
        const OpenPart open = open_.back();
        open_.pop_back();
        // Example: a part opened at depth 2 with steps_ 10 and three failures, closed at steps_ 14
        // with deepest 4 and five failures, records steps 4, height 2 and failures [3, 5). A part
        // walked again after a refused replay overwrites its record.
        parts_[open.key] =
            Part{steps_ - open.steps_before, open.deepest - open.depth, open.failures_before,
                 failures_.size(),           open.missing_before,       missing_or_empty_.size()};
        reach(open.deepest);
    }

    // Each element is copied before push_back, which may reallocate the same vector. The reserve
    // keeps the growth to a single step.
    static void append_again(std::vector<RuleFailure>& list, size_t begin, size_t end) {
        list.reserve(list.size() + (end - begin));
        for (size_t i = begin; i < end; ++i) {
            RuleFailure copy = list[i];
            list.push_back(std::move(copy));
        }
    }

    // The part at `id`, reached again at `depth`, replayed when its first walk is done and
    // neither the depth nor the object count would end the walk inside it: the walk
    // itself would yield the same, errors included. A part on the current path is not
    // done; walking it again is the cycle error.
    Expected<bool, PdfError> replayed(PartKey key, uint64_t depth) {
        // With replay off, every repeated part is walked as though it were new.
        if (!replay_shared_)
            return false;
        const auto found = parts_.find(key);
        if (found == parts_.end())
            return false;
        const Part& part = found->second;
        // Each test matches an error that walking the part would raise inside it: depth past the
        // limit, height beyond the remaining depth, more steps than the remaining count, or the
        // part on the current path (a cycle). The subtractions cannot wrap: depth is checked
        // first, and steps_ never exceeds max_object_count. Example: max depth 10 and a part of
        // height 4 met at depth 7 gives 4 > 3, so the part is walked and raises the error itself.
        if (depth > limits_.max_reference_depth ||
            part.height > limits_.max_reference_depth - depth ||
            part.steps > limits_.max_object_count - steps_ ||
            (key.second ? kids_on_path_ : ancestors_).contains(key.first))
            return false;
        const uint64_t findings =
            (part.failures_end - part.failures_begin) + (part.missing_end - part.missing_begin);
        // Example: with 1,048,570 findings already replayed, a part of 10 more gives 10 > 6, so
        // the walk fails with TooManyObjects.
        if (findings > kMaxReplayedFindings - replayed_findings_) {
            return Unexpected(
                PdfError(PdfError::TooManyObjects{kMaxReplayedFindings + 1, kMaxReplayedFindings}));
        }
        replayed_findings_ += findings;
        append_again(failures_, part.failures_begin, part.failures_end);
        append_again(missing_or_empty_, part.missing_begin, part.missing_end);
        // The replayed nodes are counted as if walked, so later object-count checks match a full
        // walk.
        steps_ += part.steps;
        // The enclosing part learns how deep the replayed nodes would have reached.
        reach(depth + part.height);
        return true;
    }

    // One node at `depth`.
    Expected<void, PdfError> visit(const pdf::Object* value, uint64_t depth) {
        // The depth limit is checked before any replay, as a recursive descent would check it on
        // entry.
        if (depth > limits_.max_reference_depth)
            return Unexpected(PdfError(PdfError::ReferenceDepth{limits_.max_reference_depth}));
        std::optional<PdfObjectId> id;
        if (value->is_ref()) {
            id = to_object_id(value->as_ref());
            // The replay test comes before this node counts itself. The part's recorded steps
            // include the node's own step, because open_part snapshots steps_ before the
            // increment.
            DORV_TRY_ASSIGN(done, replayed({*id, false}, depth));
            if (done)
                return {};
        }
        reach(depth);
        // Pushed before all other frames of this node, so the part closes only after its Leave and
        // every kid.
        if (id) {
            Frame close;
            close.kind = Frame::Kind::Close;
            stack_.push_back(close);
            open_part({*id, false}, depth);
        }
        // The count saturates instead of wrapping.
        if (steps_ < UINT64_MAX)
            ++steps_;
        if (steps_ > limits_.max_object_count)
            return Unexpected(PdfError(PdfError::TooManyObjects{steps_, limits_.max_object_count}));
        if (id) {
            // The node's id is already on the path: a cycle. The run ends with this error, so the
            // open part is never closed.
            if (!ancestors_.insert(*id).second)
                return Unexpected(PdfError(PdfError::ReferenceDepth{limits_.max_reference_depth}));
            Frame leave;
            leave.kind = Frame::Kind::Leave;
            leave.id = *id;
            stack_.push_back(leave);
        }
        DORV_TRY_ASSIGN(resolved, resolve(document_, *value, limits_));
        const pdf::Dictionary* dictionary =
            resolved == nullptr ? nullptr : object_resolution::dictionary_based(*resolved);
        if (dictionary == nullptr)
            return {};
        // Values are inspected when the node is entered, before any kid, so findings come in
        // pre-order.
        DORV_TRY(inspect_name_tree_values(document_, *dictionary, limits_, inspect_file_specs_,
                                          inspect_embedded_file_names_, failures_,
                                          missing_or_empty_));
        if (!object_resolution::contains_key(*dictionary, "Kids"))
            return {};
        const pdf::Object& kids_value = *dictionary->find("Kids");
        DORV_TRY_ASSIGN(kids, resolve(document_, kids_value, limits_));
        if (kids == nullptr || !kids->is_array())
            return {};
        // An indirect /Kids array may be shared by several nodes: a part of its own. Met
        // again below itself (through direct nodes, which the path does not record), it
        // is a cycle like a node met again on its path.
        if (kids_value.is_ref()) {
            const PdfObjectId kids_id = to_object_id(kids_value.as_ref());
            // The /Kids part is keyed at depth + 1, the depth of its kids, which is where the
            // first walk opened it.
            DORV_TRY_ASSIGN(done, replayed({kids_id, true}, depth + 1));
            if (done)
                return {};
            // This /Kids array is already on the path, reached through direct nodes under itself.
            if (!kids_on_path_.insert(kids_id).second)
                return Unexpected(PdfError(PdfError::ReferenceDepth{limits_.max_reference_depth}));
            Frame close;
            close.kind = Frame::Kind::Close;
            stack_.push_back(close);
            open_part({kids_id, true}, depth + 1);
            Frame leave;
            leave.kind = Frame::Kind::Leave;
            leave.id = kids_id;
            leave.kids_array = true;
            stack_.push_back(leave);
        }
        // Pushed last so it pops first: the kids are walked before this node's Leave and Close
        // frames.
        Frame members;
        members.kind = Frame::Kind::Kids;
        members.kids = &kids->as_array();
        members.depth = depth + 1;
        stack_.push_back(members);
        return {};
    }

    const pdf::Document& document_;
    const SafetyLimits& limits_;
    const bool inspect_file_specs_;
    const bool inspect_embedded_file_names_;
    std::vector<RuleFailure>& failures_;
    std::vector<RuleFailure>& missing_or_empty_;
    const bool replay_shared_;
    std::vector<Frame> stack_;
    std::vector<OpenPart> open_;
    // An entry is written only when a part's Close frame pops, so a part still open is not
    // replayed.
    std::map<PartKey, Part> parts_;
    std::set<PdfObjectId> ancestors_;     // node references on the current path
    std::set<PdfObjectId> kids_on_path_;  // indirect /Kids arrays on the current path
    // Counts visited nodes, including those counted through replay, and is checked against
    // max_object_count.
    uint64_t steps_ = 0;
    uint64_t replayed_findings_ = 0;
};

}  // namespace

// Each call builds a fresh walk, so recorded parts and the replay bound do not carry over between
// calls.
Expected<void, PdfError> inspect_name_tree(const pdf::Document& document, const pdf::Object& node,
                                           const SafetyLimits& limits, bool inspect_file_specs,
                                           bool inspect_embedded_file_names,
                                           std::vector<RuleFailure>& failures,
                                           std::vector<RuleFailure>& file_specs_missing_or_empty,
                                           bool replay_shared_parts) {
    return NameTreeWalk(document, limits, inspect_file_specs, inspect_embedded_file_names, failures,
                        file_specs_missing_or_empty, replay_shared_parts)
        .run(node);
}

// When the /AF value is itself a reference, its own id goes into the set as well as the ids of its
// referenced elements. Direct elements have no id and are not recorded.
Expected<void, PdfError> collect_associated_file_spec_ids(const pdf::Document& document,
                                                          const pdf::Object* value,
                                                          const SafetyLimits& limits,
                                                          std::set<PdfObjectId>& ids) {
    if (value == nullptr)
        return {};
    if (value->is_ref())
        ids.insert(to_object_id(value->as_ref()));
    auto resolved = resolve(document, *value, limits);
    DORV_TRY(resolved);
    if (*resolved == nullptr || !(*resolved)->is_array())
        return {};
    for (const pdf::Object& element : (*resolved)->as_array()) {
        if (element.is_ref())
            ids.insert(to_object_id(element.as_ref()));
    }
    return {};
}

// ---------------------------------------------------------------------------
// The stage

Expected<DocumentFeatureSummary, PdfError> inspect(const pdf::Document& document,
                                                   std::span<const PageEntry> pages,
                                                   const SafetyLimits& limits, FD demand,
                                                   const EmbeddedPdfCheck& check_embedded_pdf) {
    DocumentFeatureSummary summary;
    // Set before the catalog is resolved, so even a summary without a catalog carries this id.
    summary.catalog_id = catalog::root_reference_id(document);
    auto resolved_catalog = catalog::resolve_catalog(document, limits);
    DORV_TRY(resolved_catalog);
    // No catalog: the summary returns with only catalog_id set and every other field at its
    // default.
    if (!*resolved_catalog)
        return summary;
    const Catalog& catalog_entry = **resolved_catalog;
    const pdf::Dictionary& catalog = *catalog_entry.dictionary;
    const std::optional<PdfObjectId> catalog_id = summary.catalog_id;

    // MarkInfo and ViewerPreferences.
    auto mark_info = entry_dictionary(document, catalog, "MarkInfo", limits);
    DORV_TRY(mark_info);
    summary.mark_info_object_id = mark_info->id;
    if (mark_info->dictionary != nullptr) {
        summary.mark_info_is_dictionary = true;
        // resolved_bool's answer is stored as given, and the same holds for Suspects and
        // DisplayDocTitle.
        auto marked = object_resolution::resolved_bool(document, *mark_info->dictionary, "Marked",
                                                       limits.max_reference_depth);
        DORV_TRY(marked);
        summary.marked = *marked;
        auto suspects = object_resolution::resolved_bool(document, *mark_info->dictionary,
                                                         "Suspects", limits.max_reference_depth);
        DORV_TRY(suspects);
        summary.suspects = *suspects;
    }
    auto preferences = entry_dictionary(document, catalog, "ViewerPreferences", limits);
    DORV_TRY(preferences);
    summary.viewer_preferences_object_id = preferences->id;
    if (preferences->dictionary != nullptr) {
        summary.viewer_preferences_is_dictionary = true;
        auto title = object_resolution::resolved_bool(
            document, *preferences->dictionary, "DisplayDocTitle", limits.max_reference_depth);
        DORV_TRY(title);
        summary.display_doc_title = *title;
    }

    // The structure tree and the catalog's language.
    auto structure = inspect_structure(document, catalog_entry, limits, demand, summary);
    DORV_TRY(structure);

    summary.catalog_contains_lang = object_resolution::contains_key(catalog, "Lang");
    summary.catalog_has_acro_form = object_resolution::contains_key(catalog, "AcroForm");
    // Any one of these catalog keys marks the document as possibly holding actions. A JavaScript
    // name tree below does the same.
    for (std::string_view key : {"AA", "OpenAction", "Outlines", "AcroForm"}) {
        if (object_resolution::contains_key(catalog, key)) {
            summary.catalog_has_action_candidates = true;
            break;
        }
    }

    // The name dictionary and its EmbeddedFiles tree.
    const pdf::Dictionary* names = nullptr;
    if (object_resolution::contains_key(catalog, "Names")) {
        auto resolved = resolve(document, *catalog.find("Names"), limits);
        DORV_TRY(resolved);
        if (*resolved != nullptr && (*resolved)->is_dict())
            names = &(*resolved)->as_dict();
    }
    summary.contains_embedded_files_name =
        names != nullptr && object_resolution::contains_key(*names, "EmbeddedFiles");
    // Document-level JavaScript is a tree of actions.
    if (names != nullptr && object_resolution::contains_key(*names, "JavaScript"))
        summary.catalog_has_action_candidates = true;
    const bool name_tree_specs = demand.contains(FD::kNoEmbeddedFilesInNameTree);
    const bool name_tree_names = demand.contains(FD::kEmbeddedFileNames);
    // Either demand bit starts the walk; the two flags choose which checks run inside it.
    if ((name_tree_specs || name_tree_names) && names != nullptr) {
        if (const pdf::Object* tree = names->find("EmbeddedFiles")) {
            // The missing-or-empty list is shared with the object scan that may run later, so the
            // name tree's findings come first in it.
            auto walked = inspect_name_tree(document, *tree, limits, name_tree_specs,
                                            name_tree_names, summary.file_specs_with_embedded_files,
                                            summary.file_specs_missing_or_empty_f_or_uf);
            DORV_TRY(walked);
        }
    }

    // Optional content.
    summary.contains_optional_content = object_resolution::contains_key(catalog, "OCProperties");
    if (demand.contains(FD::kOptionalContentNames)) {
        auto oc_findings =
            optional_content::inspect_optional_content(document, catalog, limits, demand);
        DORV_TRY(oc_findings);
        summary.optional_content_missing_names = std::move(oc_findings->missing_names);
        summary.optional_content_duplicate_names = std::move(oc_findings->duplicate_names);
        summary.optional_content_invalid_orders = std::move(oc_findings->invalid_orders);
        summary.optional_content_as_entries = std::move(oc_findings->as_entries);
    }

    // Uses the page list given by the caller, not a walk of the catalog's page tree.
    auto paged = inspect_pages(document, pages, limits, summary);
    DORV_TRY(paged);

    if (object_resolution::contains_key(catalog, "Requirements")) {
        summary.catalog_with_requirements.push_back(
            {"document catalog contains /Requirements", catalog_id});
    }
    if (names != nullptr && object_resolution::contains_key(*names, "AlternatePresentations")) {
        summary.catalog_with_alternate_presentations.push_back(
            {"document name dictionary contains /AlternatePresentations", catalog_id});
    }
    // Only a direct false or a null escapes. true, a number or any other value gives the finding.
    if (const pdf::Object* rendering = catalog.find("NeedsRendering");
        rendering != nullptr && !rendering->is_null() &&
        !(rendering->is_bool() && !rendering->as_bool())) {
        summary.catalog_with_needs_rendering.push_back(
            {"document catalog contains a non-false /NeedsRendering value", catalog_id});
    }

    auto signatures = inspect_signature_references(document, catalog, limits,
                                                   summary.signature_refs_with_digest_keys);
    DORV_TRY(signatures);
    auto permissions = inspect_permissions(document, catalog, catalog_id, limits,
                                           summary.permissions_with_invalid_keys);
    DORV_TRY(permissions);

    // An AcroForm that fails to resolve is a stage error. A form that is not dictionary-based
    // gives no finding.
    if (const pdf::Object* form_value = catalog.find("AcroForm")) {
        auto form = resolve(document, *form_value, limits);
        DORV_TRY(form);
        const pdf::Dictionary* dictionary =
            *form == nullptr ? nullptr : object_resolution::dictionary_based(**form);
        if (dictionary != nullptr && object_resolution::contains_key(*dictionary, "XFA")) {
            summary.acro_forms_with_xfa.push_back(
                {"the catalog AcroForm contains /XFA", catalog_id});
        }
    }

    // Left empty unless kAssociatedFiles is demanded; scan_embedded_files reads it only under that
    // bit.
    std::set<PdfObjectId> associated;
    if (demand.contains(FD::kAssociatedFiles)) {
        auto collected = associated_file_specs(document, catalog, pages, limits);
        DORV_TRY(collected);
        associated = std::move(*collected);
    }
    if (demand.contains(FD::kEmbeddedFileObjectScan)) {
        // The memo lives for the whole scan. Nested stages run by check_embedded_pdf find it
        // through nested_answers.
        const NestedAnswersScope memo;
        auto scanned = scan_embedded_files(
            document, limits, demand, associated,
            {summary.file_specs_missing_f_or_uf, summary.file_specs_missing_or_empty_f_or_uf,
             summary.file_specs_missing_af_relationship, summary.file_specs_not_associated,
             summary.embedded_files_with_invalid_mime, summary.embedded_files_not_pdfa},
            check_embedded_pdf);
        DORV_TRY(scanned);
    }
    return summary;
}

}  // namespace dorv::document_features
