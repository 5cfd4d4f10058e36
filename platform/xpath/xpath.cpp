#include "platform/xpath/xpath.h"

#include <libxml/parser.h>
#include <libxml/xpath.h>
#include <libxml/xmlerror.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <string>

namespace dorv::xpath {
namespace {

void ignore_error(void*, xmlErrorPtr) {}

// Deepest nesting of "(" and "[" outside string literals.
std::size_t bracket_depth(std::string_view text) {
    std::size_t depth = 0;
    std::size_t deepest = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '"' || c == '\'') {
            std::size_t close = text.find(c, i + 1);
            if (close == std::string_view::npos) {
                break;  // unterminated literal: the compiler refuses it
            }
            i = close;
        } else if (c == '(' || c == '[') {
            deepest = std::max(deepest, ++depth);
        } else if ((c == ')' || c == ']') && depth > 0) {
            --depth;
        }
    }
    return deepest;
}

}  // namespace

bool compiles_as_xpath(std::string_view text) {
    if (text.size() > kMaxExpressionLength || bracket_depth(text) > kMaxBracketDepth ||
        std::memchr(text.data(), 0, text.size()) != nullptr) {
        return false;
    }
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });

    // A context of our own carries the error callback: without one, libxml2
    // writes compile errors to the process-wide generic error channel.
    std::unique_ptr<xmlXPathContext, void (*)(xmlXPathContextPtr)> ctx(xmlXPathNewContext(nullptr),
                                                                      &xmlXPathFreeContext);
    if (!ctx) {
        return false;
    }
    ctx->error = &ignore_error;
    const std::string expr(text);
    xmlXPathCompExprPtr comp =
        xmlXPathCtxtCompile(ctx.get(), reinterpret_cast<const xmlChar*>(expr.c_str()));
    if (comp == nullptr) {
        return false;
    }
    xmlXPathFreeCompExpr(comp);
    return true;
}

}  // namespace dorv::xpath
