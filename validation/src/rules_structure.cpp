// File-structure, implementation-limit, stream, cross-reference and signature rules.
#include <string>

#include "rule_families.h"
#include "rules.h"

namespace dorv::validation {

namespace {

using IdList = std::vector<PdfObjectId> ObjectLimitsSummary::*;

// One implementation-limit entry: the object-scan list for part 1 and for parts 2
// and 3 (null: the rule is off for that part).
struct LimitRule {
    std::string_view rule_id;
    std::string_view message;
    IdList part1;
    IdList parts23;
};

// Object-scan limits. The integer and name rows read the same list for every part, and the real
// and string rows switch to their pdfa_2 lists for parts 2 and 3. The array and dictionary rows
// have no parts 2/3 list, so they never fire there.
constexpr LimitRule kLimitRules[] = {
    {"PDFA1B-INTEGER-RANGE-001", "an integer is outside the inclusive PDF/A-1 range",
     &ObjectLimitsSummary::out_of_range_integers, &ObjectLimitsSummary::out_of_range_integers},
    {"PDFA1B-REAL-RANGE-001", "a real number is outside the inclusive PDF/A range",
     &ObjectLimitsSummary::out_of_range_reals, &ObjectLimitsSummary::out_of_range_reals_pdfa_2},
    {"PDFA1B-STRING-LENGTH-001", "a string exceeds the PDF/A string-length limit",
     &ObjectLimitsSummary::overlong_strings, &ObjectLimitsSummary::overlong_strings_pdfa_2},
    {"PDFA1B-NAME-LENGTH-001", "a name exceeds the 127-byte PDF/A-1 limit",
     &ObjectLimitsSummary::overlong_names, &ObjectLimitsSummary::overlong_names},
    {"PDFA1B-ARRAY-LENGTH-001", "an array exceeds the 8,191-entry PDF/A-1 limit",
     &ObjectLimitsSummary::oversized_arrays, nullptr},
    {"PDFA1B-DICTIONARY-LENGTH-001", "a dictionary exceeds the 4,095-entry PDF/A-1 limit",
     &ObjectLimitsSummary::oversized_dictionaries, nullptr},
};

using ContentList = FindingList ContentExecutionSummary::*;

// Like LimitRule, but for content-stream findings. Here the profile set, rather than a null
// pointer, decides where each row applies.
struct ContentLimitRule {
    std::string_view rule_id;
    ContentList list;
    ProfileSet profiles;
};

// The real and string rules each appear twice, one row under kPart1 and one under kParts23, and
// each row reads its own list. All rows share rule ids with the object-scan limits, so findings
// from both sources report under the same id.
constexpr ContentLimitRule kContentLimitRules[] = {
    {"PDFA1B-INTEGER-RANGE-001", &ContentExecutionSummary::out_of_range_integers, kAllPdfa},
    {"PDFA1B-REAL-RANGE-001", &ContentExecutionSummary::out_of_range_reals, kPart1},
    {"PDFA1B-REAL-RANGE-001", &ContentExecutionSummary::out_of_range_reals_pdfa_2, kParts23},
    {"PDFA1B-STRING-LENGTH-001", &ContentExecutionSummary::overlong_strings, kPart1},
    {"PDFA1B-STRING-LENGTH-001", &ContentExecutionSummary::overlong_strings_pdfa_2, kParts23},
    {"PDFA1B-NAME-LENGTH-001", &ContentExecutionSummary::overlong_names, kAllPdfa},
};

using StreamIds = std::vector<PdfObjectId> StreamSafetySummary::*;

struct StreamRule {
    std::string_view rule_id;
    std::string_view message;
    StreamIds list;
};

// Checked only for parts 2 and 3; each non-empty list becomes one identity-list failure under its
// rule.
constexpr StreamRule kStreamRulesParts23[] = {
    {"PDFA1B-STREAM-FILTER-001",
     "a parsed stream declares a filter that PDF/A-2 and PDF/A-3 do not permit, including "
     "LZWDecode",
     &StreamSafetySummary::invalid_filters_pdfa2},
    {"PDFA1B-SIGNATURE-BYTERANGE-001",
     "a signature /ByteRange does not cover the complete PDF except for its signature contents",
     &StreamSafetySummary::invalid_signature_byte_ranges},
    {"PDFA1B-SIGNATURE-CERTIFICATE-001",
     "a parsed PKCS#7 signature does not contain a signing certificate",
     &StreamSafetySummary::invalid_signature_certificates},
    {"PDFA1B-SIGNATURE-SIGNER-COUNT-001",
     "a parsed PKCS#7 signature does not contain exactly one signer",
     &StreamSafetySummary::invalid_signature_signer_counts},
};

// Checked last, for every profile, after the flag rules.
constexpr StreamRule kStreamRulesTail[] = {
    {"PDFA1B-STREAM-LENGTH-001", "a stream /Length does not match its raw content length",
     &StreamSafetySummary::invalid_lengths},
    {"PDFA1B-STREAM-EOL-001", "a stream has invalid EOL markers around stream data",
     &StreamSafetySummary::invalid_eol_markers},
};

using StreamFlag = bool StreamSafetySummary::*;
using ContentFlag = bool ContentExecutionSummary::*;

// A flag rule: the stream-safety flag, or the content flag when there is one.
struct FlagRule {
    std::string_view rule_id;
    std::string_view message;
    StreamFlag stream_flag;
    ContentFlag content_flag;  // null: the stream-safety flag alone decides
    ProfileSet profiles;
};

// The hex-string rules fire when either the object scan or the content execution saw the problem.
// The xref and indirect-object rules read only the stream-safety flag, and the subsection-spacing
// rule applies only to profiles in kPart1.
constexpr FlagRule kFlagRules[] = {
    {"PDFA1B-HEX-STRING-LENGTH-001",
     "a hexadecimal string contains an odd number of non-whitespace characters",
     &StreamSafetySummary::has_odd_hex_string, &ContentExecutionSummary::has_odd_hex_string,
     kAllPdfa},
    {"PDFA1B-HEX-STRING-CHARACTERS-001",
     "a hexadecimal string contains a non-hexadecimal character",
     &StreamSafetySummary::has_non_hex_character, &ContentExecutionSummary::has_non_hex_character,
     kAllPdfa},
    {"PDFA1B-XREF-SUBSECTION-SPACING-001",
     "an xref subsection header does not separate its numbers with one SPACE character",
     &StreamSafetySummary::has_invalid_xref_subsection_spacing, nullptr, kPart1},
    {"PDFA1B-XREF-EOL-001", "the xref keyword is not followed by exactly one EOL marker",
     &StreamSafetySummary::has_invalid_xref_eol, nullptr, kAllPdfa},
    {"PDFA1B-INDIRECT-OBJECT-SYNTAX-001",
     "an indirect object header or endobj keyword has invalid PDF/A-1 spacing",
     &StreamSafetySummary::has_invalid_indirect_object_syntax, nullptr, kAllPdfa},
};

// Reports one failure whose check count is the total of both lists: 3 object-scan and 2 content
// findings give a count of 5. The location prefers the first object-scan id and falls back to the
// first content finding's object. saturating_add keeps the sum from wrapping.
void validate_real_minimum(const ObjectLimitsSummary& limits,
                           const ContentExecutionSummary& content, ValidationFailures& failures) {
    std::optional<PdfObjectId> id;
    if (!limits.underflow_reals_pdfa_2.empty()) {
        id = limits.underflow_reals_pdfa_2.front();
    } else if (!content.underflow_reals_pdfa_2.empty()) {
        id = content.underflow_reals_pdfa_2.front().object_id;
    } else {
        return;
    }
    failures.push_with_check_count(
        failure("PDFA1B-REAL-MINIMUM-001",
                "a real number is nonzero but closer to zero than the PDF/A-2/3 minimum", id,
                FailureCategory::Conformance),
        saturating_add(limits.underflow_reals_pdfa_2.size(),
                       content.underflow_reals_pdfa_2.size()));
}

// One failure covers every stream that has external-data keys. Its message lists each stream, for
// example "stream object 12 0 contains F, FFilter; stream object 15 0 contains DL", and it counts
// one check per stream.
void validate_external_streams(const StreamSafetySummary& streams, ValidationFailures& failures) {
    const auto& entries = streams.external_stream_entries;
    if (entries.empty()) {
        return;
    }
    std::string message;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (i > 0) {
            message.append("; ");
        }
        message.append("stream object ");
        message.append(std::to_string(entries[i].object_id.object_number));
        message.push_back(' ');
        message.append(std::to_string(entries[i].object_id.generation));
        message.append(" contains ");
        for (std::size_t k = 0; k < entries[i].keys.size(); ++k) {
            if (k > 0) {
                message.append(", ");
            }
            message.append(entries[i].keys[k]);
        }
    }
    // A location is given only when there is a single entry; with several streams, the message
    // carries their ids instead.
    const std::optional<PdfObjectId> id =
        entries.size() == 1 ? std::optional<PdfObjectId>(entries.front().object_id) : std::nullopt;
    failures.push_with_check_count(
        failure("PDFA1B-STREAM-EXTERNAL-DATA-001", message, id, FailureCategory::Conformance),
        entries.size());
}

// The flag and the id list are read separately. The count is the larger of the list size and 1
// when the flag is set, so a set flag with no recorded ids still counts one and has no location. A
// single recorded id becomes the location.
void validate_xref_streams(const StreamSafetySummary& streams, ValidationFailures& failures) {
    if (!streams.has_xref_stream && streams.xref_streams.empty()) {
        return;
    }
    const uint64_t count =
        std::max<uint64_t>(streams.xref_streams.size(), streams.has_xref_stream ? 1 : 0);
    const std::optional<PdfObjectId> id =
        streams.xref_streams.size() == 1 ? std::optional<PdfObjectId>(streams.xref_streams.front())
                                         : std::nullopt;
    failures.push_with_check_count(
        failure("PDFA1B-XREF-STREAM-001", "the document contains an xref stream", id,
                FailureCategory::Conformance),
        count);
}

}  // namespace

// Parts 2 and 3 judge the header by has_valid_pdfa23_header, and part 1 by has_valid_header. The
// binary-comment and post-EOF checks are the same for all profiles, and none of these failures
// carries a location.
void validate_header(ValidationProfile profile, const HeaderSummary& header,
                     ValidationFailures& failures) {
    const bool valid =
        is_pdfa_2_or_3(profile) ? header.has_valid_pdfa23_header : header.has_valid_header;
    if (!valid) {
        push_direct("PDFA1B-HEADER-001",
                    "the file must start with a PDF header in the form %PDF-n.m", std::nullopt,
                    failures);
    }
    if (!header.has_binary_comment) {
        push_direct("PDFA1B-HEADER-BINARY-COMMENT-001",
                    "the PDF header must be immediately followed by a comment with four bytes "
                    "above 127",
                    std::nullopt, failures);
    }
    if (header.has_post_eof_data) {
        push_direct("PDFA1B-POST-EOF-DATA-001", "data follows the last %%EOF marker", std::nullopt,
                    failures);
    }
}

void validate_object_limits(ValidationProfile profile, const ObjectLimitsSummary& limits,
                            const ContentExecutionSummary& content, ValidationFailures& failures) {
    const bool parts23 = is_pdfa_2_or_3(profile);
    // Object-scan rows run first, then content rows, then the parts 2/3 minimum-real rule and the
    // indirect-object count, so findings appear in that order.
    for (const LimitRule& rule : kLimitRules) {
        const IdList list = parts23 ? rule.parts23 : rule.part1;
        if (list != nullptr) {
            identity_list_failure(limits.*list, rule.rule_id, rule.message, failures);
        }
    }
    for (const ContentLimitRule& rule : kContentLimitRules) {
        if (in_profiles(rule.profiles, profile)) {
            aggregate_failures_with_location(content.*(rule.list), rule.rule_id, std::nullopt,
                                             failures);
        }
    }
    if (parts23) {
        validate_real_minimum(limits, content, failures);
    }
    // No profile test guards this rule, so it fires under any profile whenever the flag is set.
    if (limits.too_many_indirect_objects) {
        push_direct("PDFA1B-INDIRECT-OBJECT-COUNT-001",
                    "the document exceeds the 8,388,607 indirect-object PDF/A-1 limit",
                    std::nullopt, failures);
    }
}

void validate_stream_safety(ValidationProfile profile, const StreamSafetySummary& streams,
                            const ContentExecutionSummary& content, ValidationFailures& failures) {
    // External stream data is checked first, for every profile.
    validate_external_streams(streams, failures);
    if (is_pdfa_2_or_3(profile)) {
        for (const StreamRule& rule : kStreamRulesParts23) {
            identity_list_failure(streams.*(rule.list), rule.rule_id, rule.message, failures);
        }
        // inline_image_invalid_filter_context is optional text naming the offending inline image;
        // it becomes the start of the message.
        if (content.inline_image_invalid_filter_context) {
            push_direct("PDFA1B-INLINE-IMAGE-FILTER-001",
                        *content.inline_image_invalid_filter_context +
                            " declares a filter that PDF/A-2 and PDF/A-3 do not permit",
                        std::nullopt, failures);
        }
    } else {
        // Part 1 checks only LZWDecode and xref streams here; for parts 2 and 3, the wider filter
        // list above takes the place of the LZW rule.
        identity_list_failure(streams.lzw_filters, "PDFA1B-STREAM-LZW-001",
                              "a parsed stream declares the forbidden LZWDecode filter", failures);
        validate_xref_streams(streams, failures);
    }
    for (const FlagRule& rule : kFlagRules) {
        // content_flag is null for rules with no content counterpart, and the null test runs
        // before the member dereference.
        const bool set =
            streams.*(rule.stream_flag) || (rule.content_flag && content.*(rule.content_flag));
        if (set && in_profiles(rule.profiles, profile)) {
            push_direct(rule.rule_id, rule.message, std::nullopt, failures);
        }
    }
    for (const StreamRule& rule : kStreamRulesTail) {
        identity_list_failure(streams.*(rule.list), rule.rule_id, rule.message, failures);
    }
}

}  // namespace dorv::validation
