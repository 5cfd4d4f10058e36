/*
 * Builds JSON step by step into an ordered nlohmann tree held behind a pointer, then serializes
 * it. Each begin call places a new container and pushes its address onto the open stack. Keys,
 * values and end act on the innermost open container. Inside an object, a key must come before
 * each value or container, and at top level only one value may be placed, as the asserts require.
 */
#include "platform/json/json_writer.h"

#include <cassert>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace dorv::json {

using Json = nlohmann::ordered_json;

struct Writer::State {
    Json root;
    bool has_root = false;
    std::vector<Json*> open;  // the containers being filled, innermost last
    std::string pending_key;
    bool has_key = false;

    // Places a value where the writer stands; the place it took.
    Json* place(Json value) {
        if (open.empty()) {
            assert(!has_root);
            root = std::move(value);
            has_root = true;
            return &root;
        }
        Json& container = *open.back();
        if (container.is_array()) {
            container.push_back(std::move(value));
            // begin calls use the returned address to keep filling the new container.
            return &container.back();
        }
        assert(has_key);
        has_key = false;
        // operator[] inserts the key or reuses it, so a repeated key overwrites the earlier value
        // in its first position.
        Json& slot = container[pending_key];
        slot = std::move(value);
        return &slot;
    }
};

Writer::Writer() : state_(std::make_unique<State>()) {}
Writer::~Writer() = default;

Writer& Writer::begin_object() {
    // place runs before the push, so the new container lands in its parent.
    state_->open.push_back(state_->place(Json::object()));
    return *this;
}

Writer& Writer::begin_array() {
    state_->open.push_back(state_->place(Json::array()));
    return *this;
}

Writer& Writer::end() {
    assert(!state_->open.empty());
    // Only the stack shrinks; the tree already holds the finished container.
    state_->open.pop_back();
    return *this;
}

Writer& Writer::key(std::string_view name) {
    state_->pending_key.assign(name);
    state_->has_key = true;
    return *this;
}

Writer& Writer::value(std::string_view text) {
    state_->place(Json(std::string(text)));
    return *this;
}

Writer& Writer::value(bool flag) {
    state_->place(Json(flag));
    return *this;
}

Writer& Writer::value(uint64_t number) {
    state_->place(Json(number));
    return *this;
}

Writer& Writer::value(int64_t number) {
    state_->place(Json(number));
    return *this;
}

Writer& Writer::null() {
    state_->place(Json(nullptr));
    return *this;
}

std::string Writer::dump() const {
    // The replace handler makes ill-formed UTF-8 a replacement character, so
    // dumping never throws.
    return state_->root.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace dorv::json
