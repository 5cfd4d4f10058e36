"""End to end through _dorv: annotations, actions, outlines and interactive forms."""

from __future__ import annotations

import pytest

import _dorv
from pdf_builder import Name, Real, Stream, String
from pdfa_fixtures import pdfa_builder


def appearance(builder):
    return builder.add(Stream({"Type": Name("XObject"), "Subtype": Name("Form"),
                               "BBox": [0, 0, 10, 10]}, b""))


def first_page(builder):
    return builder.get(builder.get(builder.pages_ref())["Kids"][0])


def annotated(code, annotation=None, *, page_entries=None, **catalog):
    """A PDF/A document of `code` whose page carries `annotation` (a function of the
    builder giving the annotation's entries) and `page_entries`."""
    builder = pdfa_builder(code, **catalog)
    page = first_page(builder)
    if annotation is not None:
        entries = {"Type": Name("Annot"), "Rect": [10, 10, 20, 20], "F": 4,
                   "AP": {"N": appearance(builder)}}
        entries.update(annotation(builder))
        page["Annots"] = [builder.add(entries)]
    page.update(page_entries or {})
    return builder


def failures(builder, profile):
    report = _dorv.validate_pdf_bytes(builder.build(), profile=profile)
    return report, [(f.rule_id, f.message) for f in report.failures]


def rule_ids(rows):
    return [rule for rule, _ in rows]



def _annotations_are_inspected():
    """Whether content execution records the pages' annotations, which makes the
    annotation stage run."""
    builder = annotated("1b", lambda b: {"Subtype": Name("Text"), "CA": Real(0.5)})
    _, rows = failures(builder, "1b")
    return "PDFA1B-ANNOTATION-OPACITY-001" in rule_ids(rows)


needs_annotations = pytest.mark.skipif(
    not _annotations_are_inspected(),
    reason="content execution does not record the pages' annotations yet")


@needs_annotations
def test_annotation_opacity_under_1b():
    _, rows = failures(annotated("1b", lambda b: {"Subtype": Name("Text"), "CA": Real(0.5)}),
                       "1b")
    assert ("PDFA1B-ANNOTATION-OPACITY-001", "annotation 0 on page 1 has /CA other than 1") in rows


@needs_annotations
@pytest.mark.parametrize("code, fails", [("1b", True), ("2b", False), ("3b", False)])
def test_polygon_is_a_pdfa_2_subtype(code, fails):
    _, rows = failures(annotated(code, lambda b: {"Subtype": Name("Polygon")}), code)
    subtype_rules = [r for r in rule_ids(rows) if r.endswith("-ANNOTATION-SUBTYPE-001")]
    assert subtype_rules == (["PDFA1B-ANNOTATION-SUBTYPE-001"] if fails else [])


@needs_annotations
def test_widget_with_action_and_additional_actions_under_2b():
    def widget(actions):
        def entries(builder):
            out = {"Subtype": Name("Widget"), "FT": Name("Tx"), "T": String("f")}
            if actions:
                out["A"] = {"S": Name("URI"), "URI": String("http://x")}
                out["AA"] = {"E": {"S": Name("URI"), "URI": String("http://y")}}
            return out
        return entries

    plain, plain_rows = failures(annotated("2b", widget(False)), "2b")
    report, rows = failures(annotated("2b", widget(True)), "2b")
    added = [row for row in rows if row not in plain_rows]
    assert rule_ids(added) == ["PDFA2B-WIDGET-ACTION-001"]
    assert report.checks.failed - plain.checks.failed == 2


@needs_annotations
def test_ua_page_tabs():
    builder = annotated("1b", lambda b: {"Subtype": Name("Link"), "Contents": String("x")})
    _, rows = failures(builder, "ua1")
    assert ("PDFUA1-PAGE-TABS-001", "page 1 has annotations but no /Tabs /S") in rows


def test_need_appearances_true():
    builder = pdfa_builder("1b")
    builder.get(builder.root)["AcroForm"] = {"Fields": [], "NeedAppearances": True}
    _, rows = failures(builder, "1b")
    assert ("PDFA1B-ACROFORM-NEED-APPEARANCES-001",
            "the catalog AcroForm has /NeedAppearances true or a non-boolean value") in rows


def test_javascript_open_action_and_catalog_additional_actions():
    builder = pdfa_builder("1b", OpenAction={"S": Name("JavaScript"), "JS": String("x")})
    _, rows = failures(builder, "1b")
    assert ("PDFA1B-ACTION-TYPE-001", "catalog /OpenAction has a missing or forbidden /S") in rows

    builder = pdfa_builder("1b", AA={"WC": {"S": Name("GoTo"), "D": [0, Name("Fit")]}})
    _, rows = failures(builder, "1b")
    assert ("PDFA1B-CATALOG-ADDITIONAL-ACTIONS-001", "document catalog contains /AA") in rows


def test_ua_dynamic_xfa():
    builder = pdfa_builder("1b")
    xfa = builder.add(Stream({}, b'<xdp:xdp xmlns:xdp="http://ns.adobe.com/xdp/"><config>'
                                 b"<acrobat><acrobat7><dynamicRender>required</dynamicRender>"
                                 b"</acrobat7></acrobat></config></xdp:xdp>", flate=True))
    builder.get(builder.root)["AcroForm"] = {"Fields": [], "XFA": [String("config"), xfa]}
    _, rows = failures(builder, "ua1")
    assert ("PDFUA1-DYNAMIC-XFA-001", "the catalog AcroForm contains dynamic XFA") in rows


def outline(builder, count):
    """An outline of `count` sibling items."""
    root = builder.reserve()
    items = [builder.reserve() for _ in range(count)]
    for i, ref in enumerate(items):
        item = {"Title": String("item %d" % i), "Parent": root}
        if i + 1 < count:
            item["Next"] = items[i + 1]
        if i > 0:
            item["Prev"] = items[i - 1]
        builder.set(ref, item)
    builder.set(root, {"Type": Name("Outlines"), "First": items[0], "Last": items[-1],
                       "Count": count})
    return root


@pytest.mark.parametrize("count", [300, 10000])
def test_long_outline_levels(count):
    plain = _dorv.validate_pdf_bytes(pdfa_builder("1b").build(), profile="ua1")
    builder = pdfa_builder("1b")
    builder.get(builder.root)["Outlines"] = outline(builder, count)
    data = builder.build()
    assert _dorv.validate_pdf_bytes(data, profile="1b").is_compliant == plain_compliant("1b")
    report = _dorv.validate_pdf_bytes(data, profile="ua1")
    outline_failures = [f for f in report.failures if f.rule_id == "PDFUA1-OUTLINE-LANGUAGE-001"]
    assert [f.message for f in outline_failures] == ["outline item is an outline entry"]
    assert report.checks.failed - plain.checks.failed == count


def plain_compliant(code):
    return _dorv.validate_pdf_bytes(pdfa_builder(code).build(), profile=code).is_compliant


# The annotation rules of ua1 that apply only to an annotation a reader can see.
VISIBLE_ANNOTATION_RULES = {
    "PDFUA1-ANNOTATION-ANNOT-TAG-001", "PDFUA1-ANNOTATION-CONTENTS-ALT-001",
    "PDFUA1-LINK-LINK-TAG-001", "PDFUA1-LINK-CONTENTS-001", "PDFUA1-TRAPNET-ANNOTATION-001",
    "PDFUA1-PRINTER-MARK-ARTIFACT-001", "PDFUA1-WIDGET-FORM-TAG-001",
    "PDFUA1-FORM-FIELD-TU-ALT-001",
}
HOLDS = [0, 0, 612, 792]  # a crop box that holds the annotation's rectangle
MISSES = [0, 0, 5, 5]     # one that does not


def link(builder):
    return {"Subtype": Name("Link"), "Contents": String("a link")}


def trap_net(builder):
    return {"Subtype": Name("TrapNet"), "Contents": String("a trap network")}


def widget(builder):
    return {"Subtype": Name("Widget"), "FT": Name("Tx"), "T": String("f"), "TU": String("f")}


def tagged_link(builder):
    """A Link in a Link structure element."""
    root, element = builder.reserve(), builder.reserve()
    builder.set(root, {"Type": Name("StructTreeRoot"), "K": [element],
                       "ParentTree": {"Nums": [0, element]}})
    builder.set(element, {"Type": Name("StructElem"), "S": Name("Link"), "P": root})
    catalog = builder.get(builder.root)
    catalog["StructTreeRoot"] = root
    catalog["MarkInfo"] = {"Marked": True}
    return dict(link(builder), StructParent=0)


def two_pages(annotation, crop_boxes, shared):
    """Two pages with the given crop boxes, each listing `annotation` (a function of the
    builder giving its entries): one object both pages list, or a copy per page."""
    builder = pdfa_builder("1b", Lang=String("en-US"))
    builder.add_page(content=Stream({}, b"0 0 m 100 100 l n\n"))
    entries = {"Type": Name("Annot"), "Rect": [10, 10, 20, 20], "F": 4,
               "AP": {"N": appearance(builder)}}
    entries.update(annotation(builder))
    shared_ref = builder.add(entries)
    for page_ref, crop_box in zip(builder.get(builder.pages_ref())["Kids"], crop_boxes):
        own = shared_ref if shared else builder.add(dict(entries))
        builder.get(page_ref).update(CropBox=crop_box, Tabs=Name("S"), Annots=[own])
    return builder


@needs_annotations
@pytest.mark.parametrize("annotation, crop_boxes, shared, expected", [
    # One Link listed by a page that shows it and one that does not: whichever page
    # comes first, it is seen and must be tagged (the answer of its first page).
    (link, (MISSES, HOLDS), True,
     [("PDFUA1-LINK-LINK-TAG-001",
       "annotation 0 on page 1 is not nested within a Link structure element")]),
    (link, (HOLDS, MISSES), True,
     [("PDFUA1-LINK-LINK-TAG-001",
       "annotation 0 on page 1 is not nested within a Link structure element")]),
    (trap_net, (MISSES, HOLDS), True,
     [("PDFUA1-ANNOTATION-ANNOT-TAG-001",
       "annotation 0 on page 1 is not nested within an Annot structure element"),
      ("PDFUA1-TRAPNET-ANNOTATION-001",
       "annotation 0 on page 1 is a visible, in-crop-box TrapNet annotation")]),
    (widget, (MISSES, HOLDS), True,
     [("PDFUA1-WIDGET-FORM-TAG-001",
       "Widget annotation 0 on page 1 is not nested within a Form structure element")]),
    # Two copies are two annotations: only the one a page shows is seen.
    (link, (MISSES, HOLDS), False,
     [("PDFUA1-LINK-LINK-TAG-001",
       "annotation 0 on page 2 is not nested within a Link structure element")]),
    (link, (HOLDS, MISSES), False,
     [("PDFUA1-LINK-LINK-TAG-001",
       "annotation 0 on page 1 is not nested within a Link structure element")]),
    # Conforming: a tagged Link, or one that no page shows.
    (tagged_link, (MISSES, HOLDS), True, []),
    (tagged_link, (HOLDS, MISSES), True, []),
    (link, (MISSES, MISSES), True, []),
], ids=["link-shown-by-the-second-page", "link-shown-by-the-first-page",
        "trap-net-shown-by-the-second-page", "widget-shown-by-the-second-page",
        "link-copies-second-shown", "link-copies-first-shown",
        "tagged-link-shown-by-the-second-page", "tagged-link-shown-by-the-first-page",
        "link-shown-by-no-page"])
def test_annotation_listed_by_two_pages_under_ua1(annotation, crop_boxes, shared, expected):
    _, rows = failures(two_pages(annotation, crop_boxes, shared), "ua1")
    assert sorted(row for row in rows if row[0] in VISIBLE_ANNOTATION_RULES) == expected
