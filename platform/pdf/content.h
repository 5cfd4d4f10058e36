// The content decoder: the decoded bytes of a content stream as a list of operations,
// each an operator and the operand objects before it.
//
// It is lenient, because a validator must see every operation it can read: white space
// and comments are skipped; integers saturate at the signed 64-bit range and reals are
// 32-bit floats; literal and hexadecimal strings, names with #xx escapes, arrays,
// dictionaries, true, false and null are operands; every other run of regular bytes is
// an operator. Nothing checks arity or vocabulary ("q 5" decodes, unknown operators are
// kept), and BI, ID and EI are ordinary operators (inline image data must already be
// gone). A stray ")", ">", "}" or "]" is skipped; an array, dictionary or string still
// open at the end of the data is closed there; operands left at the end belong to no
// operation (a caller that wants them asks for the tail).
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/expected.h"
#include "platform/pdf/object.h"

namespace dorv::pdf {

struct ContentOperation {
    std::string op;
    std::vector<Object> operands;

    friend bool operator==(const ContentOperation&, const ContentOperation&) = default;
};

// Arrays and dictionaries nest at most this deep: an opener beyond it is dropped with
// one closer after it, so that every consumer of the objects may recurse over them.
inline constexpr size_t kMaxContentNesting = 500;

// Never fails today: even content nested beyond kMaxContentNesting gives its operations.
Expected<std::vector<ContentOperation>, std::string> decode_content(std::string_view bytes);

// The same operations handed to `visit` one at a time, without a list of them all:
// the visitor may move from the operation, and stops the walk by returning false.
void for_each_content_operation(std::string_view bytes,
                                const std::function<bool(ContentOperation&)>& visit);

// Where the tokens of one operation start in the bytes: its operator, and each operand
// (an array or dictionary at its opening bracket).
struct OperationPositions {
    size_t op = 0;
    std::span<const size_t> operands;
};

// What the bytes hold after their last operator.
struct ContentTail {
    // Operands no operator follows, with where each starts (open arrays and
    // dictionaries closed at the end).
    std::vector<Object> operands;
    std::vector<size_t> positions;
    // The bytes end inside a string, an array or a dictionary.
    bool open = false;
};

// The walk above with the positions of each operation's tokens, and (when `tail` is
// given and the walk was not stopped) what is left at the end.
void for_each_content_operation(
    std::string_view bytes,
    const std::function<bool(ContentOperation&, const OperationPositions&)>& visit,
    ContentTail* tail);

}  // namespace dorv::pdf
