// Whether the PDF/A and PDF/UA identification properties are written with the
// prefixes those standards demand.
#include <array>

#include "metadata.h"

namespace dorv::metadata {
namespace {

// Reports which PDF/A and PDF/UA identification properties are written with a prefix other than
// pdfaid or pdfuaid, returning the numbers of the failed tests. Each table pairs a local name with
// its test number. failed_prefix_tests runs identification_property_has_wrong_prefix for each
// entry over the top-level properties. A property that is absent, or whose prefix cannot be
// determined, passes its test.
struct PrefixTest {
    std::string_view local_name;
    std::uint8_t test;
};

// The test numbers for the two standards overlap, e.g. "amd" is test 6 for PDF/A but test 4 for
// PDF/UA, so the two results are separate sets.
constexpr std::array<PrefixTest, 4> kPdfaTests{{
    {"part", 4},
    {"conformance", 5},
    {"amd", 6},
    {"corr", 7},
}};

constexpr std::array<PrefixTest, 3> kPdfuaTests{{
    {"part", 3},
    {"amd", 4},
    {"corr", 5},
}};

template <std::size_t N>
std::set<std::uint8_t> failed_prefix_tests(std::span<const XmpProperty> top_level,
                                           std::string_view xml_text, std::string_view ns,
                                           std::string_view prefix,
                                           const std::array<PrefixTest, N>& tests) {
    std::set<std::uint8_t> failed;
    for (const PrefixTest& t : tests) {
        if (identification_property_has_wrong_prefix(top_level, xml_text, ns, t.local_name,
                                                     prefix)) {
            failed.insert(t.test);
        }
    }
    return failed;
}

}  // namespace

bool identification_property_has_wrong_prefix(std::span<const XmpProperty> top_level,
                                              std::string_view xml_text, std::string_view ns,
                                              std::string_view local_name,
                                              std::string_view expected_prefix) {
    // Only the first occurrence counts; later ones are not looked at.
    for (const XmpProperty& p : top_level) {
        if (p.namespace_uri() != ns || p.name() != local_name) {
            continue;
        }
        const std::optional<std::string> prefix = p.prefix(xml_text);
        // A missing prefix returns false, so only a written, differing prefix fails.
        return prefix.has_value() && *prefix != expected_prefix;
    }
    return false;
}

std::set<std::uint8_t> inspect_identification_prefixes(const xml::Node& root,
                                                       std::string_view xml_text) {
    // Extracts the top-level properties and delegates to the span overload. The PDF/UA pair below
    // follows the same pattern.
    return inspect_identification_prefixes(top_level_properties(root, xml_text), xml_text);
}

std::set<std::uint8_t> inspect_identification_prefixes(std::span<const XmpProperty> top_level,
                                                       std::string_view xml_text) {
    return failed_prefix_tests(top_level, xml_text, kPdfaIdNamespace, "pdfaid", kPdfaTests);
}

std::set<std::uint8_t> inspect_pdfua_identification_prefixes(const xml::Node& root,
                                                             std::string_view xml_text) {
    return inspect_pdfua_identification_prefixes(top_level_properties(root, xml_text), xml_text);
}

std::set<std::uint8_t> inspect_pdfua_identification_prefixes(std::span<const XmpProperty> top_level,
                                                             std::string_view xml_text) {
    return failed_prefix_tests(top_level, xml_text, kPdfuaIdNamespace, "pdfuaid", kPdfuaTests);
}

}  // namespace dorv::metadata
