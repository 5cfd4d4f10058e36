/*
 * Checks the namespace-aware XML parser: parse turns a UTF-8 text into a Tree of Nodes, each with
 * a kind, names, a namespace, byte ranges into the source, attributes and children, or it returns
 * an XmlError with a message, line and column. These tests check the tree's shape and its exact
 * offsets. They check that names and values survive moves of the tree, and that the per-thread
 * scratch lists reused by parse after parse leave nothing behind. They also check that
 * detail::census agrees with a byte-by-byte reference scan, and that limits, forbidden constructs
 * and hostile inputs end in errors rather than crashes.
 */
#include "platform/xml/xml.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <thread>
#include <vector>

namespace dorv::xml {
namespace {

// Returns the first element child of n; when there is none it records a non-fatal failure and
// hands back n itself, so the caller still gets a reference and its later checks fail on their
// own.
const Node& first_element(const Node& n) {
    for (const Node* c : n.children) {
        if (c->is_element()) {
            return *c;
        }
    }
    ADD_FAILURE() << "no element child";
    return n;
}

TEST(XmlParse, TreeShapeNamesAndRanges) {
    // The xpacket instruction before the element gives the root two children; xmlns and xmlns:x
    // bind the default and x namespaces, k's value holds an entity reference, and the content
    // mixes white space, an empty element, a comment, a PI, text and a CDATA section.
    const std::string text =
        "<?xpacket begin='' id='W'?>\n"
        "<x:a xmlns:x='urn:x' xmlns='urn:d' x:k=\"v&amp;w\" plain='p'>"
        " <b/><!--c--><?pi data?>t<![CDATA[<raw>]]>u</x:a>";
    auto tree = parse(text);
    ASSERT_TRUE(tree) << tree.error().message;
    const Node& root = tree->root();
    EXPECT_EQ(root.kind, NodeKind::Root);
    ASSERT_EQ(root.children.size(), 2u);
    const Node& pi = *root.children[0];
    EXPECT_EQ(pi.kind, NodeKind::ProcessingInstruction);
    EXPECT_EQ(pi.name, "xpacket");
    EXPECT_TRUE(pi.has_data);
    // The PI data is everything after the target and its separating space, with the quotes kept as
    // written.
    EXPECT_EQ(pi.text, "begin='' id='W'");

    const Node& a = *root.children[1];
    ASSERT_TRUE(a.is_element("urn:x", "a"));
    EXPECT_EQ(a.prefix, "x");
    // The range starts at the element's "<" and runs to the end of its closing tag, which here is
    // the end of the text, so only its first five bytes are compared.
    EXPECT_EQ(text.substr(a.range.begin, a.range.end - a.range.begin).substr(0, 5), "<x:a ");
    EXPECT_EQ(a.range.end, text.size());
    ASSERT_EQ(a.attributes.size(), 2u);  // namespace declarations are not attributes
    EXPECT_EQ(a.attributes[0].ns, "urn:x");
    EXPECT_EQ(a.attributes[0].prefix, "x");
    EXPECT_EQ(a.attributes[0].local_name, "k");
    // The value comes back entity-expanded: "&amp;" is stored as one "&".
    EXPECT_EQ(a.attributes[0].value, "v&w");
    const auto& r0 = a.attributes[0].name_range;
    // name_range covers the qualified name as written, prefix included.
    EXPECT_EQ(text.substr(r0.begin, r0.end - r0.begin), "x:k");
    EXPECT_FALSE(a.attributes[1].ns);  // unprefixed attributes are in no namespace
    EXPECT_FALSE(a.attributes[1].prefix);
    const auto& r1 = a.attributes[1].name_range;
    EXPECT_EQ(text.substr(r1.begin, r1.end - r1.begin), "plain");
    // A URI matches only attributes in that namespace, and nullopt matches only attributes in
    // none, so k is not found under nullopt.
    ASSERT_NE(a.attribute(std::string_view("urn:x"), "k"), nullptr);
    EXPECT_EQ(a.attribute(std::nullopt, "k"), nullptr);

    ASSERT_EQ(a.children.size(), 5u);
    EXPECT_EQ(a.children[0]->kind, NodeKind::Text);
    EXPECT_EQ(a.children[0]->text, " ");  // whitespace-only text is kept
    const Node& b = *a.children[1];
    EXPECT_TRUE(b.is_element("urn:d", "b"));  // default namespace
    EXPECT_FALSE(b.prefix);
    EXPECT_EQ(text.substr(b.range.begin, b.range.end - b.range.begin), "<b/>");
    EXPECT_EQ(a.children[2]->kind, NodeKind::Comment);
    EXPECT_EQ(a.children[2]->text, "c");
    EXPECT_EQ(a.children[3]->kind, NodeKind::ProcessingInstruction);
    EXPECT_EQ(a.children[3]->name, "pi");
    // Text, CDATA and text again arrive as separate pieces but build one Text node, so a has 5
    // children, not 7.
    EXPECT_EQ(a.children[4]->text, "t<raw>u");  // CDATA merged into the text
    EXPECT_EQ(a.children[4]->parent, &a);
    // 9 is the xpacket PI, element a and its two attributes, and the five children of a:
    // attributes are counted, while the root and the namespace declarations are not.
    EXPECT_EQ(tree->node_count(), 9u);
}

// Names, namespaces and values live in storage the tree owns, with the parser
// gone: they stay readable when the tree is moved, moved over another and the
// source destroyed (the sanitizer build would see a dangling read).
TEST(XmlParse, TextsOutliveTheParserAndMoves) {
    // The document element is the root's first child here, since these texts have no prolog.
    const auto element_of = [](const Tree& tree) -> const Node& {
        return *tree.root().children.front();
    };
    Tree kept;
    {
        auto first = parse("<p:a xmlns:p='urn:first' p:k='one'><p:b/></p:a>");
        auto second = parse("<q:c xmlns:q='urn:second' q:k='two'>x</q:c>");
        ASSERT_TRUE(first && second);
        // moved takes first's tree, kept takes second's, and then moved is assigned over it; at
        // the closing brace the parse results and moved are destroyed, and only kept holds the
        // first document.
        Tree moved(std::move(*first));
        kept = std::move(*second);
        kept = std::move(moved);
    }
    const Node& a = element_of(kept);
    EXPECT_TRUE(a.is_element("urn:first", "a"));
    EXPECT_EQ(a.prefix, "p");
    ASSERT_EQ(a.attributes.size(), 1u);
    EXPECT_EQ(a.attributes[0].ns, "urn:first");
    EXPECT_EQ(a.attributes[0].value, "one");
    ASSERT_EQ(a.children.size(), 1u);
    EXPECT_TRUE(a.children[0]->is_element("urn:first", "b"));
    // Parent pointers still point at nodes inside kept.
    EXPECT_EQ(a.children[0]->parent, &a);
}

// Parses on one thread share their working lists; a parse that stopped deep
// inside a document, or one that filled the lists far, must leave nothing
// behind for the next.
TEST(XmlParse, ParsesInTurnDoNotShareState) {
    // 5000 children with two attributes each make 15001 counted nodes, which grows the working
    // lists far beyond a small document.
    std::string wide = "<w>";
    for (int i = 0; i < 5000; ++i) {
        wide += "<i a='1' b='2'/>";
    }
    wide += "</w>";
    std::string deep;
    for (int i = 0; i < 100; ++i) {
        deep += "<d a='" + std::to_string(i) + "'>";
    }
    // The parse fails with 101 open entries on the stack (the root plus 100 elements).
    deep += "<bad";  // unterminated, 100 levels down
    const std::string small = "<s k='v'>x<t/></s>";
    // Two rounds, so the second round's parses follow both the failed deep parse and the failed
    // node-limit parse.
    for (int round = 0; round < 2; ++round) {
        auto w = parse(wide);
        ASSERT_TRUE(w) << w.error().message;
        EXPECT_EQ(w->root().children.front()->children.size(), 5000u);
        EXPECT_FALSE(parse(deep));
        // With max_nodes 100 the census counts 15001 elements and attributes and refuses the text
        // before libxml2 runs.
        EXPECT_FALSE(parse(wide, ParseOptions{.max_nodes = 100}));
        auto s = parse(small);
        ASSERT_TRUE(s) << s.error().message;
        const Node& root = s->root();
        ASSERT_EQ(root.children.size(), 1u);
        const Node& e = *root.children[0];
        EXPECT_TRUE(e.is_element());
        EXPECT_EQ(e.name, "s");
        ASSERT_EQ(e.attributes.size(), 1u);
        EXPECT_EQ(e.attributes[0].value, "v");
        EXPECT_EQ(small.substr(e.attributes[0].name_range.begin,
                               e.attributes[0].name_range.end - e.attributes[0].name_range.begin),
                  "k");
        ASSERT_EQ(e.children.size(), 2u);
        EXPECT_EQ(e.children[0]->text, "x");
        EXPECT_EQ(e.children[1]->name, "t");
        EXPECT_TRUE(e.children[1]->children.empty());
        // 4 is s, its attribute k, the text x and the element t.
        EXPECT_EQ(s->node_count(), 4u);
    }
}

// A flat text of everything a parse gives: the tree, or the error with its place.
std::string outcome(const Expected<Tree, XmlError>& tree) {
    // A failed parse is reduced to its message and position, so two failures compare equal only if
    // all three match.
    if (!tree) {
        return "error " + tree.error().message + " at " + std::to_string(tree.error().line) + ":" +
               std::to_string(tree.error().column);
    }
    std::string out;
    // A depth-first walk with an explicit stack; children are pushed in reverse so that they pop,
    // and print, in document order.
    std::vector<std::pair<const Node*, int>> stack{{&tree->root(), 0}};
    while (!stack.empty()) {
        auto [n, depth] = stack.back();
        stack.pop_back();
        // Each node gives one line, indented by its depth: its kind as a number, its namespace and
        // prefix or "-", its name, its range, its text, then its attributes.
        out += std::string(static_cast<std::size_t>(depth), ' ') +
               std::to_string(static_cast<int>(n->kind)) + " {" + std::string(n->ns.value_or("-")) +
               "}" + std::string(n->prefix.value_or("-")) + ":" + std::string(n->name) + " [" +
               std::to_string(n->range.begin) + "," + std::to_string(n->range.end) + ") '" +
               std::string(n->text) + "'";
        for (const Attribute& a : n->attributes) {
            out += " {" + std::string(a.ns.value_or("-")) + "}" + std::string(a.local_name) + "=" +
                   std::string(a.value) + "@" + std::to_string(a.name_range.begin);
        }
        out += "\n";
        for (auto c = n->children.rbegin(); c != n->children.rend(); ++c) {
            stack.emplace_back(*c, depth + 1);
        }
    }
    return out;
}

// Scratch lists and pool blocks are kept on a thread between parses; every parse
// in a run of good and bad texts must come out as it does on a thread of its own.
TEST(XmlParse, ParsesInTurnMatchFreshParses) {
    // 6000 distinct element names fill the parser's name dictionary.
    std::string names = "<n>";
    for (int i = 0; i < 6000; ++i) {
        names += "<e" + std::to_string(i) + "/>";
    }
    names += "</n>";
    // One start tag with 2000 attributes grows the attribute lists; whether it parses or fails,
    // the outcome must be the same on every thread.
    std::string attributes = "<a";
    for (int i = 0; i < 2000; ++i) {
        attributes += " a" + std::to_string(i) + "='1'";
    }
    attributes += "/>";
    // Several of these fail: an unbound prefix, a parse stopped inside an open binding, an
    // undefined entity and a duplicate attribute.
    const std::vector<std::string> texts = {
        "<p:a xmlns:p='urn:p' xmlns='urn:d'><p:b k='1'/>t</p:a>",
        "<p:c/>",                      // the prefix of the text before is not bound here
        "<p:a xmlns:p='urn:p'><p:b>",  // stops inside the binding
        "<p:c/>",
        "<a>\n\n<b>&e;</b></a>",
        "<x xml:space='preserve'> <y/> </x>",
        "<a>\n<b/>\n</a>",
        "<?xpacket begin='' id='W'?><r:RDF xmlns:r='urn:r'><r:D r:about=''/></r:RDF>",
        names,
        "<q:z xmlns:q='urn:q'/>",
        attributes,
        "<a x='1' x='2'/>",
        "<ok/>",
    };
    std::vector<std::string> alone(texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
        // Each reference outcome comes from a new thread, whose thread-local scratch starts empty.
        std::thread([&, i] { alone[i] = outcome(parse(texts[i])); }).join();
    }
    // Two rounds on this thread, so each text also follows every other text, including the last
    // ones of the round before.
    for (int round = 0; round < 2; ++round) {
        for (std::size_t i = 0; i < texts.size(); ++i) {
            EXPECT_EQ(outcome(parse(texts[i])), alone[i]) << i;
        }
    }
    // Trees made one after another keep their names when the thread goes on parsing.
    auto first = parse(texts[0]);
    for (const std::string& text : texts) {
        (void)parse(text);
    }
    EXPECT_EQ(outcome(first), alone[0]);
}

// The census as first written, byte by byte: the reference for the one that
// passes over runs of name bytes and finds the name before each "=" backwards.
detail::TagCensus census_by_bytes(std::string_view text) {
    // The same four bytes count as white space as in the library's own scan.
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    auto skip_past = [&](std::size_t from, std::string_view delimiter) {
        std::size_t p = text.find(delimiter, from);
        return p == std::string_view::npos ? text.size() : p + delimiter.size();
    };
    detail::TagCensus c;
    std::size_t i = 0;
    // Comments, CDATA and PIs are skipped whole, up to their terminator or to the end of the text;
    // end tags and "<!" declarations are passed over by one byte, so any "<" inside them is
    // scanned again.
    while ((i = text.find('<', i)) != std::string_view::npos) {
        std::string_view rest = text.substr(i);
        if (rest.starts_with("<!--")) {
            i = skip_past(i + 4, "-->");
            continue;
        }
        if (rest.starts_with("<![CDATA[")) {
            i = skip_past(i + 9, "]]>");
            continue;
        }
        if (rest.starts_with("<?")) {
            i = skip_past(i + 2, "?>");
            continue;
        }
        if (rest.starts_with("</") || rest.starts_with("<!")) {
            ++i;
            continue;
        }
        std::size_t assignments = 0;
        std::size_t attributes = 0;
        std::size_t name_start = std::string_view::npos;
        std::size_t j = i + 1;
        // A start tag ends at ">" or at a new "<"; a quote jumps to its closing quote, or to the
        // last byte when the quote is never closed, so that the loop ends.
        for (; j < text.size() && text[j] != '>' && text[j] != '<'; ++j) {
            char ch = text[j];
            if (ch == '"' || ch == '\'') {
                std::size_t close = text.find(ch, j + 1);
                j = close == std::string_view::npos ? text.size() - 1 : close;
                name_start = std::string_view::npos;
            } else if (ch == '=') {
                ++assignments;
                // An "=" counts as an attribute unless the name before it is exactly xmlns or
                // starts with "xmlns:". For example, in xmlnsx='w' the sixth byte is "x", so it
                // counts; in "xmlns = 'x'" the sixth byte is a space, so that one counts too.
                if (name_start == std::string_view::npos || text.substr(name_start, 5) != "xmlns" ||
                    (j - name_start > 5 && text[name_start + 5] != ':')) {
                    ++attributes;
                }
                name_start = std::string_view::npos;
            } else if (space(ch)) {
            } else if (name_start == std::string_view::npos || space(text[j - 1]) ||
                       text[j - 1] == '"' || text[j - 1] == '\'') {
                name_start = j;
            }
        }
        // The maximum counts every "=", namespace declarations included, while the total adds the
        // tag itself plus its non-namespace attributes.
        c.max_assignments_in_tag = std::max(c.max_assignments_in_tag, assignments);
        c.elements_and_attributes += 1 + attributes;
        i = j;
    }
    return c;
}

TEST(XmlCensus, AgreesWithTheByteByByteScan) {
    // The edge cases: an empty text, a lone "<", an "=" with no name, white space around xmlns, an
    // unclosed quote, ">" and "<" inside values, markup that hides tags, end tags and
    // declarations.
    const std::vector<std::string> fixed = {
        "",
        "<",
        "<=",
        "<a=",
        "<a xmlns='u' xmlns:p=\"v\" xmlnsx='w' xmlns = 'x' p:a='1' b = \"2\">",
        "<a xmlns:='1' xmlns :p='2' \txmlns\n=\r'3' x=\"4\"=\"5\" ='6' 'q'='7'/>",
        "<a b='unterminated",
        "<a b=\"x>y\" c='<' d=1 e==2 f= =3><!-- <x a='1'> --><![CDATA[<y b='2'>]]><?pi c='3'?>",
        "</a b='1'><!DOCTYPE a='1'><a<b c='1'>",
        "<xmlns:a=1 xmlns=2 xmlns:=3>",
    };
    for (const std::string& text : fixed) {
        const detail::TagCensus want = census_by_bytes(text);
        const detail::TagCensus got = detail::census(text);
        EXPECT_EQ(got.max_assignments_in_tag, want.max_assignments_in_tag) << text;
        EXPECT_EQ(got.elements_and_attributes, want.elements_and_attributes) << text;
    }
    // Texts made of the pieces that matter to the scan, in every order.
    const std::vector<std::string> pieces = {"<",         ">",   "=",    "'",     "\"",     " ",
                                             "\t",        "\n",  "/",    "xmlns", "xmlns:", ":",
                                             "a",         "p",   "<!--", "-->",   "<?",     "?>",
                                             "<![CDATA[", "]]>", "</",   "<!"};
    // A fixed seed makes the run repeat exactly; each text joins 0 to 23 pieces.
    std::mt19937 random(7);
    for (int round = 0; round < 20000; ++round) {
        std::string text;
        const int count = static_cast<int>(random() % 24);
        for (int k = 0; k < count; ++k) {
            text += pieces[random() % pieces.size()];
        }
        const detail::TagCensus want = census_by_bytes(text);
        const detail::TagCensus got = detail::census(text);
        // ASSERT ends the test at the first text that differs.
        ASSERT_EQ(got.max_assignments_in_tag, want.max_assignments_in_tag) << text;
        ASSERT_EQ(got.elements_and_attributes, want.elements_and_attributes) << text;
    }
}

// Only elements count toward the depth: a lone element is 1, the root is not counted, and text,
// comments and PIs add nothing.
TEST(XmlParse, ElementDepthIsTheDeepestNesting) {
    struct Case {
        std::string text;
        std::size_t depth;
    } cases[] = {
        {"<a/>", 1},
        {"<a>t<!--c--><?p d?></a>", 1},
        {"<a><b/><c><d>x</d></c><e/></a>", 3},
        {"<?p?><a><b><c><d/></c></b></a><!--c-->", 4},
    };
    for (const Case& c : cases) {
        auto tree = parse(c.text);
        ASSERT_TRUE(tree) << c.text;
        EXPECT_EQ(tree->element_depth(), c.depth) << c.text;
        // The depth is stored in the tree and must survive a move.
        Tree moved(std::move(*tree));
        EXPECT_EQ(moved.element_depth(), c.depth) << c.text;
    }
}

TEST(XmlParse, ElementRangesSurviveTagsWithGreaterThanInValues) {
    // A ">" sits inside a quoted value, and white space precedes the ">" of both tags; the start
    // of e is found by searching back for "<", which works because 'x>y' holds no "<".
    const std::string text = "<r><e a='x>y'\n  b=\"1\" >body</e ><f\t/></r>";
    auto tree = parse(text);
    ASSERT_TRUE(tree) << tree.error().message;
    const Node& r = first_element(tree->root());
    ASSERT_EQ(r.children.size(), 2u);
    const Node& e = *r.children[0];
    EXPECT_EQ(text.substr(e.range.begin, e.range.end - e.range.begin),
              "<e a='x>y'\n  b=\"1\" >body</e >");
    const auto& nb = e.attributes[1].name_range;
    EXPECT_EQ(text.substr(nb.begin, nb.end - nb.begin), "b");
    const Node& f = *r.children[1];
    EXPECT_EQ(text.substr(f.range.begin, f.range.end - f.range.begin), "<f\t/>");
}

TEST(XmlParse, RangesStayExactInLongTexts) {
    // The library reads long inputs through a sliding buffer; offsets must not drift.
    std::string text = "<r xmlns:p='urn:p'>";
    // Values of 0 to 49 bytes and a two-byte non-ASCII sequence make the element lengths vary
    // across the text.
    for (int i = 0; i < 20000; ++i) {
        text += "<p:e p:a='" + std::string(static_cast<std::size_t>(i % 50), 'x') +
                "'>\xC3\xA9</p:e>\n";
    }
    // The offset at which the last element will start.
    const std::size_t last_begin = text.size();
    text += "<p:last  p:z = \"1\"/></r>";
    auto tree = parse(text);
    ASSERT_TRUE(tree) << tree.error().message;
    const Node& r = first_element(tree->root());
    const Node& last = *r.children.back();
    EXPECT_EQ(last.name, "last");
    EXPECT_EQ(last.range.begin, last_begin);
    EXPECT_EQ(text.substr(last.range.begin, last.range.end - last.range.begin),
              "<p:last  p:z = \"1\"/>");
    const ByteRange n = last.attributes[0].name_range;
    EXPECT_EQ(text.substr(n.begin, n.end - n.begin), "p:z");
    // r's range must end exactly at the last byte of the text.
    EXPECT_EQ(r.range.end, text.size());
}

TEST(XmlParse, EncodingDeclarationIgnored) {
    // The bytes are UTF-8 whatever the declaration says.
    auto tree = parse("<?xml version='1.0' encoding='ISO-8859-1'?><a>\xC3\xA9</a>");
    ASSERT_TRUE(tree) << tree.error().message;
    EXPECT_EQ(first_element(tree->root()).children[0]->text, "\xC3\xA9");
}

TEST(XmlParse, Errors) {
    // empty and nul are refused by parse before libxml2 runs; both doctype cases stop at the
    // doctype callback before any entity is read.
    struct Case {
        const char* name;
        std::string text;
    } cases[] = {
        {"empty", ""},
        {"unclosed", "<a>"},
        {"undeclared element prefix", "<p:a/>"},
        {"undeclared attribute prefix", "<a p:b='1'/>"},
        {"doctype", "<!DOCTYPE a><a/>"},
        {"external entity", "<!DOCTYPE a [<!ENTITY e SYSTEM 'file:///etc/passwd'>]><a>&e;</a>"},
        {"undefined entity", "<a>&e;</a>"},
        {"invalid utf-8", "<a>\xFF\xFE</a>"},
        {"nul", std::string("<a>\0</a>", 8)},
        {"two roots", "<a/><b/>"},
    };
    for (const auto& c : cases) {
        auto tree = parse(c.text);
        ASSERT_FALSE(tree) << c.name;
        EXPECT_FALSE(tree.error().message.empty()) << c.name;
        // Every failure carries a message, and fail strips any trailing newlines from it.
        EXPECT_NE(tree.error().message.back(), '\n') << c.name;
    }
}

// Apart from the empty document, whose wording parse supplies itself, these messages pass through
// from libxml2 unchanged.
TEST(XmlParse, ErrorTextsAreTheLibrarys) {
    struct Case {
        std::string text, message;
    } cases[] = {
        {"", "Document is empty"},
        {"<p:x/>", "Namespace prefix p on x is not defined"},
        {"<x>&e;</x>", "Entity 'e' not defined"},
        {"<x a='1' a='2'/>", "Attribute a redefined"},
    };
    for (const auto& c : cases) {
        auto tree = parse(c.text);
        ASSERT_FALSE(tree) << c.text;
        EXPECT_EQ(tree.error().message, c.message);
    }
}

TEST(XmlParse, NodeLimitCountsEveryKind) {
    // root element + 2 attributes + text = 4 nodes.
    const std::string text = "<a x='1' y='2'>t</a>";
    // The braced value sets max_nodes. The census counts 3 (a and its two attributes), so the text
    // reaches the parser; the text node then makes 4, which fits a limit of 4 and exceeds a limit
    // of 3.
    EXPECT_TRUE(parse(text, ParseOptions{4}));
    auto over = parse(text, ParseOptions{3});
    ASSERT_FALSE(over);
    EXPECT_NE(over.error().message.find("3"), std::string::npos);

    std::string many = "<a>";
    for (int i = 0; i < 100000; ++i) {
        many += "<b/>";
    }
    many += "</a>";
    // The census counts a plus 100000 b, that is 100001, which is over the default limit, so the
    // text is refused before parsing.
    auto big = parse(many);
    ASSERT_FALSE(big);  // 100,001 elements
    EXPECT_EQ(big.error().message, "XML document has more than 100000 nodes");
}

TEST(XmlParse, HostileInputAnsweredWithoutCrash) {
    // One tag with a million attributes gives a census total of 1000001, over the default node
    // limit, unless the per-element cap refuses it first.
    std::string flood = "<a";
    for (int i = 0; i < 1000000; ++i) {
        flood += " a" + std::to_string(i) + "='1'";
    }
    flood += "/>";
    EXPECT_FALSE(parse(flood));

    std::string deep;
    // 100000 unclosed elements make exactly 100000 in the census, which is not over the limit, so
    // this text reaches the parser and must fail there.
    for (int i = 0; i < 100000; ++i) {
        deep += "<a>";
    }
    EXPECT_FALSE(parse(deep));

    std::string junk;
    // Bytes 0x80 to 0xFF, cycled, are not valid UTF-8; they are tried as content, as an attribute
    // value and as an element name.
    for (int i = 0; i < 100000; ++i) {
        junk += static_cast<char>(0x80 + i % 0x80);
    }
    EXPECT_FALSE(parse("<a>" + junk + "</a>"));
    EXPECT_FALSE(parse("<a b='" + junk + "'/>"));
    EXPECT_FALSE(parse("<" + junk + "/>"));
}

}  // namespace
}  // namespace dorv::xml
