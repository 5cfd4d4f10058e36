/*
 * Finds the document catalog through the trailer's /Root. It accepts the catalog only when /Root
 * is a reference that resolves to a dictionary with /Type Catalog, and otherwise gives an empty
 * optional rather than an error. root_reference_id reads the same reference without resolving it.
 */
#include "catalog.h"

#include "object_resolution.h"

namespace dorv::catalog {

Expected<std::optional<Catalog>, PdfError> resolve_catalog(const pdf::Document& document,
                                                           const SafetyLimits& limits) {
    const pdf::Object* root = document.trailer().find("Root");
    // A direct dictionary in /Root is refused, because the catalog's object id comes from the
    // reference.
    if (root == nullptr || !root->is_ref())
        return std::optional<Catalog>();
    auto resolved =
        object_resolution::resolve_optional(document, *root, limits.max_reference_depth);
    DORV_TRY(resolved);
    if (*resolved == nullptr || !(*resolved)->is_dict())
        return std::optional<Catalog>();
    const pdf::Dictionary& dictionary = (*resolved)->as_dict();
    // Only the dictionary's own /Type is compared.
    if (dictionary.type_name() != "Catalog")
        return std::optional<Catalog>();
    return std::optional<Catalog>(Catalog{&dictionary, to_object_id(root->as_ref())});
}

std::optional<PdfObjectId> root_reference_id(const pdf::Document& document) {
    const pdf::Object* root = document.trailer().find("Root");
    if (root == nullptr || !root->is_ref())
        return std::nullopt;
    return to_object_id(root->as_ref());
}

}  // namespace dorv::catalog
