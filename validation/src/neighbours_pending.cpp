/*
 * Gives the stream-safety inspection, which ignores the document, limits, bytes and both scan
 * summaries and returns a summary whose lists are all empty and whose flags are all false.
 */
#include "neighbours_pending.h"

namespace dorv::stream_safety {

Expected<StreamSafetySummary, PdfError> inspect(const pdf::Document& /*document*/,
                                                const SafetyLimits& /*limits*/,
                                                std::string_view /*bytes*/,
                                                const SyntaxSummary& /*syntax*/,
                                                const RawScanIndex& /*raw_scan*/) {
    return StreamSafetySummary{};
}

}  // namespace dorv::stream_safety
