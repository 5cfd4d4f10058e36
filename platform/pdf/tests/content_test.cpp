#include "platform/pdf/content.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/pdf_files.h"

namespace dorv::pdf {
namespace {

// Operations as "operands op" lines, objects rendered by the test support.
std::string render_operations(std::string_view bytes) {
    auto decoded = decode_content(bytes);
    if (!decoded)
        return "error: " + decoded.error();
    std::string out;
    for (const ContentOperation& operation : *decoded) {
        for (const Object& operand : operation.operands) {
            out += testing::render(operand) + " ";
        }
        out += operation.op + "\n";
    }
    return out;
}

TEST(ContentDecoderTest, DecodesOperandsAndOperators) {
    struct Case {
        const char* input;
        const char* expected;
    };
    const Case cases[] = {
        {"", ""},
        {"q 1 0 0 1 10 20 cm Q", "q\n1 0 0 1 10 20 cm\nQ\n"},
        // Comments and every kind of white space.
        {"%c\r\n0\t0\f1 rg % trailing\n", "0 0 1 rg\n"},
        // No arity or vocabulary checks; BI, ID and EI are plain operators.
        {"q 5 foo BI ID EI", "q\n5 foo\nBI\nID\nEI\n"},
        {"true false null 0.5 -.25 x", "true false null 0.5f -0.25f x\n"},
        {"/A#20B (x\\)y) <41 42> Tj", "/A B (x)y) (AB) Tj\n"},
        {"[(a) -12 [(b)]] TJ", "[(a) -12 [(b)]] TJ\n"},
        {"/P <</MCID 3 /Lang (en)>> BDC", "/P <</MCID 3 /Lang (en) >> BDC\n"},
        // Operands left at the end are dropped.
        {"1 2 re 3 4", "1 2 re\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(render_operations(c.input), c.expected) << c.input;
    }
}

TEST(ContentDecoderTest, NumbersSaturateAndRealsAreSinglePrecision) {
    EXPECT_EQ(render_operations("99999999999999999999 -99999999999999999999 w"),
              "9223372036854775807 -9223372036854775808 w\n");
    EXPECT_EQ(render_operations("0.1 340282356779733661637539395458142568448.0 w"),
              "0.100000001f inff w\n");
    // PDF numbers have no exponent: "1e5" is an operator.
    EXPECT_EQ(render_operations("1e5"), "1e5\n");
}

TEST(ContentDecoderTest, StrayAndCrossingDelimiters) {
    struct Case {
        const char* input;
        const char* expected;
    };
    const Case cases[] = {
        // Stray closers are skipped.
        {") > } ] 0 g", "0 g\n"},
        {"0 0 1 rg 0 0 9 9 re f ]", "0 0 1 rg\n0 0 9 9 re\nf\n"},
        // Open at the end: closed there, then dropped with the other operands.
        {"0 0 1 rg f (", "0 0 1 rg\nf\n"},
        {"0 g [1 2", "0 g\n"},
        // A closing bracket closes what was opened inside its array.
        {"[1 <</A 2 ] x", "[1 <</A 2 >>] x\n"},
        {"<</A [1 >> x", "<</A [1] >> x\n"},
        // An operator closes what is still open, so the rest of the stream is read.
        {"[(a) Tj 0 g", "[(a)] Tj\n0 g\n"},
        // Dictionary keys must be names; a dangling key is dropped.
        {"<<1 2 /A>> x", "<<>> x\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(render_operations(c.input), c.expected) << c.input;
    }
}

TEST(ContentDecoderTest, NestingBeyondTheBoundIsCut) {
    // Deep nesting neither fails the stream nor hides the operations after it.
    const std::string deep = std::string(kMaxContentNesting + 100, '[') + "1" +
                             std::string(kMaxContentNesting + 100, ']') + " x 0 g";
    auto decoded = decode_content(deep);
    ASSERT_TRUE(decoded);
    ASSERT_EQ(decoded->size(), 2u);
    EXPECT_EQ((*decoded)[1].op, "g");
    const Object* level = &(*decoded)[0].operands.at(0);
    size_t depth = 0;
    while (level->is_array()) {
        ++depth;
        ASSERT_EQ(level->as_array().size(), 1u);
        level = &level->as_array()[0];
    }
    EXPECT_EQ(depth, kMaxContentNesting);
    EXPECT_EQ(level->as_int(), 1);
    // An operator ends the dropped levels too.
    auto after = decode_content(std::string(kMaxContentNesting + 1, '[') + " x [1] y");
    ASSERT_TRUE(after);
    ASSERT_EQ(after->size(), 2u);
    EXPECT_EQ(testing::render((*after)[1].operands.at(0)), "[1]");
}

// The walk hands out what the list holds, one operation at a time: operands never leak
// from one operation into the next although their storage is reused, and returning false
// stops the walk.
TEST(ContentDecoderTest, WalkMatchesTheListAndStops) {
    const std::string bytes = "1 2 3 re [4 (five)] 6 TJ Q /N <</K 7>> BDC x (tail";
    auto listed = decode_content(bytes);
    ASSERT_TRUE(listed);
    std::vector<ContentOperation> walked;
    for_each_content_operation(bytes, [&](ContentOperation& operation) {
        walked.push_back(operation);
        return true;
    });
    EXPECT_EQ(walked, *listed);
    ASSERT_EQ(walked.size(), 5u);
    EXPECT_TRUE(walked[2].operands.empty());  // Q after TJ

    std::vector<std::string> seen;
    for_each_content_operation(bytes, [&](ContentOperation& operation) {
        seen.push_back(operation.op);
        return operation.op != "TJ";
    });
    EXPECT_EQ(seen, (std::vector<std::string>{"re", "TJ"}));
}

// Where each operation's tokens start, and what is left after the last operator: the
// operands no operator takes (arrays closed at the end), and whether a string, array or
// dictionary was still open.
TEST(ContentDecoderTest, PositionsAndTail) {
    struct Case {
        const char* bytes;
        std::vector<size_t> operators;
        std::vector<size_t> first_operands;  // of each operation, or npos without any
        std::vector<std::string> tail;
        std::vector<size_t> tail_positions;
        bool open;
    };
    constexpr size_t none = std::string::npos;
    const Case cases[] = {
        {"1 2 m [3 (a)] TJ", {4, 14}, {0, 6}, {}, {}, false},
        {"q 5 /N", {0}, {none}, {"5", "/N"}, {2, 4}, false},
        {"0 0 m [1 2", {4}, {0}, {"[1 2]"}, {6}, true},
        {"BT <</K 1>>", {0}, {none}, {"<</K 1 >>"}, {3}, false},
        {"BT <</K [1", {0}, {none}, {"<</K [1] >>"}, {3}, true},
        {"f (never closed", {0}, {none}, {"(never closed)"}, {2}, true},
        {"f % (comment", {0}, {none}, {}, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        std::vector<size_t> operators;
        std::vector<size_t> first_operands;
        ContentTail tail;
        for_each_content_operation(
            c.bytes,
            [&](ContentOperation& operation, const OperationPositions& positions) {
                EXPECT_EQ(positions.operands.size(), operation.operands.size());
                operators.push_back(positions.op);
                first_operands.push_back(positions.operands.empty() ? none : positions.operands[0]);
                return true;
            },
            &tail);
        EXPECT_EQ(operators, c.operators);
        EXPECT_EQ(first_operands, c.first_operands);
        std::vector<std::string> rendered;
        for (const Object& operand : tail.operands)
            rendered.push_back(testing::render(operand));
        EXPECT_EQ(rendered, c.tail);
        EXPECT_EQ(tail.positions, c.tail_positions);
        EXPECT_EQ(tail.open, c.open);
    }
}

}  // namespace
}  // namespace dorv::pdf
