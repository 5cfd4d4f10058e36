// The rendered-glyph rules: for every byte or CID that a font visibly showed, does
// it select .notdef, does the embedded program hold the glyph, and does the
// program's advance width agree with /Widths, /W or /DW. One rule per kind of
// program: TrueType, Type 1, Type 3, Type1C (simple fonts), and the CIDFontType2
// and CIDFontType0C descendants of Type 0 fonts.
#include "font_cff.h"
#include "font_cmap.h"
#include "font_encodings.h"
#include "font_glyphs.h"
#include "font_rule_support.h"
#include "font_truetype.h"
#include "font_type1.h"

namespace dorv::font_embedding {

namespace {

// Fixed finding texts: the byte and CID variants are shared by the per-program rules below, so a
// .notdef finding reads the same whichever rule raised it.
constexpr std::string_view kNotdefByte = "references the .notdef glyph for a rendered byte";
constexpr std::string_view kNotdefCid = "references the .notdef glyph for a rendered CID";
constexpr std::string_view kNotdefUa =
    "references the .notdef glyph from a PDF/UA-1 text showing operator";

// Joins head, the code in decimal, " width ", the program width, middle, the dictionary width and
// tail; for example head "has rendered byte ", code 65, widths 500 and 600 and tail " in /Widths"
// give "has rendered byte 65 width 500 … but 600 in /Widths", with the number text as format_width
// produces it.
std::string width_message(std::string_view head, uint32_t code, double program,
                          std::string_view middle, double dictionary, std::string_view tail) {
    return std::string(head) + std::to_string(code) + " width " + format_width(program) +
           std::string(middle) + format_width(dictionary) + std::string(tail);
}

// The `key` font program stream of a font's descriptor; empty when the font has no
// descriptor dictionary.
Expected<StreamEntry, PdfError> descriptor_program(const Scanner& scanner,
                                                   const pdf::Dictionary& font,
                                                   std::string_view key) {
    // A failed descriptor lookup propagates its PdfError out before any stream is resolved.
    DORV_TRY_ASSIGN(descriptor, font_descriptor_dictionary(scanner.document, font, scanner.limits));
    // Callers treat this empty entry as having no program and skip the font after testing its
    // stream for null.
    if (descriptor == nullptr)
        return StreamEntry{};
    return resolve_stream_entry(scanner, *descriptor, key);
}

// Records a rendered byte whose program width disagrees with its /Widths element; a
// byte outside /Widths, or an element that is not a number, is not compared.
Expected<void, PdfError> compare_simple_width(Scanner& scanner, const FontUse& use,
                                              const SimpleWidths& widths, uint8_t byte,
                                              double program_width, std::string_view head,
                                              std::string_view middle) {
    // Null for a byte that /Widths does not cover, so such a byte yields no finding here.
    const pdf::Object* element = widths.element(byte);
    if (element == nullptr)
        return {};
    // An element that does not resolve to a number gives an empty optional and no comparison.
    // Resolution errors propagate.
    DORV_TRY_ASSIGN(declared, resolved_float(scanner.document, scanner.limits, *element));
    // Mismatches from the TrueType, Type 3 and Type1C rules all go to the
    // inconsistent_truetype_widths list, whatever the program kind.
    if (declared && widths_differ(program_width, *declared))
        scanner.findings.inconsistent_truetype_widths.push_back(font_failure(
            use.object_id, use.description,
            width_message(head, byte, program_width, middle, *declared, " in /Widths")));
    return {};
}

}  // namespace

// Decodes a Type 0 use's shown bytes through its /Encoding CMap and stores both the CID sequence
// and the set of distinct CIDs on the use. inspect_rendered_cidfont_glyphs reads only these cached
// fields and skips any use not marked computed, so this must run before it.
Expected<void, PdfError> Scanner::cache_rendered_cids(FontUse& use) {
    if (use.subtype != "Type0" || use.shown_bytes.empty())
        return {};
    DORV_TRY_ASSIGN(font, resolve_font_dictionary(*this, use));
    if (font == nullptr)
        return {};
    const pdf::Object* encoding = font->find("Encoding");
    if (encoding == nullptr)
        return {};
    DORV_TRY_ASSIGN(decoder, cached_cmap_decoder(*encoding));
    // Set before decoding, so a use whose bytes fail to decode still counts as computed, and the
    // CID rule then skips it by testing rendered_cids.
    use.rendered_cids_computed = true;
    use.rendered_cids = decoder->decode(use.shown_bytes);
    // The set drops repeats: decoded CIDs 5, 5, 7 give {5, 7}, while rendered_cids keeps the full
    // sequence.
    if (use.rendered_cids)
        use.unique_rendered_cids.insert(use.rendered_cids->begin(), use.rendered_cids->end());
    return {};
}

// For each used font that showed bytes, raises at most one .notdef finding. For Type 0 it does so
// if any decoded CID is 0. For Type 1, TrueType and Type 3 it does so if the encoding maps any
// distinct shown byte to .notdef. Other subtypes are not examined.
Expected<void, PdfError> Scanner::inspect_rendered_notdef_glyphs() {
    for (const auto& [key, use] : uses) {
        if (use.shown_bytes.empty())
            continue;
        DORV_TRY_ASSIGN(font, resolve_font_dictionary(*this, use));
        if (font == nullptr)
            continue;
        if (use.subtype == "Type0") {
            const pdf::Object* encoding = font->find("Encoding");
            if (encoding == nullptr)
                continue;
            // A decoder is a pure function of /Encoding: the shared one serves.
            DORV_TRY_ASSIGN(decoder, cached_cmap_decoder(*encoding));
            // Decodes afresh rather than reading rendered_cids, so this rule does not depend on
            // cache_rendered_cids having run.
            const auto cids = decoder->decode(use.shown_bytes);
            // CID 0 selects .notdef. A failed decode gives an empty optional and is passed over.
            if (cids && std::find(cids->begin(), cids->end(), 0) != cids->end())
                findings.notdef_glyphs.push_back(
                    font_failure(use.object_id, use.description, kNotdefCid));
        } else if (is_type1_subtype(use) || use.subtype == "TrueType" || use.subtype == "Type3") {
            DORV_TRY_ASSIGN(encoding, simple_font_encoding(document, *font, limits));
            // Only distinct bytes are looked up, and the break keeps the result to one finding per
            // font use.
            for (uint8_t byte : use.unique_shown_bytes) {
                if (encoding.glyph_name(byte) == ".notdef") {
                    findings.notdef_glyphs.push_back(
                        font_failure(use.object_id, use.description, kNotdefByte));
                    break;
                }
            }
        }
    }
    return {};
}

// Runs the same .notdef test as the rule above, but only over the bytes of the runs recorded in
// shown_text_actual_text. It records at most one finding per use, in notdef_glyphs_pdfua1.
Expected<void, PdfError> Scanner::inspect_pdfua1_notdef_glyphs() {
    for (const auto& [key, use] : uses) {
        if (use.shown_text_actual_text.empty())
            continue;
        DORV_TRY_ASSIGN(font, resolve_font_dictionary(*this, use));
        if (font == nullptr)
            continue;
        // Gathers the result across all runs, so the single push after the branches happens once
        // per use.
        bool found = false;
        if (use.subtype == "Type0") {
            const pdf::Object* encoding = font->find("Encoding");
            // This continue also skips the final push, so a Type 0 use without /Encoding yields no
            // finding.
            if (encoding == nullptr)
                continue;
            // A decoder is a pure function of /Encoding: the shared one serves.
            DORV_TRY_ASSIGN(decoder, cached_cmap_decoder(*encoding));
            for (const ShownTextRun& run : use.shown_text_actual_text) {
                const auto cids = decoder->decode(run.shown_bytes);
                if (cids && std::find(cids->begin(), cids->end(), 0) != cids->end()) {
                    found = true;
                    break;
                }
            }
        } else if (is_type1_subtype(use) || use.subtype == "TrueType" || use.subtype == "Type3") {
            DORV_TRY_ASSIGN(encoding, simple_font_encoding(document, *font, limits));
            // Each byte value is looked up once, however many runs show it.
            std::array<bool, 256> seen{};
            for (const ShownTextRun& run : use.shown_text_actual_text) {
                for (char c : run.shown_bytes) {
                    const auto byte = static_cast<uint8_t>(c);
                    if (seen[byte])
                        continue;
                    seen[byte] = true;
                    if (encoding.glyph_name(byte) == ".notdef") {
                        found = true;
                        // This leaves only the byte loop; the test after it stops the run loop
                        // too.
                        break;
                    }
                }
                if (found)
                    break;
            }
        }
        if (found)
            findings.notdef_glyphs_pdfua1.push_back(
                font_failure(use.object_id, use.description, kNotdefUa));
    }
    return {};
}

Expected<void, PdfError> Scanner::inspect_rendered_truetype_glyphs() {
    for (const auto& [key, use] : uses) {
        if (use.subtype != "TrueType" || !use.embedded || use.shown_bytes.empty())
            continue;
        DORV_TRY_ASSIGN(font, resolve_font_dictionary(*this, use));
        if (font == nullptr)
            continue;
        DORV_TRY_ASSIGN(descriptor, font_descriptor_dictionary(document, *font, limits));
        if (descriptor == nullptr)
            continue;
        bool symbolic = false;
        // Bit value 4 of /Flags is the Symbolic flag of a font descriptor. A /Flags that does not
        // resolve to an integer leaves the font non-symbolic.
        if (const pdf::Object* flags = descriptor->find("Flags")) {
            DORV_TRY_ASSIGN(value, resolved_integer(document, limits, *flags));
            symbolic = value && (*value & 4) != 0;
        }
        DORV_TRY_ASSIGN(encoding, truetype_encoding(document, *font, limits));
        // A symbolic font that names a base encoding is skipped entirely. Only symbolic fonts
        // without one are checked, through the symbolic byte lookup.
        if (symbolic && encoding.base)
            continue;
        // A non-symbolic font is checked only with a MacRoman or WinAnsi base and with
        // /Differences absent or compliant. This guard also ensures encoding.base holds a value
        // before reader_encoding_for_name dereferences it.
        if (!symbolic &&
            !((encoding.base == "MacRomanEncoding" || encoding.base == "WinAnsiEncoding") &&
              (!encoding.has_differences || encoding.differences_compliant)))
            continue;
        DORV_TRY_ASSIGN(file, resolve_stream_entry(*this, *descriptor, "FontFile2"));
        if (file.stream == nullptr)
            continue;
        // A stream that does not parse as TrueType skips the font without a finding.
        DORV_TRY_ASSIGN(bytes, cached_font_stream(*file.source, *file.stream));
        const auto program = RawTrueType::parse(*bytes);
        if (!program)
            continue;
        DORV_TRY_ASSIGN(widths, simple_widths(*this, *font));
        std::optional<ReaderFontEncoding> table;
        // If no reader table exists for the base name, every byte of a non-symbolic font gets no
        // glyph and is reported as both .notdef and missing.
        if (!symbolic)
            table = reader_encoding_for_name(*encoding.base);
        for (uint8_t byte : use.unique_shown_bytes) {
            std::optional<uint32_t> glyph;
            if (symbolic) {
                glyph = program->glyph_index_for_symbolic_byte(byte);
            } else if (table) {
                // A byte with no single encoded character leaves glyph empty. Otherwise the
                // character and the byte's Mac OS Roman code are passed to the program's lookup.
                if (const auto character = single_encoded_character(*table, byte))
                    glyph = program->glyph_index(
                        *character, font_encodings::mac_os_roman_code(*table->base, byte));
            }
            // Spelled out only for a finding.
            const auto missing = [&, &font_use = use] {
                return font_failure(
                    font_use.object_id, font_use.description,
                    "has no embedded TrueType glyph for rendered byte " + std::to_string(byte));
            };
            // No index counts as both .notdef and missing. There is no break, so each such byte
            // adds its own identical .notdef entry.
            if (!glyph) {
                findings.notdef_glyphs.push_back(
                    font_failure(use.object_id, use.description, kNotdefByte));
                findings.missing_truetype_glyphs.push_back(missing());
                continue;
            }
            // An index the program reports as absent is a missing glyph, but not a .notdef one.
            if (!program->glyph_is_present(*glyph)) {
                findings.missing_truetype_glyphs.push_back(missing());
                continue;
            }
            const auto advance = program->glyph_hor_advance(*glyph);
            // For example, an advance of 1229 with units_per_em 2048 gives 1229 × 1000 / 2048 ≈
            // 600.1 to compare with /Widths.
            if (!advance || !program->units_per_em)
                continue;
            DORV_TRY(compare_simple_width(
                *this, use, widths, byte, *advance * 1000.0 / *program->units_per_em,
                "has rendered byte ", " in its embedded TrueType program but "));
        }
    }
    return {};
}

// Checks /FontFile Type 1 programs. A byte's glyph name comes from the PDF encoding, then from the
// program's built-in encoding, and otherwise is .notdef. The rule checks that name against the
// program's CharStrings names and widths.
Expected<void, PdfError> Scanner::inspect_rendered_type1_glyphs() {
    for (const auto& [key, use] : uses) {
        if (!is_type1_subtype(use) || !use.embedded || use.shown_bytes.empty())
            continue;
        DORV_TRY_ASSIGN(font, resolve_font_dictionary(*this, use));
        if (font == nullptr)
            continue;
        DORV_TRY_ASSIGN(file, descriptor_program(*this, *font, "FontFile"));
        if (file.stream == nullptr)
            continue;
        DORV_TRY_ASSIGN(program, cached_type1_program(*file.source, *file.stream));
        const auto& names = program->char_names();
        const auto& program_widths = program->charstring_widths();
        const auto& builtin = program->encoding();
        // A program whose charstring names came out empty yields no findings at all.
        if (names.empty())
            continue;
        DORV_TRY_ASSIGN(encoding, simple_font_encoding(document, *font, limits));
        DORV_TRY_ASSIGN(widths, simple_widths(*this, *font));
        for (uint8_t byte : use.unique_shown_bytes) {
            std::optional<std::string> named = encoding.glyph_name(byte);
            if (!named)
                named = type1_encoding_glyph_name(builtin, byte);
            const std::string name = named.value_or(".notdef");
            if (name == ".notdef")
                findings.notdef_glyphs.push_back(
                    font_failure(use.object_id, use.description, kNotdefByte));
            // A .notdef name that the program does define raises only the .notdef finding above.
            if (!names.contains(name))
                findings.missing_type1_glyphs.push_back(font_failure(
                    use.object_id, use.description,
                    "has no embedded Type1 glyph for rendered byte " + std::to_string(byte)));
            if (!widths.usable())
                continue;
            const auto found = program_widths.find(name);
            // Unlike compare_simple_width, absent values count as 0 here. A byte with no /Widths
            // element, or a non-numeric one, is declared 0, so a 500-unit glyph against a missing
            // element is reported.
            const double program_width = found == program_widths.end() ? 0.0 : found->second;
            double declared = 0.0;
            if (const pdf::Object* element = widths.element(byte)) {
                DORV_TRY_ASSIGN(value, resolved_float(document, limits, *element));
                declared = value.value_or(0.0f);
            }
            if (widths_differ(program_width, declared))
                findings.inconsistent_truetype_widths.push_back(font_failure(
                    use.object_id, use.description,
                    width_message("has rendered byte ", byte, program_width,
                                  " in its embedded Type1 program but ", declared, " in /Widths")));
        }
    }
    return {};
}

// Checks Type 3 fonts, whose glyph procedures live in /CharProcs, so no embedded flag is required.
// A byte's width comes from a prior execution of its procedure where one is recorded, and
// otherwise from type3_charproc_width.
Expected<void, PdfError> Scanner::inspect_rendered_type3_glyphs() {
    for (const auto& [key, use] : uses) {
        if (use.subtype != "Type3" || use.shown_bytes.empty())
            continue;
        DORV_TRY_ASSIGN(font, resolve_font_dictionary(*this, use));
        if (font == nullptr)
            continue;
        const pdf::Object* procs_entry = font->find("CharProcs");
        if (procs_entry == nullptr)
            continue;
        DORV_TRY_ASSIGN(procs, object_resolution::resolve_optional(document, *procs_entry,
                                                                   limits.max_reference_depth));
        if (procs == nullptr || !procs->is_dict())
            continue;
        DORV_TRY_ASSIGN(encoding, simple_font_encoding(document, *font, limits));
        DORV_TRY_ASSIGN(widths, simple_widths(*this, *font));
        for (uint8_t byte : use.unique_shown_bytes) {
            const auto name = encoding.glyph_name(byte);
            // A byte the encoding gives no name for is skipped with no finding.
            if (!name)
                continue;
            if (*name == ".notdef")
                findings.notdef_glyphs.push_back(
                    font_failure(use.object_id, use.description, kNotdefByte));
            const pdf::Object* proc_entry = procs->as_dict().find(*name);
            const pdf::Object* proc = nullptr;
            if (proc_entry != nullptr) {
                DORV_TRY_ASSIGN(resolved, object_resolution::resolve_optional(
                                              document, *proc_entry, limits.max_reference_depth));
                proc = resolved;
            }
            // An absent or unresolvable procedure goes to the missing_type1_glyphs list, and its
            // width is not compared.
            if (proc == nullptr) {
                findings.missing_type1_glyphs.push_back(font_failure(
                    use.object_id, use.description,
                    "has no Type3 /CharProcs entry for rendered byte " + std::to_string(byte)));
                continue;
            }
            double program_width = 0.0;
            // Recorded widths are keyed by object id, so only an indirect reference can hit them.
            // Direct procedures, and unrecorded ones, fall back to reading the stream, and a
            // recorded empty width counts as 0.
            const auto executed = proc_entry->is_ref()
                                      ? type3_glyph_widths.find(to_object_id(proc_entry->as_ref()))
                                      : type3_glyph_widths.end();
            if (executed != type3_glyph_widths.end()) {
                program_width = executed->second.value_or(0.0);
            } else if (proc->is_stream()) {
                DORV_TRY_ASSIGN(width, type3_charproc_width(document, proc->as_stream(), limits));
                program_width = width.value_or(0.0);
            }
            DORV_TRY(compare_simple_width(*this, use, widths, byte, program_width,
                                          "has rendered Type3 byte ", " in its /CharProc but "));
        }
    }
    return {};
}

// Checks /FontFile3 programs whose /Subtype is Type1C. A byte's glyph comes from the PDF
// encoding's glyph name, then from the program's own byte mapping. Widths are converted through
// the FontMatrix before comparison with /Widths.
Expected<void, PdfError> Scanner::inspect_rendered_cff_type1_glyphs() {
    for (const auto& [key, use] : uses) {
        if (!is_type1_subtype(use) || !use.embedded || use.shown_bytes.empty())
            continue;
        DORV_TRY_ASSIGN(font, resolve_font_dictionary(*this, use));
        if (font == nullptr)
            continue;
        DORV_TRY_ASSIGN(file, descriptor_program(*this, *font, "FontFile3"));
        if (file.stream == nullptr)
            continue;
        DORV_TRY_ASSIGN(file_subtype,
                        resolved_name(document, file.stream->dict, "Subtype", limits));
        // Any other /Subtype value, or none, skips the font.
        if (file_subtype != "Type1C")
            continue;
        DORV_TRY_ASSIGN(program, cached_cff_program(*file.source, *file.stream));
        const auto& parsed = program->parsed();
        const auto& opened = program->font();
        if (!parsed || !opened)
            continue;
        DORV_TRY_ASSIGN(encoding, simple_font_encoding(document, *font, limits));
        DORV_TRY_ASSIGN(widths, simple_widths(*this, *font));
        // For example, a scale of 0.001 turns 556 glyph units into 556 × 0.001 × 1000 = 556 for
        // the comparison with /Widths.
        const double scale = cff_font_matrix_scale(*opened);
        for (uint8_t byte : use.unique_shown_bytes) {
            std::optional<uint16_t> glyph;
            if (const auto name = encoding.glyph_name(byte)) {
                if (const auto found = parsed->glyph_by_name.find(*name);
                    found != parsed->glyph_by_name.end())
                    glyph = found->second;
            }
            // The program's own byte mapping is used only when the PDF encoding names no glyph, or
            // names one the program lacks.
            if (!glyph)
                glyph = parsed->glyph_by_byte[byte];
            if (!glyph) {
                findings.missing_type1_glyphs.push_back(font_failure(
                    use.object_id, use.description,
                    "has no embedded Type1C glyph for rendered byte " + std::to_string(byte)));
                continue;
            }
            // Glyph 0 is .notdef in a CFF font. It is still width-checked.
            if (*glyph == 0)
                findings.notdef_glyphs.push_back(
                    font_failure(use.object_id, use.description, kNotdefByte));
            const auto units = cff_type1_glyph_width(*opened, *glyph);
            if (!units)
                continue;
            DORV_TRY(compare_simple_width(*this, use, widths, byte, *units * scale * 1000,
                                          "has rendered byte ",
                                          " in its embedded Type1C program but "));
        }
    }
    return {};
}

// Checks the descendant of each Type 0 use, over the distinct CIDs that cache_rendered_cids
// stored. CIDFontType0 descendants go to the CFF rule. CIDFontType2 descendants are mapped through
// /CIDToGIDMap and compared against /W or /DW.
Expected<void, PdfError> Scanner::inspect_rendered_cidfont_glyphs() {
    for (const auto& [key, use] : uses) {
        if (use.subtype != "Type0" || use.shown_bytes.empty())
            continue;
        DORV_TRY_ASSIGN(font, resolve_font_dictionary(*this, use));
        if (font == nullptr || !use.rendered_cids_computed || !use.rendered_cids)
            continue;
        DORV_TRY_ASSIGN(descendant, first_descendant_dictionary(document, *font, limits));
        if (descendant == nullptr)
            continue;
        DORV_TRY_ASSIGN(subtype, resolved_name(document, *descendant, "Subtype", limits));
        if (subtype == "CIDFontType0") {
            DORV_TRY(
                inspect_rendered_cff_cidfont_glyphs(use, *descendant, use.unique_rendered_cids));
            continue;
        }
        if (subtype != "CIDFontType2")
            continue;
        const pdf::Object* map_entry = descendant->find("CIDToGIDMap");
        // Without a /CIDToGIDMap entry the descendant is not checked.
        if (map_entry == nullptr)
            continue;
        DORV_TRY_ASSIGN(file, descriptor_program(*this, *descendant, "FontFile2"));
        if (file.stream == nullptr)
            continue;
        DORV_TRY_ASSIGN(bytes, cached_font_stream(*file.source, *file.stream));
        const auto program = RawTrueType::parse(*bytes);
        if (!program)
            continue;
        DORV_TRY_ASSIGN(map, resolve_cid_to_gid_map(document, *map_entry, limits));
        DORV_TRY_ASSIGN(cid_widths, parse_cid_widths(document, *descendant, limits));
        for (uint16_t cid : use.unique_rendered_cids) {
            // The CID set holds 0 at most once, so this finding appears at most once per use from
            // here.
            if (cid == 0) {
                findings.notdef_glyphs.push_back(
                    font_failure(use.object_id, use.description, kNotdefCid));
                continue;
            }
            const auto glyph = map.glyph_for(cid);
            // A CID the map does not cover yields no finding.
            if (!glyph)
                continue;
            // A nonzero CID mapped to glyph 0 is .notdef, but the glyph is still tested for
            // presence and width.
            if (*glyph == 0)
                findings.notdef_glyphs.push_back(
                    font_failure(use.object_id, use.description, kNotdefCid));
            if (!program->glyph_is_present(*glyph)) {
                findings.missing_truetype_glyphs.push_back(font_failure(
                    use.object_id, use.description,
                    "has no embedded CIDFontType2 glyph for rendered CID " + std::to_string(cid)));
                continue;
            }
            const auto advance = program->glyph_hor_advance(*glyph);
            // For example, CID 100 given 500 in /W, against an advance of 1000 on a 2048-unit em,
            // gives 488.28 and, if widths_differ reports a difference, a finding ending " in /W".
            const auto declared = cid_widths.width_for(cid);
            if (!advance || !program->units_per_em || !declared)
                continue;
            const double program_width = *advance * 1000.0 / *program->units_per_em;
            // The message names where the dictionary width came from.
            const std::string_view source = cid_widths.in_w(cid) ? " in /W" : " in /DW";
            if (widths_differ(program_width, *declared))
                findings.inconsistent_truetype_widths.push_back(
                    font_failure(use.object_id, use.description,
                                 width_message("has rendered CID ", cid, program_width,
                                               " in its embedded CIDFontType2 program but ",
                                               *declared, source)));
        }
    }
    return {};
}

// Called by inspect_rendered_cidfont_glyphs for CIDFontType0 descendants. It checks only
// /FontFile3 programs with /Subtype CIDFontType0C, over the given distinct CIDs.
Expected<void, PdfError> Scanner::inspect_rendered_cff_cidfont_glyphs(
    const FontUse& use, const pdf::Dictionary& descendant, const std::set<uint16_t>& cids) {
    DORV_TRY_ASSIGN(file, descriptor_program(*this, descendant, "FontFile3"));
    if (file.stream == nullptr)
        return {};
    DORV_TRY_ASSIGN(file_subtype, resolved_name(document, file.stream->dict, "Subtype", limits));
    if (file_subtype != "CIDFontType0C")
        return {};
    DORV_TRY_ASSIGN(program, cached_cff_program(*file.source, *file.stream));
    const auto& parsed = program->parsed();
    const auto& opened = program->font();
    if (!parsed || !opened)
        return {};
    DORV_TRY_ASSIGN(cid_widths, parse_cid_widths(document, descendant, limits));
    for (uint16_t cid : cids) {
        if (cid == 0) {
            findings.notdef_glyphs.push_back(
                font_failure(use.object_id, use.description, kNotdefCid));
            continue;
        }
        // A CID the program has no glyph for is reported in the missing_truetype_glyphs list.
        const auto glyph = parsed->glyph_for_cid(cid);
        if (!glyph) {
            findings.missing_truetype_glyphs.push_back(font_failure(
                use.object_id, use.description,
                "has no embedded CIDFontType0C glyph for rendered CID " + std::to_string(cid)));
            continue;
        }
        // This width is compared unscaled with /W or /DW. The message does not say which of the
        // two supplied it.
        const auto program_width = cff_cid_glyph_width(*opened, *glyph);
        const auto declared = cid_widths.width_for(cid);
        if (!program_width || !declared)
            continue;
        if (widths_differ(*program_width, *declared))
            findings.inconsistent_truetype_widths.push_back(
                font_failure(use.object_id, use.description,
                             width_message("has rendered CID ", cid, *program_width,
                                           " in its embedded CIDFontType0C program but ", *declared,
                                           " in /W or /DW")));
    }
    return {};
}

}  // namespace dorv::font_embedding
