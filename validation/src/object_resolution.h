// Bounded access to the loaded object graph: following references, typed
// dictionary readers and the inherited-attribute lookup along /Parent chains.
//
// Every inspection reads objects through these functions, so their treatment
// of absent entries, wrong kinds, missing targets, depth and cycles is shared
// by all of them: only an overlong or cyclic chain is an error
// (ReferenceDepth); `resolve` alone also reports a missing target.
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_set>
#include <variant>

#include "error.h"
#include "object_id.h"
#include "platform/base/expected.h"
#include "platform/pdf/document.h"
#include "platform/pdf/object.h"

namespace dorv {

// The identity of a used resource (font, XObject, graphics state, colour
// profile), for de-duplication: the object it was reached through, or, for a
// resource written inline, a text that the caller forms from its context.
// Every Indirect key sorts before every Direct key.
class ResourceKey {
  public:
    static ResourceKey indirect(uint32_t object_number, uint16_t generation) {
        return ResourceKey(PdfObjectId{object_number, generation});
    }
    static ResourceKey indirect(PdfObjectId id) { return ResourceKey(id); }
    static ResourceKey direct(std::string text) { return ResourceKey(std::move(text)); }

    bool is_indirect() const { return std::holds_alternative<PdfObjectId>(key_); }
    // The identity of an Indirect key; nothing for a Direct key.
    std::optional<PdfObjectId> object_id() const {
        if (const auto* id = std::get_if<PdfObjectId>(&key_))
            return *id;
        return std::nullopt;
    }
    // The text of a Direct key; nullptr for an Indirect key.
    const std::string* direct_text() const { return std::get_if<std::string>(&key_); }

    friend bool operator==(const ResourceKey&, const ResourceKey&) = default;
    // variant ordering: alternative index first (Indirect before Direct), then
    // the value (ids by number and generation, texts bytewise).
    friend std::strong_ordering operator<=>(const ResourceKey& a, const ResourceKey& b) {
        if (a.key_.index() != b.key_.index())
            return a.key_.index() <=> b.key_.index();
        if (a.is_indirect())
            return std::get<PdfObjectId>(a.key_) <=> std::get<PdfObjectId>(b.key_);
        return std::get<std::string>(a.key_).compare(std::get<std::string>(b.key_)) <=> 0;
    }

  private:
    explicit ResourceKey(PdfObjectId id) : key_(id) {}
    explicit ResourceKey(std::string text) : key_(std::move(text)) {}
    std::variant<PdfObjectId, std::string> key_;
};

// The reference identities met during one walk. Reference chains are short in
// practice, so the first eight identities live in place and are searched
// linearly; past that the set moves into a hash set, so a hostile chain of n
// references costs O(n), not O(n^2). There is no removal.
class Visited {
  public:
    Visited() = default;

    // Yes when the identity was not yet in the set (it is then added).
    bool insert(PdfObjectId id);
    bool insert(pdf::ObjectRef ref) { return insert(PdfObjectId{ref.number, ref.generation}); }
    bool contains(PdfObjectId id) const;
    size_t size() const { return spilled_ ? spilled_->size() : len_; }
    bool is_spilled() const { return spilled_.has_value(); }

  private:
    std::array<PdfObjectId, 8> ids_{};
    size_t len_ = 0;
    std::optional<std::unordered_set<PdfObjectId>> spilled_;
};

inline PdfObjectId to_object_id(pdf::ObjectRef ref) {
    return {ref.number, ref.generation};
}
inline pdf::ObjectRef to_object_ref(PdfObjectId id) {
    return {id.object_number, id.generation};
}

}  // namespace dorv

namespace dorv::object_resolution {

// The object at the end of the reference chain that starts at `object` (the
// object itself when it is no reference). At most `maximum_depth` references
// are followed; a cycle or a longer chain is ReferenceDepth(maximum_depth), a
// reference to an absent identity is UnexpectedObject("missing indirect
// object"). The result points into the graph, or at `object` itself.
Expected<const pdf::Object*, PdfError> resolve(const pdf::Document& document,
                                               const pdf::Object& object, uint64_t maximum_depth);

// `resolve` with a missing target read as absent (nullptr): the only error is
// ReferenceDepth.
Expected<const pdf::Object*, PdfError> resolve_optional(const pdf::Document& document,
                                                        const pdf::Object& object,
                                                        uint64_t maximum_depth);

// The resolved value of `key`: nullptr when the key is absent or its target missing.
Expected<const pdf::Object*, PdfError> resolved_entry(const pdf::Document& document,
                                                      const pdf::Dictionary& dictionary,
                                                      std::string_view key, uint64_t maximum_depth);

// A Dictionary itself, a Stream's dictionary; nothing for every other kind (a
// reference is not followed).
const pdf::Dictionary* dictionary_based(const pdf::Object& object);

// The key is present and its value, as written, is not Null (a reference to a
// null or missing object counts as present).
bool contains_key(const pdf::Dictionary& dictionary, std::string_view key);

// The key is present and resolves to an object that is not Null.
Expected<bool, PdfError> has_non_null_entry(const pdf::Document& document,
                                            const pdf::Dictionary& dictionary, std::string_view key,
                                            uint64_t maximum_depth);

// The key resolves to a String of at least one byte.
Expected<bool, PdfError> has_non_empty_string_entry(const pdf::Document& document,
                                                    const pdf::Dictionary& dictionary,
                                                    std::string_view key, uint64_t maximum_depth);

// Typed readers: the resolved value when it is of the wanted kind, otherwise
// nothing. A Real is not an integer.
Expected<std::optional<std::string_view>, PdfError> resolved_name(const pdf::Document& document,
                                                                  const pdf::Dictionary& dictionary,
                                                                  std::string_view key,
                                                                  uint64_t maximum_depth);
Expected<std::optional<bool>, PdfError> resolved_bool(const pdf::Document& document,
                                                      const pdf::Dictionary& dictionary,
                                                      std::string_view key, uint64_t maximum_depth);
Expected<std::optional<int64_t>, PdfError> resolved_integer(const pdf::Document& document,
                                                            const pdf::Dictionary& dictionary,
                                                            std::string_view key,
                                                            uint64_t maximum_depth);

// The numeric value of an Integer or Real; nothing for every other kind, a
// Reference included.
std::optional<double> object_number(const pdf::Object& object);

namespace detail {
// One step up a /Parent chain: the parent dictionary, nothing when the chain
// ends there, or ReferenceDepth for a /Parent identity met before.
Expected<const pdf::Dictionary*, PdfError> parent_of(const pdf::Document& document,
                                                     const pdf::Dictionary& dictionary,
                                                     Visited& visited, uint64_t maximum_depth);

template <typename T>
struct IsExpected : std::false_type {};
template <typename T, typename E>
struct IsExpected<Expected<T, E>> : std::true_type {};

template <typename T>
struct OptionalOf {
    using type = T;
};
template <typename T, typename E>
struct OptionalOf<Expected<T, E>> {
    using type = T;
};
}  // namespace detail

// Inheritable-attribute lookup: the first dictionary on the /Parent chain from
// `start` that holds `key` (any value, Null included) hands that value, as
// written, to `visitor`, whose result is the lookup's result. The start and at
// most `maximum_depth` ancestors are examined; a /Parent cycle or a longer
// chain is ReferenceDepth(maximum_depth).
//
// The visitor returns either std::optional<R> or Expected<std::optional<R>,
// PdfError>; the lookup returns Expected<std::optional<R>, PdfError>.
template <typename Visitor>
auto walk_inherited(const pdf::Document& document, const pdf::Dictionary& start,
                    std::string_view key, uint64_t maximum_depth, Visitor&& visitor) {
    using VisitorResult = std::remove_cvref_t<std::invoke_result_t<Visitor, const pdf::Object&>>;
    constexpr bool kFallible = detail::IsExpected<VisitorResult>::value;
    using Optional = typename detail::OptionalOf<VisitorResult>::type;
    using Result = Expected<Optional, PdfError>;

    Visited visited;
    const pdf::Dictionary* current = &start;
    for (uint64_t iteration = 0;; ++iteration) {
        if (const pdf::Object* value = current->find(key)) {
            if constexpr (kFallible) {
                auto result = visitor(*value);
                if (!result)
                    return Result(Unexpected(std::move(result).error()));
                return Result(std::move(*result));
            } else {
                return Result(Optional(visitor(*value)));
            }
        }
        auto parent = detail::parent_of(document, *current, visited, maximum_depth);
        if (!parent)
            return Result(Unexpected(std::move(parent).error()));
        if (*parent == nullptr)
            return Result(Optional());
        current = *parent;
        if (iteration == maximum_depth) {
            return Result(Unexpected(PdfError(PdfError::ReferenceDepth{maximum_depth})));
        }
    }
}

}  // namespace dorv::object_resolution
