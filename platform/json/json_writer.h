// JSON output for the validator: no other code includes the JSON library. Values are
// written in the order given; texts must be valid UTF-8 (an ill-formed sequence is
// replaced by U+FFFD, so writing never fails).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace dorv::json {

// Builds one JSON document: begin_object/begin_array open a container (as the value of
// the pending key inside an object), end() closes the innermost one.
class Writer {
  public:
    Writer();
    ~Writer();
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    Writer& begin_object();
    Writer& begin_array();
    Writer& end();
    // The key of the next value; inside an object only.
    Writer& key(std::string_view name);
    Writer& value(std::string_view text);
    Writer& value(const char* text) { return value(std::string_view(text)); }
    Writer& value(bool flag);
    Writer& value(uint64_t number);
    Writer& value(int64_t number);
    Writer& value(uint32_t number) { return value(static_cast<uint64_t>(number)); }
    Writer& value(uint16_t number) { return value(static_cast<uint64_t>(number)); }
    Writer& null();

    // The compact text: no white space between tokens.
    std::string dump() const;

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace dorv::json
