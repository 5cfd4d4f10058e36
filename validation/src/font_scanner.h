// The state of one run of the font checks: the recorded fonts, the caches of decoded
// font streams, parsed programs, CMap decoders and ToUnicode maps, and the finding
// lists that become the FontEmbeddingSummary. Every font rule is a method of the
// Scanner that appends to `findings`. The methods are grouped below by area, each
// group with the file that holds it: font_scanner.cpp, font_scanner_<area>.cpp, or
// font_embedding.cpp for the recording, beside the stage that runs the rules.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "content_support.h"
#include "error.h"
#include "font_accessors.h"
#include "font_cmap.h"
#include "font_embedding.h"
#include "font_programs.h"
#include "font_truetype.h"
#include "object_id.h"
#include "object_resolution.h"
#include "platform/base/expected.h"
#include "platform/pdf/document.h"
#include "platform/pdf/object.h"
#include "safety_limits.h"

namespace dorv::font_embedding {

class CmapDecoder;
class UnicodeCmap;
// The CFF and Type 1 program caches; defined by their readers.
struct CachedCffProgram;
struct CachedType1Program;

// The font handed to recording.
struct SelectedFont {
    ResourceKey key;
    pdf::Object object;
    std::string description;
};

// One entry of FontUse::shown_text_actual_text.
struct ShownTextRun {
    std::string shown_bytes;
    bool actual_text_present = false;
    std::optional<PdfObjectId> page_object_id;
    std::optional<int64_t> marked_content_id;
};

// One recorded font.
struct FontUse {
    pdf::Object object;
    std::optional<PdfObjectId> object_id;
    std::string description;
    // The /Subtype name as text (invalid UTF-8 replaced); always set in a record.
    std::optional<std::string> subtype;
    bool embedded = false;
    // A Type 0 font: the key of its first descendant, when /DescendantFonts gives one,
    // and whether its chain of descendants reaches no font of another kind.
    std::optional<ResourceKey> descendant;
    bool lacks_descendant = false;
    bool visible = false;
    std::string shown_bytes;
    std::set<uint8_t> unique_shown_bytes;
    std::vector<ShownTextRun> shown_text_actual_text;
    // Filled once by Scanner::cache_rendered_cids.
    bool rendered_cids_computed = false;
    std::optional<std::vector<uint16_t>> rendered_cids;
    std::set<uint16_t> unique_rendered_cids;
};

class Scanner {
  public:
    Scanner(const pdf::Document& document, const SafetyLimits& limits,
            const ContentExecutionSummary& execution)
        : document(document),
          limits(limits),
          type3_glyph_widths(execution.type3_glyph_widths),
          total_decoded_stream_bytes(execution.decoded_content_bytes) {}

    const pdf::Document& document;
    const SafetyLimits& limits;
    // The widths content execution read from the Type 3 glyph procedures it ran.
    const std::map<PdfObjectId, std::optional<double>>& type3_glyph_widths;

    std::unordered_map<PdfObjectId, std::shared_ptr<const CmapDecoder>> cmap_decoders;
    // Decoders of predefined CMaps named directly in /Encoding.
    std::unordered_map<std::string, std::shared_ptr<const CmapDecoder>> named_cmap_decoders;
    FontStreamCache decoded_font_streams;
    uint64_t total_decoded_stream_bytes = 0;
    // Null for a stream that holds no usable map.
    std::unordered_map<PdfObjectId, std::shared_ptr<const UnicodeCmap>> unicode_cmaps;
    std::unordered_map<PdfObjectId, std::shared_ptr<CachedType1Program>> type1_programs;
    std::unordered_map<PdfObjectId, std::shared_ptr<CachedCffProgram>> cff_programs;
    // Program recognition per font-file object.
    FontProgramMemo program_memo;
    // cmap records per /FontFile2 object.
    std::unordered_map<PdfObjectId, std::optional<TrueTypeCmapSummary>> cmap_summaries;
    CmapMaximalCids cmap_maximal_cids;
    std::map<ResourceKey, FontUse> uses;
    std::set<ResourceKey> active_descendant_fonts;
    // Fonts already reported for a missing or unsupported /Subtype.
    std::set<ResourceKey> unsupported_fonts;
    // Every list but `failures`, which the not-embedded rule builds at the end.
    FontEmbeddingSummary findings;

    // Recording (run once per font object; later uses only add shown bytes);
    // font_embedding.cpp.
    Expected<void, PdfError> record_font(const SelectedFont& font, int64_t rendering_mode,
                                         std::string_view shown_bytes,
                                         std::span<const content_support::FontTextRun> text_runs);

    // Caches; font_scanner.cpp.
    Expected<SharedBytes, PdfError> cached_font_stream(const pdf::Object& source,
                                                       const pdf::Stream& stream);
    Expected<std::shared_ptr<const UnicodeCmap>, PdfError> cached_unicode_cmap(
        const pdf::Object& source, const pdf::Stream& stream);
    // The decoder of a Type 0 font's /Encoding, shared per CMap object (an inline CMap
    // stream or a name is decoded each time).
    Expected<std::shared_ptr<const CmapDecoder>, PdfError> cached_cmap_decoder(
        const pdf::Object& encoding);
    Expected<bool, PdfError> font_is_embedded(const pdf::Dictionary& font);
    Expected<std::shared_ptr<CachedCffProgram>, PdfError> cached_cff_program(
        const pdf::Object& source, const pdf::Stream& stream);
    Expected<std::shared_ptr<CachedType1Program>, PdfError> cached_type1_program(
        const pdf::Object& source, const pdf::Stream& stream);
    Expected<std::shared_ptr<CachedType1Program>, PdfError> cached_embedded_type1_program(
        const pdf::Dictionary& font);

    // Dictionary rules, run when a font is recorded; font_scanner_dictionary.cpp, the
    // subset rules font_scanner_charset.cpp.
    Expected<void, PdfError> inspect_font_dictionary(const pdf::Dictionary& font,
                                                     std::optional<PdfObjectId> object_id,
                                                     std::string_view description,
                                                     const std::optional<std::string>& subtype);
    Expected<void, PdfError> inspect_truetype_font(const pdf::Dictionary& font,
                                                   std::optional<PdfObjectId> object_id,
                                                   std::string_view description);
    Expected<void, PdfError> inspect_composite_font(const pdf::Dictionary& font,
                                                    std::optional<PdfObjectId> object_id,
                                                    std::string_view description,
                                                    int64_t rendering_mode);
    // truetype_cmap_summary, memoised per /FontFile2 object.
    Expected<std::optional<TrueTypeCmapSummary>, PdfError> cmap_summary(
        const pdf::Dictionary* descriptor);
    void record_type0_system_info(std::optional<PdfObjectId> object_id,
                                  std::string_view description,
                                  const std::optional<CidSystemInfo>& font_info,
                                  const std::optional<CidSystemInfo>& cmap_info);
    Expected<void, PdfError> inspect_type1_subset_font(const pdf::Dictionary& font,
                                                       std::optional<PdfObjectId> object_id,
                                                       std::string_view description);
    Expected<void, PdfError> inspect_cid_subset_font(const pdf::Dictionary& descendant,
                                                     std::optional<PdfObjectId> object_id,
                                                     std::string_view description);

    // Rendered rules, run over `uses` after recording; font_scanner_glyphs.cpp, then
    // font_scanner_unicode.cpp and font_scanner_charset.cpp.
    Expected<void, PdfError> cache_rendered_cids(FontUse& use);
    Expected<void, PdfError> inspect_rendered_notdef_glyphs();
    Expected<void, PdfError> inspect_pdfua1_notdef_glyphs();
    Expected<void, PdfError> inspect_rendered_truetype_glyphs();
    Expected<void, PdfError> inspect_rendered_type1_glyphs();
    Expected<void, PdfError> inspect_rendered_type3_glyphs();
    Expected<void, PdfError> inspect_rendered_cff_type1_glyphs();
    Expected<void, PdfError> inspect_rendered_cidfont_glyphs();
    Expected<void, PdfError> inspect_rendered_cff_cidfont_glyphs(const FontUse& use,
                                                                 const pdf::Dictionary& descendant,
                                                                 const std::set<uint16_t>& cids);
    Expected<void, PdfError> inspect_rendered_unicode_mappings();
    // The one place where a Unicode-mapping finding is made (with its PDF/A-2 and -3
    // copy for Type 3 fonts whose encoding has /Differences).
    void invalid_unicode_mapping(const FontUse& use, std::string_view message,
                                 bool type3_exempt_in_pdfa2);
    Expected<void, PdfError> inspect_unicode_values();
    Expected<void, PdfError> inspect_unicode_pua_actual_text();
    Expected<void, PdfError> inspect_rendered_type1_subset_charsets();
    Expected<void, PdfError> inspect_rendered_cid_subset_sets();
    Expected<void, PdfError> inspect_cid_subset_sets_pdfua1();
};

}  // namespace dorv::font_embedding
