/*
 * Collects the PDF/A findings about XObjects from every XObject use that content execution
 * recorded. inspect walks content.xobjects, resolves each /Subtype, and sends images used as
 * ordinary images or explicit masks to Inspection::inspect_image, forms with a declared role and
 * appearance streams to inspect_form, and PostScript XObjects straight into the summary.
 * Inspection holds the document, the limits and the reference-depth budget and fills its public
 * summary, which inspect moves out at the end. JPEG 2000 data goes through jpx_facts and
 * jp2::gather_facts. The first reader error stops the walk and is returned.
 */
#include "xobject.h"

#include <string>
#include <string_view>

#include "object_resolution.h"
#include "platform/jp2/jp2.h"

namespace dorv::xobject {

namespace {

using object_resolution::contains_key;
using object_resolution::dictionary_based;

RuleFailure jpx_failure(std::optional<PdfObjectId> id, std::string text) {
    return RuleFailure{std::move(text), id};
}

// Only a direct name or array is examined; any other /Filter value counts as no JPX filter.
// JPXDecode anywhere in an array counts, e.g. [/FlateDecode /JPXDecode].
bool has_jpx_filter(const pdf::Dictionary& dictionary) {
    const pdf::Object* filter = dictionary.find("Filter");
    if (filter == nullptr)
        return false;
    if (filter->is_name())
        return filter->as_name() == "JPXDecode";
    if (filter->is_array()) {
        for (const pdf::Object& element : filter->as_array()) {
            if (element.is_name() && element.as_name() == "JPXDecode")
                return true;
        }
    }
    return false;
}

// The facts of a stream's JPEG 2000 data: its raw content under a bare JPXDecode
// filter (read in place), otherwise what the filters before JPXDecode decode to. A
// filter chain that cannot be decoded ends the validation with the reader's error:
// skipping it would let an image whose data no checker can read pass unexamined.
Expected<jp2::Facts, PdfError> jpx_facts(const pdf::Document& document, const pdf::Stream& stream,
                                         const SafetyLimits& limits) {
    const pdf::Object* filter = stream.dict.find("Filter");
    // Only a bare name takes the in-place path; an array holding JPXDecode alone still goes
    // through document.decode.
    if (filter != nullptr && filter->is_name() && filter->as_name() == "JPXDecode") {
        // The raw size is held to the same cap as decoded data, so gather_facts never reads more
        // than max_decoded_stream_size on either path.
        if (stream.data().size() > limits.max_decoded_stream_size)
            return Unexpected(
                PdfError(PdfError::ContentDecodeLimit{limits.max_decoded_stream_size}));
        return jp2::gather_facts(stream.data());
    }
    auto decoded = document.decode(stream, limits.max_decoded_stream_size);
    if (!decoded) {
        // A cap breach maps to the same ContentDecodeLimit as the raw path; any other decode
        // failure becomes a Parse error carrying the decoder's text.
        if (decoded.error().kind == pdf::DecodeError::Kind::CapExceeded)
            return Unexpected(
                PdfError(PdfError::ContentDecodeLimit{limits.max_decoded_stream_size}));
        return Unexpected(PdfError(PdfError::Parse{ParseFailure{decoded.error().text}}));
    }
    return jp2::gather_facts(*decoded);
}

class Inspection {
  public:
    // depth_ starts at max_reference_depth and is the budget handed to every reference resolution
    // of this inspection.
    Inspection(const pdf::Document& document, const SafetyLimits& limits)
        : document_(document), limits_(limits), depth_(limits.max_reference_depth) {}

    // Public so that inspect can add PostScript XObject findings and move the result out.
    XObjectSummary summary;

    Expected<void, PdfError> inspect_image(const content_support::XObjectUse& use,
                                           const pdf::Dictionary& dictionary,
                                           std::optional<PdfObjectId> id) {
        // The JPEG 2000 checks need stream data, so they run only for ordinary images whose object
        // is a stream; explicit masks never reach them.
        if (use.is_ordinary_image() && has_jpx_filter(dictionary) && use.object.is_stream()) {
            DORV_TRY(inspect_jpeg2000(use.object.as_stream(), id));
        }
        if (contains_key(dictionary, "OPI"))
            summary.image_opi.push_back({"image dictionary contains /OPI", id});
        if (contains_key(dictionary, "Alternates"))
            summary.image_alternates.push_back({"image dictionary contains /Alternates", id});
        if (contains_key(dictionary, "Interpolate")) {
            auto interpolate =
                object_resolution::resolved_bool(document_, dictionary, "Interpolate", depth_);
            DORV_TRY(interpolate);
            // Anything but a resolved false fails, including an entry that resolves to no boolean
            // at all.
            if (*interpolate != std::optional<bool>(false))
                summary.image_interpolate.push_back(
                    {"image dictionary /Interpolate is not false", id});
        }
        auto bits =
            object_resolution::resolved_integer(document_, dictionary, "BitsPerComponent", depth_);
        DORV_TRY(bits);
        const pdf::Object* image_mask = dictionary.find("ImageMask");
        const bool is_image_mask =
            image_mask != nullptr && image_mask->is_bool() && image_mask->as_bool();
        // Without a /BitsPerComponent integer no depth check applies, though the findings above
        // stay.
        if (!*bits)
            return {};
        const int64_t value = **bits;
        if (use.explicit_mask && value != 1) {
            summary.mask_bits_per_component.push_back(
                {"image mask dictionary has /BitsPerComponent " + std::to_string(value), id});
        }
        // Stencil masks (/ImageMask true) are left out of the ordinary depth rules. A value of 16
        // fails only the PDF/A-1 list, while 3 fails both lists.
        if (use.is_ordinary_image() && !is_image_mask) {
            const std::string text =
                "image dictionary has /BitsPerComponent " + std::to_string(value);
            const bool pdfa1 = value == 1 || value == 2 || value == 4 || value == 8;
            if (!pdfa1)
                summary.image_bits_per_component.push_back({text, id});
            if (!pdfa1 && value != 16)
                summary.image_bits_per_component_pdfa2.push_back({text, id});
        }
        return {};
    }

    Expected<void, PdfError> inspect_form(const pdf::Dictionary& dictionary,
                                          std::optional<PdfObjectId> id) {
        auto subtype2 = object_resolution::resolved_name(document_, dictionary, "Subtype2", depth_);
        DORV_TRY(subtype2);
        // Either /Subtype2 /PS or a /PS entry that resolves to something other than null marks the
        // form as PostScript.
        bool postscript = *subtype2 == std::optional<std::string_view>("PS");
        if (const pdf::Object* ps = dictionary.find("PS")) {
            auto resolved = object_resolution::resolve_optional(document_, *ps, depth_);
            DORV_TRY(resolved);
            if (*resolved != nullptr && !(*resolved)->is_null())
                postscript = true;
        }
        if (contains_key(dictionary, "OPI"))
            summary.form_opi.push_back({"Form dictionary contains /OPI", id});
        if (postscript)
            summary.form_postscript.push_back(
                {"Form dictionary contains /PS or /Subtype2 /PS", id});
        if (contains_key(dictionary, "Ref"))
            summary.form_reference.push_back({"Form dictionary contains /Ref", id});
        return {};
    }

  private:
    Expected<void, PdfError> inspect_jpeg2000(const pdf::Stream& stream,
                                              std::optional<PdfObjectId> id) {
        auto gathered = jpx_facts(document_, stream, limits_);
        DORV_TRY(gathered);
        const jp2::Facts& facts = *gathered;
        auto& lists = summary.jpeg2000_failures;
        // An absent channel count gives no finding; 1, 3 and 4 pass, so 2 channels fails.
        if (facts.channels && *facts.channels != 1 && *facts.channels != 3 &&
            *facts.channels != 4) {
            lists[0].push_back(
                jpx_failure(id, "has " + std::to_string(*facts.channels) + " colour channels"));
        }
        // Checked only with two or more colour specifications; approx_one must then be exactly 1.
        if (facts.methods.size() >= 2 && facts.approx_one != 1) {
            lists[1].push_back(
                jpx_failure(id, "has an invalid number of APPROX=1 colour specifications"));
        }
        // One finding per image, however many methods fall outside 1 to 3.
        for (uint8_t method : facts.methods) {
            if (method < 1 || method > 3) {
                lists[2].push_back(jpx_failure(id, "has an invalid JPEG2000 colour method"));
                break;
            }
        }
        if (facts.enum_cs == 19u)
            lists[3].push_back(jpx_failure(id, "uses enumerated colour space 19 (CIEJab)"));
        bool bad_depth = false;
        // Every depth must lie in 1 to 38 and equal the first, so {8, 8, 16} fails on the third;
        // an empty list passes without front being read.
        for (uint32_t depth : facts.depths) {
            if (depth < 1 || depth > 38 || depth != facts.depths.front())
                bad_depth = true;
        }
        if (bad_depth)
            lists[4].push_back(jpx_failure(id, "has an invalid or inconsistent bit depth"));
        return {};
    }

    const pdf::Document& document_;
    const SafetyLimits& limits_;
    uint64_t depth_;
};

}  // namespace

Expected<XObjectSummary, PdfError> inspect(const pdf::Document& document,
                                           const ContentExecutionSummary& content,
                                           const SafetyLimits& limits, model::InspectionNeed need) {
    // Returns before any XObject is touched.
    if (need == model::InspectionNeed::NotApplicable)
        return XObjectSummary{};
    Inspection inspection(document, limits);
    for (const auto& [key, use] : content.xobjects) {
        // Uses whose object has no dictionary are passed over without a finding.
        const pdf::Dictionary* dictionary = dictionary_based(use.object);
        if (dictionary == nullptr)
            continue;
        const std::optional<PdfObjectId> id = key.object_id();
        auto subtype = object_resolution::resolved_name(document, *dictionary, "Subtype",
                                                        limits.max_reference_depth);
        DORV_TRY(subtype);
        const std::optional<std::string_view> name = *subtype;
        // An image reached neither as an ordinary image nor as an explicit mask is not inspected.
        if (name == "Image" && (use.is_ordinary_image() || use.explicit_mask)) {
            DORV_TRY(inspection.inspect_image(use, *dictionary, id));
        }
        // Appearance streams are inspected as forms whatever their /Subtype, so one XObject can go
        // through more than one branch.
        if ((name == "Form" && use.has_declared_xobject_role()) || use.appearance) {
            DORV_TRY(inspection.inspect_form(*dictionary, id));
        }
        if (name == "PS" && use.has_declared_xobject_role())
            inspection.summary.postscript_xobject.push_back({"XObject has /Subtype /PS", id});
    }
    return std::move(inspection.summary);
}

}  // namespace dorv::xobject
