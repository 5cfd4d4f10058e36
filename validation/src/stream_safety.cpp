/*
 * Scans a parsed PDF document, together with byte offsets from earlier syntax and raw scans, and
 * collects the ids of objects with stream, filter and signature findings into a
 * StreamSafetySummary. inspect copies the syntax flags, then walks the object map: dictionaries
 * whose /Type resolves to Sig go to inspect_signature, and streams go to inspect_stream. It then
 * measures stream locations from the syntax pass that have no parsed stream object, and last the
 * unterminated streams from the raw scan. A set of used data-start offsets, filled through all
 * three passes, keeps the last pass from measuring data again. A resolution error from any step
 * aborts the whole inspection through DORV_TRY.
 */
#include "stream_safety.h"

#include <algorithm>
#include <array>
#include <limits>
#include <set>

#include "object_resolution.h"

namespace dorv::stream_safety {

namespace {

using der::der_children;
using der::der_tlv;
using der::DerElement;
using object_resolution::resolve_optional;

// The work of one filter check: bounded nesting and a bounded number of
// visited values, so that self-containing or heavily shared /Filter arrays end.
struct FilterWalk {
    // Counts every value entered during one whole walk, across all levels and sibling arrays, so
    // shared or self-referencing arrays cannot multiply the work.
    uint64_t nodes = 0;
    // Once set it stays set. The two walkers read it oppositely: contains_lzw then answers false
    // and contains_invalid answers true.
    bool exhausted = false;

    // The top filter enters at level 0. A value is refused once its level exceeds
    // kMaxFilterNesting or kMaxFilterNodes values have already been entered, and the refusal also
    // marks the walk exhausted.
    bool enter(uint64_t level) {
        if (exhausted || level > kMaxFilterNesting || nodes >= kMaxFilterNodes) {
            exhausted = true;
            return false;
        }
        ++nodes;
        return true;
    }
};

// Answers whether the filter, after resolving references, is the name LZWDecode or an array
// holding it at any depth. A refused, missing or non-name, non-array value counts as no LZW.
Expected<bool, PdfError> contains_lzw(const pdf::Document& document, const pdf::Object& filter,
                                      uint64_t maximum_depth, uint64_t level, FilterWalk& walk) {
    if (!walk.enter(level))
        return false;
    // A null result means the reference leads to no object. Resolution depth is capped by
    // maximum_depth, and a resolution error is returned to the caller instead of a bool.
    auto resolved = resolve_optional(document, filter, maximum_depth);
    DORV_TRY(resolved);
    const pdf::Object* value = *resolved;
    if (value == nullptr)
        return false;
    if (value->is_name())
        return value->as_name() == "LZWDecode";
    if (!value->is_array())
        return false;
    for (const pdf::Object& element : value->as_array()) {
        auto found = contains_lzw(document, element, maximum_depth, level + 1, walk);
        DORV_TRY(found);
        if (*found)
            return true;
        // After the budget runs out every further element would be refused anyway, so the loop
        // stops here with false.
        if (walk.exhausted)
            return false;
    }
    return false;
}

// Uses the opposite default to contains_lzw: anything it cannot judge counts as invalid. That
// covers a refused walk, a missing value, or a value that is neither a name nor an array.
Expected<bool, PdfError> contains_invalid(const pdf::Document& document, const pdf::Object& filter,
                                          const pdf::Object* parameters, uint64_t maximum_depth,
                                          uint64_t level, FilterWalk& walk) {
    if (!walk.enter(level))
        return true;
    auto resolved = resolve_optional(document, filter, maximum_depth);
    DORV_TRY(resolved);
    const pdf::Object* value = *resolved;
    if (value == nullptr)
        return true;
    if (value->is_name()) {
        // The parameters passed here are still unresolved; pdfa2_filter_is_allowed resolves them
        // itself.
        auto allowed =
            pdfa2_filter_is_allowed(document, value->as_name(), parameters, maximum_depth);
        DORV_TRY(allowed);
        return !*allowed;
    }
    if (!value->is_array())
        return true;
    // Parameters are resolved once per array level. A /DecodeParms array gives element i its i-th
    // entry, and a single non-array value applies only to element 0. For example, with Filter
    // [/Crypt /FlateDecode] and DecodeParms << /Name /Identity >>, Crypt gets the dictionary and
    // FlateDecode gets none.
    const pdf::Object* resolved_parameters = nullptr;
    if (parameters != nullptr) {
        auto p = resolve_optional(document, *parameters, maximum_depth);
        DORV_TRY(p);
        resolved_parameters = *p;
    }
    const pdf::Array& elements = value->as_array();
    for (size_t i = 0; i < elements.size(); ++i) {
        const pdf::Object* element_parameters = nullptr;
        if (resolved_parameters != nullptr) {
            if (resolved_parameters->is_array()) {
                const pdf::Array& all = resolved_parameters->as_array();
                // A shorter parameters array leaves the trailing filters without parameters
                // instead of failing.
                if (i < all.size())
                    element_parameters = &all[i];
            } else if (i == 0) {
                element_parameters = resolved_parameters;
            }
        }
        auto invalid = contains_invalid(document, elements[i], element_parameters, maximum_depth,
                                        level + 1, walk);
        DORV_TRY(invalid);
        if (*invalid)
            return true;
    }
    return false;
}

// The declared length of a reader stream: the raw one, else its /Length.
Expected<std::optional<uint64_t>, PdfError> declared_length(const pdf::Document& document,
                                                            const pdf::Dictionary& dictionary,
                                                            std::optional<uint64_t> raw_declared,
                                                            uint64_t maximum_depth) {
    // A length read from the raw bytes takes precedence over the parsed dictionary's /Length.
    if (raw_declared)
        return raw_declared;
    const pdf::Object* length = dictionary.find("Length");
    if (length == nullptr)
        return std::optional<uint64_t>();
    auto resolved = resolve_optional(document, *length, maximum_depth);
    DORV_TRY(resolved);
    // A missing, non-integer or negative /Length is treated as undeclared, which
    // inspect_raw_stream_measurements compares as an empty optional.
    if (*resolved == nullptr || !(*resolved)->is_int() || (*resolved)->as_int() < 0) {
        return std::optional<uint64_t>();
    }
    return std::optional<uint64_t>(static_cast<uint64_t>((*resolved)->as_int()));
}

// Finds the stream's raw bytes in this order: the syntax pass's location for this id, then the
// raw-scan entry at the parsed data offset, then a search of the input for the stream's data,
// given the starts already claimed. After that it measures the stream, records external-file keys
// and checks the filters.
Expected<void, PdfError> inspect_stream(const pdf::Document& document, PdfObjectId id,
                                        const pdf::Stream& stream, uint64_t maximum_depth,
                                        std::string_view input, const SyntaxSummary& syntax,
                                        const RawScanIndex& raw_scan, UsedStreamStarts& used,
                                        StreamSafetySummary& summary) {
    const pdf::Dictionary& dictionary = stream.dict;
    // XRef streams are listed whatever their other findings.
    if (dictionary.type_name() == "XRef")
        summary.xref_streams.push_back(id);

    std::optional<RawStreamLocation> location;
    if (const auto found = syntax.raw_stream_locations.find(id);
        found != syntax.raw_stream_locations.end()) {
        location = found->second;
    } else if (const RawStreamLocation* at = stream.data_offset
                                                 ? raw_scan.streams.location_at(*stream.data_offset)
                                                 : nullptr) {
        location = *at;
    } else {
        location = raw_scan.streams.locate(input, stream.data(), used);
    }
    if (location) {
        // The data start is claimed before measuring, so the final unterminated-stream pass in
        // inspect skips it.
        used.insert(location->data_start);
        auto length =
            declared_length(document, dictionary, location->declared_length, maximum_depth);
        DORV_TRY(length);
        inspect_raw_stream_measurements(summary, id, location->data_start, *length, input,
                                        location->endstream);
    } else if (stream.data_offset) {
        used.insert(*stream.data_offset);
        auto length = declared_length(document, dictionary, std::nullopt, maximum_depth);
        DORV_TRY(length);
        inspect_raw_stream_measurements(summary, id, *stream.data_offset, *length, input,
                                        std::nullopt);
    }

    std::vector<std::string> external;
    // All of F, FFilter and FDecodeParms that are present are recorded together as one entry per
    // stream.
    for (const char* key : {"F", "FFilter", "FDecodeParms"}) {
        if (object_resolution::contains_key(dictionary, key))
            external.emplace_back(key);
    }
    if (!external.empty())
        summary.external_stream_entries.push_back({std::move(external), id});

    const pdf::Object* filter = dictionary.find("Filter");
    // A missing or null /Filter ends the checks. Each filter check below builds its own walk, so
    // each gets a full budget.
    if (filter == nullptr || filter->is_null())
        return {};
    auto lzw = filter_contains_lzw_decode(document, *filter, maximum_depth);
    DORV_TRY(lzw);
    if (*lzw)
        summary.lzw_filters.push_back(id);
    auto invalid = filter_contains_invalid_pdfa2_filter(
        document, *filter, dictionary.find("DecodeParms"), maximum_depth);
    DORV_TRY(invalid);
    if (*invalid)
        summary.invalid_filters_pdfa2.push_back(id);
    return {};
}

// Checks that /ByteRange covers the file, then parses /Contents as PKCS#7 signed data. Contents
// that are missing, not a string or not parsable add no certificate or signer findings.
Expected<void, PdfError> inspect_signature(const pdf::Document& document, PdfObjectId id,
                                           const pdf::Dictionary& signature, uint64_t maximum_depth,
                                           std::string_view input, StreamSafetySummary& summary) {
    auto covered =
        signature_byte_range_covers_document(document, signature, input.size(), maximum_depth);
    DORV_TRY(covered);
    if (!*covered)
        summary.invalid_signature_byte_ranges.push_back(id);

    const pdf::Object* contents = signature.find("Contents");
    if (contents == nullptr)
        return {};
    auto resolved = resolve_optional(document, *contents, maximum_depth);
    DORV_TRY(resolved);
    if (*resolved == nullptr || !(*resolved)->is_string())
        return {};
    const std::optional<SignedDataFacts> facts = parse_pkcs7_signed_data((*resolved)->as_string());
    if (!facts)
        return {};
    if (!facts->has_certificates)
        summary.invalid_signature_certificates.push_back(id);
    // Flags both zero signers and more than one.
    if (facts->signer_count != 1)
        summary.invalid_signature_signer_counts.push_back(id);
    return {};
}

}  // namespace

// Every reference resolution in the pass uses limits.max_reference_depth as its depth cap.
Expected<StreamSafetySummary, PdfError> inspect(const pdf::Document& document,
                                                const SafetyLimits& limits, std::string_view input,
                                                const SyntaxSummary& syntax,
                                                const RawScanIndex& raw_scan) {
    const uint64_t depth = limits.max_reference_depth;
    StreamSafetySummary summary;
    summary.has_odd_hex_string = syntax.has_odd_hex_string;
    summary.has_non_hex_character = syntax.has_non_hex_character;
    summary.has_invalid_xref_subsection_spacing = syntax.has_invalid_xref_subsection_spacing;
    summary.has_invalid_xref_eol = syntax.has_invalid_xref_eol;
    summary.has_invalid_indirect_object_syntax = syntax.has_invalid_indirect_object_syntax;
    summary.has_xref_stream = document.xref_kind() == pdf::XrefKind::Stream;

    UsedStreamStarts used;
    for (const auto& [ref, object] : document.objects()) {
        const PdfObjectId id = to_object_id(ref);
        if (object.is_dict()) {
            auto type = object_resolution::resolved_name(document, object.as_dict(), "Type", depth);
            DORV_TRY(type);
            // Only dictionaries whose /Type resolves to Sig are inspected; other dictionaries are
            // skipped.
            if (*type != "Sig")
                continue;
            auto checked = inspect_signature(document, id, object.as_dict(), depth, input, summary);
            DORV_TRY(checked);
        } else if (object.is_stream()) {
            auto checked = inspect_stream(document, id, object.as_stream(), depth, input, syntax,
                                          raw_scan, used, summary);
            DORV_TRY(checked);
        }
    }

    // From here `used` also takes the data starts measured below.
    for (const auto& [id, location] : syntax.raw_stream_locations) {
        // These are streams the syntax pass saw but the parsed document holds no stream for. They
        // are measured with the raw declared length only, as there is no dictionary to supply a
        // /Length fallback.
        const pdf::Object* object = document.find(to_object_ref(id));
        if (object != nullptr && object->is_stream())
            continue;
        used.insert(location.data_start);
        inspect_raw_stream_measurements(summary, id, location.data_start, location.declared_length,
                                        input, location.endstream);
    }

    // A stream object whose data no `endstream` follows is one the reader cannot
    // read: it is absent from the object map and, once the cross-reference data is
    // rebuilt without it, from the cross-reference entries too. Its missing end is
    // still a finding, measured here under the identity of its header, and must not
    // vanish with the object. (The scan stops at such a stream, so this is the last
    // stream object of the file.)
    for (const auto& [line_start, location] : raw_scan.objects) {
        // Only raw objects with stream data, no endstream and a data start not yet measured
        // remain.
        if (!location.stream || location.stream->endstream ||
            used.contains(location.stream->data_start)) {
            continue;
        }
        const std::optional<syntax::ObjectHeader> header =
            syntax::indirect_object_header(input, line_start);
        // Without a parsable object header there is no id to report, so the stream is dropped.
        if (!header)
            continue;
        used.insert(location.stream->data_start);
        inspect_raw_stream_measurements(
            summary, PdfObjectId{header->object_number, header->generation},
            location.stream->data_start, location.stream->declared_length, input, std::nullopt);
    }
    return summary;
}

// data_start is the first data byte. The bytes before it must be "stream" followed by CR LF or a
// lone LF; a lone CR fails. For example, "stream\r\n" at offset 0 gives data_start 8, eol 6, and
// substr(0, 6) == "stream". Fewer than 7 bytes cannot hold "stream\n".
bool stream_keyword_has_required_eol(std::string_view input, uint64_t data_start) {
    if (data_start < 7 || data_start > input.size())
        return false;
    uint64_t eol;
    // The data_start >= 8 test keeps the data_start - 2 index in range and leaves room for
    // "stream\r\n".
    if (data_start >= 8 && input[data_start - 2] == '\r' && input[data_start - 1] == '\n') {
        eol = data_start - 2;
    } else if (input[data_start - 1] == '\n') {
        eol = data_start - 1;
    } else {
        return false;
    }
    return eol >= 6 && input.substr(eol - 6, 6) == "stream";
}

bool declared_stream_end_matches(std::string_view input, uint64_t data_start, uint64_t length,
                                 uint64_t endstream) {
    // Guards data_start + length against wrapping around 2^64 - 1.
    if (length > std::numeric_limits<uint64_t>::max() - data_start)
        return false;
    const uint64_t end = data_start + length;
    const uint64_t before_eol = syntax::stream_data_end_before_eol(input, endstream);
    // The declared end must be the data end before the EOL, endstream itself, or one byte before
    // it. For example, data_start 100, length 10 and "\r\nendstream" at 110 give end 110 and
    // endstream 112.
    if (end != before_eol && end != endstream && !(endstream > 0 && end == endstream - 1)) {
        return false;
    }
    // This is checked after the end comparison, so substr below never starts past endstream or
    // past the input.
    if (endstream < end || endstream > input.size())
        return false;
    const std::string_view gap = input.substr(end, endstream - end);
    if (!(gap.empty() || gap == "\r" || gap == "\n" || gap == "\r\n"))
        return false;
    // substr shortens near the end of input, so a truncated keyword fails the comparison.
    return input.substr(endstream, 9) == "endstream";
}

bool declared_end_precedes_single_eol(std::string_view input, uint64_t data_start, uint64_t length,
                                      uint64_t endstream) {
    // declared_stream_end_matches leaves between the declared end and `endstream`
    // nothing, CR, LF or CR LF; the declared length stands when there is one EOL.
    // Data may end in a CR of its own (zlib output, UTF-16LE text ending in 00 0D):
    // its LF is then that EOL, and the length rightly counts the CR.
    return declared_stream_end_matches(input, data_start, length, endstream) &&
           data_start + length != endstream;
}

void inspect_raw_stream_measurements(StreamSafetySummary& summary, PdfObjectId id,
                                     uint64_t data_start, std::optional<uint64_t> declared,
                                     std::string_view input, std::optional<uint64_t> endstream) {
    // Measures the stream data independently of the declaration, and flags EOL and length
    // disagreements.
    const bool keyword_eol = stream_keyword_has_required_eol(input, data_start);
    std::optional<uint64_t> measured;
    if (endstream) {
        // A declared length that ends right before exactly one EOL is taken as correct, since the
        // data may itself end in CR.
        if (declared &&
            declared_end_precedes_single_eol(input, data_start, *declared, *endstream)) {
            measured = *declared;
        } else {
            const uint64_t end = syntax::stream_data_end_before_eol(input, *endstream);
            // Otherwise the measured length runs to the end before the EOL. If that end is 110 and
            // data_start 100, measured is 10, so a declared 12 becomes a length finding. An end at
            // or before data_start measures 0.
            measured = end > data_start ? end - data_start : 0;
        }
    }
    // The data must end in an EOL marker before `endstream` too; a length that
    // counts that EOL is the length rule's concern, not this one's.
    const bool endstream_eol = endstream && *endstream > 0 && *endstream <= input.size() &&
                               syntax::is_eol_byte(static_cast<uint8_t>(input[*endstream - 1]));
    // A stream with no endstream always gets an EOL finding.
    if (!keyword_eol || !endstream_eol)
        summary.invalid_eol_markers.push_back(id);
    // Compares optionals: no endstream and no declared length match, while a declared length
    // without endstream does not.
    if (declared != measured)
        summary.invalid_lengths.push_back(id);
}

Expected<bool, PdfError> filter_contains_lzw_decode(const pdf::Document& document,
                                                    const pdf::Object& filter,
                                                    uint64_t maximum_depth) {
    // A fresh walk per call gives each /Filter entry its own node budget.
    FilterWalk walk;
    return contains_lzw(document, filter, maximum_depth, 0, walk);
}

Expected<bool, PdfError> filter_contains_invalid_pdfa2_filter(const pdf::Document& document,
                                                              const pdf::Object& filter,
                                                              const pdf::Object* parameters,
                                                              uint64_t maximum_depth) {
    FilterWalk walk;
    return contains_invalid(document, filter, parameters, maximum_depth, 0, walk);
}

Expected<bool, PdfError> pdfa2_filter_is_allowed(const pdf::Document& document,
                                                 std::string_view name,
                                                 const pdf::Object* parameters,
                                                 uint64_t maximum_depth) {
    // Only these names pass outright. Crypt passes only with parameters.
    static constexpr std::array<std::string_view, 8> kAllowed = {
        "ASCIIHexDecode", "ASCII85Decode", "FlateDecode", "RunLengthDecode",
        "CCITTFaxDecode", "JBIG2Decode",   "DCTDecode",   "JPXDecode"};
    if (std::find(kAllowed.begin(), kAllowed.end(), name) != kAllowed.end())
        return true;
    // Crypt needs a parameters dictionary whose /Name is directly the name Identity. /Name itself
    // is not resolved through references.
    if (name != "Crypt" || parameters == nullptr)
        return false;
    auto resolved = resolve_optional(document, *parameters, maximum_depth);
    DORV_TRY(resolved);
    if (*resolved == nullptr || !(*resolved)->is_dict())
        return false;
    const pdf::Object* crypt_name = (*resolved)->as_dict().find("Name");
    return crypt_name != nullptr && crypt_name->is_name() && crypt_name->as_name() == "Identity";
}

Expected<bool, PdfError> signature_byte_range_covers_document(const pdf::Document& document,
                                                              const pdf::Dictionary& signature,
                                                              uint64_t input_size,
                                                              uint64_t maximum_depth) {
    const pdf::Object* range = signature.find("ByteRange");
    if (range == nullptr)
        return false;
    auto resolved = resolve_optional(document, *range, maximum_depth);
    DORV_TRY(resolved);
    if (*resolved == nullptr || !(*resolved)->is_array())
        return false;
    // Every element is resolved even after a non-integer is seen, so a resolution error in any
    // element is still returned.
    std::vector<int64_t> values;
    bool all_integers = true;
    for (const pdf::Object& element : (*resolved)->as_array()) {
        auto value = resolve_optional(document, element, maximum_depth);
        DORV_TRY(value);
        if (*value == nullptr || !(*value)->is_int()) {
            all_integers = false;
            continue;
        }
        values.push_back((*value)->as_int());
    }
    if (!all_integers || values.size() != 4)
        return false;
    const int64_t a = values[0], b = values[1], c = values[2], d = values[3];
    // Requires [a b c d] with all four non-negative, a equal to 0, and c not before b.
    if (a < 0 || b < 0 || c < 0 || d < 0 || a != 0 || c < b)
        return false;
    const int64_t kMax = std::numeric_limits<int64_t>::max();
    // c + d saturates at the int64 maximum instead of overflowing. For example, [0 100 300 50]
    // covers a 350-byte file (350 >= 350) but not a 351-byte one.
    const int64_t covered_end = c > kMax - d ? kMax : c + d;
    return static_cast<uint64_t>(covered_end) >= input_size;
}

// Returns facts only when the whole path matches. The outer SEQUENCE's first child must equal the
// encoded OID element byte for byte, tag and length included. The second child must be an explicit
// [0] element, whose first SEQUENCE child holds the fields. Any other shape yields nullopt.
std::optional<SignedDataFacts> parse_pkcs7_signed_data(std::string_view contents) {
    static constexpr std::string_view kSignedDataOid("\x06\x09\x2A\x86\x48\x86\xF7\x0D\x01\x07\x02",
                                                     11);
    const std::optional<DerElement> outer = der_tlv(contents, 0);
    if (!outer || outer->tag != 0x30)
        return std::nullopt;
    const auto top = der_children(contents, outer->content_start, outer->end);
    if (!top || top->size() < 2)
        return std::nullopt;
    // Children are (start, end) byte offsets into contents, so the comparison covers the whole
    // encoded element.
    const auto [oid_start, oid_end] = (*top)[0];
    if (contents.substr(oid_start, oid_end - oid_start) != kSignedDataOid)
        return std::nullopt;
    const std::optional<DerElement> explicit_content = der_tlv(contents, (*top)[1].first);
    if (!explicit_content || explicit_content->tag != 0xA0 ||
        explicit_content->end == (*top)[1].first) {
        return std::nullopt;
    }
    const auto wrapped =
        der_children(contents, explicit_content->content_start, explicit_content->end);
    if (!wrapped)
        return std::nullopt;
    std::optional<DerElement> signed_data;
    // Non-SEQUENCE children before the first SEQUENCE are skipped.
    for (const auto& [start, end] : *wrapped) {
        const std::optional<DerElement> element = der_tlv(contents, start);
        if (element && element->tag == 0x30) {
            signed_data = element;
            break;
        }
    }
    if (!signed_data)
        return std::nullopt;
    const auto fields = der_children(contents, signed_data->content_start, signed_data->end);
    if (!fields)
        return std::nullopt;
    SignedDataFacts facts;
    std::optional<DerElement> signer_infos;
    for (const auto& [start, end] : *fields) {
        const std::optional<DerElement> element = der_tlv(contents, start);
        if (!element)
            continue;
        // Any [0] field counts as certificates being present.
        if (element->tag == 0xA0)
            facts.has_certificates = true;
        // If several SET fields occur, the last one is used as the signer set.
        if (element->tag == 0x31)
            signer_infos = element;
    }
    if (!signer_infos)
        return std::nullopt;
    const auto signers = der_children(contents, signer_infos->content_start, signer_infos->end);
    if (!signers)
        return std::nullopt;
    // The signer count is the number of direct children of that SET, so an empty SET gives 0.
    facts.signer_count = signers->size();
    return facts;
}

}  // namespace dorv::stream_safety
