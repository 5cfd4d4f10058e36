// Metadata-stream, XMP, identification and Info-consistency rules of the PDF/A
// profiles. Every failure here has category Metadata and counts one finding.
#include <array>
#include <set>
#include <string>

#include "metadata.h"
#include "platform/unicode/unicode.h"
#include "quoted.h"
#include "rule_families.h"

namespace dorv::validation {

namespace {

void push_metadata(std::string_view rule_id, std::string_view message,
                   std::optional<PdfObjectId> object_id, ValidationFailures& failures) {
    failures.push(failure(rule_id, message, object_id, FailureCategory::Metadata));
}

// Joins the set's entries with ", " in the set's sorted order and leaves no trailing separator. An
// empty set gives an empty string, and {"b", "a"} gives "a, b".
std::string joined(const std::set<std::string>& texts) {
    std::string out;
    for (const std::string& text : texts) {
        if (!out.empty()) {
            out.append(", ");
        }
        out.append(text);
    }
    return out;
}

// One entry per extension-schema test number: extension_schema_rule maps test n to entry n-1, so
// test 1 reports the FIELDS rule and test 19 the FIELD-DESCRIPTION rule. Reordering the entries
// changes which rule a test number reports.
constexpr std::array<ExtensionSchemaRule, 19> kExtensionSchemaRules = {{
    {"PDFA1B-XMP-EXTENSION-FIELDS-001",
     "an XMP extension-schema object contains a field not defined by PDF/A-1"},
    {"PDFA1B-XMP-EXTENSION-CONTAINER-001",
     "pdfaExtension:schemas must use the pdfaExtension prefix and an rdf:Bag"},
    {"PDFA1B-XMP-EXTENSION-SCHEMA-NAME-001",
     "an extension schema definition has an invalid pdfaSchema:schema field"},
    {"PDFA1B-XMP-EXTENSION-SCHEMA-NAMESPACE-001",
     "an extension schema definition has an invalid pdfaSchema:namespaceURI field"},
    {"PDFA1B-XMP-EXTENSION-SCHEMA-PREFIX-001",
     "an extension schema definition has an invalid pdfaSchema:prefix field"},
    {"PDFA1B-XMP-EXTENSION-SCHEMA-PROPERTIES-001",
     "an extension schema definition has an invalid property sequence"},
    {"PDFA1B-XMP-EXTENSION-SCHEMA-VALUE-TYPES-001",
     "an extension schema definition has an invalid value-type sequence"},
    {"PDFA1B-XMP-EXTENSION-PROPERTY-NAME-001",
     "an extension-schema property has an invalid pdfaProperty:name field"},
    {"PDFA1B-XMP-EXTENSION-PROPERTY-VALUE-TYPE-001",
     "an extension-schema property has an invalid or undefined value type"},
    {"PDFA1B-XMP-EXTENSION-PROPERTY-CATEGORY-001",
     "an extension-schema property has an invalid category"},
    {"PDFA1B-XMP-EXTENSION-PROPERTY-DESCRIPTION-001",
     "an extension-schema property has an invalid description"},
    {"PDFA1B-XMP-EXTENSION-VALUE-TYPE-NAME-001",
     "an extension-schema value type has an invalid pdfaType:type field"},
    {"PDFA1B-XMP-EXTENSION-VALUE-TYPE-NAMESPACE-001",
     "an extension-schema value type has an invalid namespace URI"},
    {"PDFA1B-XMP-EXTENSION-VALUE-TYPE-PREFIX-001",
     "an extension-schema value type has an invalid prefix field"},
    {"PDFA1B-XMP-EXTENSION-VALUE-TYPE-DESCRIPTION-001",
     "an extension-schema value type has an invalid description"},
    {"PDFA1B-XMP-EXTENSION-VALUE-TYPE-FIELDS-001",
     "an extension-schema value type has an invalid field sequence"},
    {"PDFA1B-XMP-EXTENSION-FIELD-NAME-001", "an extension-schema field has an invalid name"},
    {"PDFA1B-XMP-EXTENSION-FIELD-VALUE-TYPE-001",
     "an extension-schema field has an invalid or undefined value type"},
    {"PDFA1B-XMP-EXTENSION-FIELD-DESCRIPTION-001",
     "an extension-schema field has an invalid description"},
}};

// Entries for identification prefix tests 4 to 7, in that order, because
// identification_prefix_rule subtracts 4. The profile set limits where each entry applies: the
// corr row is reported only for profiles in kParts23, and the other three rows for kAllPdfa.
constexpr std::array<IdentificationPrefixRule, 4> kIdentificationPrefixRules = {{
    {"PDFA1B-ID-PART-PREFIX-001", "part", kAllPdfa},
    {"PDFA1B-ID-CONFORMANCE-PREFIX-001", "conformance", kAllPdfa},
    {"PDFA1B-ID-AMD-PREFIX-001", "amd", kAllPdfa},
    {"PDFA1B-ID-CORR-PREFIX-001", "corr", kParts23},
}};

// A set of XMP findings reported as one failure with the texts in set order.
struct XmpSetRule {
    std::string_view rule_id;
    std::string_view prefix;  // the message up to the listed texts
    const std::set<std::string> XmpMetadata::*set;
};

// Accepts exactly one declared value whose XMP integer reading equals the profile's part. Zero or
// several values, a non-integer text, or a profile with no part are all rejected. For a part-2
// profile, {"2"} passes and {"2", "2"} fails.
bool part_accepted(const std::vector<std::string>& values, ValidationProfile profile) {
    if (values.size() != 1) {
        return false;
    }
    const std::optional<int32_t> part = metadata::xmp_integer_value(values.front());
    const std::optional<uint8_t> expected = pdfa_part(profile);
    return part && expected && *part == *expected;
}

// Accepts only one value of exactly one character. PdfA1b takes either A or B, and every other
// profile needs the single letter from pdfa_conformance. The comparison is case-sensitive, so "b"
// and "AB" fail everywhere, and "B" fails a level-A profile.
bool conformance_accepted(const std::vector<std::string>& values, ValidationProfile profile) {
    if (values.size() != 1 || values.front().size() != 1) {
        return false;
    }
    const char value = values.front().front();
    if (profile == ValidationProfile::PdfA1b) {
        return value == 'A' || value == 'B';
    }
    const std::optional<char> expected = pdfa_conformance(profile);
    return expected && value == *expected;
}

// The conformance rule and its expected text: level a under "PDFA1A-", the others
// under "PDFA1B-".
std::pair<std::string_view, std::string_view> conformance_rule(ValidationProfile profile) {
    if (in_profiles(kLevelA, profile)) {
        return {"PDFA1A-ID-CONFORMANCE-001", "one A"};
    }
    // Only the u levels of parts 2 and 3 expect U. Every remaining profile is described as
    // expecting B, including PdfA1b, whose test also accepts A.
    if (profile == ValidationProfile::PdfA2u || profile == ValidationProfile::PdfA3u) {
        return {"PDFA1B-ID-CONFORMANCE-001", "one U"};
    }
    return {"PDFA1B-ID-CONFORMANCE-001", "one B"};
}

// Plain byte comparison of the two UTF-8 texts, with no Unicode normalization or whitespace
// trimming; every text row uses it.
bool text_equal(std::string_view info_text, std::string_view xmp_value) {
    return info_text == xmp_value;
}

// UTF-16 code units of a UTF-8 text; each invalid byte becomes U+FFFD.
std::u16string utf16_units(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    // Each step advances by the decoded length, so the loop ends once every byte has been
    // consumed.
    while (pos < text.size()) {
        const unicode::Decoded d = unicode::decode_utf8(text, pos);
        pos += d.length;
        const char32_t cp = d.cp;
        // Code points above the BMP become a surrogate pair. For example, U+1F600 gives v =
        // 0xF600, so the high unit is 0xD800 + 0x3D = 0xD83D and the low unit is 0xDC00 + 0x200 =
        // 0xDE00.
        if (cp >= 0x10000) {
            const char32_t v = cp - 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (v >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

// One Info key compared with one XMP list. The member pointer selects the list, xmp_label names
// that list in the message, and rule_id is reported on a mismatch.
struct InfoTextRow {
    std::string_view key;
    std::string_view xmp_label;
    const std::vector<std::string> XmpMetadata::*values;
    std::string_view rule_id;
};

// The text rows of the Info comparison; Author sits between Title and Subject.
constexpr InfoTextRow kInfoTitle = {"Title", "dc:title['x-default']", &XmpMetadata::title_x_default,
                                    "PDFA1B-INFO-TITLE-001"};
constexpr InfoTextRow kInfoTextRows[] = {
    {"Subject", "dc:description['x-default']", &XmpMetadata::description_x_default,
     "PDFA1B-INFO-SUBJECT-001"},
    {"Keywords", "pdf:Keywords", &XmpMetadata::keywords, "PDFA1B-INFO-KEYWORDS-001"},
    {"Creator", "xmp:CreatorTool", &XmpMetadata::creator_tools, "PDFA1B-INFO-CREATOR-001"},
    {"Producer", "pdf:Producer", &XmpMetadata::producers, "PDFA1B-INFO-PRODUCER-001"},
};

// Same shape as InfoTextRow, plus the key whose presence in invalid_predefined_xmp_value_types
// suppresses the comparison.
struct InfoDateRow {
    std::string_view key;
    std::string_view xmp_label;
    const std::vector<std::string> XmpMetadata::*values;
    std::string_view rule_id;
    std::string_view value_type_key;  // a wrong shape already reported skips the row
};

// validate_info_consistency looks up these value_type_key strings verbatim, so they must match the
// text stored in invalid_predefined_xmp_value_types. If they differ, the skip never happens and
// the date is compared anyway.
constexpr InfoDateRow kInfoDateRows[] = {
    {"CreationDate", "xmp:CreateDate", &XmpMetadata::create_dates, "PDFA1B-INFO-CREATIONDATE-001",
     "{http://ns.adobe.com/xap/1.0/}CreateDate (date)"},
    {"ModDate", "xmp:ModifyDate", &XmpMetadata::modify_dates, "PDFA1B-INFO-MODDATE-001",
     "{http://ns.adobe.com/xap/1.0/}ModifyDate (date)"},
};

void compare_text_row(const model::PdfDocument& document, const InfoTextRow& row,
                      ValidationFailures& failures) {
    // Static, so the reference bound to it below stays valid for the whole call.
    static const std::vector<std::string> kNone;
    // Without parsed XMP the row is compared against an empty list. An Info key that is present
    // then fails, with an empty XMP list in the message, while an absent key never fails.
    const std::vector<std::string>& values = document.xmp ? (*document.xmp).*(row.values) : kNone;
    compare_field(document.info.values, row.key, row.xmp_label, values, row.rule_id, failures,
                  document.info_object, text_equal);
}

// Author has its own check. It passes only when XMP has one dc:creator container holding one entry
// byte-equal to the Info text, so two creators or two containers fail even when one entry matches.
// The message prints Some(list) or None, which tells an empty creator list apart from missing XMP.
void compare_author(const model::PdfDocument& document, ValidationFailures& failures) {
    const auto it = document.info.values.find("Author");
    if (it == document.info.values.end()) {
        return;
    }
    const XmpMetadata* xmp = document.xmp ? &*document.xmp : nullptr;
    if (xmp && xmp->creator_container_count == 1 && xmp->creators.size() == 1 &&
        xmp->creators.front() == it->second) {
        return;
    }
    const std::string creators = xmp ? "Some(" + quoted_list(xmp->creators) + ")" : "None";
    push_metadata("PDFA1B-INFO-AUTHOR-001",
                  "Info Author " + quoted_text(it->second) +
                      " does not equal the sole dc:creator entry " + creators,
                  document.info_object, failures);
}

}  // namespace

// Maps test number n in 1..19 to table entry n-1. Test 0 or any number above 19 yields nullopt,
// and validate_xmp_content then skips that test without a failure.
std::optional<ExtensionSchemaRule> extension_schema_rule(uint8_t test) {
    if (test < 1 || test > kExtensionSchemaRules.size()) {
        return std::nullopt;
    }
    return kExtensionSchemaRules[test - 1];
}

// Only tests 4 to 7 have prefix rules: test 4 maps to part and test 7 to corr. Any other number
// gives nullopt, and the caller ignores it.
std::optional<IdentificationPrefixRule> identification_prefix_rule(uint8_t test) {
    if (test < 4 || test > 7) {
        return std::nullopt;
    }
    return kIdentificationPrefixRules[test - 4];
}

// is_valid covers both a missing Metadata entry and a stream without the required Type and
// Subtype. The failure is located at the optional xmp_object.
void validate_metadata_stream(const model::PdfDocument& document, ValidationFailures& failures) {
    if (!document.catalog_metadata.is_valid()) {
        push_metadata(
            "PDFA1B-METADATA-STRUCTURE-001",
            "catalog Metadata must resolve to a stream with /Type /Metadata and /Subtype /XML",
            document.xmp_object, failures);
    }
}

void validate_metadata_filter(const model::PdfDocument& document, ValidationFailures& failures) {
    if (document.catalog_metadata.has_filter) {
        push_metadata("PDFA1B-METADATA-FILTER-001",
                      "the catalog metadata stream dictionary contains a Filter key",
                      document.xmp_object, failures);
    }
}

void validate_xmp_parse_error(const model::PdfDocument& document, ValidationFailures& failures) {
    if (document.xmp_parse_error) {
        push_metadata("PDFA1B-XMP-001",
                      "XMP metadata cannot be parsed: " + *document.xmp_parse_error,
                      document.xmp_object, failures);
    }
}

// Runs only when XMP was parsed; a parse failure is reported by validate_xmp_parse_error and none
// of these rules run. The order is fixed: packet header attributes, UTF-8 (parts 2 and 3 only),
// the three set rules, the parts 2/3 definition rule, extension value shapes, extension-schema
// tests, then prefix tests.
void validate_xmp_content(ValidationProfile profile, const model::PdfDocument& document,
                          ValidationFailures& failures) {
    if (!document.xmp) {
        return;
    }
    const XmpMetadata& xmp = *document.xmp;
    const std::optional<PdfObjectId> id = document.xmp_object;
    const bool parts23 = is_pdfa_2_or_3(profile);
    if (xmp.packet_header_has_bytes) {
        push_metadata("PDFA1B-XMP-PACKET-BYTES-001",
                      "the XMP packet header contains the forbidden bytes attribute", id, failures);
    }
    if (xmp.packet_header_has_encoding) {
        push_metadata("PDFA1B-XMP-PACKET-ENCODING-001",
                      "the XMP packet header contains the forbidden encoding attribute", id,
                      failures);
    }
    // Only parts 2 and 3 require UTF-8 here; part 1 skips this check whatever the encoding.
    if (parts23 && !xmp.actual_encoding_is_utf8) {
        push_metadata("PDFA1B-XMP-ENCODING-001", "the XMP package must be encoded as UTF-8", id,
                      failures);
    }
    // Each non-empty set becomes exactly one failure that lists all of its texts. For example, the
    // set {"pdf:Foo", "xmp:Bar"} gives one message ending in "pdf:Foo, xmp:Bar".
    static constexpr XmpSetRule kPredefined[] = {
        {"PDFA1B-XMP-PREDEFINED-PROPERTY-001", "XMP uses undefined predefined-schema properties: ",
         &XmpMetadata::invalid_predefined_xmp_properties},
        {"PDFA1B-XMP-PREDEFINED-VALUE-TYPE-001",
         "XMP predefined-schema properties use incompatible value shapes: ",
         &XmpMetadata::invalid_predefined_xmp_value_types},
        {"PDFA1B-XMP-EXTENSION-PROPERTY-DEFINITION-001",
         "XMP extension properties are absent from the current extension schemas: ",
         &XmpMetadata::undefined_extension_xmp_properties},
    };
    for (const XmpSetRule& rule : kPredefined) {
        const std::set<std::string>& texts = xmp.*(rule.set);
        if (!texts.empty()) {
            push_metadata(rule.rule_id, std::string(rule.prefix) + joined(texts), id, failures);
        }
    }
    // For parts 2 and 3, the same undefined-property findings also raise this single summary
    // failure, on top of the detailed set failures above. Invalid value shapes do not trigger it.
    if (parts23 && (!xmp.invalid_predefined_xmp_properties.empty() ||
                    !xmp.undefined_extension_xmp_properties.empty())) {
        push_metadata("PDFA1B-XMP-PROPERTY-DEFINITION-001",
                      "XMP contains a property not defined by a predefined or declared extension "
                      "schema",
                      id, failures);
    }
    if (!xmp.invalid_extension_xmp_value_types.empty()) {
        push_metadata("PDFA1B-XMP-EXTENSION-PROPERTY-VALUE-SHAPE-001",
                      "XMP extension properties use incompatible declared value shapes: " +
                          joined(xmp.invalid_extension_xmp_value_types),
                      id, failures);
    }
    // One failure per failed test number, each with its fixed table message; the order follows the
    // container that holds the test numbers.
    for (const uint8_t test : xmp.extension_schema_failed_tests) {
        if (const auto rule = extension_schema_rule(test)) {
            push_metadata(rule->rule_id, rule->message, id, failures);
        }
    }
    // A prefix failure is reported only when the test maps to a rule and that rule's profile set
    // contains the active profile.
    for (const uint8_t test : xmp.identification_prefix_failed_tests) {
        const auto rule = identification_prefix_rule(test);
        if (rule && in_profiles(rule->profiles, profile)) {
            push_metadata(rule->rule_id,
                          "the PDF/A identification " + std::string(rule->property) +
                              " property uses a lexical prefix other than pdfaid",
                          id, failures);
        }
    }
}

void validate_identification_schema(const model::PdfDocument& document,
                                    ValidationFailures& failures) {
    // Fails both when there is no parsed XMP and when the parsed XMP lacks the schema, so a parse
    // failure also produces this finding.
    if (!document.xmp || !document.xmp->pdfa_identification_present) {
        push_metadata("PDFA1B-ID-SCHEMA-001",
                      "XMP does not contain the PDF/A Identification schema", document.xmp_object,
                      failures);
    }
}

void validate_identification_values(ValidationProfile profile, const model::PdfDocument& document,
                                    ValidationFailures& failures) {
    // Skipped when the schema is missing, since validate_identification_schema already reports
    // that. The part check and the conformance check then run independently, and both can fail.
    if (!document.xmp || !document.xmp->pdfa_identification_present) {
        return;
    }
    const XmpMetadata& xmp = *document.xmp;
    // Message text for the part check: "one value 2" for a part-2 profile, or "one value 0" when
    // the profile has no part.
    const std::string expected_part =
        "one value " + std::to_string(static_cast<unsigned>(pdfa_part(profile).value_or(0)));
    if (auto f = require_single_declared_value(&xmp.pdfa_parts, profile, "PDFA1B-ID-PART-001",
                                               expected_part, "PDF/A part", document.xmp_object,
                                               part_accepted)) {
        failures.push(std::move(*f));
    }
    const auto [rule_id, expected] = conformance_rule(profile);
    if (auto f = require_single_declared_value(&xmp.pdfa_conformances, profile, rule_id, expected,
                                               "PDF/A conformance", document.xmp_object,
                                               conformance_accepted)) {
        failures.push(std::move(*f));
    }
}

// Shared by the PDF/A and PDF/UA identification checks. A null list means there is no declaration
// at all and fails with that wording; otherwise accept decides. On rejection, the message lists
// every declared value and the expected text. The failure is returned, not pushed, so the caller
// decides where it goes.
std::optional<ValidationFailure> require_single_declared_value(
    const std::vector<std::string>* values, ValidationProfile profile, std::string_view rule_id,
    std::string_view expected, std::string_view noun, std::optional<PdfObjectId> xmp_object,
    DeclaredValueTest accept) {
    if (values == nullptr) {
        return failure(rule_id, "XMP has no " + std::string(noun) + " declaration", xmp_object,
                       FailureCategory::Metadata);
    }
    if (accept(*values, profile)) {
        return std::nullopt;
    }
    return failure(rule_id,
                   "XMP declares " + std::string(noun) + " values " + quoted_list(*values) +
                       ", expected exactly " + std::string(expected),
                   xmp_object, FailureCategory::Metadata);
}

// An absent Info key is not a failure. Otherwise XMP must hold exactly one value and equivalent
// must accept the pair, so an empty or two-entry XMP list fails whatever its contents.
void compare_field(const std::map<std::string, std::string>& info, std::string_view key,
                   std::string_view xmp_label, const std::vector<std::string>& xmp_values,
                   std::string_view rule_id, ValidationFailures& failures,
                   std::optional<PdfObjectId> info_object, Equivalence equivalent) {
    const auto it = info.find(std::string(key));
    if (it == info.end()) {
        return;
    }
    if (xmp_values.size() == 1 && equivalent(it->second, xmp_values.front())) {
        return;
    }
    push_metadata(rule_id,
                  "Info " + std::string(key) + " " + quoted_text(it->second) +
                      " is not equivalent to " + std::string(xmp_label) + " " +
                      quoted_list(xmp_values),
                  info_object, failures);
}

// The Info text is converted to UTF-16 code units, the form dates_equivalent takes, and that
// function decides equivalence.
bool info_date_equivalent(std::string_view info_text, std::string_view xmp_value) {
    return metadata::dates_equivalent(utf16_units(info_text), xmp_value);
}

// Text rows run even without XMP, so Info keys that are present then fail against an empty list.
// Date rows need XMP and a non-empty list, and are skipped when their value shape was already
// reported as invalid, so the same property does not get a second finding.
void validate_info_consistency(const model::PdfDocument& document, ValidationFailures& failures) {
    compare_text_row(document, kInfoTitle, failures);
    compare_author(document, failures);
    for (const InfoTextRow& row : kInfoTextRows) {
        compare_text_row(document, row, failures);
    }
    if (!document.xmp) {
        return;
    }
    const XmpMetadata& xmp = *document.xmp;
    for (const InfoDateRow& row : kInfoDateRows) {
        const std::vector<std::string>& values = xmp.*(row.values);
        if (values.empty() ||
            xmp.invalid_predefined_xmp_value_types.contains(std::string(row.value_type_key))) {
            continue;
        }
        compare_field(document.info.values, row.key, row.xmp_label, values, row.rule_id, failures,
                      document.info_object, info_date_equivalent);
    }
}

}  // namespace dorv::validation
