// Packet decoding, control repair, the XML guards and the packet-level facts.
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "metadata.h"
#include "xml_safety.h"

namespace dorv::metadata {
namespace {

// Writes each UTF-16 code unit as two bytes, low byte first, with no byte-order mark. Units are
// copied as given, which lets the tests build unpaired surrogates.
std::string utf16le(std::u16string_view s) {
    std::string out;
    for (char16_t c : s) {
        out.push_back(static_cast<char>(c & 0xFF));
        out.push_back(static_cast<char>(c >> 8));
    }
    return out;
}

// Same as utf16le, with the high byte first.
std::string utf16be(std::u16string_view s) {
    std::string out;
    for (char16_t c : s) {
        out.push_back(static_cast<char>(c >> 8));
        out.push_back(static_cast<char>(c & 0xFF));
    }
    return out;
}

// Writes each code point as four bytes. shift runs 24, 16, 8, 0 for big endian and 0, 8, 16, 24
// for little endian, so '<' (0x3C) becomes 00 00 00 3C big-endian and 3C 00 00 00 little-endian.
std::string utf32(std::u32string_view s, bool big_endian) {
    std::string out;
    for (char32_t c : s) {
        for (int k = 0; k < 4; ++k) {
            const int shift = big_endian ? 24 - 8 * k : 8 * k;
            out.push_back(static_cast<char>((c >> shift) & 0xFF));
        }
    }
    return out;
}

// Each row gives raw bytes and the UTF-8 text that decode_xml must return. UTF-16 and UTF-32 are
// recognised both with and without a mark, and invalid units or a dangling odd byte are replaced.
// Text that is not valid UTF-8 is repaired byte by byte while valid sequences are kept. Control
// characters become spaces only on that repair path, not when the input was already valid UTF-8.
// The empty and one-byte rows check that sniffing copes with input shorter than any mark.
TEST(MetadataDecode, SniffingCases) {
    using namespace std::string_literals;
    struct Case {
        const char* name;
        std::string bytes;
        std::string text;
    } cases[] = {
        {"utf-8", "<a>\xC3\xA9</a>", "<a>\xC3\xA9</a>"},
        {"utf-8 with mark", "\xEF\xBB\xBF<a/>", "<a/>"},
        {"utf-16le with mark", "\xFF\xFE"s + utf16le(u"<a>\u00E9</a>"), "<a>\xC3\xA9</a>"},
        {"utf-16le without mark", utf16le(u"<a/>"), "<a/>"},
        {"utf-16be with mark", "\xFE\xFF"s + utf16be(u"<a>\u20AC</a>"), "<a>\xE2\x82\xAC</a>"},
        {"utf-16be without mark", utf16be(u"<a/>"), "<a/>"},
        {"utf-16 surrogate pair", "\xFE\xFF"s + utf16be(u"\U0001F600"), "\xF0\x9F\x98\x80"},
        {"utf-16 unpaired surrogate and odd byte", "\xFF\xFE"s + utf16le(u"a\xD800") + "x"s,
         "a\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"utf-32be with mark", "\x00\x00\xFE\xFF"s + utf32(U"<a/>", true), "<a/>"},
        {"utf-32be without mark", utf32(U"<a/>", true), "<a/>"},
        {"utf-32le with mark", "\xFF\xFE\x00\x00"s + utf32(U"<a/>", false), "<a/>"},
        {"utf-32le without mark", utf32(U"<a/>", false), "<a/>"},
        {"utf-32 bad values and tail", utf32(U"a", true) + "\x00\x00\xD8\x00\x00\x11\x00\x00\x00"s,
         "a\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"latin-1 repair", "caf\xE9 \x80\x81\x9F", "caf\xC3\xA9 \xE2\x82\xAC \xC5\xB8"},
        {"valid sequences kept in repair", "\xC3\xA9\xFF", "\xC3\xA9\xC3\xBF"},
        {"lone lead byte", "\xC3(\x85", "\xC3\x83(\xE2\x80\xA6"},
        {"overlong sequence replaced", "\xC0\x80\xFF", "\xEF\xBF\xBD\xEF\xBF\xBD\xC3\xBF"},
        {"control repair after latin-1 repair", "\x01\xFF\x7F", " \xC3\xBF "},
        {"valid utf-8 keeps controls", "\x01", "\x01"},
        {"empty", "", ""},
        {"one byte", "<", "<"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decode_xml(c.bytes), c.text) << c.name;
    }
}

TEST(MetadataDecode, FourByteMarksNeedAllFourBytes) {
    using namespace std::string_literals;
    // The marks of UTF-32 are read with their fourth byte: FF FE 00 4E is the
    // UTF-16LE mark and U+4E00, not a UTF-32LE mark.
    EXPECT_EQ(decode_xml("\xFF\xFE\x00\x4E"s), "\xE4\xB8\x80");
    // FF FE 00 00 is a full UTF-32LE mark, so the next four bytes decode as the single character
    // '<'.
    EXPECT_EQ(decode_xml("\xFF\xFE\x00\x00<\x00\x00\x00"s), "<");
    // 00 00 FE 00 is no UTF-32BE mark and fits no other row: UTF-8 repair.
    EXPECT_EQ(decode_xml("\x00\x00\xFE\x00"s), "  \xC3\xBE ");
    // After a full UTF-32BE mark, the next four bytes are one '<'.
    EXPECT_EQ(decode_xml("\x00\x00\xFE\xFF\x00\x00\x00<"s), "<");
    // Even without a mark, three zero bytes before '<' are read as UTF-32BE.
    EXPECT_EQ(decode_xml("\x00\x00\x00<"s), "<");
}

// repair_xml_controls edits in place. Raw control bytes other than tab, newline and carriage
// return, and DEL, each become one space. A numeric reference to such a code point is replaced as
// a whole by one space. A reference counts only with a lowercase x, at least one digit and a
// closing semicolon, and within a length bound: five decimal digits still count but seven do not,
// and four hex digits count but five do not. References to tab, newline or carriage return are
// left untouched.
TEST(MetadataDecode, ControlRepair) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"a\x01"
         "b\tc\n\r\x7F",
         "a b\tc\n\r "},
        {"&#1;&#x1F;&#x1f;", "   "},
        {"&#9;&#10;", "&#9;&#10;"},
        {"&#0000001;", "&#0000001;"},  // seven digits: not a reference here
        {"&#00001;", " "},
        {"&#x0001;&#x00001;", " &#x00001;"},
        {"&#X1;&amp;&#;&#x;&#1", "&#X1;&amp;&#;&#x;&#1"},
        {"&#127;", " "},
        {"\xC3\xA9&#1;", "\xC3\xA9 "},
    };
    for (const auto& c : cases) {
        std::string t = c.in;
        repair_xml_controls(t);
        EXPECT_EQ(t, c.out) << c.in;
    }
}

// preflight_xml_depth scans the raw text before any parse. Comments, CDATA sections and processing
// instructions are skipped whole, so markup inside them is not counted, and a quoted attribute
// value may contain '>'. Any other "<!" construct, such as DOCTYPE, ENTITY or a truncated "<!-",
// is refused. A construct or tag still open at the end of the text gets its own message.
TEST(XmlSafety, PreflightMessages) {
    const std::string deep128 = std::string(128 * 3, ' ');
    struct Case {
        std::string text;
        std::optional<std::string> error;
    } cases[] = {
        {"", std::nullopt},
        {"no markup", std::nullopt},
        {"<a><!-- <b> --><![CDATA[<c>]]><?pi <d> ?></a>", std::nullopt},
        {"<a x='>' y=\"'>\"/>", std::nullopt},
        {"<a/ >", std::nullopt},
        {"<!-- open", "unterminated XML construct"},
        {"<![CDATA[ open", "unterminated XML construct"},
        {"<?pi open", "unterminated XML construct"},
        {"<!DOCTYPE a><a/>", "DTD and XML declarations other than comments or CDATA are disabled"},
        {"<a><!ENTITY x 'y'></a>",
         "DTD and XML declarations other than comments or CDATA are disabled"},
        {"<!-", "DTD and XML declarations other than comments or CDATA are disabled"},
        {"<a", "unterminated XML tag"},
        {"<", "unterminated XML tag"},
        {"<a x='>", "unterminated XML tag"},
        {"</a></a><b>", std::nullopt},  // closing tags never go below zero
    };
    for (const auto& c : cases) {
        auto r = xml_safety::preflight_xml_depth(c.text);
        if (c.error) {
            ASSERT_FALSE(r) << c.text;
            EXPECT_EQ(r.error(), *c.error) << c.text;
        } else {
            EXPECT_TRUE(r) << c.text << ": " << r.error();
        }
    }
}

// The tag end as first found, byte by byte: the reference for the memchr scan.
std::optional<std::size_t> tag_end_by_bytes(std::string_view text, std::size_t lt) {
    // The scan starts just after '<'. A quote jumps to its matching quote, so a '>' inside an
    // attribute value does not end the tag. An unmatched quote, or no '>' at all, gives nullopt,
    // as does a start at or beyond the end. For "<a x='>'>" from 0 the result is 8.
    std::size_t i = lt + 1;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '>') {
            return i;
        }
        if (c == '"' || c == '\'') {
            const std::size_t close = text.find(c, i + 1);
            if (close == std::string_view::npos) {
                return std::nullopt;
            }
            i = close + 1;
            continue;
        }
        ++i;
    }
    return std::nullopt;
}

// The pieces put '<', '>' and both quote kinds in every arrangement. Every start position is
// compared, including ones that are not at '<' and the two past the end, where both functions must
// answer nullopt.
TEST(XmlSafety, TagEndAgreesWithTheByteByByteScan) {
    const std::vector<std::string> pieces = {"<", ">", "'", "\"", " ", "a", "=", "x>y", "'>'"};
    std::mt19937 random(11);
    for (int round = 0; round < 20000; ++round) {
        std::string text;
        const int count = static_cast<int>(random() % 20);
        for (int k = 0; k < count; ++k) {
            text += pieces[random() % pieces.size()];
        }
        for (std::size_t lt = 0; lt <= text.size() + 1; ++lt) {
            ASSERT_EQ(xml_safety::find_xml_tag_end(text, lt), tag_end_by_bytes(text, lt))
                << text << " from " << lt;
        }
    }
}

// Wraps `innermost` in `depth` nested e elements. For example, nested(2, "<e/>") gives
// "<e><e><e/></e></e>".
std::string nested(std::size_t depth, std::string_view innermost = "") {
    std::string s;
    for (std::size_t i = 0; i < depth; ++i) {
        s += "<e>";
    }
    s += innermost;
    for (std::size_t i = 0; i < depth; ++i) {
        s += "</e>";
    }
    return s;
}

// 128 nested levels pass the byte scan and 129 fail it.
TEST(XmlSafety, DepthLimit) {
    EXPECT_TRUE(xml_safety::preflight_xml_depth(nested(128)));
    auto over = xml_safety::preflight_xml_depth(nested(129));
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error(), "XML nesting depth exceeds 128");

    // An empty-element tag at level 129 passes the byte scan but not the walk.
    const std::string self_closing = nested(128, "<e/>");
    EXPECT_TRUE(xml_safety::preflight_xml_depth(self_closing));
    // The bounded options parse the text, and validate_xml_depth walks the tree, counting the
    // empty element as level 129.
    auto tree = xml::parse(self_closing, xml_safety::bounded_parsing_options());
    ASSERT_TRUE(tree);
    auto walk = xml_safety::validate_xml_depth(*tree);
    ASSERT_FALSE(walk);
    EXPECT_EQ(walk.error(), "XML nesting depth exceeds 128");
    auto ok = xml::parse(nested(128), xml_safety::bounded_parsing_options());
    ASSERT_TRUE(ok);
    EXPECT_TRUE(xml_safety::validate_xml_depth(*ok));
    // Callers with another limit (the XFA check) get it in both messages.
    auto shallow = xml_safety::preflight_xml_depth(nested(5), 4);
    ASSERT_FALSE(shallow);
    EXPECT_EQ(shallow.error(), "XML nesting depth exceeds 4");
    EXPECT_TRUE(xml_safety::preflight_xml_depth(nested(4), 4));
    auto four = xml::parse(nested(4, "<e/>"), xml_safety::bounded_parsing_options());
    ASSERT_TRUE(four);
    auto walk4 = xml_safety::validate_xml_depth(*four, 4);
    ASSERT_FALSE(walk4);
    EXPECT_EQ(walk4.error(), "XML nesting depth exceeds 4");
    EXPECT_TRUE(xml_safety::validate_xml_depth(*four, 5));
}

// cdata_positions returns the offsets of CDATA openings within [begin, end), skipping any inside
// comments and attribute values. Of the four "<![CDATA[" strings in t, only the first and the last
// count. Starting at first + 1 drops the first one, an empty range gives nothing, and an end
// beyond the text size gives an empty result.
TEST(MetadataPacket, CdataPositions) {
    const std::string t = "<a><![CDATA[x]]><!-- <![CDATA[ --><b c='<![CDATA['/><![CDATA[y]]></a>";
    const std::size_t first = t.find("<![CDATA[");
    const std::size_t last = t.rfind("<![CDATA[");
    EXPECT_EQ(cdata_positions(t, 0, t.size()), (std::vector<std::size_t>{first, last}));
    EXPECT_EQ(cdata_positions(t, first + 1, t.size()), (std::vector<std::size_t>{last}));
    EXPECT_TRUE(cdata_positions(t, 5, 5).empty());
    EXPECT_TRUE(cdata_positions(t, 0, t.size() + 1).empty());
    // An unbalanced quote inside a processing instruction does not hide the
    // CDATA section after it.
    const std::string pi = "<a><?pi don't?><![CDATA[x]]></a>";
    EXPECT_EQ(cdata_positions(pi, 0, pi.size()), (std::vector<std::size_t>{pi.find("<![CDATA[")}));
}

// has_quoted_assignment looks for the name followed, allowing whitespace on both sides of '=', by
// a value in matching quotes. Unquoted or unterminated values do not count. In "bytes bytes='1'"
// the first occurrence has no '=' and the second matches. In id='bytes' the name is followed by a
// quote, not '='.
TEST(MetadataPacket, HeaderAssignments) {
    struct Case {
        std::string header;
        bool bytes;
    } cases[] = {
        {"begin='' bytes='12'", true},
        {"bytes  =  \t'12'", true},
        {"bytes=\"1\"", true},
        {"bytes=12", false},
        {"bytes='12", false},
        {"mybytes='1'", true},  // what precedes the name is not examined
        {"bytes bytes='1'", true},
        {"id='bytes'", false},
        {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(has_quoted_assignment(c.header, "bytes"), c.bytes) << c.header;
    }
}

TEST(MetadataPacket, RawEncodingAndWhitespace) {
    using namespace std::string_literals;
    // Empty or short input and a leading UTF-8 mark count as UTF-8. A UTF-16 mark, or a zero byte
    // on either side of the first '<', does not.
    EXPECT_TRUE(packet_encoding_is_utf8(""));
    EXPECT_TRUE(packet_encoding_is_utf8("<"));
    EXPECT_TRUE(packet_encoding_is_utf8("<?"));
    EXPECT_TRUE(packet_encoding_is_utf8("\xEF\xBB\xBF<"));
    EXPECT_FALSE(packet_encoding_is_utf8("\xFF\xFE<\x00"s));
    EXPECT_FALSE(packet_encoding_is_utf8("<\x00"s));
    EXPECT_FALSE(packet_encoding_is_utf8("\x00<"s));

    // Empty text counts as breaking whitespace, as do the ASCII spaces and the listed separators.
    // No-break spaces, \xC2\x85 and any text containing another character do not.
    EXPECT_TRUE(text_is_breaking_whitespace(""));
    EXPECT_TRUE(text_is_breaking_whitespace(" \t\r\n\x1C\xE3\x80\x80\xE2\x80\xA8"));
    EXPECT_FALSE(text_is_breaking_whitespace("\xC2\xA0"));      // no-break space
    EXPECT_FALSE(text_is_breaking_whitespace("\xE2\x80\xAF"));  // narrow no-break space
    EXPECT_FALSE(text_is_breaking_whitespace("\xC2\x85"));
    EXPECT_FALSE(text_is_breaking_whitespace(" x"));
}

// select_xmp_root accepts an RDF-namespace rdf:RDF element inside x:xmpmeta, on its own, or nested
// in another element. The first x:xmpmeta it meets without rdf:RDF ends the search, and an rdf
// prefix bound to another URI is not accepted.
TEST(MetadataPacket, FindRootAndHeader) {
    struct Case {
        const char* name;
        std::string xml;
        bool found;
        std::optional<std::string> header;
    } cases[] = {
        {"plain",
         "<?xpacket begin='' id='x'?><x:xmpmeta xmlns:x='adobe:ns:meta/'>"
         "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'/></x:xmpmeta>"
         "<?xpacket end='w'?>",
         true, "begin='' id='x'"},
        {"bare rdf", "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'/>", true,
         std::nullopt},
        {"nested in other element",
         "<w><?xpacket?><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'/></w>",
         true, std::nullopt},
        {"first xmpmeta without rdf ends the search",
         "<w><x:xmpmeta xmlns:x='adobe:ns:meta/'/>"
         "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'/></w>",
         false, std::nullopt},
        {"wrong namespace", "<rdf:RDF xmlns:rdf='urn:other'/>", false, std::nullopt},
    };
    for (const auto& c : cases) {
        auto tree = xml::parse(c.xml);
        ASSERT_TRUE(tree) << c.name << ": " << tree.error().message;
        // header starts as "stale" so the test shows that every call overwrites it, with the
        // xpacket header text or with nullopt.
        std::optional<std::string> header = "stale";
        const xml::Node* root = select_xmp_root(*tree, header);
        EXPECT_EQ(root != nullptr, c.found) << c.name;
        EXPECT_EQ(header, c.header) << c.name;
    }
}

// Used by the parse tests below. The header has a bytes attribute and no encoding attribute, and
// the single Description carries the identification attributes.
constexpr const char* kMinimalPacket =
    "<?xpacket begin='\xEF\xBB\xBF' id='W5M0MpCehiHzreSzNTczkc9d' bytes='1'?>"
    "<x:xmpmeta xmlns:x='adobe:ns:meta/'>"
    "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
    "<rdf:Description rdf:about='' xmlns:pdfaid='http://www.aiim.org/pdfa/ns/id/'"
    " pdfaid:part='2' pdfaid:conformance='B'/>"
    "</rdf:RDF></x:xmpmeta><?xpacket end='w'?>";

// Each row must be refused with exactly this message. The DOCTYPE row is stopped by the preflight
// message. The row with an empty element at level 129 passes the byte scan and is caught by the
// tree walk. An empty input gets the parser's own message.
TEST(MetadataParse, Errors) {
    using namespace std::string_literals;
    struct Case {
        const char* name;
        std::string bytes;
        std::string error;
    } cases[] = {
        {"doctype", "<!DOCTYPE x [<!ENTITY e SYSTEM 'file:///etc/passwd'>]><x>&e;</x>",
         "DTD and XML declarations other than comments or CDATA are disabled"},
        {"depth", nested(129), "XML nesting depth exceeds 128"},
        {"depth after parse", nested(128, "<e/>"), "XML nesting depth exceeds 128"},
        {"unterminated", "<x><!-- </x>", "unterminated XML construct"},
        {"tag", "<x", "unterminated XML tag"},
        {"empty packet", "", "Document is empty"},
        {"undeclared prefix", "<p:x/>", "Namespace prefix p on x is not defined"},
    };
    for (const auto& c : cases) {
        auto r = parse_xmp(c.bytes);
        ASSERT_FALSE(r) << c.name;
        EXPECT_EQ(r.error(), c.error) << c.name;
    }
    // The parser's own descriptions pass through unchanged, without newline.
    for (std::string bad : {""s, "<x>"s, "<p:x/>"s, "<x>&e;</x>"s}) {
        // The parser's own messages are not pinned. Only a non-empty text without a trailing
        // newline is required.
        auto r = parse_xmp(bad);
        ASSERT_FALSE(r) << bad;
        EXPECT_FALSE(r.error().empty());
        EXPECT_NE(r.error().back(), '\n');
    }
}

TEST(MetadataParse, ControlCharactersRepairedBeforeSecondParse) {
    std::string packet = kMinimalPacket;
    // A raw control byte and a reference to a control are inserted inside rdf:RDF. After the
    // repair, the packet parses and the header flags match kMinimalPacket.
    packet.insert(packet.find("</rdf:RDF>"), "\x01&#x1F;");
    auto r = parse_xmp(packet);
    ASSERT_TRUE(r) << r.error();
    EXPECT_TRUE(r->packet_header_has_bytes);
    EXPECT_FALSE(r->packet_header_has_encoding);
    EXPECT_TRUE(r->actual_encoding_is_utf8);
}

TEST(MetadataParse, PacketWithoutRootGivesEmptyRecord) {
    // A packet without rdf:RDF is accepted but yields a default record, so actual_encoding_is_utf8
    // keeps its default value, false, even for ASCII bytes.
    auto r = parse_xmp("<?xpacket begin='' bytes='1'?><x/>");
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, XmpMetadata{});
    EXPECT_FALSE(r->actual_encoding_is_utf8);
}

TEST(MetadataParse, Utf16PacketIsNotUtf8) {
    std::u16string u;
    // Each byte becomes one UTF-16 unit, so the ASCII markup stays readable after the UTF-16LE
    // mark is added.
    for (const char* p = kMinimalPacket; *p; ++p) {
        u.push_back(static_cast<unsigned char>(*p));
    }
    // The xpacket begin attribute holds a UTF-8 mark above; in UTF-16 it is U+FEFF.
    auto r = parse_xmp(std::string("\xFF\xFE") + utf16le(u));
    // The bytes attribute is still found after decoding, while actual_encoding_is_utf8 is false
    // for the UTF-16 input.
    ASSERT_TRUE(r) << r.error();
    EXPECT_FALSE(r->actual_encoding_is_utf8);
    EXPECT_TRUE(r->packet_header_has_bytes);
}

// These inputs must be answered without crashing. A million attributes on one element are refused.
// 120,000 nodes exceed a node limit that the message names as 100000. A million levels of nesting
// are refused.
TEST(MetadataParse, HostilePacketsAnsweredWithoutCrash) {
    std::string flood = "<x:xmpmeta xmlns:x='adobe:ns:meta/'";
    for (int i = 0; i < 1000000; ++i) {
        flood += " a" + std::to_string(i) + "='1'";
    }
    flood += "/>";
    EXPECT_FALSE(parse_xmp(flood));

    std::string many = "<x>";
    for (int i = 0; i < 60000; ++i) {
        many += "<y/>t";  // 120,000 nodes
    }
    many += "</x>";
    auto r = parse_xmp(many);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find("100000"), std::string::npos);

    EXPECT_FALSE(parse_xmp(nested(1000000)));

    // 7919 is odd, so (i * 7919) % 256 runs through every byte value, including zero, in each
    // block of 256. The junk and the invalid-byte inputs only have to return, whatever the answer.
    std::string junk(300000, '\0');
    for (std::size_t i = 0; i < junk.size(); ++i) {
        junk[i] = static_cast<char>((i * 7919) % 256);
    }
    (void)parse_xmp(junk);
    (void)parse_xmp("<x>" + junk + "</x>");
    std::string invalid(100000, '\xFF');
    (void)parse_xmp(std::string(kMinimalPacket) + invalid);
    (void)parse_xmp("<x a='" + invalid + "'>" + invalid + "</x>");
}

}  // namespace
}  // namespace dorv::metadata
