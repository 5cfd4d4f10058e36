// Shared pieces of the rule-evaluation tests: a document and inspection summaries
// that pass every rule of a profile, findings, and the evaluation finished into
// report form.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "rule_families.h"
#include "rules.h"
#include "validation.h"

namespace dorv::testing {

constexpr PdfObjectId id(uint32_t number, uint16_t generation = 0) {
    return PdfObjectId{number, generation};
}

inline RuleFailure finding(std::string description,
                           std::optional<PdfObjectId> object_id = std::nullopt) {
    return RuleFailure{std::move(description), object_id};
}

struct Summaries {
    model::PdfDocument document;
    model::InspectionSummary in;
};

// A document that breaks no rule of `profile`: valid header and trailer identifier,
// a catalog with a clean metadata stream, the identification the profile asks for,
// and for the tagged profiles a marked, structured catalog.
inline Summaries clean(ValidationProfile profile) {
    Summaries s;
    model::PdfDocument& d = s.document;
    d.version = "1.7";
    d.catalog_present = true;
    d.catalog_reference = id(1);
    d.catalog_metadata = {true, true, true, true, false};
    d.xmp_object = id(9);
    XmpMetadata xmp;
    xmp.actual_encoding_is_utf8 = true;
    xmp.dc_title_present = true;
    if (profile == ValidationProfile::PdfUa1) {
        xmp.pdfua_identification_present = true;
        xmp.pdfua_parts = {"1"};
    } else {
        xmp.pdfa_identification_present = true;
        xmp.pdfa_parts = {std::to_string(*pdfa_part(profile))};
        xmp.pdfa_conformances = {std::string(1, *pdfa_conformance(profile))};
    }
    d.xmp = xmp;
    HeaderSummary& h = s.in.header;
    h.has_valid_header = true;
    h.has_valid_pdfa23_header = true;
    h.has_binary_comment = true;
    h.last_trailer_id = "\x01\x02";
    DocumentFeatureSummary& f = s.in.document_features;
    f.catalog_id = id(1);
    f.mark_info_is_dictionary = true;
    f.marked = true;
    f.viewer_preferences_is_dictionary = true;
    f.display_doc_title = true;
    f.struct_tree_root_present = true;
    f.struct_tree_root_valid = true;
    f.struct_tree_root_object_id = id(5);
    return s;
}

struct Evaluated {
    std::vector<ValidationFailure> failures;  // in report form and order
    uint64_t failed_checks = 0;
};

inline Evaluated finish(const Summaries& s, ValidationProfile profile, ValidationFailures raw) {
    const ValidationReport report =
        validation::finish_report(s.document, profile, std::move(raw), 0);
    return {report.failures, report.checks.failed};
}

inline Evaluated evaluate(const Summaries& s, ValidationProfile profile,
                          ValidationMode mode = ValidationMode::Exhaustive,
                          std::optional<model::InspectionStage> stage = std::nullopt) {
    return finish(s, profile,
                  validation::collect_validation_failures(s.document, s.in, profile, mode, stage));
}

inline std::vector<std::string> rule_ids(const std::vector<ValidationFailure>& failures) {
    std::vector<std::string> ids;
    for (const ValidationFailure& f : failures) {
        ids.push_back(f.rule_id);
    }
    return ids;
}

// One expected failure in report form.
struct Want {
    std::string rule_id;
    std::string message;
    std::optional<PdfObjectId> object_id = std::nullopt;
    FailureCategory category = FailureCategory::Conformance;
};

inline ValidationFailure to_failure(const Want& w) {
    return ValidationFailure{w.rule_id, w.message, w.object_id, w.category};
}

// A table row: a change to the clean summaries, the profile, and exactly the failures
// (in report order) and failed-check count it must produce.
struct RuleCase {
    std::string name;
    ValidationProfile profile;
    std::function<void(Summaries&)> change;
    std::vector<Want> want;
    uint64_t checks = 0;  // 0: one per expected failure
};

inline std::ostream& operator<<(std::ostream& os, const RuleCase& c) {
    return os << c.name;
}

inline void expect_case(const RuleCase& c) {
    SCOPED_TRACE(c.name);
    Summaries s = clean(c.profile);
    c.change(s);
    const Evaluated got = evaluate(s, c.profile);
    std::vector<ValidationFailure> want;
    for (const Want& w : c.want) {
        want.push_back(to_failure(w));
    }
    EXPECT_EQ(got.failures, want);
    EXPECT_EQ(got.failed_checks, c.checks != 0 ? c.checks : c.want.size());
}

}  // namespace dorv::testing

namespace dorv {
inline void PrintTo(const ValidationFailure& f, std::ostream* os) {
    *os << to_string(f);
}
}  // namespace dorv
