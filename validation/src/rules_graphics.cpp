// Output-intent, device-colour, graphics-state and XObject rules of the PDF/A
// profiles.
#include <string>

#include "quoted.h"
#include "rule_families.h"

namespace dorv::validation {

namespace {

// An output intent's profile is considered only when the intent is dictionary-based and its
// DestOutputProfile is a stream.
bool has_stream_profile(const model::OutputIntentSummary& entry) {
    return entry.is_dictionary_based && entry.dest_output_profile_is_stream;
}

// Accepts exactly nine characters, "GTS_PDFA" followed by 1, 2 or 3. "GTS_PDFA2" passes;
// "GTS_PDFA", "GTS_PDFA4", "GTS_PDFA10" and a missing subtype fail.
bool is_pdfa_output_subtype(const std::optional<std::string>& subtype) {
    return subtype && subtype->size() == 9 && subtype->starts_with("GTS_PDFA") &&
           ((*subtype)[8] == '1' || (*subtype)[8] == '2' || (*subtype)[8] == '3');
}

// Formats an id as its object number and generation separated by one space, as in "12 0".
std::string id_text(const PdfObjectId& id) {
    return std::to_string(id.object_number) + " " + std::to_string(id.generation);
}

using GS = GraphicsSummary;

// One aggregated graphics rule: the list for part 1 and for parts 2 and 3 (null: off).
struct GraphicsRule {
    std::string_view rule_id;
    const std::vector<RuleFailure> GS::*part1;
    // Both members are read by validate_graphics with a null check; nullptr turns the rule off for
    // that part.
    const std::vector<RuleFailure> GS::*parts23;
};

// Aggregated with no location. The soft-mask, transparency-group and alpha rules are part 1 only;
// blend modes read a separate list for parts 2 and 3.
constexpr GraphicsRule kGraphicsRules[] = {
    {"PDFA1B-EXTGSTATE-TR-001", &GS::transfer_functions, &GS::transfer_functions},
    {"PDFA1B-EXTGSTATE-TR2-001", &GS::transfer_functions_2, &GS::transfer_functions_2},
    {"PDFA1B-RENDERING-INTENT-001", &GS::rendering_intents, &GS::rendering_intents},
    {"PDFA1B-EXTGSTATE-SMASK-001", &GS::extgstate_soft_masks, nullptr},
    {"PDFA1B-XOBJECT-SMASK-001", &GS::xobject_soft_masks, nullptr},
    {"PDFA1B-TRANSPARENCY-GROUP-001", &GS::transparency_groups, nullptr},
    {"PDFA1B-EXTGSTATE-BLEND-MODE-001", &GS::blend_modes, &GS::blend_modes_pdfa2},
    {"PDFA1B-EXTGSTATE-STROKE-ALPHA-001", &GS::stroke_alpha, nullptr},
    {"PDFA1B-EXTGSTATE-FILL-ALPHA-001", &GS::fill_alpha, nullptr},
};

// Parts 2 and 3, after the transparency-group colour-space rule.
struct ListOf {
    std::string_view rule_id;
    // Returns the rule's findings from either the graphics or the content summary. Each lambda
    // ignores the summary it does not need, so both kinds of list share one table.
    Findings (*list)(const GS&, const ContentExecutionSummary&);
};

// Aggregated in table order, for parts 2 and 3 only, after the transparency-group colour-space
// lists.
constexpr ListOf kGraphicsRulesParts23[] = {
    {"PDFA1B-EXTGSTATE-HTP-001",
     [](const GS& g, const ContentExecutionSummary&) -> Findings { return g.extgstate_htp; }},
    {"PDFA1B-HALFTONE-TYPE-001",
     [](const GS& g, const ContentExecutionSummary&) -> Findings { return g.halftone_types; }},
    {"PDFA1B-HALFTONE-NAME-001",
     [](const GS& g, const ContentExecutionSummary&) -> Findings { return g.halftone_names; }},
    {"PDFA1B-ICCBased-CMYK-OVERPRINT-001",
     [](const GS&, const ContentExecutionSummary& c) -> Findings { return c.icc_cmyk_overprint; }},
    {"PDFA1B-CONTENT-RESOURCES-001",
     [](const GS&, const ContentExecutionSummary& c) -> Findings { return c.inherited_resources; }},
    {"PDFA1B-HALFTONE-TRANSFER-FUNCTION-001",
     [](const GS& g, const ContentExecutionSummary&) -> Findings {
         return g.halftone_transfer_functions;
     }},
};

using XS = XObjectSummary;

// Same pairing as GraphicsRule, but validate_xobjects dereferences the chosen member without a
// null check, so every entry must set both members.
struct XObjectRule {
    std::string_view rule_id;
    const std::vector<RuleFailure> XS::*part1;
    const std::vector<RuleFailure> XS::*parts23;
};

constexpr XObjectRule kXObjectRules[] = {
    {"PDFA1B-IMAGE-ALTERNATES-001", &XS::image_alternates, &XS::image_alternates},
    {"PDFA1B-XOBJECT-OPI-001", &XS::image_opi, &XS::image_opi},
    {"PDFA1B-IMAGE-INTERPOLATE-001", &XS::image_interpolate, &XS::image_interpolate},
    {"PDFA1B-IMAGE-BPC-001", &XS::image_bits_per_component, &XS::image_bits_per_component_pdfa2},
    {"PDFA1B-IMAGE-MASK-BPC-001", &XS::mask_bits_per_component, &XS::mask_bits_per_component},
    {"PDFA1B-FORM-REFERENCE-001", &XS::form_reference, &XS::form_reference},
    {"PDFA1B-XOBJECT-POSTSCRIPT-001", &XS::postscript_xobject, &XS::postscript_xobject},
};

// The five JPEG 2000 lists, in the order of the summary's array.
constexpr std::string_view kJpeg2000Rules[] = {
    "PDFA1B-JPEG2000-CHANNELS-001",     "PDFA1B-JPEG2000-COLOR-SPECS-001",
    "PDFA1B-JPEG2000-COLOR-METHOD-001", "PDFA1B-JPEG2000-COLOR-SPACE-001",
    "PDFA1B-JPEG2000-BIT-DEPTH-001",
};

// Aggregates the findings under the identifier with an explicit nullopt location.
void no_location(Findings findings, std::string_view rule_id, ValidationFailures& failures) {
    aggregate_failures_with_location(findings, rule_id, std::nullopt, failures);
}

}  // namespace

// Only intents with a stream profile and a GTS_PDFA1 to 3 subtype count. The last such entry
// decides the result: its ICC header colour space, or nullopt when that entry has no decoded
// header, even if an earlier entry had one. With no matching entry the result is also nullopt.
std::optional<std::string> pdfa_output_color_space(const model::PdfDocument& document) {
    std::optional<std::string> result;
    for (const model::OutputIntentSummary& entry : document.output_intents_summary.entries) {
        if (!has_stream_profile(entry) || !is_pdfa_output_subtype(entry.subtype)) {
            continue;
        }
        if (entry.dest_output_profile_header) {
            result = entry.dest_output_profile_header->color_space;
        } else {
            result.reset();
        }
    }
    return result;
}

// The subtype is not checked here. Each dictionary intent with a stream profile yields one finding
// when its header fails the check for the profile's part. An intent with no header yields one too,
// using the decode error text or a fixed message. All findings become one failure.
void validate_output_intent_profiles(ValidationProfile profile, const model::PdfDocument& document,
                                     ValidationFailures& failures) {
    struct Finding {
        std::optional<PdfObjectId> id;
        std::string text;
    };
    std::vector<Finding> findings;
    for (const model::OutputIntentSummary& entry : document.output_intents_summary.entries) {
        if (!has_stream_profile(entry)) {
            continue;
        }
        const std::optional<icc_header::IccHeader>& header = entry.dest_output_profile_header;
        if (header) {
            const bool conforms = is_pdfa_2_or_3(profile)
                                      ? header->conforms_to_pdfa_2_output_intent()
                                      : header->conforms_to_pdfa_1_output_intent();
            if (!conforms) {
                findings.push_back({entry.dest_output_profile_id,
                                    "ICC output profile has class " +
                                        quoted_text(header->device_class) + ", colour space " +
                                        quoted_text(header->color_space) + ", and version " +
                                        std::to_string(header->version_major) + "." +
                                        std::to_string(header->version_minor)});
            }
        } else {
            findings.push_back({entry.dest_output_profile_id,
                                entry.dest_output_profile_decode_error.value_or(
                                    "ICC output profile is shorter than the 20-byte header "
                                    "prefix required by this check")});
        }
    }
    if (findings.empty()) {
        return;
    }
    // Findings are joined with "; ". Each is prefixed by its profile id, as in "12 0: ...", or by
    // "direct profile:" when the profile has no object id.
    std::string message;
    for (std::size_t i = 0; i < findings.size(); ++i) {
        if (i > 0) {
            message.append("; ");
        }
        if (findings[i].id) {
            message.append(id_text(*findings[i].id) + ": " + findings[i].text);
        } else {
            message.append("direct profile: " + findings[i].text);
        }
    }
    // The failure carries an object id only for a single finding; with two or more it has none.
    const std::optional<PdfObjectId> id = findings.size() == 1 ? findings.front().id : std::nullopt;
    push_direct("PDFA1B-OUTPUTINTENT-001", message, id, failures);
}

// Each indirect destination profile of a dictionary-based intent is compared with the first one
// found. The first mismatch pushes one failure on the catalog and stops. So profiles 5 0, 5 0, 7 0
// and 9 0 give a single failure naming 5 0 and 7 0.
void validate_output_intent_identity(const model::PdfDocument& document,
                                     ValidationFailures& failures) {
    std::optional<PdfObjectId> reference;
    for (const model::OutputIntentSummary& entry : document.output_intents_summary.entries) {
        if (!entry.is_dictionary_based || !entry.dest_output_profile_id) {
            continue;
        }
        if (!reference) {
            reference = entry.dest_output_profile_id;
        } else if (*entry.dest_output_profile_id != *reference) {
            push_direct("PDFA1B-OUTPUTINTENT-IDENTITY-001",
                        "output intents reference different indirect destination profiles: " +
                            id_text(*reference) + " and " + id_text(*entry.dest_output_profile_id),
                        document.catalog_reference, failures);
            return;
        }
    }
}

// The profile and identity checks run for every part. The DestOutputProfileRef check runs only for
// parts 2 and 3 and adds at most one failure, for the first GTS_PDFX intent that has the entry.
void validate_output_intents(ValidationProfile profile, const model::PdfDocument& document,
                             ValidationFailures& failures) {
    validate_output_intent_profiles(profile, document, failures);
    validate_output_intent_identity(document, failures);
    if (!is_pdfa_2_or_3(profile)) {
        return;
    }
    for (const model::OutputIntentSummary& entry : document.output_intents_summary.entries) {
        if (entry.subtype == "GTS_PDFX" && entry.dest_output_profile_ref_present) {
            push_direct("PDFA1B-OUTPUTINTENT-PROFILE-REF-001",
                        "a PDF/X OutputIntent contains the forbidden /DestOutputProfileRef entry",
                        document.catalog_reference, failures);
            return;
        }
    }
}

void validate_device_color_spaces(const std::optional<std::string>& output_color_space,
                                  const IccBasedSummary& colour, ValidationFailures& failures) {
    // DeviceRGB fails unless the output colour space is exactly "RGB ", including when there is
    // none; DeviceCMYK likewise against "CMYK".
    if (colour.device_rgb_context && output_color_space != "RGB ") {
        push_direct("PDFA1B-DEVICE-RGB-001",
                    "DeviceRGB is selected in " + *colour.device_rgb_context +
                        ", but the PDF/A-1 output colour space is " +
                        quoted_optional(output_color_space),
                    std::nullopt, failures);
    }
    if (colour.device_cmyk_context && output_color_space != "CMYK") {
        push_direct("PDFA1B-DEVICE-CMYK-001",
                    "DeviceCMYK is selected in " + *colour.device_cmyk_context +
                        ", but the PDF/A-1 output colour space is " +
                        quoted_optional(output_color_space),
                    std::nullopt, failures);
    }
    // DeviceGray fails only when no output colour space exists; any defined colour space satisfies
    // it.
    if (colour.device_gray_context && !output_color_space) {
        push_direct("PDFA1B-DEVICE-GRAY-001",
                    "DeviceGray is selected in " + *colour.device_gray_context +
                        ", but no PDF/A-1 output colour space is defined",
                    std::nullopt, failures);
    }
}

void validate_graphics(ValidationProfile profile, const GraphicsSummary& graphics,
                       const ContentExecutionSummary& content, bool has_output_color_space,
                       ValidationFailures& failures) {
    // The table rules come first, then the parts-2/3 rules; the content-operator and inline-image
    // checks below run for every part.
    const bool parts23 = is_pdfa_2_or_3(profile);
    for (const GraphicsRule& rule : kGraphicsRules) {
        const auto list = parts23 ? rule.parts23 : rule.part1;
        if (list != nullptr) {
            no_location(graphics.*list, rule.rule_id, failures);
        }
    }
    if (parts23) {
        // Missing colour spaces on groups and on pages are both reported under one identifier,
        // only when no output colour space exists.
        if (!has_output_color_space) {
            no_location(graphics.transparency_groups_missing_cs, "PDFA1B-TRANSPARENCY-GROUP-CS-001",
                        failures);
            no_location(graphics.pages_with_transparency_missing_cs,
                        "PDFA1B-TRANSPARENCY-GROUP-CS-001", failures);
        }
        for (const ListOf& rule : kGraphicsRulesParts23) {
            no_location(rule.list(graphics, content), rule.rule_id, failures);
        }
    }
    // All undefined operators go into one failure as "op: context" pairs joined with "; ".
    if (!content.undefined_operators.empty()) {
        std::string uses;
        for (const auto& [op, context] : content.undefined_operators) {
            if (!uses.empty()) {
                uses.append("; ");
            }
            uses.append(op + ": " + context);
        }
        push_direct("PDFA1B-CONTENT-OPERATOR-001",
                    "content uses operators not defined by PDF 1.4: " + uses, std::nullopt,
                    failures);
    }
    if (content.inline_image_lzw_context) {
        push_direct(
            "PDFA1B-INLINE-IMAGE-LZW-001",
            *content.inline_image_lzw_context + " declares the forbidden LZW inline-image filter",
            std::nullopt, failures);
    }
    // This inline-image failure uses the same identifier as the table's image-interpolate rule, so
    // that identifier can appear from two sources.
    if (content.inline_image_interpolate_context) {
        push_direct("PDFA1B-IMAGE-INTERPOLATE-001",
                    *content.inline_image_interpolate_context +
                        " sets the forbidden true inline-image interpolation flag",
                    std::nullopt, failures);
    }
}

void validate_xobjects(ValidationProfile profile, const XObjectSummary& xobjects,
                       ValidationFailures& failures) {
    const bool parts23 = is_pdfa_2_or_3(profile);
    // For parts 2 and 3, form OPI findings are merged ahead of form PostScript findings under the
    // form-PostScript rule. For part 1, form OPI goes under the XObject OPI identifier, which the
    // table then aggregates again for images.
    if (parts23) {
        std::vector<RuleFailure> forms = xobjects.form_opi;
        forms.insert(forms.end(), xobjects.form_postscript.begin(), xobjects.form_postscript.end());
        aggregate_failures(forms, "PDFA1B-FORM-POSTSCRIPT-001", failures);
    } else {
        aggregate_failures(xobjects.form_opi, "PDFA1B-XOBJECT-OPI-001", failures);
        aggregate_failures(xobjects.form_postscript, "PDFA1B-FORM-POSTSCRIPT-001", failures);
    }
    for (const XObjectRule& rule : kXObjectRules) {
        // No null check: the chosen member is dereferenced directly.
        no_location(xobjects.*(parts23 ? rule.parts23 : rule.part1), rule.rule_id, failures);
    }
    if (parts23) {
        // kJpeg2000Rules is indexed by the summary array's position, so the array must not have
        // more entries than that table, and its order must match the identifiers.
        for (std::size_t i = 0; i < xobjects.jpeg2000_failures.size(); ++i) {
            aggregate_failures(xobjects.jpeg2000_failures[i], kJpeg2000Rules[i], failures);
        }
    }
}

}  // namespace dorv::validation
