#include "platform/pdf/document.h"

#include <algorithm>

namespace dorv::pdf {

const Object* Document::find(ObjectRef ref) const {
    auto it = std::lower_bound(objects_.begin(), objects_.end(), ref,
                               [](const auto& e, ObjectRef r) { return e.first < r; });
    return it != objects_.end() && it->first == ref ? &it->second : nullptr;
}

const Object* Document::follow(const Object& obj) const {
    return obj.is_ref() ? find(obj.as_ref()) : &obj;
}

const XrefEntry* Document::xref_entry(uint32_t number) const {
    auto it = std::lower_bound(xref_.begin(), xref_.end(), number,
                               [](const XrefEntry& e, uint32_t n) { return e.number < n; });
    return it != xref_.end() && it->number == number ? &*it : nullptr;
}

Expected<std::string, DecodeError> Document::decode(const Stream&, uint64_t) const {
    return Unexpected(DecodeError{DecodeError::Kind::Failed, "couldn't decompress stream"});
}

Expected<std::shared_ptr<const Document>, LoadError> load(std::string_view, const LoadOptions&) {
    return Unexpected(LoadError{LoadError::Kind::Other, "not implemented yet", {}, 0});
}

}  // namespace dorv::pdf
