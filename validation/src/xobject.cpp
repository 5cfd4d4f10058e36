#include "xobject.h"

namespace dorv::xobject {

// Seam: the XObject and JPEG 2000 inspection is not written yet; the stage finds nothing.
Expected<XObjectSummary, PdfError> inspect(const pdf::Document& /*document*/,
                                           const ContentExecutionSummary& /*content*/,
                                           const SafetyLimits& /*limits*/,
                                           model::InspectionNeed /*need*/) {
    return XObjectSummary{};
}

}  // namespace dorv::xobject
