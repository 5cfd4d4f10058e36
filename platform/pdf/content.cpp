#include "platform/pdf/content.h"

#include <utility>

#include "platform/pdf/lex.h"

namespace dorv::pdf {

namespace {

// An array or dictionary being read. A dictionary keeps its keys and values in
// `items` in turn until it closes.
struct Frame {
    bool is_dictionary = false;
    std::vector<Object> items;
    size_t start = 0;  // where its opening bracket is
};

Object close_frame(Frame&& frame) {
    if (!frame.is_dictionary)
        return Object::array(std::move(frame.items));
    Dictionary dictionary;
    // Keys must be names; anything else in a key position is dropped with its value,
    // and a key left without a value is dropped.
    for (size_t i = 0; i + 1 < frame.items.size(); i += 2) {
        if (!frame.items[i].is_name())
            continue;
        dictionary.set(std::string(frame.items[i].as_name()), std::move(frame.items[i + 1]));
    }
    return Object::dictionary(std::move(dictionary));
}

}  // namespace

Expected<std::vector<ContentOperation>, std::string> decode_content(std::string_view bytes) {
    std::vector<ContentOperation> operations;
    for_each_content_operation(bytes, [&](ContentOperation& operation) {
        operations.push_back(std::move(operation));
        return true;
    });
    return operations;
}

void for_each_content_operation(std::string_view bytes,
                                const std::function<bool(ContentOperation&)>& visit) {
    for_each_content_operation(
        bytes,
        [&](ContentOperation& operation, const OperationPositions&) { return visit(operation); },
        nullptr);
}

void for_each_content_operation(
    std::string_view bytes,
    const std::function<bool(ContentOperation&, const OperationPositions&)>& visit,
    ContentTail* tail) {
    // The operation handed out and the operands being gathered trade their storage, so
    // that a long stream does not allocate a fresh operand list per operator.
    ContentOperation operation;
    std::vector<Object> operands;
    std::vector<size_t> positions;  // of `operands`
    std::vector<size_t> handed_positions;
    std::vector<Frame> frames;
    bool unterminated = false;  // the last string ran to the end of the bytes
    // Openers beyond the nesting bound are dropped, and so are as many closers after
    // them, so that the objects around them keep their shape.
    size_t dropped_levels = 0;

    // A finished object goes to the innermost open frame, or else is an operand.
    auto emit = [&](Object object, size_t start) {
        if (frames.empty()) {
            operands.push_back(std::move(object));
            positions.push_back(start);
        } else {
            frames.back().items.push_back(std::move(object));
        }
    };
    // Closes the frames from the innermost out to (and including) `index`.
    auto close_down_to = [&](size_t index) {
        while (frames.size() > index) {
            Frame frame = std::move(frames.back());
            frames.pop_back();
            const size_t start = frame.start;
            emit(close_frame(std::move(frame)), start);
        }
    };
    // The innermost open frame of a kind, if any.
    auto innermost = [&](bool dictionary) -> std::optional<size_t> {
        for (size_t i = frames.size(); i-- > 0;) {
            if (frames[i].is_dictionary == dictionary)
                return i;
        }
        return std::nullopt;
    };

    lex::Scanner scanner(bytes);
    lex::Token token;
    while (true) {
        scanner.next(token);
        switch (token.kind) {
            case lex::TokenKind::End:
                // Arrays, dictionaries and strings still open close here; operands
                // without an operator go to the tail.
                if (tail != nullptr) {
                    tail->open = unterminated || !frames.empty() || dropped_levels > 0;
                    close_down_to(0);
                    tail->operands = std::move(operands);
                    tail->positions = std::move(positions);
                }
                return;
            case lex::TokenKind::Integer:
                emit(Object::integer(token.integer), token.span.begin);
                break;
            case lex::TokenKind::Real:
                emit(Object::real(lex::to_float32(token.real)), token.span.begin);
                break;
            case lex::TokenKind::Name:
                emit(Object::name(std::move(token.bytes)), token.span.begin);
                break;
            case lex::TokenKind::LiteralString:
            case lex::TokenKind::HexString:
                unterminated = token.defects.has(lex::Defect::Unterminated);
                emit(Object::string(std::move(token.bytes)), token.span.begin);
                break;
            case lex::TokenKind::ArrayOpen:
            case lex::TokenKind::DictOpen:
                if (frames.size() >= kMaxContentNesting) {
                    ++dropped_levels;
                    break;
                }
                frames.push_back({token.kind == lex::TokenKind::DictOpen, {}, token.span.begin});
                break;
            case lex::TokenKind::ArrayClose:
            case lex::TokenKind::DictClose: {
                // Closes the innermost frame of its kind, with whatever was opened
                // inside it; with none open it is stray and skipped.
                if (dropped_levels > 0) {
                    --dropped_levels;
                } else if (auto index = innermost(token.kind == lex::TokenKind::DictClose)) {
                    close_down_to(*index);
                }
                break;
            }
            case lex::TokenKind::ProcOpen:
            case lex::TokenKind::ProcClose:
            case lex::TokenKind::Stray:
                break;
            case lex::TokenKind::Keyword: {
                const std::string_view word = token.raw;
                if (word == "true" || word == "false") {
                    emit(Object::boolean(word == "true"), token.span.begin);
                } else if (word == "null") {
                    emit(Object::null(), token.span.begin);
                } else {
                    // An operator ends whatever array or dictionary is still open, so
                    // that a missing bracket costs that operand, not the rest of the
                    // stream.
                    close_down_to(0);
                    dropped_levels = 0;
                    operation.op.assign(word);
                    std::swap(operation.operands, operands);
                    std::swap(handed_positions, positions);
                    if (!visit(operation, OperationPositions{token.span.begin, handed_positions}))
                        return;
                    operands.clear();
                    positions.clear();
                }
                break;
            }
        }
    }
}

}  // namespace dorv::pdf
