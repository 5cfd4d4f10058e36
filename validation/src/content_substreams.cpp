// Sub-stream execution: Form XObjects, images, patterns, Type 3 glyph procedures and
// annotation appearances, run through the content executor.
//
// Placeholder: these reaches are not followed yet. Each entry point validates nothing
// and runs nothing, so page content is executed and recorded on its own.
#include "content_executor.h"

namespace dorv::content_support {

Expected<void, PdfError> ContentExecutor::execute_xobject(
    const pdf::Object& /*object*/, XObjectUseKind /*kind*/, const ResourceContext& /*resources*/,
    const GraphicsState& /*state*/, MarkedContentStack& /*marked_content*/,
    ActiveForms& /*active_forms*/, uint64_t& /*total*/, const std::string& /*context*/,
    uint64_t /*depth*/) {
    return {};
}

Expected<void, PdfError> ContentExecutor::execute_pattern(
    const pdf::Object& /*object*/, const ResourceContext& /*resources*/,
    const GraphicsState& /*state*/, MarkedContentStack& /*marked_content*/,
    ActiveForms& /*active_forms*/, uint64_t& /*total*/, const std::string& /*context*/,
    uint64_t /*depth*/) {
    return {};
}

Expected<void, PdfError> ContentExecutor::execute_type3_glyphs(
    const SelectedFont& /*font*/, std::string_view /*shown_bytes*/,
    const pdf::Dictionary* /*page_resources*/, const GraphicsState& /*state*/,
    bool /*uncolored_type3_glyph*/, MarkedContentStack& /*marked_content*/,
    ActiveForms& /*active_forms*/, uint64_t& /*total*/, uint64_t /*depth*/) {
    return {};
}

Expected<void, PdfError> ContentExecutor::execute_appearance_entry(
    const pdf::Object& /*entry*/, const pdf::Dictionary* /*page_resources*/,
    ActiveForms& /*active_forms*/, uint64_t& /*total*/, const std::string& /*context*/,
    uint64_t /*depth*/) {
    return {};
}

}  // namespace dorv::content_support
