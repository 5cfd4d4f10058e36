// CMaps: the text readers shared by every CMap-like syntax of the font checks
// (CMaps, ToUnicode maps, the clear text of Type 1 programs), the parser of
// code-space, CID and notdef blocks with usecmap inheritance over the predefined
// store, the decoder of shown strings into codes and CIDs, and the narrow probes
// that the CMap rules ask of a CMap's text.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "error.h"
#include "finding.h"
#include "font_accessors.h"
#include "font_cmap_text.h"
#include "font_intervals.h"
#include "platform/base/expected.h"
#include "platform/pdf/document.h"
#include "safety_limits.h"

namespace dorv::font_embedding {

struct CmapCodeSpace {
    uint8_t bytes = 0;
    uint32_t start = 0;
    uint32_t end = 0;
    friend bool operator==(const CmapCodeSpace&, const CmapCodeSpace&) = default;
};

struct CmapCidRange {
    uint8_t bytes = 0;
    uint32_t start = 0;
    uint32_t end = 0;
    uint16_t first_cid = 0;
    friend bool operator==(const CmapCidRange&, const CmapCidRange&) = default;
};

struct CmapNotDefRange {
    uint8_t bytes = 0;
    uint32_t start = 0;
    uint32_t end = 0;
    uint16_t cid = 0;
    friend bool operator==(const CmapNotDefRange&, const CmapNotDefRange&) = default;
};

struct ParsedCmap {
    std::vector<CmapCodeSpace> code_spaces;  // ordered by length
    std::map<CmapCode, uint16_t> chars;
    std::vector<CmapCidRange> ranges;  // own before inherited
    std::map<CmapCode, uint16_t> notdef_chars;
    std::vector<CmapNotDefRange> notdef_ranges;

    // Merges `base` in: own code spaces and characters win, own ranges come first.
    void inherit(ParsedCmap base);

    friend bool operator==(const ParsedCmap&, const ParsedCmap&) = default;
};

std::optional<ParsedCmap> parse_cmap(std::string_view bytes);
std::optional<ParsedCmap> parse_cmap_with_bases(std::string_view bytes,
                                                std::set<std::string>& active_names, size_t depth);
std::optional<ParsedCmap> parse_cmap_with_predefined_bases(std::string_view bytes);
ParsedCmap identity_parsed_cmap();

class CmapDecoder {
  public:
    enum class Kind : uint8_t { IdentityBytes, Parsed, Unavailable };

    static CmapDecoder identity_bytes() { return CmapDecoder(Kind::IdentityBytes); }
    static CmapDecoder unavailable() { return CmapDecoder(Kind::Unavailable); }
    static CmapDecoder parsed(ParsedCmap cmap);

    Kind kind() const { return kind_; }
    const ParsedCmap* parsed_cmap() const { return cmap_ ? &*cmap_ : nullptr; }

    // The shown bytes split into codes; nothing when they cannot be split.
    std::optional<std::vector<std::string>> codes(std::string_view shown) const;
    // The shown bytes mapped to CIDs; nothing when a code is unmapped.
    std::optional<std::vector<uint16_t>> decode(std::string_view shown) const;

  private:
    explicit CmapDecoder(Kind kind) : kind_(kind) {}
    // The length and value of the code at `position`, by the first matching space.
    std::optional<CmapCode> next_code(std::string_view shown, size_t position) const;
    // Calls take(code, position) for each code of a parsed map in `shown`, in order;
    // false when some bytes match no code space or take answers false.
    template <typename Take>
    bool for_each_code(std::string_view shown, Take take) const;
    std::optional<uint16_t> cid_for(CmapCode code) const;

    Kind kind_;
    std::optional<ParsedCmap> cmap_;
    // Per code length (1 to 4): the first range in order that covers a value.
    IntervalWinner range_index_[4];
    IntervalWinner notdef_index_[4];
};

// The decoder of a Type 0 font's /Encoding as stored.
Expected<CmapDecoder, PdfError> resolve_cmap_decoder(const pdf::Document& document,
                                                     const pdf::Object& encoding,
                                                     const SafetyLimits& limits);

// Probes of a CMap's text.
std::optional<std::string> cmap_usecmap_name(std::string_view bytes);
std::optional<int64_t> cmap_content_wmode(std::string_view bytes);
std::optional<uint32_t> cmap_maximal_cid(std::string_view bytes);
// cmap_maximal_cid per embedded CMap stream: the Type 0 font check and the sweep over
// every CMap stream read the same streams.
using CmapMaximalCids = std::unordered_map<const pdf::Stream*, std::optional<uint32_t>>;
// cmap_maximal_cid of the stream's decoded bytes, through the memo.
std::optional<uint32_t> memoised_cmap_maximal_cid(CmapMaximalCids& memo, const pdf::Stream& stream,
                                                  std::string_view bytes);
std::optional<CidSystemInfo> cmap_bytes_system_info(std::string_view bytes);
// One of the predefined CMaps of ISO 32000-1:2008 Table 118.
bool is_pdfa_2_3_predefined_cmap(std::string_view name);
// The CMap that an embedded CMap's /UseCMap names.
Expected<std::optional<std::string>, PdfError> resolved_cmap_reference_name(
    const pdf::Document& document, const pdf::Dictionary& dictionary, const SafetyLimits& limits);
// Every embedded CMap stream of the document (used or not) naming a CID above 65,535.
Expected<std::vector<RuleFailure>, PdfError> inspect_all_embedded_cmap_cids(
    const pdf::Document& document, const SafetyLimits& limits, CmapMaximalCids& memo);

}  // namespace dorv::font_embedding
