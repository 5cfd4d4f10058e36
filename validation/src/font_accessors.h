// Typed readers of font dictionaries: every font check and font-program reader reads
// a font dictionary through these, so absent entries, wrong kinds, missing targets
// and over-deep reference chains are treated the same everywhere. Also the /W and
// /DW widths of CIDFonts, the /CIDToGIDMap, /CIDSystemInfo, and the identity and
// wording of font findings.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "error.h"
#include "finding.h"
#include "font_intervals.h"
#include "object_id.h"
#include "object_resolution.h"
#include "platform/base/expected.h"
#include "platform/pdf/document.h"
#include "platform/pdf/object.h"
#include "safety_limits.h"

namespace dorv::font_embedding {

// The registry, ordering and supplement of a CIDFont or a CMap.
struct CidSystemInfo {
    std::string registry;
    std::string ordering;
    std::optional<int64_t> supplement;

    // Registry and ordering equal.
    static bool matches_pdfa1(const std::optional<CidSystemInfo>& font,
                              const std::optional<CidSystemInfo>& cmap);
    // Registry and ordering equal, both supplements present, the CMap's not below the
    // font's.
    static bool matches_pdfa2_or_3(const std::optional<CidSystemInfo>& font,
                                   const std::optional<CidSystemInfo>& cmap);

    friend bool operator==(const CidSystemInfo&, const CidSystemInfo&) = default;
};

// One /W group: c [w1 w2 ...] or cfirst clast w.
struct WSingles {
    uint16_t first = 0;
    std::vector<std::optional<double>> widths;
    friend bool operator==(const WSingles&, const WSingles&) = default;
};
struct WRange {
    uint16_t first = 0;
    uint16_t last = 0;
    double width = 0;
    friend bool operator==(const WRange&, const WRange&) = default;
};
using WGroup = std::variant<WSingles, WRange>;

// The parsed /DW and /W of one CIDFont.
class CidWidths {
  public:
    std::vector<WGroup> groups;
    bool truncated = false;
    std::optional<double> default_width;

    // The width of the first group that covers `cid`; without one, /DW unless the /W
    // walk stopped early.
    std::optional<double> width_for(uint16_t cid) const;
    // Whether a /W group covers `cid` (otherwise width_for gives /DW).
    bool in_w(uint16_t cid) const { return first_group_.find(cid).has_value(); }

  private:
    friend Expected<CidWidths, PdfError> parse_cid_widths(const pdf::Document&,
                                                          const pdf::Dictionary&,
                                                          const SafetyLimits&);
    void build_index();
    // The index of the first group covering each CID, built once so that lookups do
    // not rescan long /W arrays.
    IntervalWinner first_group_;
};

// The /CIDToGIDMap of a CIDFontType2 font.
struct CidToGidMap {
    enum class Kind : uint8_t { Identity, Table, Unavailable };
    Kind kind = Kind::Unavailable;
    std::string_view table;  // Table: two bytes per CID, big-endian, in `table_bytes`
    std::shared_ptr<const std::string> table_bytes;

    std::optional<uint32_t> glyph_for(uint16_t cid) const;
};

// Typed entry readers: the resolved value when it is of the wanted kind, otherwise
// nothing; only ReferenceDepth is an error.
Expected<std::optional<std::string_view>, PdfError> resolved_name(const pdf::Document& document,
                                                                  const pdf::Dictionary& dictionary,
                                                                  std::string_view key,
                                                                  const SafetyLimits& limits);
Expected<const pdf::Array*, PdfError> resolved_array(const pdf::Document& document,
                                                     const pdf::Dictionary& dictionary,
                                                     std::string_view key,
                                                     const SafetyLimits& limits);
Expected<std::optional<std::string>, PdfError> resolved_string(const pdf::Document& document,
                                                               const pdf::Dictionary& dictionary,
                                                               std::string_view key,
                                                               const SafetyLimits& limits);
// An Integer (a Real reads as absent).
Expected<std::optional<int64_t>, PdfError> resolved_integer(const pdf::Document& document,
                                                            const SafetyLimits& limits,
                                                            const pdf::Object& object);
// An Integer converted to the nearest 32-bit float, or a Real as stored.
Expected<std::optional<float>, PdfError> resolved_float(const pdf::Document& document,
                                                        const SafetyLimits& limits,
                                                        const pdf::Object& object);
// The /FontDescriptor when it resolves to a dictionary (a stream reads as absent).
Expected<const pdf::Dictionary*, PdfError> font_descriptor_dictionary(const pdf::Document& document,
                                                                      const pdf::Dictionary& font,
                                                                      const SafetyLimits& limits);
// Element 0 of /DescendantFonts when it resolves to a dictionary.
Expected<const pdf::Dictionary*, PdfError> first_descendant_dictionary(
    const pdf::Document& document, const pdf::Dictionary& font, const SafetyLimits& limits);
Expected<std::optional<CidSystemInfo>, PdfError> cid_system_info(const pdf::Document& document,
                                                                 const pdf::Dictionary& dictionary,
                                                                 const SafetyLimits& limits);
// The name Identity or any stream.
Expected<bool, PdfError> valid_cid_to_gid_map(const pdf::Document& document,
                                              const pdf::Object& value, const SafetyLimits& limits);
Expected<CidToGidMap, PdfError> resolve_cid_to_gid_map(const pdf::Document& document,
                                                       const pdf::Object& map,
                                                       const SafetyLimits& limits);
Expected<CidWidths, PdfError> parse_cid_widths(const pdf::Document& document,
                                               const pdf::Dictionary& font,
                                               const SafetyLimits& limits);

// The key of a font object: its identity for a reference, "{context}/direct" otherwise.
ResourceKey object_key(const pdf::Object& object, std::string_view context);
// "descendant font object {} {}" or "direct descendant font of {parent}".
std::string describe_descendant(const pdf::Object& object, std::string_view parent);
// The only constructor of font findings: "{description} {detail}".
RuleFailure font_failure(std::optional<PdfObjectId> object_id, std::string_view description,
                         std::string_view detail);

// Six ASCII capitals and a plus sign.
bool is_subset_font_name(std::string_view name);
// The whole /BaseFont name is one of the standard 14 fonts.
bool is_standard_14_font(std::string_view name);
// A decimal integer at the start of `bytes` (see the Type 1 width reader).
std::optional<int64_t> parse_ascii_integer(std::string_view bytes);
// Appends every integer of `value`: integers, array elements (nested, in order) and
// the direct integer /MCID of dictionaries.
void collect_marked_content_ids(const pdf::Object& value, std::vector<int64_t>& marked_content_ids);

// Name bytes as text, every invalid UTF-8 sequence replaced by U+FFFD.
std::string name_text(std::string_view bytes);

}  // namespace dorv::font_embedding
