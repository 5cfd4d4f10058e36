// Small XMP packets for the metadata tests: parsing and the rdf:RDF element.
#pragma once

#include <string>
#include <string_view>

#include "metadata.h"
#include "platform/xml/xml.h"

namespace dorv::metadata::test {

// A packet body inside x:xmpmeta and rdf:RDF, with the prefixes the tests use
// declared (several of them deliberately bound to the PDF/A extension
// namespaces under wrong prefixes).
inline std::string wrap(std::string_view body) {
    // Besides the usual prefixes, odc binds a second Dublin Core URI, and iX and ix are distinct
    // prefixes bound to different namespaces. This lets the tests check that properties are
    // matched by URI rather than by prefix.
    std::string out =
        R"(<?xpacket begin="" id="W5M0MpCehiHzreSzNTczkc9d"?>)"
        R"(<x:xmpmeta xmlns:x="adobe:ns:meta/">)"
        R"(<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#")"
        R"( xmlns:dc="http://purl.org/dc/elements/1.1/" xmlns:odc="http://purl.org/dc/1.1/")"
        R"( xmlns:xmp="http://ns.adobe.com/xap/1.0/" xmlns:pdf="http://ns.adobe.com/pdf/1.3/")"
        R"( xmlns:pdfaid="http://www.aiim.org/pdfa/ns/id/")"
        R"( xmlns:pdfuaid="http://www.aiim.org/pdfua/ns/id/")"
        R"( xmlns:xmpMM="http://ns.adobe.com/xap/1.0/mm/")"
        R"( xmlns:stRef="http://ns.adobe.com/xap/1.0/sType/ResourceRef#")"
        R"( xmlns:stEvt="http://ns.adobe.com/xap/1.0/sType/ResourceEvent#")"
        R"( xmlns:xmpRights="http://ns.adobe.com/xap/1.0/rights/")"
        R"( xmlns:xmpDM="http://ns.adobe.com/xmp/1.0/DynamicMedia/")"
        R"( xmlns:exif="http://ns.adobe.com/exif/1.0/" xmlns:tiff="http://ns.adobe.com/tiff/1.0/")"
        R"( xmlns:photoshop="http://ns.adobe.com/photoshop/1.0/")"
        R"( xmlns:iX="http://ns.adobe.com/iX/1.0/" xmlns:ix="http://example.com/ix/")"
        R"( xmlns:a="http://example.com/a/" xmlns:other="http://example.com/other/")"
        R"( xmlns:my="http://example.com/my/" xmlns:pt="http://example.com/point/")"
        R"( xmlns:pdfaExtension="http://www.aiim.org/pdfa/ns/extension/")"
        R"( xmlns:pdfaSchema="http://www.aiim.org/pdfa/ns/schema#")"
        R"( xmlns:pdfaProperty="http://www.aiim.org/pdfa/ns/property#")"
        R"( xmlns:pdfaType="http://www.aiim.org/pdfa/ns/type#")"
        R"( xmlns:pdfaField="http://www.aiim.org/pdfa/ns/field#")"
        R"( xmlns:pdfaschema="http://www.aiim.org/pdfa/ns/schema#")"
        R"( xmlns:xExt="http://www.aiim.org/pdfa/ns/extension/")"
        R"( xmlns:xSchema="http://www.aiim.org/pdfa/ns/schema#")"
        R"( xmlns:xProperty="http://www.aiim.org/pdfa/ns/property#")"
        R"( xmlns:xType="http://www.aiim.org/pdfa/ns/type#")"
        R"( xmlns:xField="http://www.aiim.org/pdfa/ns/field#">)";
    // The body is appended without escaping, so it must be well-formed XML using only the prefixes
    // declared above, or the parse in Packet fails.
    out += body;
    out += R"(</rdf:RDF></x:xmpmeta><?xpacket end="w"?>)";
    return out;
}

// A parsed packet and its rdf:RDF element.
class Packet {
public:
    // Parses the stored text_, since the argument has been moved into it. On a parse failure,
    // error_ keeps the parser's message and root_ stays null; a tree without rdf:RDF gets its own
    // message.
    explicit Packet(std::string text) : text_(std::move(text)) {
        auto tree = xml::parse(text_);
        if (!tree) {
            error_ = tree.error().message;
            return;
        }
        // The tree owns the nodes and root_ points into it, so root() is only valid while this
        // Packet lives.
        tree_.emplace(std::move(*tree));
        root_ = find_rdf(tree_->root());
        if (!root_) {
            error_ = "no rdf:RDF element";
        }
    }
    // ok() is true only when both the parse and the rdf:RDF search succeeded.
    bool ok() const { return root_ != nullptr; }
    const std::string& error() const { return error_; }
    // Dereferences without a check, so call it only after ok() returns true.
    const xml::Node& root() const { return *root_; }
    std::string_view text() const { return text_; }

private:
    // A depth-first, pre-order search that returns the first rdf:RDF in document order, or null.
    // Recursion depth follows the element nesting.
    static const xml::Node* find_rdf(const xml::Node& node) {
        if (node.is_element("http://www.w3.org/1999/02/22-rdf-syntax-ns#", "RDF")) {
            return &node;
        }
        for (const xml::Node* c : node.children) {
            if (const xml::Node* found = find_rdf(*c)) {
                return found;
            }
        }
        return nullptr;
    }

    std::string text_;
    std::string error_;
    std::optional<xml::Tree> tree_;
    const xml::Node* root_ = nullptr;
};

}  // namespace dorv::metadata::test
