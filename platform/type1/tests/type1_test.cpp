/*
 * Exercises the Type 1 reader on programs assembled in memory. encrypt mirrors the cipher, program
 * lays out clear text, eexec and a CharStrings dictionary with chosen lead-byte counts and
 * definition tokens, and hsbw makes charstrings with known widths, so each test controls the exact
 * bytes a scan meets. Further tests cover PFB segments, hex or binary ciphertext, width decoding,
 * the built-in encoding and charset lists. An oracle test compares installed Type 1 fonts with
 * their AFM files when that directory exists.
 */
#include "platform/type1/type1.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace dorv::type1 {
namespace {

using ByteVector = std::vector<std::uint8_t>;

ByteVector bytes_of(std::string_view text) {
    return ByteVector(text.begin(), text.end());
}

// Type 1 encryption: the inverse of `decrypt`, with `lead` bytes in front.
ByteVector encrypt(const ByteVector& plain, std::uint16_t key, const ByteVector& lead) {
    // Lead bytes are encrypted first, so decrypt with skip equal to their count returns plain; the
    // state advances on the cipher byte c, as in decrypt.
    ByteVector in = lead;
    in.insert(in.end(), plain.begin(), plain.end());
    ByteVector out;
    std::uint32_t r = key;
    for (std::uint8_t p : in) {
        const auto c = static_cast<std::uint8_t>(p ^ (r >> 8));
        out.push_back(c);
        r = ((c + r) * 52845u + 22719u) & 0xffffu;
    }
    return out;
}

struct Glyph {
    std::string name;
    ByteVector plain;          // charstring before encryption
    // Tests put -| here to make a definition that must be dropped.
    std::string token = "RD";  // the definition token
};

// A program: clear text, "eexec", the encrypted Private and CharStrings parts.
ByteVector program(const std::vector<Glyph>& glyphs, const std::string& clear_extra = "",
                   const std::string& private_extra = "", int len_iv = 4) {
    // eexec is followed by raw binary ciphertext, not hex.
    std::string clear = "%!PS-AdobeFont-1.0: Test 001\n" + clear_extra + "currentfile eexec\n";
    ByteVector priv = bytes_of("dup /Private 8 dict dup begin\n" + private_extra + "/CharStrings " +
                               std::to_string(glyphs.size()) + " dict dup begin\n");
    for (const Glyph& g : glyphs) {
        // Each charstring gets len_iv spaces in front (none when negative), whatever lenIV
        // private_extra declares, so a test can make the two differ.
        const ByteVector lead(static_cast<std::size_t>(std::max(len_iv, 0)), 0x20);
        const ByteVector cs = encrypt(g.plain, kCharstringKey, lead);
        const ByteVector head =
            bytes_of("/" + g.name + " " + std::to_string(cs.size()) + " " + g.token + " ");
        priv.insert(priv.end(), head.begin(), head.end());
        priv.insert(priv.end(), cs.begin(), cs.end());
        const ByteVector tail = bytes_of(" ND\n");
        priv.insert(priv.end(), tail.begin(), tail.end());
    }
    const ByteVector end = bytes_of("end\nend\n");
    priv.insert(priv.end(), end.begin(), end.end());
    ByteVector out = bytes_of(clear);
    // Four lead bytes, matching the four the reader drops after eexec.
    const ByteVector cipher = encrypt(priv, kEexecKey, {1, 2, 3, 4});
    out.insert(out.end(), cipher.begin(), cipher.end());
    return out;
}

// hsbw with a side bearing from -107 to 107 and a width from 0 to 1131.
ByteVector hsbw(int sb, int wx) {
    // One-byte numbers are value + 139; a width of 321 becomes 247 and 213, which decodes as 0 ×
    // 256 + 213 + 108, and 1131 is the last width whose first byte stays at 250.
    ByteVector out{static_cast<std::uint8_t>(sb + 139)};
    if (wx <= 107) {
        out.push_back(static_cast<std::uint8_t>(wx + 139));
    } else {
        out.push_back(static_cast<std::uint8_t>(247 + (wx - 108) / 256));
        out.push_back(static_cast<std::uint8_t>((wx - 108) % 256));
    }
    out.push_back(13);
    out.push_back(14);
    return out;
}

TEST(Type1Pfb, SegmentsAreJoinedAndCutAtBrokenOnes) {
    // Each segment is 0x80, a type, a 4-byte little-endian length and then the bytes; type 3 ends
    // the file.
    ByteVector pfb{0x80, 1, 2, 0, 0, 0, 'a', 'b', 0x80, 2, 1, 0, 0, 0, 'c', 0x80, 3};
    EXPECT_EQ(pfb_payload(pfb), bytes_of("abc"));
    // The second segment claims 9 bytes with only 1 left, so reading stops and ab is kept.
    ByteVector cut{0x80, 1, 2, 0, 0, 0, 'a', 'b', 0x80, 2, 9, 0, 0, 0, 'c'};
    EXPECT_EQ(pfb_payload(cut), bytes_of("ab"));
    EXPECT_EQ(pfb_payload(bytes_of("%!PS")), bytes_of("%!PS"));
    EXPECT_EQ(pfb_payload({}), ByteVector{});
}

TEST(Type1Eexec, HexOrBinaryAndDecryption) {
    // The first four non-white bytes, 0 a 1 B, are hex, so the rest is read as hex across white
    // space and the unpaired final 3 is dropped.
    EXPECT_EQ(eexec_ciphertext(bytes_of("\r\n0a 1B\n2c3")), (ByteVector{0x0a, 0x1b, 0x2c}));
    // The x among the first four bytes makes the data binary: it is returned as is, minus the
    // leading space.
    EXPECT_EQ(eexec_ciphertext(bytes_of(" 0a1x23")), bytes_of("0a1x23"));
    EXPECT_EQ(eexec_ciphertext(bytes_of("ab")), (ByteVector{0xab}));
    const ByteVector plain = bytes_of("hello");
    // decrypt drops the four lead bytes that encrypt put in front.
    EXPECT_EQ(decrypt(encrypt(plain, kEexecKey, {9, 9, 9, 9}), kEexecKey, 4), plain);
}

TEST(Type1Charstring, WidthFromHsbwOrSbw) {
    // 189 and 239 are 50 and 100; hsbw returns the second.
    EXPECT_EQ(charstring_width(ByteVector{139 + 50, 139 + 100, 13}), 100);
    EXPECT_EQ(charstring_width(ByteVector{139 + 50, 139 + 100, 12, 7}), std::nullopt);
    // 255 starts a 4-byte big-endian number, 0x07d0 = 2000; sbw returns its third number.
    EXPECT_EQ(charstring_width(ByteVector{139, 139, 255, 0, 0, 7, 0xd0, 139, 12, 7}), 2000);
    EXPECT_EQ(charstring_width(ByteVector{139, 255, 0, 0, 7, 0xd0, 13}), 2000);
    // 247 0 is 108 and 251 0 is -108; hsbw returns -108.
    EXPECT_EQ(charstring_width(ByteVector{247, 0, 251, 0, 13}), -108);
    EXPECT_EQ(charstring_width(ByteVector{139, 255, 0, 0}), std::nullopt);  // cut off
    EXPECT_EQ(charstring_width(ByteVector{139, 140}), std::nullopt);        // no command
    EXPECT_EQ(charstring_width(ByteVector{139, 140, 21}), std::nullopt);    // rmoveto first
}

TEST(Type1Program, NamesAndWidthsWithTheDefinitionForms) {
    // The program declares lenIV -1 yet its charstrings carry four lead bytes; widths still come
    // out because a negative lenIV keeps the default 4.
    const ByteVector font = program(
        {{"A", hsbw(0, 100)}, {"B", hsbw(0, 80), "-|"}, {"f_f", hsbw(0, 90)}, {"C", hsbw(0, 70)}},
        "", "/lenIV -1 def\n");
    // B uses -| instead of RD, so it gets neither a name nor a width; f_f is read whole.
    EXPECT_EQ(charstring_names(font), (std::set<std::string>{"A", "f_f", "C"}));
    // B's -| is not RD: dropped; the scan goes on.
    EXPECT_EQ(charstring_widths(font),
              (std::map<std::string, double>{{"A", 100}, {"f_f", 90}, {"C", 70}}));
    const ByteVector plain =
        program({{"A", hsbw(0, 100)}, {"B", hsbw(0, 80), "-|"}, {"C", hsbw(0, 70)}});
    EXPECT_EQ(charstring_widths(plain), (std::map<std::string, double>{{"A", 100}, {"C", 70}}));
    const ByteVector no_iv = program({{"A", hsbw(0, 100)}}, "", "/lenIV 0 def\n", 0);
    EXPECT_EQ(charstring_widths(no_iv), (std::map<std::string, double>{{"A", 100}}));
    // The { procedure form and a signed length before RD both pass.
    EXPECT_TRUE(is_charstring_definition(bytes_of(" {")));
    EXPECT_TRUE(is_charstring_definition(bytes_of(" -12 RD")));
    EXPECT_FALSE(is_charstring_definition(bytes_of(" 12 -|")));
    EXPECT_FALSE(is_charstring_definition(bytes_of("  ")));
    // Without eexec nothing is decrypted, so the visible /CharStrings is never scanned.
    EXPECT_TRUE(charstring_names(bytes_of("no eexec here /CharStrings")).empty());
    // Bytes after "closefile" (the decrypted clear-text trailer) hold no names.
    const ByteVector trailer = program({{"A", hsbw(0, 100)}}, "", "", 4);
    ByteVector with_trailer = trailer;
    {
        // at is just past eexec and its newline; the encrypted part is decrypted, extended and
        // encrypted again with the same key and lead bytes.
        const std::size_t at =
            std::string_view(reinterpret_cast<const char*>(trailer.data()), trailer.size())
                .find("eexec\n") +
            6;
        ByteVector plain =
            decrypt(ByteVector(trailer.begin() + static_cast<std::ptrdiff_t>(at), trailer.end()),
                    kEexecKey, 4);
        // /Junk { would be a procedure-form definition if the scan ran past closefile.
        const ByteVector tail = bytes_of("mark currentfile closefile\n/Junk {");
        plain.insert(plain.end(), tail.begin(), tail.end());
        with_trailer.assign(trailer.begin(), trailer.begin() + static_cast<std::ptrdiff_t>(at));
        const ByteVector cipher = encrypt(plain, kEexecKey, {1, 2, 3, 4});
        with_trailer.insert(with_trailer.end(), cipher.begin(), cipher.end());
    }
    EXPECT_EQ(charstring_names(with_trailer), (std::set<std::string>{"A"}));
}

TEST(Type1Program, CharstringStartingWithWhiteSpaceByte) {
    // A charstring whose first cipher byte is a space: only one separator after RD.
    ByteVector plain = hsbw(0, 321);
    // The first cipher byte depends only on the key and the first lead byte, so trying lead values
    // finds one that makes it a space or a newline.
    for (std::uint8_t lead = 0; lead < 255; ++lead) {
        const ByteVector cs = encrypt(plain, kCharstringKey, {lead, 1, 2, 3});
        if (cs[0] != ' ' && cs[0] != '\n')
            continue;
        std::string head = "dup /Private 8 dict dup begin\n/CharStrings 1 dict dup begin\n/A " +
                           std::to_string(cs.size()) + " RD ";
        ByteVector priv = bytes_of(head);
        priv.insert(priv.end(), cs.begin(), cs.end());
        ByteVector out = bytes_of("%!PS-AdobeFont-1.0: T\neexec\n");
        const ByteVector cipher = encrypt(priv, kEexecKey, {1, 2, 3, 4});
        out.insert(out.end(), cipher.begin(), cipher.end());
        // Skipping more than one byte after RD would lose the charstring's leading space and spoil
        // its decryption.
        EXPECT_EQ(charstring_widths(out), (std::map<std::string, double>{{"A", 321}}));
        return;
    }
    FAIL() << "no lead byte gives a white-space first byte";
}

TEST(Type1Program, BuiltInEncoding) {
    // The def after /Encoding StandardEncoding ends the definition, so the put inside the later
    // string is never read.
    const auto standard = program_encoding(
        program({}, "/Encoding StandardEncoding def\n/Other (dup 1 /x put) def\n"));
    EXPECT_TRUE(standard.standard_base);
    EXPECT_TRUE(standard.names.empty());
    const auto custom = program_encoding(
        program({},
                "/Encoding 256 array\n0 1 255 {1 index exch /.notdef put} for\n"
                "dup 65 /A put\ndup +66 /B put % comment dup 67 /C put\ndup -1 /D put\n"
                "dup 300 /E put\ndup 68 / put\ndup 65 /Aacute put\nreadonly def\ndup 70 /F put\n"));
    EXPECT_FALSE(custom.standard_base);
    // The .notdef fill is not a dup code /name put window. +66 counts, 67 sits in a comment, and
    // -1, 300 and the bare slash are refused. Aacute replaces A, and the put after def is not
    // read.
    EXPECT_EQ(custom.names, (std::map<std::uint8_t, std::string>{{65, "Aacute"}, {66, "B"}}));
    // No puts, or no /Encoding at all, gives the default value.
    EXPECT_EQ(program_encoding(bytes_of("/Encoding dup def")), ProgramEncoding{});
    EXPECT_EQ(program_encoding(bytes_of("")), ProgramEncoding{});
}

TEST(Type1CharSet, Names) {
    EXPECT_EQ(charset_names("/A/B /C"), (std::set<std::string_view>{"A", "B", "C"}));
    EXPECT_EQ(charset_names("A/B"), (std::set<std::string_view>{"B"}));
    EXPECT_EQ(charset_names(""), (std::set<std::string_view>{}));
    // A slash followed only by white space names nothing; the x after A is skipped up to the next
    // slash.
    EXPECT_EQ(charset_names("/ /A x"), (std::set<std::string_view>{"A"}));
    // Invalid UTF-8 anywhere empties the whole result.
    EXPECT_EQ(charset_names("/A\xff"), (std::set<std::string_view>{}));
}

// Oracle: every .t1 of fonts-urw-base35 against its AFM (names and WX).
TEST(Type1Oracle, UrwBase35MatchesAfm) {
    const std::filesystem::path dir = "/usr/share/fonts/type1/urw-base35";
    if (!std::filesystem::exists(dir))
        GTEST_SKIP() << "fonts-urw-base35 is not installed";
    std::size_t fonts = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (entry.path().extension() != ".t1")
            continue;
        SCOPED_TRACE(entry.path().string());
        std::ifstream in(entry.path(), std::ios::binary);
        const ByteVector font(std::istreambuf_iterator<char>(in), {});
        std::ifstream afm(std::filesystem::path(entry.path()).replace_extension(".afm"));
        std::map<std::string, double> expected;
        std::map<std::uint8_t, std::string> encoded;
        std::string line;
        while (std::getline(afm, line)) {
            // Only lines starting with C count: the token after C is the code, and the values
            // after WX and N are the width and the name; other tokens are read and ignored.
            if (line.rfind("C ", 0) != 0)
                continue;
            std::istringstream fields(line);
            std::string token, name;
            double wx = 0;
            int code = -1;
            fields >> token >> code;
            while (fields >> token) {
                if (token == "WX")
                    fields >> wx;
                if (token == "N")
                    fields >> name;
            }
            expected[name] = wx;
            // Codes outside 0 to 255, such as -1, are kept out of the encoding check, but their
            // widths are still compared.
            if (code >= 0 && code <= 255)
                encoded[static_cast<std::uint8_t>(code)] = name;
        }
        ASSERT_FALSE(expected.empty());
        const auto names = charstring_names(font);
        const auto widths = charstring_widths(font);
        for (const auto& [name, wx] : expected) {
            EXPECT_TRUE(names.contains(name)) << name;
            const auto it = widths.find(name);
            ASSERT_NE(it, widths.end()) << name;
            EXPECT_EQ(it->second, wx) << name;
        }
        // One extra program name is allowed exactly when the AFM has no .notdef.
        EXPECT_EQ(names.size(), expected.size() + (expected.contains(".notdef") ? 0 : 1));
        // The built-in encoding gives the AFM's encoded names.
        const ProgramEncoding encoding = program_encoding(font);
        for (const auto& [code, name] : encoded) {
            const auto it = encoding.names.find(code);
            // A code without a put of its own must be covered by a standard base encoding.
            if (it != encoding.names.end()) {
                EXPECT_EQ(it->second, name) << int(code);
            } else {
                EXPECT_TRUE(encoding.standard_base) << int(code);
            }
        }
        ++fonts;
    }
    // Fewer than 30 checked fonts fails, so an emptied directory cannot pass.
    EXPECT_GE(fonts, 30u);
}

// A glyph name runs to white space or a delimiter: names with "_", "-" and other
// regular bytes keep their widths, and so do the glyphs after them.
TEST(Type1Program, WidthScanReadsWholeGlyphNames) {
    using Widths = std::map<std::string, double>;
    struct Case {
        const char* name;
        std::vector<Glyph> glyphs;
        Widths widths;
    };
    // The last two cases are controls: the ( cuts the name to g, no length follows and the scan
    // ends; the -| definition is only skipped.
    const Case cases[] = {
        {"underscore", {{"f_f", hsbw(0, 90)}, {"C", hsbw(0, 70)}}, {{"f_f", 90}, {"C", 70}}},
        {"hyphen", {{"a-b", hsbw(0, 80)}, {"C", hsbw(0, 70)}}, {{"a-b", 80}, {"C", 70}}},
        {"other regular bytes",
         {{"uni0041.sc", hsbw(0, 60)}, {"a*b'c", hsbw(0, 50)}, {"C", hsbw(0, 70)}},
         {{"uni0041.sc", 60}, {"a*b'c", 50}, {"C", 70}}},
        // Controls: a name cut by a delimiter is followed by no length and ends the
        // scan; a definition without RD is dropped and the scan goes on.
        {"delimiter in the name",
         {{"A", hsbw(0, 100)}, {"g(x)", hsbw(0, 90)}, {"C", hsbw(0, 70)}},
         {{"A", 100}}},
        {"no RD", {{"f_f", hsbw(0, 90), "-|"}, {"C", hsbw(0, 70)}}, {{"C", 70}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(charstring_widths(program(c.glyphs)), c.widths);
    }
}

}  // namespace
}  // namespace dorv::type1
