// Documents and options shared by the tests of the validation driver.
#pragma once

#include <ostream>
#include <string>

#include "error.h"
#include "safety_limits.h"
#include "testing/pdf_files.h"
#include "validation_options.h"

namespace dorv {

// Test output names errors by their messages.
inline void PrintTo(const ValidationError& error, std::ostream* out) {
    *out << error.message();
}
inline void PrintTo(const PdfError& error, std::ostream* out) {
    *out << error.message();
}

namespace validation_fixtures {

using testing::PdfBuilder;

// One page whose content stream is stored unfiltered.
inline PdfBuilder one_page(const std::string& content = "0 0 m 10 10 l n") {
    PdfBuilder fixture;
    fixture.add(1, "<< /Type /Catalog /Pages 2 0 R >>")
        .add(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>")
        .add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>")
        .add(4, "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content +
                    "\nendstream");
    fixture.trailer = "/Root 1 0 R /ID [<0102> <0102>]";
    return fixture;
}

// An XMP packet with the given identification properties inside rdf:Description.
inline std::string xmp_packet(const std::string& properties) {
    return "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
           "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">"
           "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
           "<rdf:Description rdf:about=\"\" xmlns:pdfaid=\"http://www.aiim.org/pdfa/ns/id/\" "
           "xmlns:pdfuaid=\"http://www.aiim.org/pdfua/ns/id/\" "
           "xmlns:dc=\"http://purl.org/dc/elements/1.1/\">" +
           properties + "</rdf:Description></rdf:RDF></x:xmpmeta>\n<?xpacket end=\"w\"?>";
}

// One page and a catalog /Metadata stream holding `packet`.
// The default content builds a path and paints nothing, so that it selects no colour
// space: without an output intent the document stays compliant.
inline PdfBuilder with_metadata(const std::string& packet,
                                const std::string& content = "0 0 m 10 10 l n") {
    PdfBuilder fixture = one_page(content);
    fixture.add(1, "<< /Type /Catalog /Pages 2 0 R /Metadata 5 0 R >>")
        .add(5, "<< /Type /Metadata /Subtype /XML /Length " + std::to_string(packet.size()) +
                    " >>\nstream\n" + packet + "\nendstream");
    return fixture;
}

inline ValidationOptions with_profile(ValidationProfile profile, SafetyLimits limits = {}) {
    ValidationOptions options;
    options.profile = profile;
    options.limits = limits;
    return options;
}

}  // namespace validation_fixtures
}  // namespace dorv
