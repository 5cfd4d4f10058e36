/*
 * Follows indirect references through the loaded document under a depth bound and a cycle check,
 * and reads dictionary entries through them as typed optional values. Visited is the identity set
 * that resolve_chain and parent_of use to spot cycles. resolve and resolve_optional differ only in
 * how a dangling reference ends: as an error, or as a null pointer. The typed readers build on
 * resolved_entry, so a missing key, a dangling target and a value of the wrong kind all read as
 * absent, and only depth and cycle errors pass on.
 */
#include "object_resolution.h"

#include <algorithm>
#include <optional>

namespace dorv {

// Returns false when the id is already held. While the inline array has room it is searched
// linearly; the insert that finds it full copies every held id plus the new one into the set, and
// all later calls go to the set.
bool Visited::insert(PdfObjectId id) {
    if (spilled_)
        return spilled_->insert(id).second;
    if (std::find(ids_.begin(), ids_.begin() + len_, id) != ids_.begin() + len_)
        return false;
    if (len_ < ids_.size()) {
        ids_[len_++] = id;
        return true;
    }
    spilled_.emplace(ids_.begin(), ids_.end());
    spilled_->insert(id);
    return true;
}

// The same lookup as insert, made in whichever store is live.
bool Visited::contains(PdfObjectId id) const {
    if (spilled_)
        return spilled_->count(id) != 0;
    return std::find(ids_.begin(), ids_.begin() + len_, id) != ids_.begin() + len_;
}

}  // namespace dorv

namespace dorv::object_resolution {

namespace {

constexpr std::string_view kMissingObject = "missing indirect object";

// Resolves `object` and tells a missing target apart: `missing` is set and
// nullptr returned instead of an error.
Expected<const pdf::Object*, PdfError> resolve_chain(const pdf::Document& document,
                                                     const pdf::Object& object,
                                                     uint64_t maximum_depth, bool& missing) {
    // Cleared first, so a caller reusing the flag never sees a true left over from an earlier
    // call.
    missing = false;
    if (!object.is_ref())
        return &object;  // most values asked about are written in place
    // Made at the second reference: nearly every chain ends after its first, which
    // cannot close a cycle on its own.
    std::optional<Visited> visited;
    uint64_t hops = 0;
    const pdf::Object* current = &object;
    while (current->is_ref()) {
        const pdf::ObjectRef ref = current->as_ref();
        // The first reference is never recorded on its own. At the second hop the starting
        // reference and the current one are entered together, so a self-reference 1 0 pointing at
        // 1 0 fails here on its second look-up.
        if (hops > 0) {
            if (!visited) {
                visited.emplace();
                visited->insert(object.as_ref());
            }
            // A repeated identity is a cycle; it is reported as a depth error carrying the limit,
            // not as a separate kind of error.
            if (!visited->insert(ref))
                return Unexpected(PdfError(PdfError::ReferenceDepth{maximum_depth}));
        }
        const pdf::Object* target = document.find(ref);
        // Checked before the depth test, so a dangling target reads as missing even at the limit;
        // the caller decides what missing means.
        if (target == nullptr) {
            missing = true;
            return static_cast<const pdf::Object*>(nullptr);
        }
        // At most maximum_depth references are followed. With a limit of 1, a reference to a
        // dictionary resolves, but a reference to a reference fails here once the second target is
        // found; with 0, any reference whose target exists fails.
        if (hops == maximum_depth)
            return Unexpected(PdfError(PdfError::ReferenceDepth{maximum_depth}));
        ++hops;
        current = target;
    }
    return current;
}

}  // namespace

Expected<const pdf::Object*, PdfError> resolve(const pdf::Document& document,
                                               const pdf::Object& object, uint64_t maximum_depth) {
    bool missing = false;
    auto result = resolve_chain(document, object, maximum_depth, missing);
    // Only a successful walk can carry the missing flag, so depth and cycle errors pass through
    // unchanged.
    if (result && missing) {
        return Unexpected(PdfError(PdfError::UnexpectedObject{std::string(kMissingObject)}));
    }
    return result;
}

// A dangling reference gives a null pointer and no error.
Expected<const pdf::Object*, PdfError> resolve_optional(const pdf::Document& document,
                                                        const pdf::Object& object,
                                                        uint64_t maximum_depth) {
    bool missing = false;
    return resolve_chain(document, object, maximum_depth, missing);
}

const pdf::Dictionary* dictionary_based(const pdf::Object& object) {
    return object.dictionary_based();
}

// Looks only at the value as written: a reference counts as present even when it points at null or
// at nothing, unlike has_non_null_entry, which resolves first.
bool contains_key(const pdf::Dictionary& dictionary, std::string_view key) {
    const pdf::Object* value = dictionary.find(key);
    return value != nullptr && !value->is_null();
}

Expected<const pdf::Object*, PdfError> resolved_entry(const pdf::Document& document,
                                                      const pdf::Dictionary& dictionary,
                                                      std::string_view key,
                                                      uint64_t maximum_depth) {
    const pdf::Object* value = dictionary.find(key);
    // A missing key gives a null pointer, just as a dangling reference does through
    // resolve_optional, so callers cannot tell the two apart.
    if (value == nullptr)
        return value;
    return resolve_optional(document, *value, maximum_depth);
}

namespace {

// The entry under `key` read as one kind of value: absent when the entry is
// missing, dangling or of another kind; only the resolution's errors pass on.
template <typename T, typename Is, typename As>
Expected<std::optional<T>, PdfError> resolved_value(const pdf::Document& document,
                                                    const pdf::Dictionary& dictionary,
                                                    std::string_view key, uint64_t maximum_depth,
                                                    Is is_kind, As as_kind) {
    auto value = resolved_entry(document, dictionary, key, maximum_depth);
    DORV_TRY(value);
    // A value of another kind gives an empty optional, not an error.
    if (*value == nullptr || !is_kind(**value))
        return std::optional<T>();
    return std::optional<T>(as_kind(**value));
}

}  // namespace

Expected<bool, PdfError> has_non_null_entry(const pdf::Document& document,
                                            const pdf::Dictionary& dictionary, std::string_view key,
                                            uint64_t maximum_depth) {
    auto value = resolved_entry(document, dictionary, key, maximum_depth);
    DORV_TRY(value);
    return *value != nullptr && !(*value)->is_null();
}

Expected<bool, PdfError> has_non_empty_string_entry(const pdf::Document& document,
                                                    const pdf::Dictionary& dictionary,
                                                    std::string_view key, uint64_t maximum_depth) {
    auto value = resolved_entry(document, dictionary, key, maximum_depth);
    DORV_TRY(value);
    // Only a string value counts; a name or any other kind reads as false.
    return *value != nullptr && (*value)->is_string() && !(*value)->as_string().empty();
}

Expected<std::optional<std::string_view>, PdfError> resolved_name(const pdf::Document& document,
                                                                  const pdf::Dictionary& dictionary,
                                                                  std::string_view key,
                                                                  uint64_t maximum_depth) {
    return resolved_value<std::string_view>(
        document, dictionary, key, maximum_depth, [](const pdf::Object& o) { return o.is_name(); },
        [](const pdf::Object& o) { return o.as_name(); });
}

Expected<std::optional<bool>, PdfError> resolved_bool(const pdf::Document& document,
                                                      const pdf::Dictionary& dictionary,
                                                      std::string_view key,
                                                      uint64_t maximum_depth) {
    return resolved_value<bool>(
        document, dictionary, key, maximum_depth, [](const pdf::Object& o) { return o.is_bool(); },
        [](const pdf::Object& o) { return o.as_bool(); });
}

Expected<std::optional<int64_t>, PdfError> resolved_integer(const pdf::Document& document,
                                                            const pdf::Dictionary& dictionary,
                                                            std::string_view key,
                                                            uint64_t maximum_depth) {
    return resolved_value<int64_t>(
        document, dictionary, key, maximum_depth, [](const pdf::Object& o) { return o.is_int(); },
        [](const pdf::Object& o) { return o.as_int(); });
}

// Both integers and reals give a double; any other kind, including a reference that has not been
// resolved, gives nothing.
std::optional<double> object_number(const pdf::Object& object) {
    if (object.is_int())
        return static_cast<double>(object.as_int());
    if (object.is_real())
        return static_cast<double>(object.as_real());
    return std::nullopt;
}

namespace detail {

// One step up a /Parent chain. The caller passes the same visited set on every step, so a chain
// that comes back to an indirect parent already seen is reported as a depth error carrying the
// limit.
Expected<const pdf::Dictionary*, PdfError> parent_of(const pdf::Document& document,
                                                     const pdf::Dictionary& dictionary,
                                                     Visited& visited, uint64_t maximum_depth) {
    const pdf::Object* parent = dictionary.find("Parent");
    // With no /Parent the chain ends: a null pointer and no error.
    if (parent == nullptr)
        return static_cast<const pdf::Dictionary*>(nullptr);
    // A /Parent written as a direct dictionary is not recorded: it cannot
    // close a cycle on its own.
    if (parent->is_ref() && !visited.insert(parent->as_ref())) {
        return Unexpected(PdfError(PdfError::ReferenceDepth{maximum_depth}));
    }
    auto resolved = resolve_optional(document, *parent, maximum_depth);
    DORV_TRY(resolved);
    // A dangling /Parent also ends the chain quietly, with no error.
    if (*resolved == nullptr)
        return static_cast<const pdf::Dictionary*>(nullptr);
    return dictionary_based(**resolved);
}

}  // namespace detail

}  // namespace dorv::object_resolution
