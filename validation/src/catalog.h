// The document catalog, reached through the trailer's /Root reference.
#pragma once

#include <optional>

#include "error.h"
#include "object_id.h"
#include "platform/base/expected.h"
#include "platform/pdf/document.h"
#include "platform/pdf/object.h"
#include "safety_limits.h"

namespace dorv {

struct Catalog {
    const pdf::Dictionary* dictionary = nullptr;  // borrowed from the object graph
    PdfObjectId object_id;                        // the /Root reference's identity
};

}  // namespace dorv

namespace dorv::catalog {

// The catalog: /Root must be a reference that resolves (within
// max_reference_depth) to a Dictionary whose direct /Type is Catalog.
// Anything else gives nothing; only ReferenceDepth is an error.
Expected<std::optional<Catalog>, PdfError> resolve_catalog(const pdf::Document& document,
                                                           const SafetyLimits& limits);

// The trailer's /Root value when it is a reference; the target is not looked up.
std::optional<PdfObjectId> root_reference_id(const pdf::Document& document);

}  // namespace dorv::catalog
