#include "platform/xml/xml.h"

#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlerror.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <mutex>
#include <utility>

namespace dorv::xml {

const Attribute* Node::attribute(std::optional<std::string_view> ns_uri,
                                 std::string_view local) const {
    for (const Attribute& a : attributes) {
        if (a.local_name != local) {
            continue;
        }
        if (ns_uri.has_value() ? (a.ns && *a.ns == *ns_uri) : !a.ns) {
            return &a;
        }
    }
    return nullptr;
}

Tree::Tree() : root_(nodes_.allocate(1).data()) {}

void Tree::ReleaseNames::operator()(void* dictionary) const {
    xmlDictFree(static_cast<xmlDictPtr>(dictionary));
}

namespace {

std::string too_many_nodes(std::size_t max_nodes) {
    return "XML document has more than " + std::to_string(max_nodes) + " nodes";
}

void init_library_once() {
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
}

std::string_view view(const xmlChar* s) {
    return s ? std::string_view(reinterpret_cast<const char*>(s)) : std::string_view();
}

bool is_xml_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The byte ranges of the qualified names of a start tag's attributes, namespace
// declarations left out, read from the tag text itself (libxml2 keeps names in
// its dictionary and does not say where they were written). `tag` runs from the
// "<" to the ">" or "/>" that ends the tag; the tag has already been accepted by
// the parser, so it is well-formed.
void attribute_name_ranges(std::string_view text, std::size_t begin, std::size_t end,
                           std::vector<ByteRange>& out) {
    out.clear();
    std::size_t i = begin + 1;
    while (i < end && !is_xml_space(text[i]) && text[i] != '/' && text[i] != '>') {
        ++i;
    }
    while (i < end) {
        while (i < end && is_xml_space(text[i])) {
            ++i;
        }
        if (i >= end || text[i] == '/' || text[i] == '>') {
            break;
        }
        std::size_t name_begin = i;
        while (i < end && text[i] != '=' && !is_xml_space(text[i])) {
            ++i;
        }
        std::size_t name_end = i;
        while (i < end && text[i] != '"' && text[i] != '\'') {
            ++i;
        }
        if (i >= end) {
            break;
        }
        const char quote = text[i++];
        const void* close = std::memchr(text.data() + i, quote, end - i);
        i = close == nullptr
                ? end
                : static_cast<std::size_t>(static_cast<const char*>(close) - text.data());
        ++i;
        std::string_view qname = text.substr(name_begin, name_end - name_begin);
        if (qname == "xmlns" || qname.substr(0, 6) == "xmlns:") {
            continue;
        }
        out.push_back({name_begin, name_end});
    }
}

std::size_t skip_past(std::string_view text, std::size_t from, std::string_view delimiter) {
    std::size_t p = text.find(delimiter, from);
    return p == std::string_view::npos ? text.size() : p + delimiter.size();
}

// The bytes that end a run of name or space bytes inside a start tag.
constexpr std::array<bool, 256> kTagStops = [] {
    std::array<bool, 256> stops{};
    for (unsigned char c : {'=', '"', '\'', '>', '<'}) {
        stops[c] = true;
    }
    return stops;
}();

// Whether the "=" at `eq` of the start tag at `lt` assigns a namespace: the
// name written before it (white space between them allowed) is "xmlns" or
// starts "xmlns:". A name is the run of bytes that follows white space, a
// quote, an "=" or the "<"; where a quote or an "=" comes right before (white
// space aside), there is none.
bool names_namespace(std::string_view text, std::size_t lt, std::size_t eq) {
    std::size_t k = eq;
    while (k > lt + 1 && is_xml_space(text[k - 1])) {
        --k;
    }
    auto ordinary = [&](std::size_t at) {
        const char ch = text[at];
        return !is_xml_space(ch) && !kTagStops[static_cast<unsigned char>(ch)];
    };
    if (k <= lt + 1 || !ordinary(k - 1)) {
        return false;
    }
    std::size_t start = k - 1;
    while (start > lt + 1 && ordinary(start - 1)) {
        --start;
    }
    return text.substr(start, 5) == "xmlns" && (eq - start <= 5 || text[start + 5] == ':');
}

}  // namespace

namespace detail {

TagCensus census(std::string_view text) {
    TagCensus c;
    std::size_t i = 0;
    while ((i = text.find('<', i)) != std::string_view::npos) {
        std::string_view rest = text.substr(i);
        if (rest.substr(0, 4) == "<!--") {
            i = skip_past(text, i + 4, "-->");
            continue;
        }
        if (rest.substr(0, 9) == "<![CDATA[") {
            i = skip_past(text, i + 9, "]]>");
            continue;
        }
        if (rest.substr(0, 2) == "<?") {
            i = skip_past(text, i + 2, "?>");
            continue;
        }
        if (rest.substr(0, 2) == "</" || rest.substr(0, 2) == "<!") {
            ++i;
            continue;
        }
        // A start tag: count its "=" outside quoted values, up to its ">".
        // Runs of name and space bytes are passed over whole.
        std::size_t assignments = 0;
        std::size_t attributes = 0;
        std::size_t j = i + 1;
        while (j < text.size()) {
            while (j < text.size() && !kTagStops[static_cast<unsigned char>(text[j])]) {
                ++j;
            }
            if (j >= text.size() || text[j] == '>' || text[j] == '<') {
                break;
            }
            const char ch = text[j];
            if (ch == '"' || ch == '\'') {
                std::size_t close = text.find(ch, j + 1);
                j = (close == std::string_view::npos ? text.size() - 1 : close) + 1;
                continue;
            }
            ++assignments;
            if (!names_namespace(text, i, j)) {
                ++attributes;
            }
            ++j;
        }
        c.max_assignments_in_tag = std::max(c.max_assignments_in_tag, assignments);
        c.elements_and_attributes += 1 + attributes;
        i = j;
    }
    return c;
}

}  // namespace detail

class TreeBuilder {
  public:
    TreeBuilder(Tree& tree, std::string_view text, const ParseOptions& options)
        : tree_(tree),
          text_(text),
          options_(options),
          stack_(scratch().stack),
          attribute_names_(scratch().attribute_names),
          pending_text_(scratch().text) {
        open(tree_.root_);
        tree_.root_->range = {0, text.size()};
    }

    // Lists that only hold up to the largest packet seen so far come back to
    // the next parse on the thread, with their room but emptied: most packets
    // are small, and growing the lists again for each one cost more than using
    // them. Nothing of this parse (node pointers, text) is left in them.
    ~TreeBuilder() {
        for (Open& entry : stack_) {
            entry.node = nullptr;
            entry.children.clear();
            if (entry.children.capacity() > kKeptChildren) {
                std::vector<const Node*>().swap(entry.children);
            }
        }
        if (stack_.size() > kKeptDepth) {
            stack_.resize(kKeptDepth);
            stack_.shrink_to_fit();
        }
        attribute_names_.clear();
        pending_text_.clear();
        if (attribute_names_.capacity() > kKeptChildren) {
            std::vector<ByteRange>().swap(attribute_names_);
        }
        if (pending_text_.capacity() > kKeptText) {
            std::string().swap(pending_text_);
        }
    }
    TreeBuilder(const TreeBuilder&) = delete;
    TreeBuilder& operator=(const TreeBuilder&) = delete;

    xmlParserCtxtPtr ctxt = nullptr;
    std::optional<XmlError> error;

    static TreeBuilder& of(void* ctx) {
        auto* c = static_cast<xmlParserCtxtPtr>(ctx);
        return *static_cast<TreeBuilder*>(c->_private);
    }

    static void on_error(void* /*user*/, xmlErrorPtr err) {
        if (err == nullptr || err->level < XML_ERR_ERROR || err->ctxt == nullptr) {
            return;
        }
        TreeBuilder& self = of(err->ctxt);
        self.fail(err->message ? err->message : "XML parse error", err->line, err->int2);
    }

    void fail(std::string_view message, int line, int column) {
        if (error) {
            return;
        }
        std::string m(message);
        while (!m.empty() && (m.back() == '\n' || m.back() == '\r')) {
            m.pop_back();
        }
        error = XmlError{std::move(m), line, column};
    }

    // Called at the top of every content callback: stops the parse once an
    // error is known (libxml2 goes on after namespace errors) or the node
    // budget is spent. Stopping is only safe from SAX callbacks, not from
    // inside the error handler.
    bool stopped() {
        if (error) {
            xmlStopParser(ctxt);
            return true;
        }
        return false;
    }

    bool count(std::size_t n) {
        tree_.node_count_ += n;
        if (tree_.node_count_ > options_.max_nodes) {
            fail(too_many_nodes(options_.max_nodes), xmlSAX2GetLineNumber(ctxt),
                 xmlSAX2GetColumnNumber(ctxt));
            xmlStopParser(ctxt);
            return false;
        }
        return true;
    }

    Node& add(NodeKind kind) {
        keep_text();
        Node& n = tree_.nodes_.allocate(1).front();
        n.kind = kind;
        Open& parent = stack_[depth_ - 1];
        n.parent = parent.node;
        parent.children.push_back(&n);
        return n;
    }

    // An element (or the root) whose children are being read. The entries of
    // the stack are kept when closed, so that their lists keep their room.
    struct Open {
        Node* node = nullptr;
        std::vector<const Node*> children;
    };

    void open(Node* node) {
        if (depth_ == stack_.size()) {
            stack_.emplace_back();
        }
        stack_[depth_].node = node;
        stack_[depth_].children.clear();
        ++depth_;
    }

    // Moves the children of the innermost open node into the tree.
    void close() {
        keep_text();
        Open& top = stack_[--depth_];
        std::span<const Node*> slots = tree_.children_.allocate(top.children.size());
        std::copy(top.children.begin(), top.children.end(), slots.begin());
        top.node->children = slots;
    }

    // Closes the root after the parse.
    void finish() {
        while (depth_ > 0) {
            close();
        }
    }

    // The names of the tree stay in the parser's dictionary after the context is freed.
    void hold_names() {
        if (ctxt->dict != nullptr && xmlDictReference(ctxt->dict) == 0) {
            tree_.names_.reset(ctxt->dict);
        }
    }

    // A copy owned by the tree of a text of the library.
    std::string_view keep(std::string_view text) {
        std::span<char> room = tree_.chars_.allocate(text.size());
        std::copy(text.begin(), text.end(), room.begin());
        return {room.data(), room.size()};
    }

    // The character data of a text node comes in pieces (the library hands it
    // over in chunks, and around references and CDATA sections); the pieces
    // gather in `pending_text_` and go into the tree once the node is complete, that
    // is when the next node is added or its parent is closed.
    void keep_text() {
        if (open_text_ != nullptr) {
            open_text_->text = keep(pending_text_);
            open_text_ = nullptr;
        }
    }

    // Names and namespace URIs live in the parser's dictionary, which the tree
    // keeps, so they are not copied (a URI used by every element is one text).
    // Anything else is copied.
    std::string_view keep_name(const xmlChar* name) {
        if (tree_.names_ != nullptr && xmlDictOwns(ctxt->dict, name) == 1) {
            return view(name);
        }
        return keep(view(name));
    }

    std::optional<std::string_view> keep_optional_name(const xmlChar* name) {
        if (name == nullptr) {
            return std::nullopt;
        }
        return keep_name(name);
    }

    std::size_t position() const {
        long p = xmlByteConsumed(ctxt);
        if (p < 0) {
            return 0;
        }
        return std::min(static_cast<std::size_t>(p), text_.size());
    }

    static void on_start(void* ctx, const xmlChar* localname, const xmlChar* prefix,
                         const xmlChar* uri, int /*nb_namespaces*/, const xmlChar** /*namespaces*/,
                         int nb_attributes, int /*nb_defaulted*/, const xmlChar** attributes) {
        TreeBuilder& self = of(ctx);
        if (self.stopped() || !self.count(1 + static_cast<std::size_t>(nb_attributes))) {
            return;
        }
        // The parser stands on the ">" or "/>" that ends the start tag. A "<"
        // cannot occur inside a start tag, so the nearest one before is its start.
        const std::size_t tag_end = self.position();
        const std::string_view& text = self.text_;
        const void* lt = memrchr(text.data(), '<', std::min(tag_end + 1, text.size()));
        const std::size_t tag_begin =
            lt == nullptr ? 0
                          : static_cast<std::size_t>(static_cast<const char*>(lt) - text.data());
        Node& n = self.add(NodeKind::Element);
        n.name = self.keep_name(localname);
        n.prefix = self.keep_optional_name(prefix);
        n.ns = self.keep_optional_name(uri);
        n.range = {tag_begin, tag_end};
        std::vector<ByteRange>& names = self.attribute_names_;
        attribute_name_ranges(self.text_, tag_begin, tag_end, names);
        std::span<Attribute> list =
            self.tree_.attributes_.allocate(static_cast<std::size_t>(nb_attributes));
        for (int i = 0; i < nb_attributes; ++i) {
            const xmlChar** a = attributes + 5 * i;
            Attribute& attr = list[static_cast<std::size_t>(i)];
            attr.local_name = self.keep_name(a[0]);
            attr.prefix = self.keep_optional_name(a[1]);
            attr.ns = self.keep_optional_name(a[2]);
            if (a[3] && a[4] && a[4] >= a[3]) {
                attr.value = self.keep(std::string_view(reinterpret_cast<const char*>(a[3]),
                                                        static_cast<std::size_t>(a[4] - a[3])));
            }
            // The scan and the parser agree on well-formed tags; the check
            // keeps a wrong range from ever reaching the callers.
            if (static_cast<std::size_t>(i) < names.size()) {
                const ByteRange r = names[static_cast<std::size_t>(i)];
                const std::string_view written = self.text_.substr(r.begin, r.end - r.begin);
                const std::size_t plen = attr.prefix ? attr.prefix->size() + 1 : 0;
                if (written.size() == plen + attr.local_name.size() &&
                    written.substr(plen) == attr.local_name &&
                    (!attr.prefix ||
                     (written.substr(0, plen - 1) == *attr.prefix && written[plen - 1] == ':'))) {
                    attr.name_range = r;
                }
            }
        }
        n.attributes = list;
        self.open(&n);
        // The root is the first open node, so an element's nesting is one less
        // than the open nodes.
        self.tree_.element_depth_ = std::max(self.tree_.element_depth_, self.depth_ - 1);
    }

    static void on_end(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*) {
        TreeBuilder& self = of(ctx);
        if (self.stopped() || self.depth_ <= 1) {
            return;
        }
        self.stack_[self.depth_ - 1].node->range.end = self.position();
        self.close();
    }

    static void on_characters(void* ctx, const xmlChar* ch, int len) {
        TreeBuilder& self = of(ctx);
        if (self.stopped() || len < 0) {
            return;
        }
        std::vector<const Node*>& siblings = self.stack_[self.depth_ - 1].children;
        if (siblings.empty() || siblings.back()->kind != NodeKind::Text) {
            if (!self.count(1)) {
                return;
            }
            self.open_text_ = &self.add(NodeKind::Text);
            self.pending_text_.clear();
        } else if (siblings.back() != self.open_text_) {
            // A text node already complete takes more text: it is open again.
            self.keep_text();
            self.open_text_ = const_cast<Node*>(siblings.back());
            self.pending_text_.assign(self.open_text_->text);
        }
        self.pending_text_.append(reinterpret_cast<const char*>(ch), static_cast<std::size_t>(len));
    }

    static void on_comment(void* ctx, const xmlChar* value) {
        TreeBuilder& self = of(ctx);
        if (self.stopped() || !self.count(1)) {
            return;
        }
        Node& n = self.add(NodeKind::Comment);
        n.text = self.keep(view(value));
    }

    static void on_pi(void* ctx, const xmlChar* target, const xmlChar* data) {
        TreeBuilder& self = of(ctx);
        if (self.stopped() || !self.count(1)) {
            return;
        }
        Node& n = self.add(NodeKind::ProcessingInstruction);
        n.name = self.keep_name(target);
        n.has_data = data != nullptr;
        n.text = self.keep(view(data));
    }

    static void on_doctype(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*) {
        TreeBuilder& self = of(ctx);
        self.fail("document type declarations are not allowed", xmlSAX2GetLineNumber(ctx),
                  xmlSAX2GetColumnNumber(ctx));
        xmlStopParser(self.ctxt);
    }

  private:
    static constexpr std::size_t kKeptChildren = 4096;
    static constexpr std::size_t kKeptDepth = 64;
    static constexpr std::size_t kKeptText = 1 << 16;

    // One parse at a time per thread: the callbacks never start another.
    struct Scratch {
        std::vector<Open> stack;
        std::vector<ByteRange> attribute_names;
        std::string text;
    };
    static Scratch& scratch() {
        thread_local Scratch s;
        return s;
    }

    Tree& tree_;
    std::string_view text_;
    const ParseOptions& options_;
    // Open nodes: the first depth_ entries of stack_.
    std::vector<Open>& stack_;
    std::size_t depth_ = 0;
    std::vector<ByteRange>& attribute_names_;
    // The text node being read and its text so far.
    std::string& pending_text_;
    Node* open_text_ = nullptr;
};

Expected<Tree, XmlError> parse(std::string_view utf8, const ParseOptions& options) {
    init_library_once();
    if (utf8.size() > static_cast<std::size_t>(INT32_MAX)) {
        return Unexpected(XmlError{"XML text too large", 0, 0});
    }
    // libxml2 makes no context for an empty buffer; this is its own wording
    // for an empty document.
    if (utf8.empty()) {
        return Unexpected(XmlError{"Document is empty", 1, 1});
    }
    // libxml2 guesses the encoding from the first bytes; a NUL there would make
    // it read UCS-4. NUL is never allowed in XML, so refuse it here.
    if (std::memchr(utf8.data(), 0, utf8.size()) != nullptr) {
        return Unexpected(XmlError{"Char 0x0 out of allowed range", 1, 1});
    }

    detail::TagCensus tags = detail::census(utf8);
    if (tags.max_assignments_in_tag > kMaxAttributesPerElement) {
        return Unexpected(XmlError{"XML element has more than " +
                                       std::to_string(kMaxAttributesPerElement) +
                                       " attributes and namespace declarations",
                                   0, 0});
    }
    if (tags.elements_and_attributes > options.max_nodes) {
        return Unexpected(XmlError{too_many_nodes(options.max_nodes), 0, 0});
    }

    Tree tree;
    TreeBuilder builder(tree, utf8, options);

    // The context reads a copy of our buffer; with UTF-8 input no encoder is
    // installed, so xmlByteConsumed gives plain offsets into `utf8`.
    // Each parse has a context of its own, freed with it: nothing the parser
    // gathers (its name dictionary above all) reaches a later parse.
    xmlParserCtxtPtr ctxt = xmlCreateMemoryParserCtxt(utf8.data(), static_cast<int>(utf8.size()));
    if (ctxt == nullptr) {
        return Unexpected(XmlError{"cannot create XML parser", 0, 0});
    }
    std::unique_ptr<xmlParserCtxt, void (*)(xmlParserCtxtPtr)> guard(ctxt, &xmlFreeParserCtxt);
    // Every context made by the library has a handler table of its own, which
    // is filled with ours.
    static const xmlSAXHandler kHandlers = [] {
        xmlSAXHandler sax;
        std::memset(&sax, 0, sizeof sax);
        sax.initialized = XML_SAX2_MAGIC;
        sax.startElementNs = &TreeBuilder::on_start;
        sax.endElementNs = &TreeBuilder::on_end;
        sax.characters = &TreeBuilder::on_characters;
        sax.ignorableWhitespace = &TreeBuilder::on_characters;
        sax.cdataBlock = &TreeBuilder::on_characters;
        sax.comment = &TreeBuilder::on_comment;
        sax.processingInstruction = &TreeBuilder::on_pi;
        sax.internalSubset = &TreeBuilder::on_doctype;
        sax.externalSubset = &TreeBuilder::on_doctype;
        sax.serror = &TreeBuilder::on_error;
        return sax;
    }();
    if (ctxt->sax == nullptr) {
        return Unexpected(XmlError{"out of memory", 0, 0});
    }
    std::memcpy(ctxt->sax, &kHandlers, sizeof kHandlers);
    builder.ctxt = ctxt;
    ctxt->_private = &builder;
    ctxt->userData = ctxt;
    xmlCtxtUseOptions(ctxt, XML_PARSE_NONET | XML_PARSE_NOENT | XML_PARSE_NOERROR |
                                XML_PARSE_NOWARNING | XML_PARSE_IGNORE_ENC | XML_PARSE_NODICT);
    builder.hold_names();

    xmlParseDocument(ctxt);

    if (!builder.error && (!ctxt->wellFormed || !ctxt->nsWellFormed)) {
        const xmlError* last = &ctxt->lastError;
        builder.fail(last->message ? last->message : "XML document is not well-formed", last->line,
                     last->int2);
    }
    ctxt->_private = nullptr;
    if (builder.error) {
        return Unexpected(std::move(*builder.error));
    }
    builder.finish();
    return tree;
}

}  // namespace dorv::xml
