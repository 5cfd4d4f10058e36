// Reading an XMP packet: decoding the bytes, the XML guards around the parse,
// finding the rdf:RDF root and filling the facts record.
#include "metadata.h"

#include <string.h>

#include <utility>

#include "platform/pdf/lex.h"
#include "platform/unicode/unicode.h"
#include "xml_safety.h"

namespace dorv::metadata {
namespace {

constexpr std::string_view kRdfNamespace = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
constexpr std::string_view kAdobeMetaNamespace = "adobe:ns:meta/";
constexpr std::string_view kDublinCore = "http://purl.org/dc/elements/1.1/";
constexpr std::string_view kAdobePdf = "http://ns.adobe.com/pdf/1.3/";
constexpr std::string_view kXmpBasic = "http://ns.adobe.com/xap/1.0/";

// Reads a byte as unsigned, so values from 0x80 up compare as 128 to 255 rather than as negative
// chars.
unsigned char byte_at(std::string_view s, std::size_t i) {
    return static_cast<unsigned char>(s[i]);
}

// Surrogates and values above U+10FFFF are not Unicode scalar values, so both become U+FFFD and
// the appended text stays valid UTF-8; 0xD800 and 0x110000 each give U+FFFD.
void push_scalar(std::string& out, std::uint32_t v) {
    if ((v >= 0xD800 && v <= 0xDFFF) || v > 0x10FFFF) {
        v = 0xFFFD;
    }
    unicode::append_utf8(out, static_cast<char32_t>(v));
}

bool starts_with_at(std::string_view text, std::size_t pos, std::string_view prefix) {
    return pos <= text.size() && text.size() - pos >= prefix.size() &&
           text.compare(pos, prefix.size(), prefix) == 0;
}

bool is_ascii_digit(char c) {
    return c >= '0' && c <= '9';
}

}  // namespace

// Decodes whole four-byte units. Big-endian reads bytes i to i+3 in order, little-endian reads
// from i+3 down to i, so 00 00 00 41 read big-endian gives U+0041. One to three leftover bytes
// become a single U+FFFD.
std::string decode_utf32(std::string_view bytes, bool big_endian) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    for (; i + 4 <= bytes.size(); i += 4) {
        std::uint32_t v = 0;
        for (int k = 0; k < 4; ++k) {
            const std::size_t at =
                big_endian ? i + static_cast<std::size_t>(k) : i + 3 - static_cast<std::size_t>(k);
            v = (v << 8) | byte_at(bytes, at);
        }
        push_scalar(out, v);
    }
    if (i < bytes.size()) {
        push_scalar(out, 0xFFFD);
    }
    return out;
}

// Decodes two-byte units in the chosen order and pairs surrogates; lone surrogates and an odd
// trailing byte become U+FFFD.
std::string decode_utf16_lossy(std::string_view bytes, bool big_endian) {
    auto unit = [&](std::size_t i) -> std::uint32_t {
        return big_endian ? (std::uint32_t{byte_at(bytes, i)} << 8) | byte_at(bytes, i + 1)
                          : (std::uint32_t{byte_at(bytes, i + 1)} << 8) | byte_at(bytes, i);
    };
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i + 2 <= bytes.size()) {
        std::uint32_t u = unit(i);
        i += 2;
        // A high surrogate followed by a low one forms one code point: D83D DE00 gives 0x10000 +
        // (0x3D << 10) + 0x200 = U+1F600. Otherwise only the high unit is consumed, and the next
        // unit is decoded on its own.
        if (u >= 0xD800 && u <= 0xDBFF && i + 2 <= bytes.size()) {
            std::uint32_t low = unit(i);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                i += 2;
                push_scalar(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
                continue;
            }
        }
        push_scalar(out, u);  // an unpaired surrogate becomes U+FFFD
    }
    if (i < bytes.size()) {
        push_scalar(out, 0xFFFD);
    }
    return out;
}

void push_cp1252_as_utf8(std::string& out, unsigned char byte) {
    // 0x80-0x9F as Windows-1252 maps them; its five undefined bytes become spaces.
    static constexpr char16_t kHigh[32] = {
        0x20AC, 0x0020, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0x0020, 0x017D, 0x0020, 0x0020, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x0020, 0x017E, 0x0178,
    };
    // Bytes outside 0x80 to 0x9F, ASCII and 0xA0 to 0xFF alike, become the code point of the same
    // number, as Latin-1 reads them.
    if (byte >= 0x80 && byte <= 0x9F) {
        unicode::append_utf8(out, kHigh[byte - 0x80]);
    } else {
        unicode::append_utf8(out, byte);
    }
}

// Repairs text that mixes UTF-8 with single-byte Latin-1 or Windows-1252. Sequences shaped like
// UTF-8 are kept, and every other byte from 0x7F up is converted by push_cp1252_as_utf8. The
// reserve adds half again for bytes that grow when converted.
std::string repair_latin1_utf8(std::string_view bytes) {
    std::string raw;
    raw.reserve(bytes.size() + bytes.size() / 2);
    std::size_t i = 0;
    while (i < bytes.size()) {
        const unsigned char b = byte_at(bytes, i);
        if (b < 0x7F) {
            raw.push_back(static_cast<char>(b));
            ++i;
            continue;
        }
        // The count of leading one bits gives the claimed length: 0xC3 claims 2 bytes, 0xE2 claims
        // 3, 0xFF claims 8. The sequence is copied when it fits and each later byte has the form
        // 10xxxxxx. Otherwise only the lead byte is converted, so "caf" followed by 0xE9 gives
        // U+00E9.
        if (b >= 0xC0) {
            std::size_t length = 0;
            while (length < 8 && (b & (0x80u >> length)) != 0) {
                ++length;
            }
            bool whole = i + length <= bytes.size();
            for (std::size_t k = 1; whole && k < length; ++k) {
                whole = (byte_at(bytes, i + k) & 0xC0) == 0x80;
            }
            if (whole) {
                raw.append(bytes.substr(i, length));
                i += length;
                continue;
            }
        }
        push_cp1252_as_utf8(raw, b);
        ++i;
    }
    // Sequences that only passed the bit test, such as over-long ones, are fixed by to_valid_utf8.
    // Then controls, including a 0x7F kept above, become spaces.
    std::string text = unicode::to_valid_utf8(raw);
    repair_xml_controls(text);
    return text;
}

namespace {

// The packet as UTF-8: a view of `bytes` (after a byte order mark) when they are
// valid UTF-8 already, otherwise the text decoded into `decoded`.
std::string_view xml_text(std::string_view bytes, std::string& decoded) {
    const std::size_t n = bytes.size();
    auto b = [&](std::size_t i) { return byte_at(bytes, i); };
    // The four-byte tests come first, so the UTF-32 little-endian mark FF FE 00 00 is not taken
    // for the UTF-16 mark FF FE. Without a mark, three zero bytes mean UTF-32 big-endian, and a
    // non-zero byte followed by two zeros means little-endian.
    if (n >= 4) {
        if (b(0) == 0x00 && b(1) == 0x00 && b(2) == 0xFE && b(3) == 0xFF) {
            // The assignment yields a view into decoded, so the caller must keep decoded alive for
            // as long as the view is used.
            return decoded = decode_utf32(bytes.substr(4), true);
        }
        if (b(0) == 0x00 && b(1) == 0x00 && b(2) == 0x00) {
            return decoded = decode_utf32(bytes, true);
        }
        if (b(0) == 0xFF && b(1) == 0xFE && b(2) == 0x00 && b(3) == 0x00) {
            return decoded = decode_utf32(bytes.substr(4), false);
        }
        if (b(0) != 0x00 && b(1) == 0x00 && b(2) == 0x00) {
            return decoded = decode_utf32(bytes, false);
        }
    }
    // Without a mark, a zero byte before a non-zero one means UTF-16 big-endian and the reverse
    // means little-endian, as when '<' is written 00 3C or 3C 00.
    if (n >= 2) {
        if (b(0) == 0xFE && b(1) == 0xFF) {
            return decoded = decode_utf16_lossy(bytes.substr(2), true);
        }
        if (b(0) == 0x00 && b(1) != 0x00) {
            return decoded = decode_utf16_lossy(bytes, true);
        }
        if (b(0) == 0xFF && b(1) == 0xFE) {
            return decoded = decode_utf16_lossy(bytes.substr(2), false);
        }
        if (b(0) != 0x00 && b(1) == 0x00) {
            return decoded = decode_utf16_lossy(bytes, false);
        }
    }
    std::string_view body = bytes;
    if (n >= 3 && b(0) == 0xEF && b(1) == 0xBB && b(2) == 0xBF) {
        body.remove_prefix(3);
    }
    // Valid UTF-8 is returned as a view of the input without copying; only invalid text is
    // rebuilt.
    if (unicode::is_valid_utf8(body)) {
        return body;
    }
    return decoded = repair_latin1_utf8(body);
}

}  // namespace

// Copies the view into an owned string, so the result outlives both the input and the scratch
// buffer.
std::string decode_xml(std::string_view bytes) {
    std::string decoded;
    return std::string(xml_text(bytes, decoded));
}

bool is_xmp_ascii_control(char32_t cp) {
    return (cp < 0x20 && cp != 0x09 && cp != 0x0A && cp != 0x0D) || cp == 0x7F;
}

// Parses "&#", an optional lowercase 'x', up to 4 hex or 5 decimal digits, and ';'. Too many
// digits, an uppercase 'X' or no digits at all give no match. The length runs from '&' through
// ';', so "&#x1F;" gives value 0x1F and length 6.
std::optional<CharacterReference> numeric_character_reference(std::string_view text,
                                                              std::size_t pos) {
    if (!starts_with_at(text, pos, "&#")) {
        return std::nullopt;
    }
    std::size_t i = pos + 2;
    const bool hex = i < text.size() && text[i] == 'x';
    if (hex) {
        ++i;
    }
    const std::size_t max_digits = hex ? 4 : 5;
    const std::size_t first = i;
    std::uint32_t value = 0;
    while (i < text.size() && i - first < max_digits) {
        const int d = hex ? pdf::lex::hex_value(static_cast<unsigned char>(text[i]))
                          : (is_ascii_digit(text[i]) ? text[i] - '0' : -1);
        if (d < 0) {
            break;
        }
        value = value * (hex ? 16 : 10) + static_cast<std::uint32_t>(d);
        ++i;
    }
    if (i == first || i >= text.size() || text[i] != ';') {
        return std::nullopt;
    }
    return CharacterReference{static_cast<char32_t>(value), i + 1 - pos};
}

// Replaces each raw control byte, and each numeric reference naming one such as "&#1;", with a
// single space. "&#9;" stays because tab is allowed. Bytes from 0x80 up are never controls here,
// so multibyte UTF-8 passes through unchanged.
void repair_xml_controls(std::string& text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const unsigned char c = byte_at(text, i);
        if (c == '&') {
            if (auto ref = numeric_character_reference(text, i);
                ref && is_xmp_ascii_control(ref->value)) {
                out.push_back(' ');
                i += ref->length;
                continue;
            }
            out.push_back('&');
            ++i;
            continue;
        }
        out.push_back(is_xmp_ascii_control(c) ? ' ' : static_cast<char>(c));
        ++i;
    }
    text = std::move(out);
}

// Searches depth first in document order, and each xpacket instruction met before the root
// overwrites packet_header (nullopt when it has no data). The first rdf:RDF element wins. Inside
// an xmpmeta or xapmeta wrapper, the search stays within that wrapper and returns its result even
// when null, so later siblings are never examined.
const xml::Node* find_xmp_root(const xml::Node& node, std::optional<std::string>& packet_header) {
    for (const xml::Node* child : node.children) {
        if (child->kind == xml::NodeKind::ProcessingInstruction && child->name == "xpacket") {
            packet_header =
                child->has_data ? std::optional<std::string>(child->text) : std::nullopt;
            continue;
        }
        if (child->is_element(kRdfNamespace, "RDF")) {
            return child;
        }
        if (child->is_element(kAdobeMetaNamespace, "xmpmeta") ||
            child->is_element(kAdobeMetaNamespace, "xapmeta")) {
            return find_xmp_root(*child, packet_header);
        }
        if (const xml::Node* found = find_xmp_root(*child, packet_header)) {
            return found;
        }
    }
    return nullptr;
}

const xml::Node* select_xmp_root(const xml::Tree& tree, std::optional<std::string>& packet_header) {
    packet_header.reset();
    return find_xmp_root(tree.root(), packet_header);
}

// Collects the offset of the '<' of each CDATA section that starts in [start, end). Comments,
// processing instructions and tags are stepped over, so "<![CDATA[" inside a comment is not
// counted. A bad interval gives an empty list, and the scan stops at the first construct whose end
// is not found.
std::vector<std::size_t> cdata_positions(std::string_view text, std::size_t start,
                                         std::size_t end) {
    std::vector<std::size_t> out;
    if (end > text.size() || start >= end) {
        return out;
    }
    const std::string_view bounded = text.substr(0, end);
    // Every position found starts the text "<![CDATA[": without one, no need to
    // read the tags.
    constexpr std::string_view kCdata = "<![CDATA[";
    if (memmem(bounded.data() + start, bounded.size() - start, kCdata.data(), kCdata.size()) ==
        nullptr) {
        return out;
    }
    std::size_t i = start;
    while (i < end) {
        const std::size_t lt = bounded.find('<', i);
        if (lt == std::string_view::npos) {
            break;
        }
        std::optional<std::size_t> next;
        const char second = lt + 1 < bounded.size() ? bounded[lt + 1] : '\0';
        if (second == '!' && starts_with_at(bounded, lt, "<!--")) {
            next = xml_safety::find_xml_delimiter(bounded, lt + 4, "-->");
        } else if (second == '!' && starts_with_at(bounded, lt, "<![CDATA[")) {
            out.push_back(lt);
            next = xml_safety::find_xml_delimiter(bounded, lt + 9, "]]>");
        } else if (second == '?') {
            // A processing instruction ends at "?>" whatever quotes its data
            // holds; reading it as a tag would let an odd quote hide what follows.
            next = xml_safety::find_xml_delimiter(bounded, lt + 2, "?>");
        } else {
            if (auto gt = xml_safety::find_xml_tag_end(text, lt)) {
                next = *gt + 1;
            }
        }
        if (!next) {
            break;
        }
        i = *next;
    }
    return out;
}

std::string_view trim_ascii_regex_whitespace(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && ((text[i] >= 0x09 && text[i] <= 0x0D) || text[i] == ' ')) {
        ++i;
    }
    return text.substr(i);
}

// Needs name, optional whitespace, '=', optional whitespace, then a quote whose same character
// appears again anywhere later. So bytes='123' matches and bytes=123 does not. The name also
// matches inside a longer word.
bool has_quoted_assignment(std::string_view header, std::string_view name) {
    if (name.empty()) {
        return false;
    }
    std::size_t at = 0;
    while ((at = header.find(name, at)) != std::string_view::npos) {
        std::string_view rest = trim_ascii_regex_whitespace(header.substr(at + name.size()));
        ++at;
        if (rest.empty() || rest.front() != '=') {
            continue;
        }
        rest = trim_ascii_regex_whitespace(rest.substr(1));
        if (rest.empty() || (rest.front() != '"' && rest.front() != '\'')) {
            continue;
        }
        if (rest.find(rest.front(), 1) != std::string_view::npos) {
            return true;
        }
    }
    return false;
}

// The empty text counts as breaking whitespace. Non-ASCII characters must be valid UTF-8 and one
// of the listed spaces, so text holding the no-break spaces U+00A0, U+2007 or U+202F returns
// false.
bool text_is_breaking_whitespace(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const unsigned char byte = byte_at(text, i);
        if (byte < 0x80) {
            // The white space of indentation, read without decoding.
            if (!((byte >= 0x09 && byte <= 0x0D) || (byte >= 0x1C && byte <= 0x20))) {
                return false;
            }
            ++i;
            continue;
        }
        const unicode::Decoded d = unicode::decode_utf8(text, i);
        if (!d.valid) {
            return false;
        }
        const char32_t c = d.cp;
        const bool breaking = (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x1680 ||
                              (c >= 0x2000 && c <= 0x2006) || (c >= 0x2008 && c <= 0x200A) ||
                              c == 0x2028 || c == 0x2029 || c == 0x205F || c == 0x3000;
        if (!breaking) {
            return false;
        }
        i += d.length;
    }
    return true;
}

// Looks at the first two bytes only. A zero first byte means a big-endian UTF-16 or UTF-32 form. A
// first byte from 0x80 up counts only when it is 0xEF, as in the UTF-8 mark. An ASCII byte
// followed by zero means a little-endian form. Fewer than two bytes count as UTF-8.
bool packet_encoding_is_utf8(std::string_view bytes) {
    if (bytes.size() < 2) {
        return true;
    }
    const unsigned char b0 = byte_at(bytes, 0);
    if (b0 == 0x00) {
        return false;
    }
    if (b0 >= 0x80) {
        return b0 == 0xEF;
    }
    return byte_at(bytes, 1) != 0x00;
}

// Decodes the packet, parses it under the depth guards, finds the RDF root and validates the RDF
// package. It then fills the facts record from two property lists built once. A packet with no RDF
// root gives an empty record rather than an error.
Expected<XmpMetadata, std::string> parse_xmp(std::string_view bytes) {
    std::string decoded;
    std::string_view text = xml_text(bytes, decoded);
    DORV_TRY(xml_safety::preflight_xml_depth(text));
    // The text is parsed as it is; only when that fails are forbidden control
    // characters repaired and the parse tried once more.
    auto tree = xml::parse(text, xml_safety::bounded_parsing_options());
    // Declared outside the branch because text becomes a view into it, and every step below reads
    // that view.
    std::string repaired;
    if (!tree) {
        repaired = std::string(text);
        repair_xml_controls(repaired);
        text = repaired;
        // The preflight runs again because the repaired text differs from the text checked first.
        DORV_TRY(xml_safety::preflight_xml_depth(text));
        tree = xml::parse(text, xml_safety::bounded_parsing_options());
        if (!tree) {
            return Unexpected(std::move(tree.error().message));
        }
    }
    DORV_TRY(xml_safety::validate_xml_depth(*tree));
    std::optional<std::string> header;
    const xml::Node* root = select_xmp_root(*tree, header);
    if (root == nullptr) {
        return XmpMetadata{};
    }
    DORV_TRY(validate_rdf_package(*root, text));

    // The property lists are pure functions of the tree: made once here, read by every query.
    const std::vector<XmpProperty> top_level = top_level_properties(*root, text);
    const std::vector<XmpProperty> properties = xmp_properties(top_level);

    XmpMetadata m;
    m.pdfa_parts = property_values(properties, kPdfaIdNamespace, "part");
    bool pdfa_2_or_3 = false;
    // Values must equal "2" or "3" exactly: parts {"1", "3"} set the flag, but a part written " 2"
    // does not.
    for (const std::string& part : m.pdfa_parts) {
        pdfa_2_or_3 = pdfa_2_or_3 || part == "2" || part == "3";
    }
    m.extension_schema_failed_tests = inspect_extension_schemas(top_level, text);
    m.invalid_predefined_xmp_properties =
        inspect_predefined_xmp_properties(properties, pdfa_2_or_3);
    m.invalid_predefined_xmp_value_types =
        inspect_predefined_xmp_value_types(properties, pdfa_2_or_3);
    {
        const ExtensionSchemaDefinitions definitions = extension_schema_property_definitions(*root);
        m.undefined_extension_xmp_properties =
            inspect_undefined_extension_xmp_properties(properties, definitions, pdfa_2_or_3);
        m.invalid_extension_xmp_value_types =
            inspect_extension_xmp_value_types(properties, definitions, pdfa_2_or_3);
    }
    m.identification_prefix_failed_tests = inspect_identification_prefixes(top_level, text);
    m.pdfua_identification_prefix_failed_tests =
        inspect_pdfua_identification_prefixes(top_level, text);

    for (const XmpProperty& p : properties) {
        if (lang_alt_without_x_default(p)) {
            m.lang_alt_without_x_default = true;
            break;
        }
    }
    m.pdfa_identification_present = contains_namespace_property(properties, kPdfaIdNamespace);
    m.pdfa_conformances = property_values(properties, kPdfaIdNamespace, "conformance");
    m.pdfua_identification_present = contains_namespace_property(properties, kPdfuaIdNamespace);
    m.pdfua_parts = property_values(properties, kPdfuaIdNamespace, "part");
    // Titles and creators are read from the RDF root rather than from the property lists, and
    // every container found contributes its values.
    const std::vector<const xml::Node*> titles = property_nodes(*root, kDublinCore, "title");
    m.dc_title_present = !titles.empty();
    for (const xml::Node* title : titles) {
        if (auto v = localized_text_value(XmpProperty::element(*title))) {
            m.title_x_default.push_back(std::move(*v));
        }
    }
    const std::vector<const xml::Node*> creators = property_nodes(*root, kDublinCore, "creator");
    m.creator_container_count = creators.size();
    for (const xml::Node* creator : creators) {
        for (std::string& v : ordered_array_values(XmpProperty::element(*creator))) {
            m.creators.push_back(std::move(v));
        }
    }
    m.description_x_default = localized_text_values(*root);
    m.keywords = property_values(properties, kAdobePdf, "Keywords");
    m.creator_tools = property_values(properties, kXmpBasic, "CreatorTool");
    m.producers = property_values(properties, kAdobePdf, "Producer");
    m.create_dates = property_values(properties, kXmpBasic, "CreateDate");
    m.modify_dates = property_values(properties, kXmpBasic, "ModifyDate");
    // Both header flags keep their defaults when no xpacket instruction with data came before the
    // root.
    if (header) {
        m.packet_header_has_bytes = has_quoted_assignment(*header, "bytes");
        m.packet_header_has_encoding = has_quoted_assignment(*header, "encoding");
    }
    // Judged from the raw bytes, not the decoded text, so a packet repaired from Latin-1 still
    // counts as UTF-8 when its first two bytes are ASCII.
    m.actual_encoding_is_utf8 = packet_encoding_is_utf8(bytes);
    return m;
}

}  // namespace dorv::metadata
