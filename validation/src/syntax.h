// The byte-level facts of the conformance rules (file header, binary comment,
// data after %%EOF, linearization, trailer identifiers, indirect-object and
// cross-reference syntax, hex strings) and the implementation limits, gathered
// once per validation from the input bytes as given, the raw scan and the
// reader's cross-reference table and object map. Nothing here fails: every
// defect becomes a flag or a list entry. The summary does not depend on the
// profile; facts judged differently by PDF/A-1 and PDF/A-2/3 are kept in both
// forms.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "object_id.h"
#include "object_limits.h"
#include "platform/pdf/document.h"
#include "raw_scan.h"

namespace dorv {

struct HeaderSummary {
    uint64_t offset = 0;  // of the first "%PDF-"; 0 when there is none
    bool has_valid_header = false;
    bool has_valid_pdfa23_header = false;
    bool has_binary_comment = false;
    bool has_post_eof_data = false;
    bool is_linearized = false;
    bool has_first_linearized_trailer_id = false;
    std::optional<std::string> first_linearized_trailer_id;
    std::optional<std::string> last_trailer_id;

    friend bool operator==(const HeaderSummary&, const HeaderSummary&) = default;
};

struct SyntaxSummary {
    ObjectLimitsSummary object_limits;
    HeaderSummary header;
    // The raw data extent of every stream object reached through the
    // cross-reference table, under the table's identity for it.
    std::map<PdfObjectId, RawStreamLocation> raw_stream_locations;
    bool has_odd_hex_string = false;
    bool has_non_hex_character = false;
    bool has_invalid_xref_subsection_spacing = false;
    bool has_invalid_xref_eol = false;
    bool has_invalid_indirect_object_syntax = false;
};

namespace syntax {

// Which bytes the reader's document was loaded from. Offsets the reader
// reports (cross-reference entries, stream data) count from the start of that
// buffer; the repaired copy has lost any bytes before "%PDF-", so its offsets
// are moved by the header offset to reach the input bytes.
enum class LoadedBuffer { Input, RepairedCopy };

// `input` must be the input bytes as given, never the repaired copy.
SyntaxSummary inspect(std::string_view input, const pdf::Document& document,
                      const RawScanIndex& raw_scan, uint64_t max_object_count,
                      uint64_t max_reference_depth, LoadedBuffer loaded_from);

HeaderSummary inspect_header(std::string_view input, const std::vector<Revision>& revisions);

// The first indirect object of the file when it starts within the first 1024
// bytes: its start offset, its value's kind and, of a dictionary, the entries
// the linearization check reads.
struct FirstIndirectObject {
    std::size_t offset = 0;
    RawValue::Kind kind = RawValue::Kind::Null;
    std::optional<RawSkim> linearized;  // the last /Linearized entry
    std::optional<RawSkim> length;      // the last /L entry
};
std::optional<FirstIndirectObject> first_indirect_dictionary(std::string_view input);

// `syntax::is_eol_before`: the position is 0 or follows CR or LF.
bool is_eol_before(std::string_view input, uint64_t position);

// The PDF/A rule on the `endobj` keyword found at `position`: an EOL right
// before it and CR or LF right after it.
bool endobj_keyword_valid(std::string_view input, uint64_t position);

// Adds the findings of one raw value under `id`.
void collect_value_findings(const RawValueFindings& findings, PdfObjectId id,
                            SyntaxSummary& summary);
void collect_reader_value_findings(const pdf::Object& object, PdfObjectId id,
                                   ObjectLimitsSummary& summary);
void collect_reader_dictionary_findings(const pdf::Dictionary& dictionary, PdfObjectId id,
                                        ObjectLimitsSummary& summary);

}  // namespace syntax
}  // namespace dorv
