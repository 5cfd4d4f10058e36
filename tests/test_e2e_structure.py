"""The logical-structure walk end to end: role map, element, heading, table and
language rules through _dorv, with structure trees written by the builder."""

from __future__ import annotations

import pytest

import _dorv
from pdf_builder import Name, PdfBuilder, Ref, Stream, String

STRUCTURE_RULES = (
    "PDFUA1-STRUCT", "PDFUA1-ROLE", "PDFUA1-TR-", "PDFUA1-TH-", "PDFUA1-TD-", "PDFUA1-LI",
    "PDFUA1-LBODY", "PDFUA1-TABLE", "PDFUA1-THEAD", "PDFUA1-TBODY", "PDFUA1-TFOOT",
    "PDFUA1-TOC", "PDFUA1-LIST", "PDFUA1-FIGURE", "PDFUA1-FORMULA", "PDFUA1-NOTE",
    "PDFUA1-HEADING", "PDFUA1-FORM-STRUCT", "PDFUA1-ACTUAL-TEXT", "PDFUA1-ALT-TEXT",
    "PDFUA1-EXPANSION", "PDFUA1-LANG",
)


class Tree:
    """A one-page document whose structure tree the test writes: every element gets
    /P to its parent and /Pg to the page."""

    def __init__(self):
        self.builder = PdfBuilder()
        self.page = self.builder.add_page(
            content=Stream({}, b"/P <</MCID 0>> BDC 0 0 m 10 10 l S EMC\n"),
            StructParents=0,
        )
        self.root = self.builder.reserve()

    def element(self, parent: Ref, s: str, kids=None, **entries) -> Ref:
        ref = self.builder.reserve()
        element = {"Type": Name("StructElem"), "S": Name(s), "P": parent, "Pg": self.page}
        if kids is not None:
            element["K"] = kids(ref) if callable(kids) else kids
        element.update(entries)
        self.builder.set(ref, element)
        return ref

    def build(self, kids, role_map=None, lang="en-US") -> bytes:
        root = {"Type": Name("StructTreeRoot"), "K": kids}
        if role_map is not None:
            root["RoleMap"] = role_map
        self.builder.set(self.root, root)
        catalog = {"StructTreeRoot": self.root, "MarkInfo": {"Marked": True}}
        if lang is not None:
            catalog["Lang"] = String(lang)
        self.builder.add_catalog(**catalog)
        return self.builder.build()


def rule_ids(report):
    return [f.rule_id for f in report.failures]


def structure_failures(report):
    return [(f.rule_id, f.message) for f in report.failures
            if f.rule_id.startswith(STRUCTURE_RULES)]


def table(tree: Tree, parent: Ref, rows) -> Ref:
    """A Table of TR rows; each cell is (type, entries of its Table attributes, extra)."""
    def build_rows(table_ref):
        refs = []
        for row in rows:
            def cells(row_ref, row=row):
                return [
                    tree.element(row_ref, kind, A={"O": Name("Table"), **attributes}, **extra)
                    for kind, attributes, extra in row
                ]
            refs.append(tree.element(table_ref, "TR", cells))
        return refs
    return tree.element(parent, "Table", build_rows)


def test_correctly_tagged_document_has_no_structure_failures():
    tree = Tree()

    def document_kids(document):
        heading = tree.element(document, "H1", [0], Lang=String("en"))
        paragraph = tree.element(document, "Para", ActualText=String("text"))
        figure = tree.element(document, "Figure", Alt=String("a chart"))
        data = table(tree, document, [
            [("TH", {"Scope": Name("Column")}, {"ID": String("h1")}),
             ("TH", {"Scope": Name("Column")}, {"ID": String("h2")})],
            [("TD", {"Headers": [String("h1")]}, {}), ("TD", {}, {})],
        ])
        return [heading, paragraph, figure, data]

    document = tree.element(tree.root, "Document", document_kids)
    data = tree.build([document], role_map={"Para": Name("P")})
    report = _dorv.validate_pdf_bytes(data, profile="ua1")
    assert structure_failures(report) == []


@pytest.mark.parametrize("name, make, rule, message", [
    ("role-map cycle",
     lambda tree: tree.build([tree.element(tree.root, "P")], role_map={"P": Name("P")}),
     "PDFUA1-STRUCT-TREE-ROLE-MAP-CYCLE-001", None),
    ("first heading H2",
     lambda tree: tree.build([tree.element(tree.root, "H2")]),
     "PDFUA1-HEADING-NESTING-001", "heading level H2 skips an intervening heading level"),
    ("empty figure alternative text",
     lambda tree: tree.build([tree.element(tree.root, "Figure", Alt=String(""))]),
     "PDFUA1-FIGURE-ALTERNATIVE-TEXT-001", None),
    ("two THead kids",
     lambda tree: tree.build([tree.element(tree.root, "Table", lambda t: [
         tree.element(t, "THead"), tree.element(t, "THead"), tree.element(t, "TBody")])]),
     "PDFUA1-TABLE-THEAD-COUNT-001", None),
    ("undefined header id",
     lambda tree: tree.build([table(tree, tree.root, [
         [("TH", {}, {"ID": String("h1")}), ("TH", {}, {})],
         [("TD", {}, {}), ("TD", {"Headers": [String("nowhere")]}, {})],
     ])]),
     "PDFUA1-TABLE-HEADERS-UNDEFINED-001", None),
])
def test_structure_rule_fails(name, make, rule, message):
    report = _dorv.validate_pdf_bytes(make(Tree()), profile="ua1")
    assert rule in rule_ids(report), name
    if message is not None:
        assert any(message in f.message for f in report.failures if f.rule_id == rule)


def test_table_span_limit():
    tree = Tree()
    data = tree.build([table(tree, tree.root, [[("TD", {"RowSpan": 1025}, {})]])])
    with pytest.raises(_dorv.SafetyLimitError) as info:
        _dorv.validate_pdf_bytes(data, profile="ua1")
    assert info.value.args == ("table cell span 1025 exceeds the configured 1024 span limit",)


def test_element_that_holds_itself():
    tree = Tree()
    data = tree.build([tree.element(tree.root, "P", lambda self: [self])])
    with pytest.raises(_dorv.SafetyLimitError) as info:
        _dorv.validate_pdf_bytes(data, profile="ua1")
    assert info.value.args == ("reference chain exceeds the configured depth of 256",)
    # PDF/A-1b does not walk the structure tree.
    _dorv.validate_pdf_bytes(data, profile="1b")


@pytest.mark.parametrize("profile, fails", [("1a", True), ("2a", False)])
def test_element_language_grammar_by_part(profile, fails):
    tree = Tree()
    data = tree.build([tree.element(tree.root, "P", Lang=String("es-419"))])
    report = _dorv.validate_pdf_bytes(data, profile=profile)
    assert any(rule.endswith("-LANG-001") for rule in rule_ids(report)) == fails
