#include "content_shown_text.h"

#include <utility>
#include <vector>

namespace dorv::content_support {

void collect_shown_text_bytes(std::span<const pdf::Object> operands, std::string& bytes) {
    // Arrays nest only as deep as the content decoder builds them, but a work list keeps
    // this independent of that bound.
    std::vector<std::pair<std::span<const pdf::Object>, size_t>> work{{operands, 0}};
    while (!work.empty()) {
        auto& [items, next] = work.back();
        if (next == items.size()) {
            work.pop_back();
            continue;
        }
        const pdf::Object& item = items[next++];
        if (item.is_string()) {
            bytes.append(item.as_string());
        } else if (item.is_array()) {
            const pdf::Array& elements = item.as_array();
            work.emplace_back(std::span<const pdf::Object>(elements), 0);
        }
    }
}

std::string shown_text_bytes(std::span<const pdf::Object> operands) {
    std::string bytes;
    collect_shown_text_bytes(operands, bytes);
    return bytes;
}

}  // namespace dorv::content_support
