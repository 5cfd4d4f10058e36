// The rule evaluator's PDF/A block and the aggregation of findings into failures.
#include "rules.h"

#include <algorithm>
#include <set>

#include "rule_families.h"

namespace dorv::validation {

// ---------------------------------------------------------------------------
// Aggregation

Expected<JoinedFailure, std::string> joined_failure(Findings findings) {
    // The aggregation functions check for emptiness before calling, so they never reach this error
    // path.
    if (findings.empty()) {
        return Unexpected(std::string("failure aggregation requires at least one entry"));
    }
    const RuleFailure& first = findings.front();
    // The identity is kept only when every finding agrees. Example: two findings with the same
    // description on objects 5 0 and 7 0 give that description with no identity.
    return JoinedFailure{first.description, findings.uniform() ? first.object_id : std::nullopt};
}

void aggregate_failures(Findings findings, std::string_view rule_id, ValidationFailures& failures) {
    aggregate_failures_with_location(findings, rule_id, std::nullopt, failures);
}

void aggregate_failures_with_location(Findings findings, std::string_view rule_id,
                                      std::optional<std::string_view> location,
                                      ValidationFailures& failures) {
    if (findings.empty()) {
        return;  // nothing to report (checked first: most lists are empty)
    }
    // The list is known to be non-empty, so `joined` always holds a value here.
    auto joined = joined_failure(findings);
    std::string message = std::move(joined->message);
    // The test looks at the first finding's identity, not the joined one. A mixed list whose first
    // finding has an identity therefore gets neither a location nor an identity. Example: location
    // "direct profile" and message "bad range" give "direct profile: bad range".
    if (location && !findings.front().object_id) {
        message = std::string(*location) + ": " + message;
    }
    // One entry for the whole list, counting every finding: three findings add one failure and
    // three failed checks.
    failures.push_with_check_count(
        failure(rule_id, message, joined->object_id, FailureCategory::Conformance),
        findings.size());
}

void identity_list_failure(std::span<const PdfObjectId> ids, std::string_view rule_id,
                           std::string_view message, ValidationFailures& failures) {
    if (ids.empty()) {
        return;
    }
    // With two or more identities, none is singled out, but all are still counted.
    const std::optional<PdfObjectId> id =
        ids.size() == 1 ? std::optional<PdfObjectId>(ids.front()) : std::nullopt;
    failures.push_with_check_count(failure(rule_id, message, id, FailureCategory::Conformance),
                                   ids.size());
}

void push_direct(std::string_view rule_id, std::string_view message,
                 std::optional<PdfObjectId> object_id, ValidationFailures& failures) {
    failures.push(failure(rule_id, message, object_id, FailureCategory::Conformance));
}

namespace {

// ---------------------------------------------------------------------------
// Rules the PDF/A block emits itself

template <typename List>
const List& by_part(ValidationProfile profile, const List& part1, const List& parts23) {
    // Picks the part 1 list for PDF/A-1 profiles and the other list for parts 2 and 3.
    return is_pdfa_2_or_3(profile) ? parts23 : part1;
}

bool absent_or_empty(const std::optional<std::string>& id) {
    // For parts 2 and 3, an ID that is present but empty counts as missing.
    return !id || id->empty();
}

void validate_encryption(const model::PdfDocument& document, ValidationFailures& failures) {
    if (document.encrypted) {
        push_direct("PDFA1B-ENCRYPTION-001", "PDF/A-1b does not permit encryption", std::nullopt,
                    failures);
    }
}

void validate_trailer_id(ValidationProfile profile, const model::PdfDocument& document,
                         const HeaderSummary& header, ValidationFailures& failures) {
    bool fails = false;
    // Part 1 asks only that an ID entry exist: for linearized files it must be in the first-page
    // trailer; otherwise either the last trailer or the document's trailer may hold it. Parts 2
    // and 3 need a non-empty value in the applicable trailer.
    if (!is_pdfa_2_or_3(profile)) {
        fails = header.is_linearized ? !header.has_first_linearized_trailer_id
                                     : (!header.last_trailer_id && !document.trailer_id);
    } else {
        fails = header.is_linearized ? absent_or_empty(header.first_linearized_trailer_id)
                                     : absent_or_empty(header.last_trailer_id);
    }
    if (fails) {
        push_direct("PDFA1B-TRAILER-ID-001",
                    "the applicable document trailer does not contain an ID entry", std::nullopt,
                    failures);
    }
}

// This fires when the first-page trailer declares an ID without a readable value, or with a value
// unlike the last trailer's. The rule is skipped when the last trailer has no ID.
void validate_linearized_trailer_id(const HeaderSummary& header, ValidationFailures& failures) {
    if (header.is_linearized && header.has_first_linearized_trailer_id && header.last_trailer_id &&
        (!header.first_linearized_trailer_id ||
         *header.first_linearized_trailer_id != *header.last_trailer_id)) {
        push_direct("PDFA1B-LINEARIZED-TRAILER-ID-001",
                    "the first-page and last trailer ID values differ in a linearized PDF",
                    std::nullopt, failures);
    }
}

void validate_catalog(const model::PdfDocument& document, ValidationFailures& failures) {
    // The catalog reference is attached when known, so the failure may point at the object that
    // failed to resolve.
    if (!document.catalog_present) {
        push_direct("PDFA1B-CATALOG-001",
                    "document trailer does not resolve to a Catalog dictionary",
                    document.catalog_reference, failures);
    }
}

void validate_language(ValidationProfile profile, const model::InspectionSummary& inspections,
                       ValidationFailures& failures) {
    // The document-level list and the content list are aggregated separately under the same rule,
    // so this can add up to two failures.
    aggregate_failures_with_location(
        by_part(profile, inspections.document_features.language_failures,
                inspections.document_features.language_failures_pdfa23),
        "PDFA1A-LANG-001", std::nullopt, failures);
    aggregate_failures_with_location(by_part(profile, inspections.content.language_failures,
                                             inspections.content.language_failures_pdfa23),
                                     "PDFA1A-LANG-001", std::nullopt, failures);
}

// Mark info, structure tree and language of the accessible levels.
void validate_tagged_document(ValidationProfile profile,
                              const model::InspectionSummary& inspections,
                              ValidationFailures& failures) {
    // The rule identifier is passed in so that the shared mark-info check reports under the PDF/A
    // name here.
    validate_mark_info(inspections.document_features, failures, "PDFA1A-TAGGED-DOCUMENT-001");
    validate_structure_tree(inspections.document_features, failures);
    validate_language(profile, inspections, failures);
}

// Location prefixes used only when a list's first finding carries no object identity.
constexpr std::string_view kDirectProfile = "direct profile";
constexpr std::string_view kDirectDeviceN = "direct DeviceN space";

void validate_icc_based(ValidationProfile profile, const IccBasedSummary& colour,
                        ValidationFailures& failures) {
    aggregate_failures_with_location(by_part(profile, colour.failures, colour.failures_pdfa2),
                                     "PDFA1B-ICCBASED-001", kDirectProfile, failures);
    aggregate_failures_with_location(colour.component_failures, "PDFA1B-ICCBASED-COMPONENTS-001",
                                     kDirectProfile, failures);
    aggregate_failures_with_location(by_part(profile, colour.invalid_devicen_components,
                                             colour.invalid_devicen_components_pdfa2),
                                     "PDFA1B-DEVICEN-COMPONENTS-001", kDirectDeviceN, failures);
    // Colorant and separation-consistency rules apply only to parts 2 and 3; separations are
    // reported without a location.
    if (is_pdfa_2_or_3(profile)) {
        aggregate_failures_with_location(colour.invalid_devicen_colorants,
                                         "PDFA1B-DEVICEN-COLORANTS-001", kDirectDeviceN, failures);
        aggregate_failures_with_location(colour.inconsistent_separations,
                                         "PDFA1B-SEPARATION-CONSISTENCY-001", std::nullopt,
                                         failures);
    }
}

void validate_unicode_names(ValidationProfile profile, const model::InspectionSummary& inspections,
                            ValidationFailures& failures) {
    if (!is_pdfa_2_or_3(profile)) {
        return;
    }
    // Both sources feed one failure. Name findings come first, so when there are any, the message
    // is taken from them.
    std::vector<RuleFailure> combined = inspections.unicode_names.failures;
    const auto& structure = inspections.document_features.invalid_unicode_structure_types;
    combined.insert(combined.end(), structure.begin(), structure.end());
    aggregate_failures(combined, "PDFA1B-UNICODE-NAME-001", failures);
}

// The Unicode-mapping findings less those that equal an exempted Type 3 finding.
std::vector<RuleFailure> without_exemptions(const std::vector<RuleFailure>& findings,
                                            const std::vector<RuleFailure>& exemptions) {
    // With no exemptions, the list is returned as it is, without building a set.
    if (exemptions.empty()) {
        return findings;
    }
    // The finding order is total and agrees with equality (description and identity).
    const std::set<RuleFailure, FindingOrder> exempt(exemptions.begin(), exemptions.end());
    std::vector<RuleFailure> kept;
    kept.reserve(findings.size());
    for (const RuleFailure& finding : findings) {
        // Every finding equal to an exemption is dropped, duplicates included.
        if (!exempt.contains(finding)) {
            kept.push_back(finding);
        }
    }
    return kept;
}

void validate_unicode_mapping_and_values(ValidationProfile profile,
                                         const FontEmbeddingSummary& fonts,
                                         ValidationFailures& failures) {
    // Type 3 exemptions apply only to parts 2 and 3; PdfA1a gets the full mapping list.
    if (in_profiles(kUnicodeMapping, profile)) {
        if (is_pdfa_2_or_3(profile)) {
            aggregate_failures(without_exemptions(fonts.invalid_unicode_mappings,
                                                  fonts.unicode_mapping_type3_exemptions),
                               "PDFA1A-UNICODE-MAPPING-001", failures);
        } else {
            aggregate_failures(fonts.invalid_unicode_mappings, "PDFA1A-UNICODE-MAPPING-001",
                               failures);
        }
    }
    // Unicode values are checked only for the a and u levels of parts 2 and 3.
    if (in_profiles(kUnicodeValue, profile)) {
        aggregate_failures(fonts.invalid_unicode_values, "PDFA1B-UNICODE-VALUE-001", failures);
    }
}

void validate_private_use_and_notdef(ValidationProfile profile, const FontEmbeddingSummary& fonts,
                                     ValidationFailures& failures) {
    // Only PdfA2a and PdfA3a check private-use characters.
    if (in_profiles(kPrivateUse, profile)) {
        aggregate_failures(fonts.unicode_pua_without_actual_text,
                           "PDFA1A-UNICODE-PUA-ACTUALTEXT-001", failures);
    }
    if (is_pdfa_2_or_3(profile)) {
        aggregate_failures(fonts.notdef_glyphs, "PDFA1B-NOTDEF-GLYPH-001", failures);
    }
}

// Early-exit control of one evaluation: check points stop at the first failure and
// the cut of the given stage stops whatever was found, in Lazy mode only.
class Probe {
  public:
    // The probe keeps a reference, so check() sees failures appended after it was built; the
    // accumulator must outlive it.
    Probe(ValidationMode mode, std::optional<model::InspectionStage> stage,
          const ValidationFailures& failures)
        : lazy_(mode == ValidationMode::Lazy), stage_(stage), failures_(failures) {}

    // In a mode other than Lazy, this never stops the evaluation.
    bool check() const { return lazy_ && !failures_.is_empty(); }
    // With no stage given, no cut ever fires.
    bool cut(model::InspectionStage stage) const { return lazy_ && stage_ == stage; }

  private:
    bool lazy_;
    std::optional<model::InspectionStage> stage_;
    const ValidationFailures& failures_;
};

ValidationFailures collect_pdfa_failures(const model::PdfDocument& document,
                                         const model::InspectionSummary& in,
                                         ValidationProfile profile, ValidationMode mode,
                                         std::optional<model::InspectionStage> stage) {
    using model::InspectionStage;
    ValidationFailures out;
    const Probe probe(mode, stage, out);
    const bool part1 = !is_pdfa_2_or_3(profile);

    validate_encryption(document, out);  // 1
    // Unavailable encrypted content ends the block in every mode, after the encryption rule has
    // been recorded.
    if (document.encrypted_content_unavailable || probe.check()) {
        return out;
    }
    validate_header(profile, in.header, out);  // 2
    if (probe.check()) {
        return out;
    }
    validate_trailer_id(profile, document, in.header, out);  // 3
    if (probe.check()) {
        return out;
    }
    // The check below still runs when part 2 or 3 skips step 4; with nothing new appended, it
    // simply repeats the previous result.
    if (part1) {
        validate_linearized_trailer_id(in.header, out);  // 4
    }
    if (probe.check()) {
        return out;
    }
    validate_catalog(document, out);  // 5
    if (probe.check()) {
        return out;
    }
    validate_metadata_stream(document, out);  // 6
    if (probe.check()) {
        return out;
    }
    validate_metadata_filter(document, out);  // 7
    if (probe.check()) {
        return out;
    }
    validate_xmp_parse_error(document, out);  // 8
    if (probe.check()) {
        return out;
    }
    validate_xmp_content(profile, document, out);  // 9
    if (probe.check()) {
        return out;
    }
    validate_identification_schema(document, out);  // 10
    if (probe.check()) {
        return out;
    }
    validate_identification_values(profile, document, out);  // 11
    if (probe.check()) {
        return out;
    }
    if (part1) {
        validate_info_consistency(document, out);  // 12
    }
    if (probe.check()) {
        return out;
    }
    if (in_profiles(kLevelA, profile)) {
        validate_tagged_document(profile, in, out);  // 13
    }
    if (probe.check()) {
        return out;
    }
    validate_output_intents(profile, document, out);  // 14
    // A cut returns in Lazy mode even when nothing failed, leaving the later stages unevaluated.
    if (probe.check() || probe.cut(InspectionStage::Content)) {
        return out;
    }
    validate_icc_based(profile, in.icc_based, out);  // 15
    if (probe.check()) {
        return out;
    }
    // Computed once and shared by steps 16, 18 and 19.
    const std::optional<std::string> output_color_space = pdfa_output_color_space(document);
    validate_device_color_spaces(output_color_space, in.icc_based, out);  // 16
    if (probe.check() || probe.cut(InspectionStage::IccBased)) {
        return out;
    }
    validate_xobjects(profile, in.xobjects, out);  // 17
    if (probe.check() || probe.cut(InspectionStage::XObjects)) {
        return out;
    }
    validate_graphics(profile, in.graphics, in.content, output_color_space.has_value(),
                      out);  // 18
    if (probe.check() || probe.cut(InspectionStage::Graphics)) {
        return out;
    }
    validate_annotations(output_color_space, profile, in.annotations, out);  // 19
    if (probe.check() || probe.cut(InspectionStage::Annotations)) {
        return out;
    }
    validate_actions(profile, in.actions, out);  // 20
    if (probe.check() || probe.cut(InspectionStage::Actions)) {
        return out;
    }
    validate_forms(in.forms, out);  // 21
    if (probe.check() || probe.cut(InspectionStage::Forms)) {
        return out;
    }
    validate_document_features(profile, in.document_features, in.actions.file_specs_missing_f_or_uf,
                               out);  // 22
    if (probe.check() || probe.cut(InspectionStage::DocumentFeaturesComplete)) {
        return out;
    }
    // Steps 23 to 26 run with no check between them, so Lazy mode can return several failures from
    // this group. The StreamSafety and UnicodeNames cuts both stop here.
    validate_unicode_names(profile, in, out);  // 23
    validate_pdf_specifications(profile, in.document_features.file_specs_with_embedded_files,
                                in.actions.file_specs_with_embedded_files, out);  // 24
    validate_object_limits(profile, in.object_limits, in.content, out);           // 25
    validate_stream_safety(profile, in.stream_safety, in.content, out);           // 26
    if (probe.check() || probe.cut(InspectionStage::StreamSafety) ||
        probe.cut(InspectionStage::UnicodeNames)) {
        return out;
    }
    // Steps 27 and 28 run together before the next check.
    validate_font_dictionaries(profile, in.font_embedding, out);           // 27
    validate_unicode_mapping_and_values(profile, in.font_embedding, out);  // 28
    if (probe.check()) {
        return out;
    }
    validate_private_use_and_notdef(profile, in.font_embedding, out);  // 29
    // No check or cut follows step 29, so both the private-use and notdef rules and font embedding
    // always run once this point is reached.
    validate_font_embedding(in.font_embedding.failures, out);
    return out;
}

}  // namespace

ValidationFailures collect_validation_failures(const model::PdfDocument& document,
                                               const model::InspectionSummary& inspections,
                                               ValidationProfile profile, ValidationMode mode,
                                               std::optional<model::InspectionStage> stage) {
    // Only PdfUa1 goes to the PDF/UA block; every other profile runs the PDF/A block.
    if (profile == ValidationProfile::PdfUa1) {
        return collect_pdfua_failures(document, inspections, mode, stage);
    }
    return collect_pdfa_failures(document, inspections, profile, mode, stage);
}

}  // namespace dorv::validation
