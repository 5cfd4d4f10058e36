// The rule families that the evaluator runs, and the aggregation of findings into
// failures they share. Every operation appends to the evaluator's accumulator and
// never fails; identifiers are written in their PDF/A-1 form ("PDFA1B-", "PDFA1A-")
// or as "PDFUA1-".
#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "inspection.h"
#include "model.h"
#include "platform/base/expected.h"
#include "report.h"
#include "safety_limits.h"
#include "stream_safety.h"
#include "syntax.h"

namespace dorv::validation {

// The findings behind a rule as aggregation reads them: a list, or a fold of one
// (`FindingList`) that keeps what aggregation needs.
class Findings {
  public:
    Findings(std::span<const RuleFailure> list)
        : size_(list.size()), front_(list.empty() ? nullptr : &list.front()) {
        for (const RuleFailure& finding : list) {
            if (!(finding.description == front_->description &&
                  finding.object_id == front_->object_id)) {
                uniform_ = false;
                break;
            }
        }
    }
    Findings(const std::vector<RuleFailure>& list) : Findings(std::span<const RuleFailure>(list)) {}
    Findings(std::initializer_list<RuleFailure> list)
        : Findings(std::span<const RuleFailure>(list.begin(), list.size())) {}
    Findings(const FindingList& list)
        : size_(list.size()),
          front_(list.empty() ? nullptr : &list.front()),
          uniform_(list.uniform()) {}

    bool empty() const { return size_ == 0; }
    uint64_t size() const { return size_; }
    const RuleFailure& front() const { return *front_; }
    // Every finding has the first one's description and object identity.
    bool uniform() const { return uniform_; }

  private:
    uint64_t size_ = 0;
    const RuleFailure* front_ = nullptr;
    bool uniform_ = true;
};

// ---------------------------------------------------------------------------
// Profile groups (rules.cpp)

// A set of profiles, one bit per profile ordinal.
using ProfileSet = uint16_t;

constexpr ProfileSet profile_bit(ValidationProfile profile) {
    return static_cast<ProfileSet>(1u << static_cast<unsigned>(profile));
}

inline constexpr ProfileSet kPart1 =
    profile_bit(ValidationProfile::PdfA1b) | profile_bit(ValidationProfile::PdfA1a);
inline constexpr ProfileSet kPart2 = profile_bit(ValidationProfile::PdfA2b) |
                                     profile_bit(ValidationProfile::PdfA2a) |
                                     profile_bit(ValidationProfile::PdfA2u);
inline constexpr ProfileSet kPart3 = profile_bit(ValidationProfile::PdfA3b) |
                                     profile_bit(ValidationProfile::PdfA3a) |
                                     profile_bit(ValidationProfile::PdfA3u);
inline constexpr ProfileSet kParts23 = kPart2 | kPart3;
inline constexpr ProfileSet kAllPdfa = kPart1 | kParts23;
inline constexpr ProfileSet kLevelA = profile_bit(ValidationProfile::PdfA1a) |
                                      profile_bit(ValidationProfile::PdfA2a) |
                                      profile_bit(ValidationProfile::PdfA3a);
inline constexpr ProfileSet kUnicodeMapping =
    kLevelA | profile_bit(ValidationProfile::PdfA2u) | profile_bit(ValidationProfile::PdfA3u);
inline constexpr ProfileSet kUnicodeValue = kUnicodeMapping & kParts23;
inline constexpr ProfileSet kPrivateUse =
    profile_bit(ValidationProfile::PdfA2a) | profile_bit(ValidationProfile::PdfA3a);

constexpr bool in_profiles(ProfileSet set, ValidationProfile profile) {
    return (set & profile_bit(profile)) != 0;
}

// ---------------------------------------------------------------------------
// Aggregation (rules.cpp)

struct JoinedFailure {
    std::string message;
    std::optional<PdfObjectId> object_id;
};

// The message (the first finding's description) and the identity (the first
// finding's, when every finding shares its description and identity) of a
// non-empty list. An empty list is a caller's error, reported as
// "failure aggregation requires at least one entry".
Expected<JoinedFailure, std::string> joined_failure(Findings findings);

// One Conformance failure for a non-empty list, counting every finding.
void aggregate_failures(Findings findings, std::string_view rule_id, ValidationFailures& failures);

// As aggregate_failures; a location is put in front of the message ("{}: {}") when
// the first finding carries no identity.
void aggregate_failures_with_location(Findings findings, std::string_view rule_id,
                                      std::optional<std::string_view> location,
                                      ValidationFailures& failures);

// One Conformance failure with a fixed message for a non-empty identity list; the
// identity when the list holds exactly one, every entry counted.
void identity_list_failure(std::span<const PdfObjectId> ids, std::string_view rule_id,
                           std::string_view message, ValidationFailures& failures);

// One Conformance failure counted once.
void push_direct(std::string_view rule_id, std::string_view message,
                 std::optional<PdfObjectId> object_id, ValidationFailures& failures);

// ---------------------------------------------------------------------------
// Metadata, identification and Info consistency (rules_metadata.cpp)

struct ExtensionSchemaRule {
    std::string_view rule_id;
    std::string_view message;
};
// The rule of extension-schema test 1 to 19; nothing for other numbers.
std::optional<ExtensionSchemaRule> extension_schema_rule(uint8_t test);

struct IdentificationPrefixRule {
    std::string_view rule_id;
    std::string_view property;  // the word in the message
    ProfileSet profiles;
};
// The rule of identification prefix test 4 to 7; nothing for other numbers.
std::optional<IdentificationPrefixRule> identification_prefix_rule(uint8_t test);

void validate_metadata_stream(const model::PdfDocument& document, ValidationFailures& failures);
void validate_metadata_filter(const model::PdfDocument& document, ValidationFailures& failures);
void validate_xmp_parse_error(const model::PdfDocument& document, ValidationFailures& failures);
// Packet header, encoding, schema and prefix rules; nothing without XMP facts.
void validate_xmp_content(ValidationProfile profile, const model::PdfDocument& document,
                          ValidationFailures& failures);
void validate_identification_schema(const model::PdfDocument& document,
                                    ValidationFailures& failures);
// pdfaid:part and pdfaid:conformance; nothing without the PDF/A identification.
void validate_identification_values(ValidationProfile profile, const model::PdfDocument& document,
                                    ValidationFailures& failures);

using DeclaredValueTest = bool (*)(const std::vector<std::string>& values,
                                   ValidationProfile profile);

// The Metadata failure of a declaration that does not pass `accept`: "XMP has no
// {noun} declaration" when there are no XMP facts (`values` absent), else the
// values in quoted-list form against the expected text.
std::optional<ValidationFailure> require_single_declared_value(
    const std::vector<std::string>* values, ValidationProfile profile, std::string_view rule_id,
    std::string_view expected, std::string_view noun, std::optional<PdfObjectId> xmp_object,
    DeclaredValueTest accept);

using Equivalence = bool (*)(std::string_view info_text, std::string_view xmp_value);

// Compares one Info entry with its XMP values; skipped when the Info map lacks the key.
void compare_field(const std::map<std::string, std::string>& info, std::string_view key,
                   std::string_view xmp_label, const std::vector<std::string>& xmp_values,
                   std::string_view rule_id, ValidationFailures& failures,
                   std::optional<PdfObjectId> info_object, Equivalence equivalent);

// The Info entries against the XMP packet (PDF/A part 1).
void validate_info_consistency(const model::PdfDocument& document, ValidationFailures& failures);

// An Info date text (UTF-8) and an XMP date denote the same instant.
bool info_date_equivalent(std::string_view info_text, std::string_view xmp_value);

// ---------------------------------------------------------------------------
// Document-level and PDF/UA-1 rules (rules_ua.cpp)

// /MarkInfo with /Marked true, under the given identifier.
void validate_mark_info(const DocumentFeatureSummary& features, ValidationFailures& failures,
                        std::string_view rule_id);
void validate_suspects(const DocumentFeatureSummary& features, ValidationFailures& failures);
void validate_struct_tree_root_presence(const DocumentFeatureSummary& features,
                                        ValidationFailures& failures);
void validate_viewer_preferences(const DocumentFeatureSummary& features,
                                 ValidationFailures& failures);

// The PDF/UA-1 block of the evaluator, with its check points and stage cuts.
ValidationFailures collect_pdfua_failures(const model::PdfDocument& document,
                                          const model::InspectionSummary& inspections,
                                          ValidationMode mode,
                                          std::optional<model::InspectionStage> stage);

// ---------------------------------------------------------------------------
// File structure, object limits and streams (rules_structure.cpp)

void validate_object_limits(ValidationProfile profile, const ObjectLimitsSummary& limits,
                            const ContentExecutionSummary& content, ValidationFailures& failures);
void validate_stream_safety(ValidationProfile profile, const StreamSafetySummary& streams,
                            const ContentExecutionSummary& content, ValidationFailures& failures);

// ---------------------------------------------------------------------------
// Document features, structure tree and interactive elements (rules_features.cpp)

void validate_forms(const FormSummary& forms, ValidationFailures& failures);
void validate_actions(ValidationProfile profile, const ActionSummary& actions,
                      ValidationFailures& failures);
void validate_annotations(const std::optional<std::string>& output_color_space,
                          ValidationProfile profile, const AnnotationSummary& annotations,
                          ValidationFailures& failures);
void validate_structure_tree(const DocumentFeatureSummary& features, ValidationFailures& failures);
void validate_document_features(ValidationProfile profile, const DocumentFeatureSummary& features,
                                Findings action_file_specs_missing_f_or_uf,
                                ValidationFailures& failures);
void validate_pdf_specifications(ValidationProfile profile,
                                 std::span<const RuleFailure> feature_file_specs,
                                 std::span<const RuleFailure> action_file_specs,
                                 ValidationFailures& failures);

// ---------------------------------------------------------------------------
// Graphics, XObjects, colour and output intents (rules_graphics.cpp)

// The ICC colour space of the last PDF/A output intent ("GTS_PDFA1", "GTS_PDFA2" or
// "GTS_PDFA3" with a stream profile); absent when there is none or it has no header.
std::optional<std::string> pdfa_output_color_space(const model::PdfDocument& document);
void validate_output_intent_profiles(ValidationProfile profile, const model::PdfDocument& document,
                                     ValidationFailures& failures);
void validate_output_intent_identity(const model::PdfDocument& document,
                                     ValidationFailures& failures);
void validate_output_intents(ValidationProfile profile, const model::PdfDocument& document,
                             ValidationFailures& failures);
void validate_device_color_spaces(const std::optional<std::string>& output_color_space,
                                  const IccBasedSummary& colour, ValidationFailures& failures);
void validate_graphics(ValidationProfile profile, const GraphicsSummary& graphics,
                       const ContentExecutionSummary& content, bool has_output_color_space,
                       ValidationFailures& failures);
void validate_xobjects(ValidationProfile profile, const XObjectSummary& xobjects,
                       ValidationFailures& failures);

// ---------------------------------------------------------------------------
// Fonts (rules_fonts.cpp)

void validate_font_dictionaries(ValidationProfile profile, const FontEmbeddingSummary& fonts,
                                ValidationFailures& failures);
void validate_font_embedding(Findings not_embedded, ValidationFailures& failures);

}  // namespace dorv::validation
