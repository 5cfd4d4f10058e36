/*
 * Gathers the form rule failures of a document into a FormSummary. inspect first checks the
 * catalog's AcroForm: /NeedAppearances, dynamic XFA, and every field with /TU but no /Lang. It
 * then checks each page's Widget annotations for Form nesting, /TU or /Alt, and an appearance
 * dictionary. for_each_form_field walks the field tree with an explicit stack, and xfa_is_dynamic
 * decodes XFA packets and searches their XML. Failures are appended in the order things are
 * visited. Any resolution or limit error aborts the whole inspection.
 */
#include "forms.h"

#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "catalog.h"
#include "object_resolution.h"
#include "page_annotations.h"
#include "platform/xml/xml.h"
#include "unicode_names.h"
#include "xml_safety.h"

namespace dorv::forms {

// Visits fields depth first, each parent before its kids, with depth 0 for entries of /Fields. A
// referenced object is visited at most once, so cycles through /Kids end. Direct fields carry no
// id and are not deduplicated.
Expected<void, PdfError> for_each_form_field(const pdf::Document& document,
                                             const pdf::Dictionary& acro_form,
                                             const SafetyLimits& limits, ContextTrail& trail,
                                             const FieldVisitor& visit) {
    const uint64_t max_depth = limits.max_reference_depth;
    const pdf::Object* fields_value = acro_form.find("Fields");
    if (fields_value == nullptr) {
        return {};
    }
    DORV_TRY_ASSIGN(fields,
                    object_resolution::resolve_optional(document, *fields_value, max_depth));
    if (fields == nullptr || !fields->is_array()) {
        return {};
    }
    struct Work {
        const pdf::Object* value;
        ContextTrail::Id context;
        uint64_t depth;
        bool top_level;
    };
    // Parents before kids, kids in array order: pushed in reverse.
    std::vector<Work> stack;
    const pdf::Array& top = fields->as_array();
    // Pushed in reverse so that element 0 sits on top. For example, [a b c] is pushed as c, b, a,
    // and a is popped first.
    for (std::size_t i = top.size(); i-- > 0;) {
        stack.push_back(Work{&top[i], trail.root("AcroForm field " + std::to_string(i)), 0, true});
    }
    std::set<PdfObjectId> seen_fields;
    while (!stack.empty()) {
        const Work work = stack.back();
        stack.pop_back();
        // Exceeding the depth fails the whole walk rather than skipping the branch. This also
        // bounds nesting made of direct dictionaries.
        if (work.depth > max_depth) {
            return Unexpected(PdfError(PdfError::ReferenceDepth{max_depth}));
        }
        std::optional<PdfObjectId> id;
        if (work.value->is_ref()) {
            id = to_object_id(work.value->as_ref());
        }
        DORV_TRY_ASSIGN(resolved,
                        object_resolution::resolve_optional(document, *work.value, max_depth));
        const pdf::Dictionary* field =
            resolved == nullptr ? nullptr : object_resolution::dictionary_based(*resolved);
        // Entries that are not dictionaries are skipped without any report.
        if (field == nullptr) {
            continue;
        }
        // A kid without /T is passed over together with its own /Kids. Top-level entries are
        // visited either way.
        if (!work.top_level && !object_resolution::contains_key(*field, "T")) {
            continue;
        }
        // The id is recorded only after the /T test, and a repeat is dropped along with its
        // subtree.
        if (id && !seen_fields.insert(*id).second) {
            continue;
        }
        // An error returned by the visitor stops the traversal.
        DORV_TRY(visit(*field, id, work.context, work.depth));
        const pdf::Object* kids_value = field->find("Kids");
        if (kids_value == nullptr) {
            continue;
        }
        DORV_TRY_ASSIGN(kids,
                        object_resolution::resolve_optional(document, *kids_value, max_depth));
        if (kids == nullptr || !kids->is_array()) {
            continue;
        }
        const pdf::Array& entries = kids->as_array();
        // Kids are pushed in reverse as well, with contexts nested under the parent's context and
        // a depth one greater.
        for (std::size_t i = entries.size(); i-- > 0;) {
            stack.push_back(Work{&entries[i],
                                 trail.append(work.context, "child " + std::to_string(i)),
                                 work.depth + 1, false});
        }
    }
    return {};
}

namespace {

// The first element (the root included, in document order) named dynamicRender in any
// namespace whose first child is the text "required".
bool has_required_dynamic_render(const xml::Tree& tree) {
    // A stack with children pushed in reverse gives a pre-order walk in document order. Only
    // element children are followed.
    std::vector<const xml::Node*> stack{&tree.root()};
    while (!stack.empty()) {
        const xml::Node* node = stack.back();
        stack.pop_back();
        if (node->is_element() && node->name == "dynamicRender" && !node->children.empty()) {
            const xml::Node* first = node->children.front();
            // The first child must be exactly the text "required". For example, " required" with a
            // leading space does not match.
            if (first->kind == xml::NodeKind::Text && first->text == "required") {
                return true;
            }
        }
        for (auto it = node->children.rbegin(); it != node->children.rend(); ++it) {
            if ((*it)->is_element()) {
                stack.push_back(*it);
            }
        }
    }
    return false;
}

}  // namespace

Expected<bool, PdfError> xfa_stream_is_dynamic(const pdf::Document& document,
                                               const pdf::Stream& stream,
                                               const SafetyLimits& limits) {
    auto decoded = document.decode(stream, limits.max_decoded_stream_size);
    if (!decoded) {
        // Only hitting the decoded-size cap is an error. Any other decode failure means the stream
        // is not dynamic.
        if (decoded.error().kind == pdf::DecodeError::Kind::CapExceeded) {
            return Unexpected(PdfError(PdfError::XfaDecodeLimit{limits.max_decoded_stream_size}));
        }
        return false;
    }
    const std::string& text = *decoded;
    // Invalid UTF-8, nesting that is too deep (checked both before and after parsing) and XML that
    // will not parse all count as not dynamic, not as errors.
    if (!unicode_names::is_valid_utf8(text)) {
        return false;
    }
    if (!xml_safety::preflight_xml_depth(text, xml_safety::kMaxXmlDepth)) {
        return false;
    }
    auto tree = xml::parse(text, xml_safety::bounded_parsing_options());
    if (!tree) {
        return false;
    }
    if (!xml_safety::validate_xml_depth(*tree, xml_safety::kMaxXmlDepth)) {
        return false;
    }
    return has_required_dynamic_render(*tree);
}

Expected<bool, PdfError> xfa_is_dynamic(const pdf::Document& document, const pdf::Object* xfa,
                                        const SafetyLimits& limits) {
    const uint64_t depth = limits.max_reference_depth;
    if (xfa == nullptr) {
        return false;
    }
    DORV_TRY_ASSIGN(value, object_resolution::resolve_optional(document, *xfa, depth));
    if (value == nullptr) {
        return false;
    }
    // A single stream is checked whole. Otherwise the array holds name and packet pairs, with
    // names at even indices and streams at odd ones.
    if (value->is_stream()) {
        return xfa_stream_is_dynamic(document, value->as_stream(), limits);
    }
    if (!value->is_array()) {
        return false;
    }
    const pdf::Array& elements = value->as_array();
    std::vector<const pdf::Stream*> packets;
    const pdf::Object* config = nullptr;
    for (std::size_t i = 0; i < elements.size(); ++i) {
        DORV_TRY_ASSIGN(element, object_resolution::resolve_optional(document, elements[i], depth));
        if (element == nullptr) {
            continue;
        }
        // For example, in [(preamble) s0 (config) s1 (template) s2] the packets are s0, s1 and s2,
        // and config points at s1.
        if (i % 2 == 1) {
            if (element->is_stream()) {
                packets.push_back(&element->as_stream());
            }
        } else if (element->is_string() && element->as_string() == "config") {
            // A later "config" name replaces an earlier one. The element after it is kept
            // unresolved until it is used below.
            config = i + 1 < elements.size() ? &elements[i + 1] : nullptr;
        }
    }
    // When the config packet resolves to a stream, its answer is final and the other packets are
    // not examined. Otherwise each packet is checked until one is dynamic.
    if (config != nullptr) {
        DORV_TRY_ASSIGN(packet, object_resolution::resolve_optional(document, *config, depth));
        if (packet != nullptr && packet->is_stream()) {
            return xfa_stream_is_dynamic(document, packet->as_stream(), limits);
        }
    }
    for (const pdf::Stream* packet : packets) {
        DORV_TRY_ASSIGN(dynamic, xfa_stream_is_dynamic(document, *packet, limits));
        if (dynamic) {
            return true;
        }
    }
    return false;
}

namespace {

// /Rect of four direct numbers with width and height within the 64-bit float epsilon
// of zero.
Expected<bool, PdfError> widget_has_zero_rect(const pdf::Document& document,
                                              const pdf::Dictionary& widget,
                                              const SafetyLimits& limits) {
    DORV_TRY_ASSIGN(rect, annotations::resolved_rectangle(document, widget, "Rect", limits));
    // Without a usable rectangle the widget is not zero-sized, so it still needs an appearance
    // dictionary.
    if (!rect) {
        return false;
    }
    constexpr double kEpsilon = std::numeric_limits<double>::epsilon();
    // Compares x1 − x2 and y1 − y2 against about 2.2e-16. [10 10 10 10] is zero-sized, while [0 0
    // 1e-9 0] is not.
    return std::fabs((*rect)[0] - (*rect)[2]) <= kEpsilon &&
           std::fabs((*rect)[1] - (*rect)[3]) <= kEpsilon;
}

class Inspector {
  public:
    Inspector(const pdf::Document& document, std::span<const PageEntry> pages,
              const SafetyLimits& limits)
        : document_(document),
          limits_(limits),
          boxes_(document, limits, pages),
          structure_(document, limits),
          tu_values_(document, limits, "TU") {}

    // Collects the failures of both passes, and inspect moves it out at the end.
    FormSummary summary;

    Expected<void, PdfError> inspect_acro_form();
    Expected<void, PdfError> inspect_page_widgets(std::span<const PageEntry> pages);

  private:
    Expected<bool, PdfError> widget_has_non_empty_tu(const pdf::Dictionary& widget);
    Expected<void, PdfError> inspect_widget(std::size_t index, std::size_t page_number,
                                            const pdf::Dictionary& page,
                                            const pdf::Dictionary& widget,
                                            std::optional<PdfObjectId> object_id);

    const pdf::Document& document_;
    const SafetyLimits& limits_;
    annotations::PageBoxes boxes_;
    annotations::StructureLookup structure_;
    annotations::InheritedValues tu_values_;
    // Builds the context text of AcroForm fields, shared by every visit of the field walk.
    ContextTrail trail_;
};

// /TU along the /Parent chain, starting at the Widget's parent field when that parent
// has /FT, is a string of at least one byte.
Expected<bool, PdfError> Inspector::widget_has_non_empty_tu(const pdf::Dictionary& widget) {
    const uint64_t depth = limits_.max_reference_depth;
    // The search starts at the widget itself unless its /Parent resolves to a dictionary with /FT.
    // An empty string counts the same as no /TU.
    const pdf::Dictionary* start = &widget;
    if (const pdf::Object* parent_value = widget.find("Parent")) {
        DORV_TRY_ASSIGN(parent,
                        object_resolution::resolve_optional(document_, *parent_value, depth));
        const pdf::Dictionary* parent_field =
            parent == nullptr ? nullptr : object_resolution::dictionary_based(*parent);
        if (parent_field != nullptr && parent_field->contains("FT")) {
            start = parent_field;
        }
    }
    DORV_TRY_ASSIGN(tu, tu_values_.find(*start));
    return tu != nullptr && tu->is_string() && !tu->as_string().empty();
}

Expected<void, PdfError> Inspector::inspect_acro_form() {
    const uint64_t depth = limits_.max_reference_depth;
    DORV_TRY_ASSIGN(catalog, catalog::resolve_catalog(document_, limits_));
    // A missing catalog, or an /AcroForm that does not resolve to a dictionary, ends this pass
    // without failures.
    if (!catalog) {
        return {};
    }
    const pdf::Object* acro_form_value = catalog->dictionary->find("AcroForm");
    if (acro_form_value == nullptr) {
        return {};
    }
    // The id is known only for an indirect /AcroForm, so a direct one is reported without an id.
    std::optional<PdfObjectId> acro_form_id;
    if (acro_form_value->is_ref()) {
        acro_form_id = to_object_id(acro_form_value->as_ref());
    }
    DORV_TRY_ASSIGN(resolved,
                    object_resolution::resolve_optional(document_, *acro_form_value, depth));
    const pdf::Dictionary* acro_form =
        resolved == nullptr ? nullptr : object_resolution::dictionary_based(*resolved);
    if (acro_form == nullptr) {
        return {};
    }

    if (const pdf::Object* need_value = acro_form->find("NeedAppearances")) {
        DORV_TRY_ASSIGN(need, object_resolution::resolve_optional(document_, *need_value, depth));
        // An absent, null or false value passes. true, or any other type such as the integer 0,
        // fails.
        const bool fine =
            need == nullptr || need->is_null() || (need->is_bool() && !need->as_bool());
        if (!fine) {
            summary.invalid_need_appearances.push_back(
                RuleFailure{"the catalog AcroForm has /NeedAppearances true or a non-boolean value",
                            acro_form_id});
        }
    }
    DORV_TRY_ASSIGN(dynamic, xfa_is_dynamic(document_, acro_form->find("XFA"), limits_));
    if (dynamic) {
        summary.dynamic_xfa_forms.push_back(
            RuleFailure{"the catalog AcroForm contains dynamic XFA", acro_form_id});
    }
    // Computed once and shared by every field the walk visits.
    const bool catalog_contains_lang =
        object_resolution::contains_key(*catalog->dictionary, "Lang");

    return for_each_form_field(
        document_, *acro_form, limits_, trail_,
        [&](const pdf::Dictionary& field, std::optional<PdfObjectId> id, ContextTrail::Id context,
            uint64_t) -> Expected<void, PdfError> {
            DORV_TRY_ASSIGN(element, structure_.structure_element(field));
            bool element_lang = false;
            if (element != nullptr) {
                DORV_TRY_ASSIGN(lang, object_resolution::has_non_null_entry(document_, *element,
                                                                            "Lang", depth));
                element_lang = lang;
            }
            DORV_TRY_ASSIGN(tu,
                            object_resolution::has_non_null_entry(document_, field, "TU", depth));
            // A field fails only when it has non-null /TU, its structure element (if any) lacks a
            // non-null /Lang, and the catalog has no /Lang.
            if (tu && !element_lang && !catalog_contains_lang) {
                auto& list = summary.tu_language_failures;
                list.push_back(
                    RuleFailure{trail_.text_for(list, context) +
                                    " has /TU without an associated structure or catalog /Lang",
                                id});
            }
            return {};
        });
}

Expected<void, PdfError> Inspector::inspect_widget(std::size_t index, std::size_t page_number,
                                                   const pdf::Dictionary& page,
                                                   const pdf::Dictionary& widget,
                                                   std::optional<PdfObjectId> object_id) {
    const uint64_t depth = limits_.max_reference_depth;
    DORV_TRY_ASSIGN(subtype, object_resolution::resolved_name(document_, widget, "Subtype", depth));
    // Annotations of any other subtype are ignored.
    if (subtype != "Widget") {
        return {};
    }
    const std::string context =
        "Widget annotation " + std::to_string(index) + " on page " + std::to_string(page_number);
    DORV_TRY_ASSIGN(flags, object_resolution::resolved_integer(document_, widget, "F", depth));
    // Bit value 2 of /F is the Hidden flag. A missing /F counts as not hidden.
    const bool hidden = flags && (*flags & 2) != 0;
    DORV_TRY_ASSIGN(outside, boxes_.annotation_is_outside(page_number, page, widget, object_id));
    DORV_TRY_ASSIGN(element, structure_.structure_element(widget));
    // Form nesting and the /TU-or-/Alt rule apply only to visible widgets. The appearance rule
    // applies to every widget.
    const bool visible = !hidden && !outside;

    if (visible) {
        DORV_TRY_ASSIGN(type, structure_.standard_type(element));
        if (type != "Form") {
            summary.widgets_not_nested_in_form.push_back(
                RuleFailure{context + " is not nested within a Form structure element", object_id});
        }
    }
    bool alt = false;
    if (element != nullptr) {
        DORV_TRY_ASSIGN(has_alt, object_resolution::has_non_empty_string_entry(document_, *element,
                                                                               "Alt", depth));
        alt = has_alt;
    }
    // A non-empty /Alt on the structure element is enough. Otherwise the inherited /TU must be a
    // non-empty string.
    if (visible && !alt) {
        DORV_TRY_ASSIGN(tu, widget_has_non_empty_tu(widget));
        if (!tu) {
            summary.widgets_missing_tu_or_alt.push_back(RuleFailure{
                context +
                    " has neither a non-empty inherited /TU entry nor a non-empty /Alt entry in "
                    "its enclosing structure element",
                object_id});
        }
    }
    DORV_TRY_ASSIGN(zero, widget_has_zero_rect(document_, widget, limits_));
    bool has_dictionary = false;
    if (const pdf::Object* ap_value = widget.find("AP")) {
        DORV_TRY_ASSIGN(ap, object_resolution::resolve_optional(document_, *ap_value, depth));
        has_dictionary = ap != nullptr && ap->is_dict();
    }
    // A zero-sized rectangle exempts a widget from needing /AP. Otherwise /AP must resolve to a
    // dictionary; a stream or a broken reference fails.
    if (!has_dictionary && !zero) {
        summary.widgets_without_appearances.push_back(
            RuleFailure{context + " has no appearance dictionary", object_id});
    }
    return {};
}

Expected<void, PdfError> Inspector::inspect_page_widgets(std::span<const PageEntry> pages) {
    std::set<PdfObjectId> inspected;
    return content_support::for_each_page_annotation(
        document_, pages, limits_, inspected,
        [&](std::size_t index, std::size_t page_number, const pdf::Dictionary& page,
            const pdf::Object& annotation,
            std::optional<PdfObjectId> object_id) -> Expected<void, PdfError> {
            // Annotation entries that are not dictionaries are skipped.
            if (!annotation.is_dict()) {
                return {};
            }
            return inspect_widget(index, page_number, page, annotation.as_dict(), object_id);
        });
}

}  // namespace

Expected<FormSummary, PdfError> inspect(const pdf::Document& document,
                                        std::span<const PageEntry> pages,
                                        const SafetyLimits& limits, model::InspectionNeed need) {
    // Returns an empty summary without reading the document.
    if (need == model::InspectionNeed::NotApplicable) {
        return FormSummary{};
    }
    Inspector inspector(document, pages, limits);
    // The AcroForm pass runs before the page widgets, and an error in either one discards the
    // whole summary.
    DORV_TRY(inspector.inspect_acro_form());
    DORV_TRY(inspector.inspect_page_widgets(pages));
    return std::move(inspector.summary);
}

}  // namespace dorv::forms
