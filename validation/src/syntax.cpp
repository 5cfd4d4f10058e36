/*
 * Checks the low-level syntax of a PDF's bytes and gathers the findings into a SyntaxSummary.
 * inspect first reads the header line, the binary comment, the bytes after the last %%EOF and the
 * linearization dictionary. It then visits each in-use cross-reference entry. An object whose
 * shifted offset the raw scan indexed takes its header, endobj and value findings from that index,
 * and any other is re-read in place. Objects held by the reader that were not walked this way
 * (compressed entries never are) are checked from their parsed values. The revisions add their
 * xref spacing, EOL and trailer findings, and one ScanBudget in a WalkContext is shared by every
 * in-place parse of one call.
 */
#include "syntax.h"

#include <algorithm>
#include <iterator>
#include <limits>
#include <set>
#include <unordered_map>
#include <vector>

namespace dorv::syntax {

namespace {

// Offset sums that would overflow saturate to this value, which puts the position past the end of
// the input so it is turned away.
constexpr uint64_t kU64Max = std::numeric_limits<uint64_t>::max();
// The linearization dictionary counts only when its object starts within the first 1024 bytes; the
// search for it also stops at this window, or at the end of a shorter input.
constexpr std::size_t kLinearizationWindow = 1024;

// Bytes are read unsigned so that the digit test and comparisons such as >= 0x80 see values from 0
// to 255.
uint8_t at(std::string_view bytes, std::size_t i) {
    return static_cast<uint8_t>(bytes[i]);
}

// False past the end, so the digit scans below may run to the input's end without a bound of their
// own.
bool is_digit_at(std::string_view bytes, std::size_t i) {
    return i < bytes.size() && is_digit(at(bytes, i));
}

// The position after the header line's EOL, when the line has one.
std::optional<std::size_t> after_header_line(std::string_view input, std::size_t offset) {
    // A header line with no CR or LF after it gives no position, and the linearization search then
    // finds nothing.
    std::size_t eol = input.find_first_of("\r\n", offset);
    if (eol == std::string_view::npos)
        return std::nullopt;
    return single_eol_end(input, eol);
}

// The scans of the linearization search. Its retries, one byte apart, all
// meet the same runs of blanks, comments and digits; each run is crossed once
// and its end remembered, so the search stays linear whatever the file holds.
class MemoScanner {
  public:
    explicit MemoScanner(std::string_view bytes) : bytes_(bytes) {}

    // Memoized by start position: the first call runs the parser's blank-and-comment skip from p
    // and stores where it stopped, and later calls with the same p return that end.
    std::size_t skip(std::size_t p) {
        auto it = skip_ends_.find(p);
        if (it != skip_ends_.end())
            return it->second;
        RawParser parser(bytes_, p, 0, 0);
        parser.skip_space_and_comments();
        skip_ends_.emplace(p, parser.position);
        return parser.position;
    }

    // The end of the digit run that `p` starts or lies within.
    std::size_t digits_end(std::size_t p) {
        // upper_bound gives the first run starting after p; the run before it is the last one
        // starting at or before p, and p lies inside it when p is short of its end. Example: with
        // run 10->14 already read, p = 12 returns 14 without rescanning.
        auto it = digit_runs_.upper_bound(p);
        if (it != digit_runs_.begin() && p < std::prev(it)->second)
            return std::prev(it)->second;
        std::size_t end = p;
        while (is_digit_at(bytes_, end))
            ++end;
        // Empty runs are not stored, so a non-digit at p costs one test and returns p itself.
        if (end > p)
            digit_runs_.emplace(p, end);
        return end;
    }

  private:
    std::string_view bytes_;
    // Start position -> position after the blanks and comments skipped from it.
    std::unordered_map<std::size_t, std::size_t> skip_ends_;
    std::map<std::size_t, std::size_t> digit_runs_;  // start -> end of runs read
};

// Linear pick of the revision with the greatest or least offset, or nullptr when there are no
// revisions. On equal offsets the greatest pick takes the later one in the vector (>=), while the
// least pick keeps the earlier one (<).
const Revision* revision_at_extreme(const std::vector<Revision>& revisions, bool greatest) {
    const Revision* chosen = nullptr;
    for (const Revision& revision : revisions) {
        if (chosen == nullptr) {
            chosen = &revision;
        } else if (greatest ? revision.offset >= chosen->offset
                            : revision.offset < chosen->offset) {
            chosen = &revision;
        }
    }
    return chosen;
}

// No ID when there is no revision or it has no trailer; otherwise whatever trailer_id reads from
// that trailer.
std::optional<std::string> revision_trailer_id(const Revision* revision) {
    if (revision == nullptr || !revision->trailer)
        return std::nullopt;
    return trailer_id(*revision->trailer);
}

void check_endobj(std::string_view input, uint64_t endobj, SyntaxSummary& summary) {
    if (!endobj_keyword_valid(input, endobj))
        summary.has_invalid_indirect_object_syntax = true;
}

// What each object read needs: offset_shift is added to every xref offset, the two limits bound
// the in-place raw parser, and budget is the one ScanBudget shared by all those parses in one
// inspect call.
struct WalkContext {
    std::string_view input;
    const pdf::Document& document;
    const RawScanIndex& raw_scan;
    uint64_t max_object_count;
    uint64_t max_reference_depth;
    uint64_t offset_shift;
    ScanBudget& budget;
};

// Reads the object's bytes at the shifted xref offset and records its syntax findings under id. An
// offset at or beyond the end of the input records nothing.
void inspect_indirect_object(const pdf::XrefEntry& entry, PdfObjectId id, WalkContext& context,
                             SyntaxSummary& summary) {
    std::string_view input = context.input;
    uint64_t position = entry.offset > kU64Max - context.offset_shift
                            ? kU64Max
                            : entry.offset + context.offset_shift;
    if (position >= input.size())
        return;

    // The raw scan's index is looked up by this position. Only an offset that points straight at
    // an indexed header takes this path.
    if (const RawObjectLocation* indexed = context.raw_scan.objects.find(position)) {
        const RawObjectLocation& location = *indexed;
        if (!location.header_valid)
            summary.has_invalid_indirect_object_syntax = true;
        if (location.stream)
            summary.raw_stream_locations[id] = *location.stream;
        // A header with no endobj found after it is itself invalid indirect-object syntax.
        if (location.endobj) {
            check_endobj(input, *location.endobj, summary);
        } else {
            summary.has_invalid_indirect_object_syntax = true;
        }
        if (location.value)
            collect_value_findings(location.value->findings, id, summary);
        return;
    }

    // No header was indexed here (the offset points at whitespace before the
    // header, say): read the header in place.
    RawParser parser(input, position, context.max_reference_depth, context.max_object_count,
                     &context.budget);
    parser.skip_space_and_comments();
    const RawParser::ObjectHeaderParts parts = parser.consume_object_header();
    // The header parts must pass their spacing check, and the object number must start a line or
    // the file.
    bool header_valid =
        parts.well_spaced(input, parser.position) && is_eol_before(input, parts.number->first);
    if (!header_valid)
        summary.has_invalid_indirect_object_syntax = true;
    parser.skip_space_and_comments();
    const std::optional<RawSkim> value = parser.skim_value();

    // endobj is searched for from the end of the skimmed value. For a stream whose data the reader
    // located, the search starts after that data instead, so an endobj inside the stream bytes is
    // not taken. Each addition is overflow-checked; an overflowing sum leaves the search at the
    // value's end.
    uint64_t search_from = parser.position;
    const pdf::Object* object = context.document.find({id.object_number, id.generation});
    if (object != nullptr && object->is_stream() && object->as_stream().data_offset) {
        uint64_t data_offset = *object->as_stream().data_offset;
        uint64_t length = object->as_stream().data().size();
        if (data_offset <= kU64Max - context.offset_shift) {
            data_offset += context.offset_shift;
            if (data_offset <= kU64Max - length)
                search_from = data_offset + length;
        }
    }
    const RawKeywordPositions& keywords = context.raw_scan.keyword_positions;
    if (std::optional<uint64_t> endobj = keywords.next_endobj(search_from)) {
        check_endobj(input, *endobj, summary);
    } else {
        summary.has_invalid_indirect_object_syntax = true;
    }
    // A value the raw parser read to its end gives the parser's findings. A value it could not
    // read gives none, except in the depth case below.
    if (value) {
        collect_value_findings(parser.findings, id, summary);
    } else if (parser.cut == RawParser::Cut::Depth && object != nullptr) {
        // The raw reading stopped at its depth bound where the reader's went on
        // (a header the scan did not index, so its depth error was not raised):
        // the reader's findings stand rather than none.
        collect_reader_value_findings(*object, id, summary.object_limits);
    }
}

// Null-valued entries do not count toward a dictionary's size. Example: << /A 1 /B null >> counts
// 1.
uint64_t count_non_null(const pdf::Dictionary& dictionary) {
    uint64_t count = 0;
    for (const auto& [key, value] : dictionary) {
        if (!value.is_null())
            ++count;
    }
    return count;
}

}  // namespace

// The endobj keyword must start a line and be followed by an EOL byte inside the input. The six
// keyword bytes end at position + 6, where that byte must be. The middle test keeps position + 6
// from overflowing.
bool endobj_keyword_valid(std::string_view input, uint64_t position) {
    return is_eol_before(input, position) && position <= kU64Max - 6 &&
           position + 6 < input.size() && is_eol_byte(at(input, position + 6));
}

// The very start of the input counts as following an EOL; a position beyond the end never does.
bool is_eol_before(std::string_view input, uint64_t position) {
    return position == 0 || (position <= input.size() && is_eol_byte(at(input, position - 1)));
}

std::optional<FirstIndirectObject> first_indirect_dictionary(std::string_view input) {
    std::size_t header = input.find("%PDF-");
    // With no %PDF- marker, the first line of the input is taken as the header line.
    if (header == std::string_view::npos)
        header = 0;
    std::optional<std::size_t> candidate = after_header_line(input, header);
    if (!candidate)
        return std::nullopt;
    std::size_t window = std::min(input.size(), kLinearizationWindow);
    MemoScanner scanner(input);
    std::size_t start = *candidate;
    while (start < window) {
        std::size_t p = scanner.skip(start);
        // Anything but a number where an object must start ends the search.
        if (!is_digit_at(input, p))
            return std::nullopt;
        std::size_t q = scanner.skip(scanner.digits_end(p));
        std::size_t generation_end = scanner.digits_end(q);
        // A number with no second number after it ends the search, so the retries only move
        // through runs of numbers.
        if (generation_end == q)
            return std::nullopt;
        // Fixed depth and object bounds for this single value read, independent of the caller's
        // limits.
        RawParser parser(input, scanner.skip(generation_end), 128, 32768);
        if (!parser.consume_keyword("obj")) {
            // Retry one byte after the last number start. Example: in "1 2 3 0 obj" the tries at
            // '1' and '2' fail, and the one at '3' reads "3 0 obj" and gives offset 4.
            start = p + 1;
            continue;
        }
        parser.skip_space_and_comments();
        // The parser records the values met for /Linearized and /L in watched, in the order listed
        // here.
        parser.watched_keys = {"Linearized", "L"};
        const std::optional<RawSkim> value = parser.skim_value();
        if (!value)
            return std::nullopt;
        return FirstIndirectObject{p, value->kind, parser.watched[0], parser.watched[1]};
    }
    // The retries reached the window's end without finding an object header.
    return std::nullopt;
}

HeaderSummary inspect_header(std::string_view input, const std::vector<Revision>& revisions) {
    HeaderSummary header;
    std::size_t found = input.find("%PDF-");
    header.offset = found == std::string_view::npos ? 0 : found;

    std::size_t line_end = input.find_first_of("\r\n", header.offset);
    if (line_end != std::string_view::npos) {
        // A valid header is "%PDF-d.d" at the very start of the file with its EOL at byte 8, e.g.
        // "%PDF-1.7\n". The pdfa23 flag further needs major version 1 and minor 0 to 7.
        bool shape = found == 0 && line_end == 8 && is_digit(at(input, 5)) && input[6] == '.' &&
                     is_digit(at(input, 7));
        header.has_valid_header = shape;
        header.has_valid_pdfa23_header =
            shape && input[5] == '1' && input[7] >= '0' && input[7] <= '7';
        std::size_t next = single_eol_end(input, line_end);
        // The binary comment is the next line: '%' followed by four bytes each 0x80 or above. With
        // fewer than five bytes left, or no '%', the flag keeps its default.
        if (next + 5 <= input.size() && input[next] == '%') {
            header.has_binary_comment =
                std::all_of(input.begin() + next + 1, input.begin() + next + 5,
                            [](char c) { return static_cast<uint8_t>(c) >= 0x80; });
        }
    }

    // Only the last %%EOF counts, and after it nothing but one EOL (CR, LF or CRLF) may follow. A
    // file without any %%EOF counts as having data after it.
    std::size_t eof = input.rfind("%%EOF");
    if (eof == std::string_view::npos) {
        header.has_post_eof_data = true;
    } else {
        std::string_view rest = input.substr(eof + 5);
        header.has_post_eof_data =
            !(rest.empty() || rest == "\r" || rest == "\n" || rest == "\r\n");
    }

    if (const std::optional<FirstIndirectObject> first = first_indirect_dictionary(input)) {
        const std::optional<RawSkim>& linearized = first->linearized;
        const std::optional<RawSkim>& length = first->length;
        // Linearized only when the first object is a dictionary with a non-null /Linearized, an
        // integer /L equal to the file length in bytes, and a start offset inside the window. The
        // skip of blanks can carry the found object past the window.
        header.is_linearized = first->kind == RawValue::Kind::Dictionary && linearized &&
                               linearized->kind != RawValue::Kind::Null && length &&
                               length->kind == RawValue::Kind::Integer &&
                               length->integer_value == RawInteger(input.size()) &&
                               first->offset < kLinearizationWindow;
    }

    // The last trailer belongs to the revision at the greatest offset. For a linearized file, the
    // first trailer belongs to the revision at the least offset.
    header.last_trailer_id = revision_trailer_id(revision_at_extreme(revisions, true));
    if (header.is_linearized) {
        header.first_linearized_trailer_id =
            revision_trailer_id(revision_at_extreme(revisions, false));
        header.has_first_linearized_trailer_id = header.first_linearized_trailer_id.has_value();
    }
    return header;
}

void collect_value_findings(const RawValueFindings& findings, PdfObjectId id,
                            SyntaxSummary& summary) {
    ObjectLimitsSummary& limits = summary.object_limits;
    // Every finding of one value carries the same identity: only the counts matter.
    const auto add = [&](std::vector<PdfObjectId>& list, uint64_t count) {
        // Each count n appends id n times. Example: three overlong strings in one value add this
        // id three times to overlong_strings.
        list.insert(list.end(), count, id);
    };
    add(limits.out_of_range_integers, findings.out_of_range_integers);
    add(limits.out_of_range_reals, findings.out_of_range_reals);
    add(limits.out_of_range_reals_pdfa_2, findings.out_of_range_reals_pdfa_2);
    add(limits.underflow_reals_pdfa_2, findings.underflow_reals_pdfa_2);
    add(limits.overlong_strings, findings.overlong_strings);
    add(limits.overlong_strings_pdfa_2, findings.overlong_strings_pdfa_2);
    add(limits.overlong_names, findings.overlong_names);
    add(limits.oversized_arrays, findings.oversized_arrays);
    add(limits.oversized_dictionaries, findings.oversized_dictionaries);
    // Hex string faults are kept only as flags, not per object.
    if (findings.odd_hex_strings > 0)
        summary.has_odd_hex_string = true;
    if (findings.non_hex_strings > 0)
        summary.has_non_hex_character = true;
}

// Checks a parsed value against the object limits, recursing into array elements and, through the
// dictionary check, into dictionary and stream-dictionary values. References are not followed and
// stream data is not read; every finding goes under the top-level object's id.
void collect_reader_value_findings(const pdf::Object& object, PdfObjectId id,
                                   ObjectLimitsSummary& summary) {
    switch (object.kind()) {
        case pdf::ObjectKind::Integer:
            if (object.as_int() < object_limits::kMinInteger ||
                object.as_int() > object_limits::kMaxInteger) {
                summary.out_of_range_integers.push_back(id);
            }
            break;
        case pdf::ObjectKind::Real:
            object_limits::record_real(summary, static_cast<double>(object.as_real()), id);
            break;
        case pdf::ObjectKind::Name:
            if (object.as_name().size() > object_limits::kMaxName) {
                summary.overlong_names.push_back(id);
            }
            break;
        case pdf::ObjectKind::String:
            object_limits::record_string_length(summary, object.as_string().size(), id);
            break;
        case pdf::ObjectKind::Array:
            if (object.as_array().size() > object_limits::kMaxArray) {
                summary.oversized_arrays.push_back(id);
            }
            // The reader nests arrays and dictionaries a bounded number of levels.
            for (const pdf::Object& element : object.as_array()) {
                collect_reader_value_findings(element, id, summary);
            }
            break;
        case pdf::ObjectKind::Dictionary:
            collect_reader_dictionary_findings(object.as_dict(), id, summary);
            break;
        case pdf::ObjectKind::Stream:
            collect_reader_dictionary_findings(object.as_stream().dict, id, summary);
            break;
        case pdf::ObjectKind::Null:
        case pdf::ObjectKind::Boolean:
        case pdf::ObjectKind::Reference:
            break;
    }
}

void collect_reader_dictionary_findings(const pdf::Dictionary& dictionary, PdfObjectId id,
                                        ObjectLimitsSummary& summary) {
    for (const auto& [key, value] : dictionary) {
        // Keys are names: a key beyond the name length counts like a name value.
        if (key.size() > object_limits::kMaxName)
            summary.overlong_names.push_back(id);
        collect_reader_value_findings(value, id, summary);
    }
    // Size is the non-null entry count, while every key, null-valued or not, has its length
    // checked.
    if (count_non_null(dictionary) > object_limits::kMaxDictionary) {
        summary.oversized_dictionaries.push_back(id);
    }
}

SyntaxSummary inspect(std::string_view input, const pdf::Document& document,
                      const RawScanIndex& raw_scan, uint64_t max_object_count,
                      uint64_t max_reference_depth, LoadedBuffer loaded_from) {
    SyntaxSummary summary;
    summary.header = inspect_header(input, raw_scan.revisions);

    // One budget for the whole input, shared by every in-place parse through the context.
    ScanBudget budget = ScanBudget::for_input(input.size());
    WalkContext context{input,
                        document,
                        raw_scan,
                        max_object_count,
                        max_reference_depth,
                        loaded_from == LoadedBuffer::RepairedCopy ? summary.header.offset : 0,
                        budget};
    std::vector<PdfObjectId> walked;
    uint64_t in_use = 0;
    for (const pdf::XrefEntry& entry : document.xref_entries()) {
        // Compressed entries count toward the indirect-object total but are not read from the
        // bytes here. Only in-use entries are walked.
        if (entry.type == pdf::XrefEntry::Type::Compressed)
            ++in_use;
        if (entry.type != pdf::XrefEntry::Type::InUse)
            continue;
        ++in_use;
        PdfObjectId id{entry.number, entry.generation};
        walked.push_back(id);
        inspect_indirect_object(entry, id, context, summary);
    }
    // Nearly always in order already.
    std::sort(walked.begin(), walked.end());

    // Objects the reader holds that no in-use entry walked are checked from their parsed values
    // instead.
    for (const auto& [ref, object] : document.objects()) {
        PdfObjectId id{ref.number, ref.generation};
        if (std::binary_search(walked.begin(), walked.end(), id))
            continue;
        collect_reader_value_findings(object, id, summary.object_limits);
    }

    // The total counts in-use and compressed entries together.
    summary.object_limits.too_many_indirect_objects = in_use > object_limits::kMaxIndirectObjects;

    for (const Revision& revision : raw_scan.revisions) {
        if (!revision.spacing_compliant)
            summary.has_invalid_xref_subsection_spacing = true;
        if (!revision.eol_compliant)
            summary.has_invalid_xref_eol = true;
        if (revision.trailer) {
            // Trailer findings carry the identity 0 0, since no object number belongs to a
            // trailer.
            collect_value_findings(revision.trailer_findings, PdfObjectId{0, 0}, summary);
        }
    }
    return summary;
}

}  // namespace dorv::syntax
