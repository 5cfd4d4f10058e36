// The identity of an indirect object, carried by findings and failures.
#pragma once

#include <compare>
#include <cstdint>
#include <functional>

namespace dorv {

struct PdfObjectId {
    uint32_t object_number = 0;
    uint16_t generation = 0;

    friend bool operator==(const PdfObjectId&, const PdfObjectId&) = default;
    friend auto operator<=>(const PdfObjectId&, const PdfObjectId&) = default;
};

}  // namespace dorv

template <>
struct std::hash<dorv::PdfObjectId> {
    std::size_t operator()(const dorv::PdfObjectId& id) const noexcept {
        return std::hash<uint64_t>{}((uint64_t{id.object_number} << 16) | id.generation);
    }
};
