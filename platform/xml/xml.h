// XML parsing for the validator: libxml2, driven through its SAX2 interface,
// builds our own small tree. No other code includes libxml2's parser headers.
//
// The parser is deliberately narrow: UTF-8 input only (any encoding declaration
// is ignored; callers decode first), no document type declarations, no entity
// other than the five predefined ones, no network or file access, and a bound on
// the number of nodes. Errors never reach stderr: each parse collects its own.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/base/expected.h"

namespace dorv::xml {

enum class NodeKind : std::uint8_t { Root, Element, ProcessingInstruction, Comment, Text };

// Byte offsets [begin, end) into the parsed text.
struct ByteRange {
    std::size_t begin = 0;
    std::size_t end = 0;
};

// The texts of names, namespaces and attribute values are owned by the tree.
struct Attribute {
    std::optional<std::string_view> ns;  // namespace URI; absent for an unprefixed attribute
    std::string_view local_name;
    std::optional<std::string_view> prefix;  // prefix as written; absent without a colon
    std::string_view value;                  // normalised value, references resolved
    ByteRange name_range;                    // the qualified name as written (empty if unknown)
};

struct Node {
    NodeKind kind = NodeKind::Root;
    // Element: namespace URI (absent when the name is in no namespace), local
    // name and the prefix as written. Processing instruction: `name` is the target.
    std::optional<std::string_view> ns;
    std::string_view name;
    std::optional<std::string_view> prefix;
    // Element only, in document order; namespace declarations are not attributes.
    std::span<const Attribute> attributes;
    // Text: character data (references resolved, CDATA merged, whitespace kept).
    // Comment: its content. Processing instruction: its data. Owned by the tree.
    std::string_view text;
    // Processing instruction: whether it has data at all.
    bool has_data = false;
    // Element: from its "<" to the end of its end tag or empty-element tag.
    // Root: the whole text. Other kinds: empty ranges.
    ByteRange range;
    const Node* parent = nullptr;
    std::span<const Node* const> children;

    bool is_element() const { return kind == NodeKind::Element; }
    // An element with this namespace URI and local name.
    bool is_element(std::string_view ns_uri, std::string_view local) const {
        return kind == NodeKind::Element && ns && *ns == ns_uri && name == local;
    }
    // The first attribute with this namespace (absent: no namespace) and local name.
    const Attribute* attribute(std::optional<std::string_view> ns_uri,
                               std::string_view local) const;
};

// Contiguous runs of default-made values in a few large blocks that never move:
// a parse makes many small nodes, attribute lists and names, and allocating each
// on its own cost more than reading the XML. The small blocks of a pool that is
// done with come back, reset, to the next pool made on the same thread: most
// parses are of small packets, one after another.
template <typename T>
class Pool {
  public:
    Pool() = default;
    ~Pool() { release(); }
    Pool(Pool&& other) noexcept
        : blocks_(std::move(other.blocks_)),
          capacity_(std::exchange(other.capacity_, 0)),
          used_(std::exchange(other.used_, 0)),
          next_block_(std::exchange(other.next_block_, kFirstBlock)) {
        other.blocks_.clear();
    }
    Pool& operator=(Pool&& other) noexcept {
        if (this != &other) {
            release();
            blocks_ = std::move(other.blocks_);
            other.blocks_.clear();
            capacity_ = std::exchange(other.capacity_, 0);
            used_ = std::exchange(other.used_, 0);
            next_block_ = std::exchange(other.next_block_, kFirstBlock);
        }
        return *this;
    }
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;

    std::span<T> allocate(std::size_t n) {
        if (n == 0) {
            return {};
        }
        if (capacity_ - used_ < n) {
            blocks_.push_back(take_block(std::max(n, next_block_)));
            capacity_ = blocks_.back().size;
            used_ = 0;
            next_block_ = std::min<std::size_t>(std::max(next_block_, capacity_) * 2, kMaxBlock);
        }
        Block& block = blocks_.back();
        T* first = block.data.get() + used_;
        used_ += n;
        block.used = used_;
        return {first, n};
    }

  private:
    struct Block {
        std::unique_ptr<T[]> data;
        std::size_t size = 0;
        std::size_t used = 0;  // the values handed out, from the start
    };

    static constexpr std::size_t kFirstBlock = 16;
    static constexpr std::size_t kMaxBlock = 4096;
    // What a thread keeps for the next pools: a few blocks, none of them large.
    static constexpr std::size_t kKeptBlocks = 8;
    static constexpr std::size_t kMaxKeptBlock = 256;

    static std::vector<Block>& kept() {
        thread_local std::vector<Block> blocks;
        return blocks;
    }

    static Block take_block(std::size_t size) {
        std::vector<Block>& spare = kept();
        for (std::size_t i = spare.size(); i-- > 0;) {
            if (spare[i].size >= size) {
                Block block = std::move(spare[i]);
                spare.erase(spare.begin() + static_cast<std::ptrdiff_t>(i));
                return block;
            }
        }
        return Block{std::make_unique_for_overwrite<T[]>(size), size, 0};
    }

    // Gives the small blocks back to the thread, their used values made
    // default again (which also frees what they held): no text or pointer of
    // one tree stays in a block the next tree is given.
    void release() {
        std::vector<Block>& spare = kept();
        for (Block& block : blocks_) {
            if (block.size > kMaxKeptBlock || spare.size() >= kKeptBlocks) {
                continue;
            }
            std::fill_n(block.data.get(), block.used, T{});
            block.used = 0;
            spare.push_back(std::move(block));
        }
        blocks_.clear();
        capacity_ = 0;
        used_ = 0;
    }

    std::vector<Block> blocks_;
    std::size_t capacity_ = 0;
    std::size_t used_ = 0;
    std::size_t next_block_ = kFirstBlock;
};

// A parsed document. Nodes live as long as the tree; pointers between them stay
// valid when the tree is moved. Names and namespace URIs are views of the
// parser's dictionary of names, which the tree keeps.
class Tree {
  public:
    Tree();
    Tree(Tree&& other) noexcept = default;
    Tree& operator=(Tree&& other) noexcept = default;
    Tree(const Tree&) = delete;
    Tree& operator=(const Tree&) = delete;

    const Node& root() const { return *root_; }
    std::size_t node_count() const { return node_count_; }
    // The deepest element nesting: 1 for a lone root element, 0 without elements.
    std::size_t element_depth() const { return element_depth_; }

  private:
    friend class TreeBuilder;
    // Gives back the reference to the library's dictionary that the tree holds.
    struct ReleaseNames {
        void operator()(void* dictionary) const;
    };

    Pool<Node> nodes_;
    Pool<Attribute> attributes_;
    Pool<const Node*> children_;
    Pool<char> chars_;
    Node* root_ = nullptr;
    std::size_t node_count_ = 0;  // elements, attributes, text, comments, PIs
    std::size_t element_depth_ = 0;
    std::unique_ptr<void, ReleaseNames> names_;  // the library's dictionary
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

namespace detail {

// libxml2 checks each attribute of a start tag against all earlier ones, which
// is quadratic in the number of attributes (and of namespace declarations); a
// tag with a million attributes would run for many minutes before any callback
// could count them. This linear pre-scan finds the largest number of attribute
// assignments in one start tag and the number of elements and attributes, so
// that such input is refused before the library sees it. Malformed text only
// ends the scan early; the parser reports it.
struct TagCensus {
    std::size_t max_assignments_in_tag = 0;
    std::size_t elements_and_attributes = 0;
};
TagCensus census(std::string_view text);

}  // namespace detail

// Parses a UTF-8 text. Fails on malformed XML, a document type declaration, an
// undefined entity, an undeclared namespace prefix, more than max_nodes nodes, a
// start tag with more than kMaxAttributesPerElement attributes, and nesting deeper than the
// library's own bound (256 levels).
Expected<Tree, XmlError> parse(std::string_view utf8, const ParseOptions& options = {});

}  // namespace dorv::xml
