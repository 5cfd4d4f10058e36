// The writer's text against the JSON library's compact dump of the same values.
#include "platform/json/json_writer.h"

#include <cstdint>
#include <limits>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace dorv::json {
namespace {

using Json = nlohmann::ordered_json;

// The library's compact dump (no indent, non-ASCII left as UTF-8, ill-formed UTF-8 replaced by
// U+FFFD) makes the same promises as the writer, so each case can compare the two texts byte for
// byte.
std::string oracle(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

TEST(JsonWriter, StringsMatchTheLibrarysEscapes) {
    std::string every_control;
    // The loop counts from 0 to 0x1f, so the string holds all 32 control bytes, starting with an
    // embedded zero byte.
    for (char c = 0; c < 0x20; ++c) {
        every_control += c;
    }
    const std::string cases[] = {
        "",
        "plain",
        "quote \" backslash \\ slash /",
        every_control,
        "\x7f delete",
        "caf\xc3\xa9 \xe2\x80\xa8 \xf0\x9f\x98\x80",
        // Ill-formed: a lone continuation, an overlong form, a surrogate, beyond
        // U+10FFFF, a truncated sequence at the end and in the middle.
        "a\x80z",
        "\xc0\xaf",
        "\xed\xa0\x80",
        "\xf4\x90\x80\x80",
        "end \xe2\x82",
        "mid \xe2\x82z \xf0\x9f\x98",
    };
    for (const std::string& text : cases) {
        Writer out;
        out.value(text);
        EXPECT_EQ(out.dump(), oracle(Json(text))) << text;

        // Each text is also written as a key, so key escaping and replacement must match value
        // escaping exactly.
        Writer keyed;
        keyed.begin_object().key(text).value(text).end();
        Json object = Json::object();
        object[text] = text;
        EXPECT_EQ(keyed.dump(), oracle(object)) << text;
    }
}

TEST(JsonWriter, NestedContainersAndScalars) {
    Writer out;
    out.begin_object();
    out.key("none").null();
    out.key("yes").value(true);
    out.key("no").value(false);
    // These lines cover the extremes of both integer overloads and zero, each of which must print
    // in full digits.
    out.key("max").value(std::numeric_limits<uint64_t>::max());
    out.key("min").value(std::numeric_limits<int64_t>::min());
    out.key("zero").value(uint64_t{0});
    out.key("empty object").begin_object().end();
    out.key("empty array").begin_array().end();
    out.key("list").begin_array();
    // The uint32_t overload widens to uint64_t, so 7 prints as the library's unsigned 7.
    out.value("a").value(uint32_t{7}).null();
    out.begin_object().key("inner").begin_array().value(false).end().end();
    out.begin_array().end();
    out.end();
    out.end();

    // The expected object must be built in the same key order as the writer calls above, because
    // ordered_json keeps insertion order.
    Json expected = Json::object();
    expected["none"] = nullptr;
    expected["yes"] = true;
    expected["no"] = false;
    expected["max"] = std::numeric_limits<uint64_t>::max();
    expected["min"] = std::numeric_limits<int64_t>::min();
    expected["zero"] = uint64_t{0};
    expected["empty object"] = Json::object();
    expected["empty array"] = Json::array();
    Json inner = Json::object();
    inner["inner"] = Json::array({false});
    expected["list"] = Json::array({Json("a"), Json(7), Json(nullptr), inner, Json::array()});
    EXPECT_EQ(out.dump(), oracle(expected));
}

TEST(JsonWriter, NothingWrittenAndContainersLeftOpen) {
    // A writer that was given nothing still dumps a complete document, the text null.
    EXPECT_EQ(Writer().dump(), "null");
    Writer open;
    open.begin_array().begin_object().key("k").value(uint64_t{1});
    // dump closes containers that were left open instead of failing, so this output is complete
    // JSON.
    EXPECT_EQ(open.dump(), "[{\"k\":1}]");
}

}  // namespace
}  // namespace dorv::json
