// XML parsing for the validator: libxml2, driven through its SAX2 interface,
// builds our own small tree. No other code includes libxml2's parser headers.
//
// The parser is deliberately narrow: UTF-8 input only (any encoding declaration
// is ignored; callers decode first), no document type declarations, no entity
// other than the five predefined ones, no network or file access, and a bound on
// the number of nodes. Errors never reach stderr: each parse collects its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/expected.h"

namespace dorv::xml {

enum class NodeKind : std::uint8_t { Root, Element, ProcessingInstruction, Comment, Text };

// Byte offsets [begin, end) into the parsed text.
struct ByteRange {
    std::size_t begin = 0;
    std::size_t end = 0;
};

struct Attribute {
    std::optional<std::string> ns;      // namespace URI; absent for an unprefixed attribute
    std::string local_name;
    std::optional<std::string> prefix;  // prefix as written; absent without a colon
    std::string value;                  // normalised value, references resolved
    ByteRange name_range;               // the qualified name as written in the text
};

struct Node {
    NodeKind kind = NodeKind::Root;
    // Element: namespace URI (absent when the name is in no namespace), local
    // name and the prefix as written. Processing instruction: `name` is the target.
    std::optional<std::string> ns;
    std::string name;
    std::optional<std::string> prefix;
    // Element only, in document order; namespace declarations are not attributes.
    std::vector<Attribute> attributes;
    // Text: character data (references resolved, CDATA merged, whitespace kept).
    // Comment: its content. Processing instruction: its data.
    std::string text;
    // Processing instruction: whether it has data at all.
    bool has_data = false;
    // Element: from its "<" to the end of its end tag or empty-element tag.
    // Root: the whole text. Other kinds: empty ranges.
    ByteRange range;
    const Node* parent = nullptr;
    std::vector<const Node*> children;

    bool is_element() const { return kind == NodeKind::Element; }
    // An element with this namespace URI and local name.
    bool is_element(std::string_view ns_uri, std::string_view local) const {
        return kind == NodeKind::Element && ns && *ns == ns_uri && name == local;
    }
    // The first attribute with this namespace (absent: no namespace) and local name.
    const Attribute* attribute(std::optional<std::string_view> ns_uri,
                               std::string_view local) const;
};

// A parsed document. Nodes live as long as the tree; pointers between them stay
// valid when the tree is moved.
class Tree {
public:
    Tree();
    Tree(Tree&&) noexcept = default;
    Tree& operator=(Tree&&) noexcept = default;
    Tree(const Tree&) = delete;
    Tree& operator=(const Tree&) = delete;

    const Node& root() const { return nodes_.front(); }
    std::size_t node_count() const { return node_count_; }

private:
    friend class TreeBuilder;
    std::deque<Node> nodes_;
    std::size_t node_count_ = 0;  // elements, attributes, text, comments, PIs
};

struct XmlError {
    std::string message;  // the parser's description, without trailing newline
    int line = 0;
    int column = 0;
};

struct ParseOptions {
    // Elements, attributes, text nodes, comments and processing instructions
    // together; one more fails the parse.
    std::size_t max_nodes = 100000;
};

constexpr std::size_t kDefaultMaxNodes = 100000;

// Attributes and namespace declarations of one start tag, together. The
// library's duplicate check is quadratic in this number, so it is bounded
// far below the node limit; no real packet comes near it.
constexpr std::size_t kMaxAttributesPerElement = 10000;

// Parses a UTF-8 text. Fails on malformed XML, a document type declaration, an
// undefined entity, an undeclared namespace prefix, more than max_nodes nodes, a
// start tag with more than kMaxAttributesPerElement attributes, and nesting deeper than the library's own bound (256 levels).
Expected<Tree, XmlError> parse(std::string_view utf8, const ParseOptions& options = {});

}  // namespace dorv::xml
