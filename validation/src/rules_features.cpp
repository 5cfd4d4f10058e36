// Document-feature, structure-tree and interactive-element rules of the PDF/A
// profiles.
#include "rule_families.h"

namespace dorv::validation {

namespace {

// One aggregated rule: the list read for part 1 and for parts 2 and 3 (null: off),
// further limited to a set of profiles.
template <typename Summary>
struct PartListRule {
    std::string_view rule_id;
    // Pointer to the member of Summary that holds the PDF/A-1 findings for this rule; nullptr
    // means the rule is not checked for part 1.
    const std::vector<RuleFailure> Summary::*part1;
    // Pointer to the member read for parts 2 and 3; several entries point both members at the same
    // list, and nullptr turns the rule off for those parts.
    const std::vector<RuleFailure> Summary::*parts23;
    // Defaults to every PDF/A profile; entries of the tail table narrow it to kPart3 or kPart2,
    // which aggregate_by_part checks with in_profiles.
    ProfileSet profiles = kAllPdfa;
};

// N is deduced from the array reference, so any fixed table can be passed. Entries are visited in
// table order, so failures are appended in that order. For each entry the part-1 or parts-2/3
// member is chosen by profile, and the entry is skipped when that member is null or the profile is
// outside its set. Example: under a part-1 profile the PAGE-ADDITIONAL-ACTIONS entry has a null
// part1 and adds nothing.
template <typename Summary, std::size_t N>
void aggregate_by_part(const PartListRule<Summary> (&table)[N], ValidationProfile profile,
                       const Summary& summary, ValidationFailures& failures) {
    const bool parts23 = is_pdfa_2_or_3(profile);
    for (const auto& rule : table) {
        const auto list = parts23 ? rule.parts23 : rule.part1;
        if (list != nullptr && in_profiles(rule.profiles, profile)) {
            // summary.*list dereferences the member pointer to reach the chosen vector of
            // findings, which is then aggregated under the entry's identifier.
            aggregate_failures(summary.*list, rule.rule_id, failures);
        }
    }
}

using AS = ActionSummary;

// The widget-action rule of parts 2 and 3 joins two lists and is evaluated apart.
constexpr PartListRule<AS> kActionRules[] = {
    {"PDFA1B-WIDGET-ADDITIONAL-ACTIONS-001", &AS::widgets_with_additional_actions, nullptr},
    {"PDFA1B-ACTION-TYPE-001", &AS::invalid_action_types, &AS::invalid_action_types_pdfa2},
    {"PDFA1B-NAMED-ACTION-001", &AS::invalid_named_actions, &AS::invalid_named_actions},
    {"PDFA1B-FIELD-ADDITIONAL-ACTIONS-001", &AS::fields_with_additional_actions,
     &AS::fields_with_additional_actions},
    {"PDFA1B-CATALOG-ADDITIONAL-ACTIONS-001", &AS::catalog_with_additional_actions,
     &AS::catalog_with_additional_actions},
    {"PDFA1B-PAGE-ADDITIONAL-ACTIONS-001", nullptr, &AS::pages_with_additional_actions},
};

using AN = AnnotationSummary;

// The colour rule depends on the output colour space and is evaluated apart.
constexpr PartListRule<AN> kAnnotationRules[] = {
    {"PDFA1B-ANNOTATION-SUBTYPE-001", &AN::invalid_subtypes, &AN::invalid_subtypes_pdfa2},
    {"PDFA1B-ANNOTATION-OPACITY-001", &AN::invalid_opacities, nullptr},
    {"PDFA1B-ANNOTATION-FLAGS-001", &AN::invalid_flags, &AN::invalid_flags_pdfa2},
    {"PDFA1B-ANNOTATION-FLAGS-PRESENT-001", nullptr, &AN::missing_flags_pdfa2},
    {"PDFA1B-ANNOTATION-AP-REQUIRED-001", nullptr, &AN::missing_appearances_pdfa2},
    {"PDFA1B-ANNOTATION-AP-ENTRIES-001", &AN::invalid_appearance_entries,
     &AN::invalid_appearance_entries},
    {"PDFA1B-WIDGET-BUTTON-APPEARANCE-001", &AN::invalid_button_appearances,
     &AN::invalid_button_appearances},
    {"PDFA1B-ANNOTATION-NORMAL-APPEARANCE-001", &AN::invalid_other_appearances,
     &AN::invalid_other_appearances},
};

using DF = DocumentFeatureSummary;

// Parts 2 and 3; the action summary's file-specification list follows the document
// features' under the same identifier and is evaluated apart.
constexpr PartListRule<DF> kFeatureRulesHead[] = {
    {"PDFA1B-PAGE-BOUNDARY-001", nullptr, &DF::invalid_page_boundaries},
    {"PDFA1B-PRES-STEPS-001", nullptr, &DF::pages_with_pres_steps},
    {"PDFA1B-CATALOG-REQUIREMENTS-001", nullptr, &DF::catalog_with_requirements},
    {"PDFA1B-ALTERNATE-PRESENTATIONS-001", nullptr, &DF::catalog_with_alternate_presentations},
    {"PDFA1B-CATALOG-NEEDS-RENDERING-001", nullptr, &DF::catalog_with_needs_rendering},
    {"PDFA1B-PERMS-ENTRIES-001", nullptr, &DF::permissions_with_invalid_keys},
    {"PDFA1B-ACROFORM-XFA-001", nullptr, &DF::acro_forms_with_xfa},
    {"PDFA1B-OPTIONAL-CONTENT-NAME-001", nullptr, &DF::optional_content_missing_names},
    {"PDFA1B-OPTIONAL-CONTENT-DUPLICATE-NAME-001", nullptr, &DF::optional_content_duplicate_names},
    {"PDFA1B-OPTIONAL-CONTENT-ORDER-001", nullptr, &DF::optional_content_invalid_orders},
    {"PDFA1B-OPTIONAL-CONTENT-AS-001", nullptr, &DF::optional_content_as_entries},
    {"PDFA1B-SIGNATURE-REFERENCE-001", nullptr, &DF::signature_refs_with_digest_keys},
    {"PDFA1B-FILE-SPEC-F-AND-UF-001", nullptr, &DF::file_specs_missing_f_or_uf},
};

// Run for parts 2 and 3 after the action file-specification findings, so those findings come right
// after the head table's F-and-UF entry. Each entry here is further limited: three of them to the
// kPart3 set, the embedded-PDF/A rule to kPart2.
constexpr PartListRule<DF> kFeatureRulesTail[] = {
    {"PDFA1B-EMBEDDED-FILE-MIME-001", nullptr, &DF::embedded_files_with_invalid_mime, kPart3},
    {"PDFA1B-FILE-SPEC-AF-RELATIONSHIP-001", nullptr, &DF::file_specs_missing_af_relationship,
     kPart3},
    {"PDFA1B-FILE-SPEC-ASSOCIATION-001", nullptr, &DF::file_specs_not_associated, kPart3},
    {"PDFA1B-EMBEDDED-FILE-PDFA-001", nullptr, &DF::embedded_files_not_pdfa, kPart2},
};

// A structure-tree flag rule of the accessible levels.
struct StructureFlagRule {
    std::string_view rule_id;
    std::string_view message;
    // Returns true when the rule fails for the given feature flags; the captureless lambdas in the
    // table convert to this plain function pointer, which keeps the table constexpr.
    bool (*fails)(const DF&);
    bool catalog_fallback;  // the catalog's identity when the root has none
};

// Evaluated in table order. Only the standard-remap rule lacks the catalog fallback, so its
// failure has no object id when the root id is absent.
constexpr StructureFlagRule kStructureRules[] = {
    {"PDFA1A-STRUCT-TREE-ROOT-001",
     "the document catalog must contain a StructTreeRoot entry describing the logical structure "
     "hierarchy",
     [](const DF& f) { return !f.struct_tree_root_present || !f.struct_tree_root_valid; }, true},
    {"PDFA1A-STRUCT-TREE-ROLE-MAP-CYCLE-001",
     "the StructTreeRoot RoleMap must not contain a circular mapping",
     [](const DF& f) { return f.struct_tree_role_map_has_cycle; }, true},
    {"PDFA1A-STRUCT-TREE-ROLE-MAP-001",
     "every non-standard structure type must resolve through RoleMap to a standard structure "
     "type",
     [](const DF& f) { return f.struct_tree_has_unmapped_type; }, true},
    {"PDFA1A-STRUCT-TREE-ROLE-MAP-STANDARD-001", "a standard structure type must not be remapped",
     [](const DF& f) { return f.struct_tree_role_map_has_standard_remap; }, false},
};

// Copies both spans into one new vector, first then second, so that two finding lists can be
// aggregated as a single rule; either span may be empty.
std::vector<RuleFailure> concatenated(std::span<const RuleFailure> first,
                                      std::span<const RuleFailure> second) {
    std::vector<RuleFailure> out(first.begin(), first.end());
    out.insert(out.end(), second.begin(), second.end());
    return out;
}

}  // namespace

// Applies to every profile: both form lists are aggregated without any part check,
// need-appearances first.
void validate_forms(const FormSummary& forms, ValidationFailures& failures) {
    aggregate_failures(forms.invalid_need_appearances, "PDFA1B-ACROFORM-NEED-APPEARANCES-001",
                       failures);
    aggregate_failures(forms.widgets_without_appearances, "PDFA1B-WIDGET-APPEARANCE-001", failures);
}

// For parts 2 and 3 the widget-action rule also takes the widgets with additional actions, joined
// after the widgets with actions. For part 1 those widgets go under the table's
// WIDGET-ADDITIONAL-ACTIONS entry instead, whose parts23 member is null. In both cases the
// widget-action failure comes before the table's failures.
void validate_actions(ValidationProfile profile, const ActionSummary& actions,
                      ValidationFailures& failures) {
    if (is_pdfa_2_or_3(profile)) {
        aggregate_failures(
            concatenated(actions.widgets_with_actions, actions.widgets_with_additional_actions),
            "PDFA1B-WIDGET-ACTION-001", failures);
    } else {
        aggregate_failures(actions.widgets_with_actions, "PDFA1B-WIDGET-ACTION-001", failures);
    }
    aggregate_by_part(kActionRules, profile, actions, failures);
}

void validate_annotations(const std::optional<std::string>& output_color_space,
                          ValidationProfile profile, const AnnotationSummary& annotations,
                          ValidationFailures& failures) {
    aggregate_by_part(kAnnotationRules, profile, annotations, failures);
    // Part 1 only: colour uses are reported unless the output colour space is exactly the
    // four-character "RGB " signature. A missing colour space (nullopt) compares unequal, so the
    // rule also fires when no output colour space is found.
    if (!is_pdfa_2_or_3(profile) && output_color_space != "RGB ") {
        aggregate_failures(annotations.color_uses, "PDFA1B-ANNOTATION-COLOR-001", failures);
    }
}

void validate_structure_tree(const DocumentFeatureSummary& features, ValidationFailures& failures) {
    // Every failing flag rule pushes its own direct failure, so one document can get up to four
    // structure-tree failures.
    for (const StructureFlagRule& rule : kStructureRules) {
        if (!rule.fails(features)) {
            continue;
        }
        // The structure tree root's object id is preferred. The catalog id is used only when the
        // root has none and the rule allows the fallback; otherwise the failure is pushed with no
        // id.
        std::optional<PdfObjectId> id = features.struct_tree_root_object_id;
        if (!id && rule.catalog_fallback) {
            id = features.catalog_id;
        }
        push_direct(rule.rule_id, rule.message, id, failures);
    }
}

void validate_document_features(ValidationProfile profile, const DocumentFeatureSummary& features,
                                Findings action_file_specs_missing_f_or_uf,
                                ValidationFailures& failures) {
    // Part 1 checks only the two catalog flags, each pushed on the catalog id, and returns before
    // any table is read.
    if (!is_pdfa_2_or_3(profile)) {
        if (features.contains_embedded_files_name) {
            push_direct("PDFA1B-NAMES-EMBEDDED-FILES-001",
                        "the catalog Names dictionary contains an EmbeddedFiles entry",
                        features.catalog_id, failures);
        }
        if (features.contains_optional_content) {
            push_direct("PDFA1B-OPTIONAL-CONTENT-001",
                        "the document catalog contains an OCProperties entry", features.catalog_id,
                        failures);
        }
        return;
    }
    // Parts 2 and 3 run the head table, then the action summary's file-specification findings
    // under the same F-and-UF identifier, then the restricted tail table; appended failures follow
    // that order.
    aggregate_by_part(kFeatureRulesHead, profile, features, failures);
    aggregate_failures(action_file_specs_missing_f_or_uf, "PDFA1B-FILE-SPEC-F-AND-UF-001",
                       failures);
    aggregate_by_part(kFeatureRulesTail, profile, features, failures);
}

void validate_pdf_specifications(ValidationProfile profile,
                                 std::span<const RuleFailure> feature_file_specs,
                                 std::span<const RuleFailure> action_file_specs,
                                 ValidationFailures& failures) {
    // Part 1 only; parts 2 and 3 add nothing here.
    if (is_pdfa_2_or_3(profile)) {
        return;
    }
    // Feature findings come first, then action findings, all aggregated as one embedded-file rule.
    aggregate_failures(concatenated(feature_file_specs, action_file_specs),
                       "PDFA1B-FILE-SPEC-EMBEDDED-FILE-001", failures);
}

}  // namespace dorv::validation
