#include "raw_scan.h"

#include "platform/base/siphash.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace dorv {
namespace {

using Kind = RawValue::Kind;
using namespace std::string_literals;

std::optional<RawValue> parse(std::string_view text, uint64_t depth = 256,
                              uint64_t nodes = 1000000) {
    RawParser parser(text, 0, depth, nodes);
    return parser.parse_value(0);
}

// ---------------------------------------------------------------------------
// Value grammar

struct ScalarCase {
    std::string text;
    Kind kind;
    std::string bytes;  // Name / String
};

TEST(RawParserTest, ScalarsAndStrings) {
    const std::vector<ScalarCase> cases = {
        {"null", Kind::Null, ""},
        {"true", Kind::Boolean, ""},
        {"false", Kind::Boolean, ""},
        {"nullx", Kind::Other, ""},
        {"12 0 R", Kind::Reference, ""},
        {"12 0 obj", Kind::Integer, ""},
        {"12 % c\n 0 % d\n R", Kind::Reference, ""},
        {"12 0 Rx", Kind::Integer, ""},
        {"/A#20B", Kind::Name, "A B"},
        {"/A#2", Kind::Name, "A#2"},
        {"/A#2G", Kind::Name, "A#2G"},
        {"/", Kind::Name, ""},
        {"(a\\)b)", Kind::String, "a)b"},
        {"(\\101)", Kind::String, "A"},
        {"(\\0613)", Kind::String, "13"},
        {"(\\777)", Kind::String, "\xff"},
        {"(a\\\nb)", Kind::String, "ab"},
        {"(a\\\r\nb)", Kind::String, "ab"},
        {"(a\\\rb)", Kind::String, "ab"},
        {"(a\r\nb\rc\nd)", Kind::String, "a\nb\nc\nd"},
        {"(\\n\\r\\t\\b\\f\\q)", Kind::String, "\n\r\t\b\fq"},
        {"(a(b)c)", Kind::String, "a(b)c"},
        {"<41 4>", Kind::String, "\x41\x40"},
        {"<4G>", Kind::String, "\x40"},
        {"{", Kind::Other, ""},
        {"abc", Kind::Other, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto v = parse(c.text);
        ASSERT_TRUE(v.has_value());
        EXPECT_EQ(v->kind, c.kind);
        if (c.kind == Kind::Name || c.kind == Kind::String) {
            EXPECT_EQ(v->bytes, c.bytes);
        }
    }
}

TEST(RawParserTest, HexStringFacts) {
    auto odd = parse("<41 4>");
    EXPECT_TRUE(odd->is_hex);
    EXPECT_EQ(odd->hex_count, 3u);
    EXPECT_EQ(odd->decoded_length, 2u);
    EXPECT_TRUE(odd->contains_only_hex);
    auto bad = parse("<4G>");
    EXPECT_EQ(bad->hex_count, 2u);
    EXPECT_FALSE(bad->contains_only_hex);
    auto literal = parse("(abc)");
    EXPECT_FALSE(literal->is_hex);
    EXPECT_EQ(literal->hex_count, 0u);
    EXPECT_TRUE(literal->contains_only_hex);
    EXPECT_EQ(literal->decoded_length, 3u);
}

TEST(RawParserTest, Numbers) {
    struct Case {
        std::string text;
        Kind kind;
        double value;
        std::size_t end;
    };
    const std::vector<Case> cases = {
        {"+5", Kind::Integer, 5, 2},
        {"5", Kind::Integer, 5, 1},
        {"12/", Kind::Integer, 12, 2},
        {"12.5", Kind::Real, 12.5, 4},
        {"3 0 R", Kind::Reference, 0, 5},
        {"3 0 Rx", Kind::Integer, 3, 1},
        {"3 0 S", Kind::Integer, 3, 1},
        {"-7", Kind::Integer, -7, 2},
        {"-.5", Kind::Real, -0.5, 3},
        {"5.", Kind::Real, 5, 2},
        {"1.2.3", Kind::Real, 1.2, 3},
        {"1234567890123456789012345678901234567890", Kind::Other, 0, 40},
        {"170141183460469231731687303715884105727", Kind::Integer, 1.7014118346046923e38, 39},
        {"-170141183460469231731687303715884105728", Kind::Integer, -1.7014118346046923e38, 40},
        {"170141183460469231731687303715884105728", Kind::Other, 0, 39},
        {"-170141183460469231731687303715884105729", Kind::Other, 0, 40},
        {"0000000000000000000000000000000000000000000042", Kind::Integer, 42, 46},
        {"2147483648", Kind::Integer, 2147483648.0, 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        RawParser parser(c.text, 0, 256, 100);
        auto v = parser.parse_value(0);
        ASSERT_TRUE(v.has_value());
        EXPECT_EQ(v->kind, c.kind);
        EXPECT_EQ(parser.position, c.end);
        if (c.kind == Kind::Real) {
            EXPECT_DOUBLE_EQ(v->real_value, c.value);
        }
        if (c.kind == Kind::Integer) {
            EXPECT_DOUBLE_EQ(static_cast<double>(v->integer_value), c.value);
        }
    }
    // A real too large for a double is infinite; a tiny one is zero.
    auto huge = parse(std::string(400, '9') + ".0");
    EXPECT_TRUE(std::isinf(huge->real_value));
    auto tiny = parse("0." + std::string(400, '0') + "1");
    EXPECT_EQ(tiny->real_value, 0.0);
    EXPECT_FALSE(parse("+").has_value());
    EXPECT_FALSE(parse("[+ 1]").has_value());
}

TEST(RawParserTest, Containers) {
    auto dict = parse("<< /Length 1 /Length 2 /K [1 (x) <</A null>>] >>");
    ASSERT_TRUE(dict.has_value());
    ASSERT_EQ(dict->kind, Kind::Dictionary);
    EXPECT_EQ(dict->entries.size(), 3u);
    EXPECT_EQ(dict->dictionary_value("Length")->integer(), RawInteger{2});
    EXPECT_EQ(dict->dictionary_value("K")->elements.size(), 3u);
    EXPECT_EQ(dict->dictionary_value("Missing"), nullptr);
    EXPECT_EQ(parse("[1 2]")->dictionary_value("Length"), nullptr);

    for (std::string bad :
         {"[1 2", "<< /A 1", "<< 1 2 >>", "(abc", "<41", "[1 ) 2]", "[>]", "<< /A ) >>", "[ } ]"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(parse(bad).has_value());
    }
    EXPECT_TRUE(parse("[]").has_value());
    EXPECT_TRUE(parse("<<>>").has_value());
}

TEST(RawParserTest, DepthAndNodeBudgets) {
    // Depth: arrays nest one level each; the elements of the innermost array
    // are parsed at its depth.
    EXPECT_TRUE(parse("[[1]]", 2).has_value());
    EXPECT_FALSE(parse("[[1]]", 1).has_value());
    EXPECT_TRUE(parse("[[]]", 1).has_value());
    // Nodes: every value started counts, containers included.
    EXPECT_TRUE(parse("[1 2 3]", 256, 4).has_value());
    // At the node budget the part read stands: what it holds is real, and a
    // value cut short must not read as an absent one.
    std::optional<RawValue> cut = parse("[1 2 3]", 256, 3);
    ASSERT_TRUE(cut.has_value());
    EXPECT_EQ(cut->elements.size(), 2u);
    RawParser nested("<< /A [1 2 3] >>", 0, 256, 3);
    std::optional<RawValue> partial = nested.parse_value(0);
    ASSERT_TRUE(partial.has_value());
    EXPECT_EQ(nested.cut, RawParser::Cut::Nodes);
    EXPECT_EQ(partial->dictionary_value("A")->elements.size(), 1u);
    // Literal-string nesting is bounded by the same depth.
    EXPECT_TRUE(parse("((a))", 2).has_value());
    EXPECT_FALSE(parse("((a))", 1).has_value());
    // A shared scan budget ends every parse once spent.
    ScanBudget budget(3);
    RawParser parser("[1 2 3]", 0, 256, 100, &budget);
    EXPECT_FALSE(parser.parse_value(0).has_value());
}

// The findings a parse counts, from a built parse and from a skim of the same
// value under the same bounds, which must agree; nothing when no value came.
std::optional<RawValueFindings> findings_of(std::string_view text, uint64_t nodes = 1000000) {
    RawParser built(text, 0, 256, nodes);
    const bool has_value = built.parse_value(0).has_value();
    RawParser skimmed(text, 0, 256, nodes);
    EXPECT_EQ(skimmed.skim_value().has_value(), has_value);
    EXPECT_EQ(skimmed.findings, built.findings);
    EXPECT_EQ(skimmed.position, built.position);
    if (!has_value)
        return std::nullopt;
    return built.findings;
}

TEST(RawParserTest, FindingsCountedWhileParsing) {
    const std::string big = "3000000000";
    std::string many_keys;  // more keys than are compared pairwise
    for (int i = 0; i < 20; ++i)
        many_keys += " /K" + std::to_string(i) + " " + (i == 3 ? big : "1");
    std::string some_keys;  // as many as are still compared pairwise
    for (int i = 0; i < 12; ++i)
        some_keys += " /K" + std::to_string(i) + " " + (i == 3 ? big : "1");
    const std::string long_key = "/" + std::string(128, 'k');
    struct Case {
        std::string text;
        uint64_t nodes;
        uint64_t integers, names, odd_hex, non_hex, dictionaries;
    };
    const std::vector<Case> cases = {
        {"[" + big + " -" + big + " 2147483647 -2147483648 1 0 R]", 1000000, 2, 0, 0, 0, 0},
        // An overridden entry holds no findings; the one that overrides does.
        {"<< /A " + big + " /A 1 >>", 1000000, 0, 0, 0, 0, 0},
        {"<< /A 1 /A " + big + " >>", 1000000, 1, 0, 0, 0, 0},
        {"<< /A#42 " + big + " /AB 1 >>", 1000000, 0, 0, 0, 0, 0},
        // Keys that differ only after their first bytes, or only in their size.
        {"<< /ABCDEFGH " + big + " /ABCDEFGI 1 >>", 1000000, 1, 0, 0, 0, 0},
        {"<< /ABCDEFGH " + big + " /ABCDEFGH 1 >>", 1000000, 0, 0, 0, 0, 0},
        {"<< /ABCDEFG " + big + " /ABCDEFGH 1 /ABCDEF 2 >>", 1000000, 1, 0, 0, 0, 0},
        {"<< /G " + big + " /" + std::string(263, 'G') + " 1 >>", 1000000, 1, 1, 0, 0, 0},
        {"<< /D << /X " + big + " /Y <ABC> /Z <AG> >> /D 1 /E <ABC> >>", 1000000, 0, 0, 1, 0, 0},
        {"<<" + many_keys + " >>", 1000000, 1, 0, 0, 0, 0},
        {"<<" + some_keys + " >>", 1000000, 1, 0, 0, 0, 0},
        {"<<" + some_keys + " /K3 null >>", 1000000, 0, 0, 0, 0, 0},
        {"<<" + many_keys + " /K3 null >>", 1000000, 0, 0, 0, 0, 0},
        {"<<" + many_keys + " /K3 [" + big + "] /K5 " + big + " >>", 1000000, 2, 0, 0, 0, 0},
        // Many keys sharing their first seven bytes (and so their tags), with and
        // without overrides.
        {"<<" + many_keys + " /ABCDEFGH " + big + " /ABCDEFGI 1 /ABCDEFGH 2 >>", 1000000, 1, 0, 0,
         0, 0},
        {"<<" + many_keys + " /ABCDEFGH 2 /ABCDEFGI " + big + " /ABCDEFGH 1 >>", 1000000, 2, 0, 0,
         0, 0},
        // Keys count as names whether or not they are overridden.
        {"<< " + long_key + " 1 " + long_key + " /" + std::string(130, 'n') + " >>", 1000000, 0, 3,
         0, 0, 0},
        // At the node budget the part read counts.
        {"[" + big + " " + big + " " + big + "]", 3, 2, 0, 0, 0, 0},
        {"<< /A " + big + " /B " + big + " >>", 2, 1, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 80));
        const std::optional<RawValueFindings> findings = findings_of(c.text, c.nodes);
        ASSERT_TRUE(findings);
        EXPECT_EQ(findings->out_of_range_integers, c.integers);
        EXPECT_EQ(findings->overlong_names, c.names);
        EXPECT_EQ(findings->odd_hex_strings, c.odd_hex);
        EXPECT_EQ(findings->non_hex_strings, c.non_hex);
        EXPECT_EQ(findings->oversized_dictionaries, c.dictionaries);
    }
    // 4096 non-null entries are too many, 4095 and a null are not; an override
    // leaves one entry.
    std::string full = "<<", with_null = "<< /K0 null", repeated = "<<";
    for (int i = 0; i < 4096; ++i)
        full += " /K" + std::to_string(i) + " 1";
    for (int i = 1; i < 4096; ++i)
        with_null += " /K" + std::to_string(i) + " 1";
    for (int i = 0; i < 5000; ++i)
        repeated += " /K 1";
    EXPECT_EQ(findings_of(full + " >>")->oversized_dictionaries, 1u);
    EXPECT_EQ(findings_of(with_null + " >>")->oversized_dictionaries, 0u);
    EXPECT_EQ(findings_of(repeated + " >>")->oversized_dictionaries, 0u);
    // A value that fails as a whole has no findings to give.
    EXPECT_FALSE(findings_of("[" + big + " (open"));
    // The skim keeps the last top-level entry under each watched key, and none
    // of a nested dictionary.
    RawParser skim("<< /Length 5 /N << /Length 9 >> /Length 7 >>", 0, 256, 100);
    skim.watched_keys = {"Length", "Missing"};
    ASSERT_TRUE(skim.skim_value());
    ASSERT_TRUE(skim.watched[0]);
    EXPECT_EQ(skim.watched[0]->unsigned_integer(), 7u);
    EXPECT_FALSE(skim.watched[1]);
}

TEST(RawParserTest, SharedBudgetBoundsOverlappingParses) {
    // 100,000 parses starting one byte apart in one 10 MB run of digits (or
    // of blanks) would read 5 * 10^11 bytes; the shared budget of the scan
    // ends them after a few times the input size.
    for (char filler : {'7', ' '}) {
        std::string data(10 << 20, filler);
        ScanBudget budget = ScanBudget::for_input(data.size());
        std::size_t parsed = 0;
        for (std::size_t start = 0; start < 100000; ++start) {
            RawParser parser(data, start, UINT64_MAX, UINT64_MAX, &budget);
            parser.skip_space_and_comments();
            parser.consume_digits();
            if (parser.parse_value(0))
                ++parsed;
        }
        EXPECT_TRUE(budget.exhausted());
        EXPECT_LT(parsed, 100u);
    }
}

TEST(RawParserTest, UnlimitedDepthStaysOnTheStack) {
    // A million nested arrays under unlimited limits: the hard cap ends the
    // parse like any other budget exhaustion.
    std::string deep(1000000, '[');
    deep += std::string(1000000, ']');
    EXPECT_FALSE(parse(deep, UINT64_MAX, UINT64_MAX).has_value());
    std::string dicts;
    for (int i = 0; i < 200000; ++i)
        dicts += "<</A";
    EXPECT_FALSE(parse(dicts, UINT64_MAX, UINT64_MAX).has_value());
    // Nesting within the cap is still read.
    std::string ok(RawParser::kHardMaximumDepth, '[');
    ok += std::string(RawParser::kHardMaximumDepth, ']');
    EXPECT_TRUE(parse(ok, UINT64_MAX, UINT64_MAX).has_value());
}

TEST(RawParserTest, HardDepthIsTheObjectReadersNesting) {
    // Under unlimited limits the raw parser opens exactly as many nested
    // containers as the object reader does, so that no value the reader refuses
    // for its nesting passes the raw scan unreported.
    ASSERT_EQ(RawParser::kHardMaximumDepth, pdf::kMaxObjectNesting);
    for (const uint64_t levels : {uint64_t{499}, uint64_t{500}, uint64_t{501}, uint64_t{512}}) {
        for (const bool empty : {true, false}) {
            SCOPED_TRACE(std::to_string(levels) + (empty ? " empty" : " with a value inside"));
            std::string nested(levels, '[');
            if (!empty)
                nested += "1";
            nested += std::string(levels, ']');
            RawParser parser(nested, 0, UINT64_MAX, UINT64_MAX);
            const bool within = levels <= pdf::kMaxObjectNesting;
            EXPECT_EQ(parser.parse_value(0).has_value(), within);
            EXPECT_EQ(parser.cut, within ? RawParser::Cut::None : RawParser::Cut::Depth);
        }
    }
}

TEST(RawParserTest, KeptKeysLeaveOutTreesButCountTheSame) {
    // A parse that builds only some top-level entries reads exactly as the full one:
    // the same end, bounds, steps and findings, and the kept entries in written order.
    const std::string big = "3000000000";
    const std::string_view kept[] = {"ID", "Prev"};
    struct Case {
        std::string text;
        uint64_t depth;
        uint64_t nodes;
    };
    const std::vector<Case> cases = {
        {"<< /Size 5 /ID [<01> <02>] /Info << /A " + big + " /B (x) >> /Prev 7 /Prev 9 >>", 16,
         1000},
        {"<< /Info [[<ABC> " + big + "] /N] /ID [(a(b)c)] /Root 1 0 R >>", 16, 1000},
        {"<< /X << /A " + big + " /A 1 >> /ID [] /X 2.5 >>", 16, 1000},
        {"<< /Info [1 2 3 4 5 6 7 8] /ID [<01>] >>", 16, 5},  // cut in a value left out
        {"<< /ID [1 2 3 4 5 6 7 8] /Info 3 >>", 16, 5},       // cut in a kept value
        {"<< /Info [[[[1]]]] /ID [<01>] >>", 3, 1000},        // too deep where left out
        {"<< /Info (unterminated /ID [<01>] >>", 16, 1000},
        {"<< /Info 1 /ID [<01>]", 16, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ScanBudget full_budget(1 << 20), kept_budget(1 << 20);
        RawParser full(c.text, 0, c.depth, c.nodes, &full_budget);
        RawParser part(c.text, 0, c.depth, c.nodes, &kept_budget);
        part.kept_keys = kept;
        const std::optional<RawValue> a = full.parse_value(0);
        const std::optional<RawValue> b = part.parse_value(0);
        ASSERT_EQ(a.has_value(), b.has_value());
        EXPECT_EQ(full.position, part.position);
        EXPECT_EQ(full.nodes, part.nodes);
        EXPECT_EQ(full.deepest, part.deepest);
        EXPECT_EQ(full.most_parens, part.most_parens);
        EXPECT_EQ(full.cut, part.cut);
        EXPECT_EQ(full.findings, part.findings);
        EXPECT_EQ(full_budget.remaining(), kept_budget.remaining());
        if (!a)
            continue;
        std::vector<std::string> expected_keys, kept_keys;
        for (const RawDictionaryEntry& entry : a->entries) {
            if (entry.key == "ID" || entry.key == "Prev")
                expected_keys.push_back(entry.key);
        }
        for (const RawDictionaryEntry& entry : b->entries)
            kept_keys.push_back(entry.key);
        EXPECT_EQ(kept_keys, expected_keys);
        EXPECT_EQ(syntax::trailer_id(*a), syntax::trailer_id(*b));
        const RawValue* prev_a = a->dictionary_value("Prev");
        const RawValue* prev_b = b->dictionary_value("Prev");
        ASSERT_EQ(prev_a == nullptr, prev_b == nullptr);
        if (prev_a != nullptr)
            EXPECT_EQ(prev_a->unsigned_integer(), prev_b->unsigned_integer());
    }
}

TEST(RawParserTest, StrayDelimiterFailsContainerWithoutSpendingTheBudget) {
    // With an unlimited node budget the array would otherwise never end.
    RawParser parser("[)]", 0, UINT64_MAX, UINT64_MAX);
    EXPECT_FALSE(parser.parse_value(0).has_value());
    EXPECT_EQ(parser.nodes, 2u);
    EXPECT_EQ(parser.position, 1u);
}

// ---------------------------------------------------------------------------
// Scanners

TEST(RawScannersTest, BoundedKeywords) {
    std::string data = "xendstream endstream(endstreamx endstream";
    EXPECT_FALSE(syntax::bounded_keyword_at(data, 1, "endstream"));
    EXPECT_TRUE(syntax::bounded_keyword_at(data, 11, "endstream"));
    EXPECT_TRUE(syntax::bounded_keyword_at(data, 32, "endstream"));  // ends the data
    EXPECT_FALSE(syntax::bounded_keyword_at(data, 21, "endstream"));
    EXPECT_EQ(syntax::find_bounded_keyword(data, "endstream", 0), 11u);
    EXPECT_EQ(syntax::find_bounded_keyword(data, "endstream", 12), 32u);
    EXPECT_TRUE(syntax::bounded_keyword_at("endobj", 0, "endobj"));

    auto positions = syntax::index_raw_keyword_positions("endobj\nendstream endobj xendobj");
    EXPECT_EQ(positions.endobj, (std::vector<uint64_t>{0, 17}));
    EXPECT_EQ(positions.endstream, (std::vector<uint64_t>{7}));
    EXPECT_EQ(positions.next_endobj(1), 17u);
    EXPECT_EQ(positions.next_endobj(0), 0u);
    EXPECT_FALSE(positions.next_endobj(18).has_value());

    // Lines that are exactly `xref`, after CR, LF or CR LF, at either end of the data;
    // not `startxref`, not `xref` with more on its line.
    const std::string lines = "xref\rstartxref\nxref \nxref\r\n xref\nxrefs\nxref";
    EXPECT_EQ(syntax::index_raw_keyword_positions(lines).xref_lines,
              (std::vector<uint64_t>{0, 21, 39}));
    EXPECT_EQ(syntax::index_raw_keyword_positions("\nxref").xref_lines, (std::vector<uint64_t>{1}));
}

TEST(RawScannersTest, KeywordPositionsAtEveryOffset) {
    // Keywords at every offset of blocks of every length, against a plain search of
    // each position.
    const std::vector<std::string> pieces = {"endobj", "endstream", "xref", "x",      "end", "\n",
                                             "\r",     " ",         "e",    "stream", "xre", "ref"};
    uint64_t seed = 12345;
    for (int round = 0; round < 400; ++round) {
        std::string data;
        const int count = round % 23;
        for (int i = 0; i < count; ++i) {
            seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
            data += pieces[(seed >> 33) % pieces.size()];
        }
        RawKeywordPositions expected;
        for (std::size_t p = 0; p < data.size(); ++p) {
            if (syntax::bounded_keyword_at(data, p, "endobj")) {
                expected.endobj.push_back(p);
            } else if (syntax::bounded_keyword_at(data, p, "endstream")) {
                expected.endstream.push_back(p);
            } else if (data.compare(p, 4, "xref") == 0 &&
                       (p == 0 || data[p - 1] == '\n' || data[p - 1] == '\r') &&
                       (p + 4 == data.size() || data[p + 4] == '\n' || data[p + 4] == '\r')) {
                expected.xref_lines.push_back(p);
            }
        }
        const RawKeywordPositions found = syntax::index_raw_keyword_positions(data);
        SCOPED_TRACE(data);
        EXPECT_EQ(found.endobj, expected.endobj);
        EXPECT_EQ(found.endstream, expected.endstream);
        EXPECT_EQ(found.xref_lines, expected.xref_lines);
    }
}

TEST(RawScannersTest, FinalStartxref) {
    struct Case {
        std::string data;
        std::optional<uint64_t> value;
        std::optional<uint64_t> target;
    };
    const std::vector<Case> cases = {
        {"startxref\n5\n%%EOF", 5, 5},
        {"startxref 1\nstartxref\r\n 2 %%EOF\n", 2, 2},
        {"startxref\n%%EOF", std::nullopt, std::nullopt},
        {"startxref\n99999999999999999999\n%%EOF", std::nullopt, std::nullopt},
        {"startxref\n5\n", std::nullopt, std::nullopt},
        {"stxref 5 %%EOF", std::nullopt, std::nullopt},
        // The target is advanced past whitespace.
        {"ab  xref startxref\n2\n%%EOF", 2, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.data);
        auto parts = syntax::final_startxref_parts(c.data);
        EXPECT_EQ(parts ? std::optional<uint64_t>(parts->value) : std::nullopt, c.value);
        EXPECT_EQ(syntax::final_startxref(c.data), c.target);
    }
}

TEST(RawScannersTest, LinesAndHeaders) {
    auto line = syntax::read_line("ab\r\ncd", 0);
    ASSERT_TRUE(line);
    EXPECT_EQ(line->end, 2u);
    EXPECT_EQ(line->next, 4u);
    EXPECT_FALSE(syntax::read_line("abc", 0));
    EXPECT_EQ(syntax::single_eol_end("\r\r", 0), 1u);
    EXPECT_EQ(syntax::single_eol_end("x", 0), 0u);

    struct Case {
        std::string line;
        bool matches;
    };
    // The last three are lines passed over before their numbers are read.
    const std::vector<Case> cases = {
        {"1 0 obj\n", true},         {"1  0 obj % c\r\n", true},  {"12\t3\tobj \n", true},
        {"1 0 obj<<>>\n", false},    {"1 0 obj << >>\n", false},  {"1 0 obj", false},
        {"1 0 objx\n", false},       {"1 0\nobj\n", false},       {"4294967296 0 obj\n", false},
        {"1 65536 obj\n", false},    {"1 65535 obj\n", true},     {" 1 0 obj\n", false},
        {"0015 00000 n\r\n", false}, {"1 0 % obj\nobj\n", false}, {"1 0 R /objx\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(syntax::indirect_object_header(c.line, 0).has_value(), c.matches);
    }
    EXPECT_TRUE(syntax::indirect_object_header("1" + std::string(300, ' ') + "0 obj\n", 0));
    auto header = syntax::indirect_object_header("7 2 obj\r\nx", 0);
    EXPECT_EQ(header->object_number, 7u);
    EXPECT_EQ(header->generation, 2u);
    EXPECT_EQ(header->next_line, 9u);
}

TEST(RawScannersTest, SubsectionHeaders) {
    struct Case {
        std::string line;
        std::optional<uint64_t> count;
        bool single_space;
    };
    const std::vector<Case> cases = {
        {"0 3", 3, true},
        {"0  3", 3, false},
        {"0\t3", 3, false},
        {"0 x 3", 3, false},
        {"0 3 ", std::nullopt, false},
        {"03", std::nullopt, false},
        {" 0 3", std::nullopt, false},
        {"0 ", std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        auto h = syntax::parse_subsection_header(c.line);
        EXPECT_EQ(h ? std::optional<uint64_t>(h->count) : std::nullopt, c.count);
        if (h) {
            EXPECT_EQ(h->single_space, c.single_space);
        }
    }
}

TEST(RawScannersTest, TrailerIdAndStreamEnds) {
    EXPECT_EQ(syntax::trailer_id(*parse("<< /ID [<01> 5 (ab)] >>")), "\x01"s + "ab");
    EXPECT_EQ(syntax::trailer_id(*parse("<< /ID [] >>")), "");
    EXPECT_FALSE(syntax::trailer_id(*parse("<< /ID (x) >>")));
    EXPECT_FALSE(syntax::trailer_id(*parse("[1]")));

    EXPECT_EQ(syntax::stream_data_start_after_keyword("stream\r\nx", 0), 8u);
    EXPECT_EQ(syntax::stream_data_start_after_keyword("stream \t\nx", 0), 9u);
    EXPECT_EQ(syntax::stream_data_start_after_keyword("stream\rx", 0), 7u);
    EXPECT_FALSE(syntax::stream_data_start_after_keyword("stream x", 0));

    EXPECT_EQ(syntax::stream_data_end_before_eol("ab\r\nendstream", 4), 2u);
    EXPECT_EQ(syntax::stream_data_end_before_eol("ab\rendstream", 3), 2u);
    EXPECT_EQ(syntax::stream_data_end_before_eol("ab\nendstream", 3), 2u);
    EXPECT_EQ(syntax::stream_data_end_before_eol("abendstream", 2), 2u);
}

TEST(RawScannersTest, ContentHashPrefixesTheLength) {
    // The content hash is the hash of the little-endian length followed by the data.
    const std::string data = "stream data that runs past several words";
    std::string prefixed(8, '\0');
    prefixed[0] = static_cast<char>(data.size());
    EXPECT_EQ(syntax::raw_stream_content_hash(data.size(), data), siphash13(prefixed + data));
}

// ---------------------------------------------------------------------------
// Revisions

std::string table_file(const std::string& xref_block, const std::string& trailer) {
    std::string out = "%PDF-1.4\n";
    std::size_t offset = out.size();
    out += xref_block;
    out += "trailer\n" + trailer + "\nstartxref\n" + std::to_string(offset) + "\n%%EOF\n";
    return out;
}

TEST(RawRevisionsTest, TableLayoutFlags) {
    struct Case {
        std::string block;
        bool spacing;
        bool eol;
        uint64_t count;
    };
    const std::string entries = "0000000000 65535 f \n0000000010 00000 n \n";
    const std::vector<Case> cases = {
        {"xref\r\n0 2\n" + entries, true, true, 1},
        {"xref\n0 2\n" + entries, true, true, 1},
        {"xref\n\n0 2\n" + entries, true, false, 1},
        // Blanks before the first subsection header break the EOL rule only; the table
        // is still read.
        {"xref\r\n 0 2\n" + entries, true, false, 1},
        {"xref \n0 2\n" + entries, true, false, 1},
        {"xref \r\n0 2\n" + entries, true, false, 1},
        {"xref\n\t\n\n0 2\n" + entries, true, false, 1},
        {"xref\n\f0  2\n" + entries, false, false, 1},
        {"xref\n0  2\n" + entries, false, true, 1},
        {"xref\n0\t2\n" + entries, false, true, 1},
        {"xref\n0 1\n" + entries.substr(0, 20) + "\n3 1\n0000000010 00000 n\n", true, true, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.block);
        std::string file = table_file(c.block, "<< /Size 2 >>");
        ScanBudget budget = ScanBudget::unbounded();
        auto revisions = syntax::inspect_revisions(file, SafetyLimits{}, budget);
        ASSERT_TRUE(revisions);
        ASSERT_EQ(revisions->size(), 1u);
        EXPECT_EQ((*revisions)[0].spacing_compliant, c.spacing);
        EXPECT_EQ((*revisions)[0].eol_compliant, c.eol);
        EXPECT_EQ((*revisions)[0].object_count, c.count);
        EXPECT_TRUE((*revisions)[0].trailer.has_value());
    }
    // A body line that is no subsection header, past the first one, still makes the
    // table unreadable: no revision is recorded.
    for (const std::string& block :
         {"xref\n0 2\n" + entries + "junk\n", "xref\n0 1\n" + entries.substr(0, 20) + " 3 1\n",
          std::string("xref\nx 2\n")}) {
        SCOPED_TRACE(block);
        ScanBudget budget = ScanBudget::unbounded();
        auto revisions =
            syntax::inspect_revisions(table_file(block, "<< /Size 2 >>"), SafetyLimits{}, budget);
        ASSERT_TRUE(revisions);
        EXPECT_TRUE(revisions->empty());
    }
}

TEST(RawRevisionsTest, ChainOrderCyclesAndLimit) {
    // Sections at fixed offsets: a table at 20 whose trailer names /XRefStm 200
    // and /Prev 100, a table at 100, and an xref stream at 200.
    std::string file(300, ' ');
    auto put = [&](std::size_t offset, const std::string& text) {
        file.replace(offset, text.size(), text);
    };
    put(0, "%PDF-1.5\n");
    put(20, "xref\n0 1\n0000000000 65535 f \ntrailer\n<</Prev 100 /XRefStm 200 /ID [(a)]>>\n");
    put(100, "xref\n0 1\n0000000000 65535 f \ntrailer\n<</Size 1>>\n");
    put(200, "7 0 obj\n<</Type /XRef /Size 5 /ID [(b)]>>\nstream\n");
    file += "startxref\n20\n%%EOF\n";
    auto index = syntax::scan_raw_index(file, SafetyLimits{});
    ASSERT_TRUE(index);
    ASSERT_EQ(index->revisions.size(), 3u);
    EXPECT_EQ(index->revisions[0].offset, 20u);
    EXPECT_EQ(index->revisions[0].previous, 100u);
    EXPECT_EQ(index->revisions[0].xref_stream, 200u);
    EXPECT_EQ(index->revisions[1].offset, 200u);
    EXPECT_EQ(index->revisions[1].object_count, 4u);
    EXPECT_EQ(index->revisions[2].offset, 100u);

    SafetyLimits two;
    two.max_xref_revisions = 2;
    auto limited = syntax::scan_raw_index(file, two);
    ASSERT_FALSE(limited);
    EXPECT_EQ(limited.error(), PdfError(PdfError::ReferenceDepth{2}));
    SafetyLimits none;
    none.max_xref_revisions = 0;
    EXPECT_FALSE(syntax::scan_raw_index(file, none));
    SafetyLimits three;
    three.max_xref_revisions = 3;
    EXPECT_TRUE(syntax::scan_raw_index(file, three));

    // /Prev back to the same section: the second visit ends the chain.
    std::string loop = table_file("xref\n0 1\n0000000000 65535 f \n", "<</Prev 9>>");
    auto looped = syntax::scan_raw_index(loop, SafetyLimits{});
    ASSERT_TRUE(looped);
    EXPECT_EQ(looped->revisions.size(), 1u);
    SafetyLimits one;
    one.max_xref_revisions = 1;
    auto one_result = syntax::scan_raw_index(loop, one);
    ASSERT_FALSE(one_result);
    EXPECT_EQ(one_result.error().message(), "reference chain exceeds the configured depth of 1");

    // startxref pointing at the blank line before `xref`: the section is
    // looked for past the whitespace.
    std::string early = table_file("\nxref\n0 1\n0000000000 65535 f \n", "<</Size 1>>");
    ASSERT_EQ(early.substr(early.rfind("startxref\n") + 10, 2), "9\n");
    auto blank = syntax::scan_raw_index(early, SafetyLimits{});
    ASSERT_TRUE(blank);
    ASSERT_EQ(blank->revisions.size(), 1u);
    EXPECT_EQ(blank->revisions[0].offset, 10u);
    EXPECT_TRUE(blank->revisions[0].trailer.has_value());

    // No %%EOF: no revisions, the rest of the index still built.
    auto no_eof = syntax::scan_raw_index("%PDF-1.4\n1 0 obj\n5\nendobj\n", SafetyLimits{});
    ASSERT_TRUE(no_eof);
    EXPECT_TRUE(no_eof->revisions.empty());
    EXPECT_EQ(no_eof->object_header_count, 1u);
}

TEST(RawRevisionsTest, XrefStreamCounts) {
    struct Case {
        std::string dictionary;
        uint64_t count;
    };
    const std::vector<Case> cases = {
        {"<</Size 10>>", 9},
        {"<</Size 0>>", 0},
        {"<<>>", 0},
        {"<</Size 10 /Index [0 4 10 3]>>", 6},
        {"<</Size 10 /Index [5 4 10 3]>>", 7},
        {"<</Size 10 /Index [0 -4 10 3 7]>>", 3},
        {"<</Size 10 /Index [0 0]>>", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dictionary);
        EXPECT_EQ(syntax::xref_stream_object_count(*parse(c.dictionary)), c.count);
    }
    // A section that is neither a table nor an xref stream is still recorded, empty.
    std::string file = "%PDF-1.5\n1 0 obj\n<</Type /Catalog>>\nendobj\nstartxref\n9\n%%EOF\n";
    auto index = syntax::scan_raw_index(file, SafetyLimits{});
    ASSERT_EQ(index->revisions.size(), 1u);
    EXPECT_FALSE(index->revisions[0].trailer.has_value());
    EXPECT_EQ(index->revisions[0].object_count, 0u);
    // An offset beyond the data as well.
    auto beyond = syntax::scan_raw_index("startxref\n999\n%%EOF", SafetyLimits{});
    ASSERT_EQ(beyond->revisions.size(), 1u);
    EXPECT_EQ(beyond->revisions[0].offset, 999u);
}

// ---------------------------------------------------------------------------
// Objects and streams

TEST(RawObjectsTest, HeadersStreamsAndEndobj) {
    std::string file =
        "%PDF-1.4\n"
        "1 0 obj\n<< /Length 5 >>\nstream\r\nabcde\r\nendstream\nendobj\n"  // 9
        "2  0 obj\n[1 2]\nendobj\n"
        "3 0 obj << /A 1 >>\nendobj\n"
        "4 0 obj\n<< /Length 7 0 R >>\nstream\nxyz\nendstream\nendobj\n";
    auto index = syntax::scan_raw_index(file, SafetyLimits{});
    ASSERT_TRUE(index);
    EXPECT_EQ(index->object_header_count, 3u);
    ASSERT_NE(index->objects.find(9), nullptr);
    const RawObjectLocation& first = *index->objects.find(9);
    EXPECT_TRUE(first.header_valid);
    ASSERT_TRUE(first.stream);
    EXPECT_EQ(first.stream->declared_length, 5u);
    EXPECT_EQ(first.stream->data_start, file.find("abcde"));
    EXPECT_EQ(first.stream->endstream, file.find("endstream"));
    EXPECT_EQ(first.endobj, file.find("endobj"));

    std::size_t second_at = file.find("2  0 obj");
    ASSERT_NE(index->objects.find(second_at), nullptr);
    const RawObjectLocation& second = *index->objects.find(second_at);
    EXPECT_FALSE(second.header_valid);
    EXPECT_FALSE(second.stream);
    EXPECT_EQ(second.endobj, file.find("endobj", second_at));
    EXPECT_EQ(second.value->kind, Kind::Array);

    EXPECT_EQ(index->objects.find(file.find("3 0 obj")), nullptr);

    ASSERT_NE(index->objects.find(file.find("4 0 obj")), nullptr);
    const RawObjectLocation& fourth = *index->objects.find(file.find("4 0 obj"));
    ASSERT_TRUE(fourth.stream);
    EXPECT_FALSE(fourth.stream->declared_length);
    EXPECT_EQ(fourth.stream->endstream, file.find("endstream", file.find("xyz")));

    // Every stream data start is indexed once.
    EXPECT_EQ(index->streams.locations.size(), 2u);
    ASSERT_TRUE(index->streams.ranges[0]);
    EXPECT_EQ(index->streams.ranges[0]->end - index->streams.ranges[0]->start, 5u);
    ASSERT_TRUE(index->streams.ranges[1]);
    EXPECT_EQ(index->streams.ranges[1]->end - index->streams.ranges[1]->start, 3u);
}

TEST(RawObjectsTest, OrphanStreamsAndDeclaredLengthPastEndstream) {
    // The object 3 header shares its line with the dictionary, so its stream
    // is found as an orphan; the /Length of 1 0 obj points past a first
    // `endstream` inside its data.
    std::string file =
        "1 0 obj\n<< /Length 15 >>\nstream\nab endstream cd\nendstream\nendobj\n"
        "3 0 obj << >> stream\nqq\nendstream\n";
    auto index = syntax::scan_raw_index(file, SafetyLimits{});
    ASSERT_TRUE(index);
    ASSERT_NE(index->objects.find(0), nullptr);
    const RawObjectLocation& first = *index->objects.find(0);
    ASSERT_TRUE(first.stream);
    EXPECT_EQ(first.stream->endstream, file.find("endstream", file.find("cd")));
    ASSERT_EQ(index->streams.locations.size(), 2u);
    const RawStreamLocation& orphan = index->streams.locations[1];
    EXPECT_EQ(orphan.data_start, file.find("qq"));
    EXPECT_FALSE(orphan.declared_length);
    EXPECT_EQ(index->streams.location_at(orphan.data_start)->data_start, orphan.data_start);
    EXPECT_EQ(index->streams.location_at(1), nullptr);
}

TEST(RawObjectsTest, StreamEndsAtItsLengthWhateverByteEndsTheData) {
    // `endstream` right after the data (no delimiter before it), or behind one EOL:
    // taken at the declared length; the next stream and object read as usual.
    struct Case {
        std::string end;  // between the data and `endstream`
        bool at_length;
    };
    for (const Case& c : {Case{"", true}, Case{"\n", true}, Case{"\r\n", true}, Case{"\r", true},
                          Case{" ", false}, Case{"\n\n", false}}) {
        SCOPED_TRACE(testing::PrintToString(c.end));
        const std::string file = "1 0 obj\n<< /Length 4 >>\nstream\n\x01\x02Ol" + c.end +
                                 "endstream\nendobj\n"
                                 "2 0 obj\n<< /Length 2 >>\nstream\nab\nendstream\nendobj\n";
        auto index = syntax::scan_raw_index(file, SafetyLimits{});
        ASSERT_TRUE(index);
        const RawObjectLocation* first = index->objects.find(0);
        ASSERT_NE(first, nullptr);
        ASSERT_TRUE(first->stream);
        const uint64_t keyword = file.find("endstream");
        if (c.at_length) {
            EXPECT_EQ(first->stream->endstream, keyword);
            EXPECT_EQ(first->endobj, file.find("endobj"));
        } else {
            // A blank is a delimiter: the keyword is listed and found as before.
            EXPECT_EQ(first->stream->endstream, keyword);
        }
        const RawObjectLocation* second = index->objects.find(file.find("2 0 obj"));
        ASSERT_NE(second, nullptr);
        EXPECT_EQ(second->stream->endstream, file.find("endstream", file.find("ab")));
    }
    // The keyword must end where the word ends.
    EXPECT_EQ(syntax::endstream_after_length("xxOlendstreamer", 0, 4), std::nullopt);
    EXPECT_EQ(syntax::endstream_after_length("xxOlendstream", 0, 4), 4u);
    EXPECT_EQ(syntax::endstream_after_length("xxOl\r\nendstream>", 0, 4), 6u);
    EXPECT_EQ(syntax::endstream_after_length("xxOl", 0, 5), std::nullopt);
    EXPECT_EQ(syntax::endstream_after_length("xxOl", 3, UINT64_MAX), std::nullopt);
}

// A file whose object 3 is a stream with `/Length 4 0 R`, its data `data`, object 4
// the length, and a cross-reference table listing `listed` as object 4's offset
// (the true one when negative).
std::string with_indirect_length(const std::string& data, int64_t listed = -1,
                                 const std::string& length_object = "") {
    std::string file = "%PDF-1.7\n";
    const std::size_t third = file.size();
    file += "3 0 obj\n<< /Length 4 0 R >>\nstream\n" + data + "\nendstream\nendobj\n";
    const std::size_t fourth = file.size();
    file += length_object.empty() ? "4 0 obj\n" + std::to_string(data.size()) + "\nendobj\n"
                                  : length_object;
    const std::size_t xref = file.size();
    char entries[64];
    std::snprintf(entries, sizeof entries, "%010zu 00000 n \n%010zu 00000 n \n", third,
                  listed < 0 ? fourth : static_cast<std::size_t>(listed));
    file += "xref\n0 1\n0000000000 65535 f \n3 2\n" + std::string(entries) +
            "trailer\n<< /Size 5 >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return file;
}

TEST(RawObjectsTest, IndirectLengthStepsOverDataHoldingEndstream) {
    // An embedded file's own headers and `endstream` keywords are its data.
    const std::string inner =
        "%PDF-1.4\n1 0 obj\n<< /Length 3 >>\nstream\nabc\nendstream\nendobj\n"
        "4 0 obj\n99\nendobj\n";
    const std::string file = with_indirect_length(inner);
    auto index = syntax::scan_raw_index(file, SafetyLimits{});
    ASSERT_TRUE(index);
    std::vector<std::pair<uint32_t, uint64_t>> headers;
    for (const auto& [line, location] : index->objects)
        headers.emplace_back(location.object_number, line);
    EXPECT_EQ(headers, (std::vector<std::pair<uint32_t, uint64_t>>{{3, file.find("3 0 obj")},
                                                                   {4, file.rfind("4 0 obj")}}));
    const RawObjectLocation* stream = index->objects.find(file.find("3 0 obj"));
    ASSERT_TRUE(stream && stream->stream);
    EXPECT_FALSE(stream->stream->declared_length);  // as written: a reference
    EXPECT_EQ(stream->stream->endstream, file.rfind("endstream"));
}

TEST(RawObjectsTest, IndirectLengthSources) {
    const std::string inner = "x endstream\n2 0 obj\nnull\nendobj\n";
    const uint64_t real_end = with_indirect_length(inner).rfind("endstream");
    const uint64_t first_end = with_indirect_length(inner).find("endstream");
    struct Case {
        const char* name;
        std::string file;
        uint64_t endstream;
    };
    const std::string good = with_indirect_length(inner);
    const Case cases[] = {
        {"listed in the table", good, real_end},
        // The table points elsewhere: the header outside the data serves.
        {"table entry wrong", with_indirect_length(inner, 3), real_end},
        // A length that meets no `endstream`: the next one after it, as for a direct one.
        {"value too short", with_indirect_length(inner, -1, "4 0 obj\n1\nendobj\n"), first_end},
        // No integer object at all: the next `endstream` after the data start.
        {"not an integer", with_indirect_length(inner, -1, "4 0 obj\n(n)\nendobj\n"), first_end},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto index = syntax::scan_raw_index(c.file, SafetyLimits{});
        ASSERT_TRUE(index);
        const RawObjectLocation* stream = index->objects.find(c.file.find("3 0 obj"));
        ASSERT_TRUE(stream && stream->stream);
        EXPECT_EQ(stream->stream->endstream, c.endstream);
    }

    // Without any table, a header outside the data; one inside the data (here the
    // only one giving a matching length, 5) is the data's.
    const std::string data = "4 0 obj\n5\nendobj\n";
    const std::string loose = "3 0 obj\n<< /Length 4 0 R >>\nstream\n" + data +
                              "\nendstream\nendobj\n4 0 obj\n" + std::to_string(data.size()) +
                              "\nendobj\n";
    const RawKeywordPositions loose_keywords = syntax::index_raw_keyword_positions(loose);
    syntax::StreamLengths lengths(loose, loose_keywords);
    const uint64_t start = loose.find(data);
    EXPECT_EQ(lengths.resolve(PdfObjectId{4, 0}, start), data.size());
    EXPECT_EQ(lengths.resolve(PdfObjectId{4, 1}, start), std::nullopt);
    const std::string inside_only =
        "3 0 obj\n<< /Length 4 0 R >>\nstream\n" + data + "endstream\nendobj\n";
    const RawKeywordPositions inside_keywords = syntax::index_raw_keyword_positions(inside_only);
    syntax::StreamLengths inside(inside_only, inside_keywords);
    EXPECT_EQ(inside.resolve(PdfObjectId{4, 0}, inside_only.find(data)), std::nullopt);
}

TEST(RawObjectsTest, LengthReferencesAreKeptBySkims) {
    auto skim = [](std::string_view text) {
        RawParser parser(text, 0, 8, 100);
        parser.watched_keys = {"Length"};
        EXPECT_TRUE(parser.skim_value());
        return parser.watched[0];
    };
    EXPECT_EQ(skim("<< /Length 12 3 R >>")->referenced, (PdfObjectId{12, 3}));
    EXPECT_EQ(skim("<< /Length 12 >>")->referenced, std::nullopt);
    EXPECT_EQ(skim("<< /Length 4294967296 0 R >>")->referenced, std::nullopt);
    EXPECT_EQ(skim("<< /Length 1 65536 R >>")->referenced, std::nullopt);
    EXPECT_EQ(skim("<< /Length -1 0 R >>")->referenced, std::nullopt);
}

TEST(RawObjectsTest, ObjectLimit) {
    std::string file;
    for (int i = 1; i <= 5; ++i)
        file += std::to_string(i) + " 0 obj\nnull\nendobj\n";
    SafetyLimits limits;
    limits.max_object_count = 5;
    auto index = syntax::scan_raw_index(file, limits);
    ASSERT_TRUE(index);
    EXPECT_TRUE(index->enforce_object_limit(limits));
    limits.max_object_count = 4;
    index = syntax::scan_raw_index(file, limits);
    ASSERT_TRUE(index);
    EXPECT_EQ(index->object_header_count, 5u);  // the pass stops after the first one over
    auto result = index->enforce_object_limit(limits);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), "PDF contains 5 objects, exceeding the 4-object limit");

    // The declared counts of the revisions count too.
    RawScanIndex declared;
    declared.revisions.resize(2);
    declared.revisions[0].object_count = UINT64_MAX;
    declared.revisions[1].object_count = 3;
    EXPECT_EQ(declared.raw_object_count(), UINT64_MAX);
}

TEST(RawObjectsTest, HostileFileOfStrayDelimitersIsAnsweredQuickly) {
    // 100 MiB of objects whose value is an array holding a stray ')'.
    std::string file;
    file.reserve(100u << 20);
    for (uint64_t n = 1; file.size() < (100u << 20); ++n) {
        file += std::to_string(n);
        file += " 0 obj\n[)]\nendobj\n";
    }
    for (const SafetyLimits& limits : {SafetyLimits{}, SafetyLimits::unlimited()}) {
        auto index = syntax::scan_raw_index(file, limits);
        ASSERT_TRUE(index);
        EXPECT_FALSE(index->objects.begin()->second.value.has_value());
        auto limit = index->enforce_object_limit(limits);
        EXPECT_EQ(limit.has_value(), limits.max_object_count == UINT64_MAX);
    }
}

TEST(RawObjectsTest, ValuesRunningAcrossLaterHeadersStayLinear) {
    // Every object opens a string that is never closed, so each value runs
    // over all the headers after it: 200,000 parses of the rest of the file
    // would read about 2.5 * 10^11 bytes.
    std::string file;
    for (int n = 1; n <= 200000; ++n)
        file += std::to_string(n) + " 0 obj\n(\n";
    auto index = syntax::scan_raw_index(file, SafetyLimits::unlimited());
    ASSERT_TRUE(index);
    EXPECT_EQ(index->object_header_count, 200000u);
    EXPECT_FALSE(index->objects.rbegin()->second.value.has_value());
}

// ---------------------------------------------------------------------------
// Stream index lookups

TEST(RawStreamIndexTest, LocateClaimsIdenticalStreamsInOrder) {
    std::string input = "xxdataxxdataxxdatb";
    RawStreamIndexBuilder builder;
    for (uint64_t start : {2, 8, 14})
        builder.push({start, std::nullopt, 4}, input);
    builder.push({8, std::nullopt, 4}, input);  // already indexed
    RawStreamIndex index = std::move(builder).finish();
    EXPECT_EQ(index.locations.size(), 3u);

    UsedStreamStarts used;
    auto first = index.locate(input, "data", used);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->data_start, 2u);
    used.insert(first->data_start);
    auto second = index.locate(input, "data", used);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->data_start, 8u);
    used.insert(second->data_start);
    EXPECT_FALSE(index.locate(input, "data", used));
    EXPECT_EQ(index.locate(input, "datb", used)->data_start, 14u);
    EXPECT_FALSE(index.locate(input, "nope", used));
}

TEST(RawStreamIndexTest, ClaimsMadeElsewhereAreSkipped) {
    std::string input = "dataxdataxdata";
    RawStreamIndexBuilder builder;
    for (uint64_t start : {0, 5, 10})
        builder.push({start, std::nullopt, 4}, input);
    RawStreamIndex index = std::move(builder).finish();
    UsedStreamStarts used;
    used.insert(5);  // claimed by identity, not through the content lookup
    EXPECT_EQ(index.locate(input, "data", used)->data_start, 0u);
    used.insert(0);
    EXPECT_EQ(index.locate(input, "data", used)->data_start, 10u);
}

TEST(RawStreamIndexTest, ManyIdenticalStreamsStayLinear) {
    // Each lookup claims the next of 100,000 identical streams; rescanning
    // the claimed ones would take 5 * 10^9 steps.
    const int count = 100000;
    std::string input;
    RawStreamIndexBuilder builder;
    for (int i = 0; i < count; ++i)
        input += "ab";
    for (int i = 0; i < count; ++i)
        builder.push({uint64_t(2) * i, std::nullopt, 2}, input);
    RawStreamIndex index = std::move(builder).finish();
    UsedStreamStarts used;
    for (int i = 0; i < count; ++i) {
        auto found = index.locate(input, "ab", used);
        ASSERT_TRUE(found);
        ASSERT_EQ(found->data_start, uint64_t(2) * i);
        used.insert(found->data_start);
    }
    EXPECT_FALSE(index.locate(input, "ab", used));
}

}  // namespace
}  // namespace dorv
