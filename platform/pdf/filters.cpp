#include "platform/pdf/filters.h"

namespace dorv::pdf {

std::string_view canonical_filter_name(std::string_view name) { return name; }

DecodeOutput decode_filters(std::string_view raw, const std::vector<FilterStep>& steps,
                            uint64_t cap) {
    DecodeOutput out;
    if (!steps.empty()) {
        out.status = DecodeStatus::Failed;
        return out;
    }
    if (raw.size() > cap) {
        out.status = DecodeStatus::CapExceeded;
        return out;
    }
    out.data.assign(raw);
    return out;
}

}  // namespace dorv::pdf
