/*
 * Checks model::PdfDocument::normalize and prepare_for_validation against small PDFs built with
 * PdfBuilder and loaded strictly. Each test covers one area of the summary: trailer, Info, catalog
 * metadata and XMP, output intents with their ICC profiles, fonts, a missing catalog, and
 * encryption. The local normalize helper returns the loaded document together with its summary, so
 * a test can keep the document alive and call normalize on it again. base() supplies object 1 as
 * the catalog, object 2 as the page tree and object 3 as one page; tests add objects at other
 * numbers and set the trailer themselves. Table-driven tests rebuild the fixture for each case and
 * label failures with SCOPED_TRACE.
 */
#include "model.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "preparation.h"
#include "testing/pdf_files.h"
#include "text.h"

namespace dorv {
namespace {

using testing::PdfBuilder;
using testing::stream_body;

// Pairs a summary with the document it came from. The document is a shared_ptr so the caller can
// keep it after the helper returns, as FontCounts does for its second normalize call.
struct Normalized {
    std::shared_ptr<const pdf::Document> document;
    Expected<model::PdfDocument, PdfError> summary;
};

// A document that fails to load comes back as a null pointer with a ReferenceDepth{0} error, so
// callers that check only summary still see a failure. The final true argument turns on font
// counting; FontCounts shows that false leaves fonts.total at 0.
Normalized normalize(const std::string& bytes, const SafetyLimits& limits = {},
                     std::optional<uint64_t> page_count = std::nullopt) {
    auto document = testing::load_strict(bytes);
    if (!document)
        return {nullptr, Unexpected(PdfError(PdfError::ReferenceDepth{0}))};
    auto summary = model::PdfDocument::normalize(*document, limits, page_count, true);
    return {document, std::move(summary)};
}

// A catalog with one page; `catalog_entries` are added to the catalog.
PdfBuilder base(const std::string& catalog_entries = "") {
    PdfBuilder fixture;
    fixture.add(1, "<< /Type /Catalog /Pages 2 0 R " + catalog_entries + " >>")
        .add(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>")
        .add(3, "<< /Type /Page /Parent 2 0 R >>");
    return fixture;
}

TEST(DocumentSummaryTest, EveryFieldOfASmallDocument) {
    const std::string packet =
        "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?>"
        "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF "
        "xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'/></x:xmpmeta>"
        "<?xpacket end='w'?>";
    PdfBuilder fixture = base("/Metadata 10 0 R /OutputIntents [7 0 R]");
    // The Producer string ends in an escaped NUL, which the Info expectation below shows is
    // removed. Font object 11 is referenced by nothing, yet it still counts toward fonts.total.
    fixture.add(4, "<< /Title (T) /Producer (P\\000) >>")
        .add(7, "<< /Type /OutputIntent /S /GTS_PDFA1 >>")
        .add(10, stream_body("/Type /Metadata /Subtype /XML", packet))
        .add(11, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    // Size is not written here but appears in trailer_keys, so the builder adds it. The keys come
    // back sorted by name.
    fixture.trailer = "/Root 1 0 R /Info 4 0 R /ID [<AB> <CD>]";
    auto [document, summary] = normalize(fixture.build());
    ASSERT_TRUE(summary) << summary.error().message();
    const model::PdfDocument& d = *summary;
    EXPECT_EQ(d.version, "1.7");
    EXPECT_FALSE(d.encrypted);
    EXPECT_EQ(d.encryption_permissions, std::nullopt);
    EXPECT_EQ(d.encryption_dictionary_object, std::nullopt);
    EXPECT_FALSE(d.encrypted_content_unavailable);
    EXPECT_EQ(d.catalog_reference, (PdfObjectId{1, 0}));
    EXPECT_TRUE(d.catalog_present);
    EXPECT_EQ(d.page_count, 1u);
    EXPECT_EQ(d.trailer_keys, (std::vector<std::string>{"ID", "Info", "Root", "Size"}));
    EXPECT_EQ(d.trailer_id, (std::vector<std::string>{"\xAB", "\xCD"}));
    EXPECT_EQ(d.info.values,
              (std::map<std::string, std::string>{{"Producer", "P"}, {"Title", "T"}}));
    EXPECT_EQ(d.info_object, (PdfObjectId{4, 0}));
    // The XMP expectation follows whatever metadata::parse_xmp makes of the same packet, so this
    // test does not depend on whether that reader accepts the packet.
    EXPECT_EQ(d.xmp.has_value(), metadata::parse_xmp(packet).has_value());
    EXPECT_EQ(d.xmp_object, (PdfObjectId{10, 0}));
    EXPECT_EQ(d.xmp_parse_error.has_value(), !d.xmp.has_value());
    EXPECT_EQ(d.catalog_metadata, (model::CatalogMetadataStream{true, true, true, true, false}));
    EXPECT_TRUE(d.output_intents_summary.present);
    EXPECT_TRUE(d.output_intents_summary.is_array);
    ASSERT_EQ(d.output_intents_summary.entries.size(), 1u);
    const model::OutputIntentSummary& intent = d.output_intents_summary.entries[0];
    EXPECT_EQ(intent.object_id, (PdfObjectId{7, 0}));
    EXPECT_TRUE(intent.is_dictionary_based);
    EXPECT_TRUE(intent.subtype_present);
    EXPECT_EQ(intent.subtype, "GTS_PDFA1");
    EXPECT_FALSE(intent.dest_output_profile_present);
    EXPECT_FALSE(intent.dest_output_profile_ref_present);
    EXPECT_EQ(intent.dest_output_profile_id, std::nullopt);
    EXPECT_FALSE(intent.dest_output_profile_is_stream);
    EXPECT_EQ(intent.dest_output_profile_header, std::nullopt);
    EXPECT_EQ(intent.dest_output_profile_decode_error, std::nullopt);
    EXPECT_EQ(d.fonts.total, 1u);
    EXPECT_EQ(d.fonts.embedded, 0u);
    // Seven objects: 1, 2 and 3 from base, plus 4, 7, 10 and 11.
    EXPECT_EQ(d.object_count, 7u);
}

TEST(DocumentSummaryTest, TrailerKeysAndIdentifier) {
    struct Case {
        std::string id;
        std::optional<std::vector<std::string>> expected;
    };
    // /ID gives a value only when it is a direct array of exactly two strings, hex or literal, and
    // an empty string counts. One or three elements, a reference element, a non-array or no /ID
    // all give nullopt. trailer_keys still lists ID whenever the key is written, whatever its
    // value.
    const Case cases[] = {
        {"/ID [<01> <02>]", std::vector<std::string>{"\x01", "\x02"}},
        {"/ID [(a) <>]", std::vector<std::string>{"a", ""}},
        {"/ID [<01>]", std::nullopt},
        {"/ID [<01> <02> <03>]", std::nullopt},
        {"/ID [<01> 3 0 R]", std::nullopt},
        {"/ID (x)", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        PdfBuilder fixture = base();
        fixture.add(4, "<< >>");
        fixture.trailer = "/Root 1 0 R /Info 4 0 R " + c.id;
        auto [document, summary] = normalize(fixture.build());
        ASSERT_TRUE(summary);
        EXPECT_EQ(summary->trailer_id, c.expected);
        // Keys are expected in sorted order, so ID goes in front when it is written.
        std::vector<std::string> keys = {"Info", "Root", "Size"};
        if (!c.id.empty())
            keys.insert(keys.begin(), "ID");
        EXPECT_EQ(summary->trailer_keys, keys);
    }
}

TEST(DocumentSummaryTest, InfoEntriesAsTexts) {
    struct Case {
        std::string entries;
        std::map<std::string, std::string> expected;
    };
    // One trailing NUL is removed from Title, but the second of two survives, and CreationDate
    // keeps its NUL. Numbers, names, arrays and dictionaries are rendered as text. Null values, a
    // /Trapped name, a numeric /ModDate and unknown keys are left out, while a /Trapped string is
    // kept. A missing target or a self-referencing object drops only that entry. A string starting
    // with the FE FF byte order mark is read as UTF-16BE.
    const Case cases[] = {
        {"/Title (Report\\000)", {{"Title", "Report"}}},
        {"/Title (A\\000\\000)", {{"Title", std::string("A\0", 2)}}},
        {"/CreationDate (D:2020\\000)", {{"CreationDate", std::string("D:2020\0", 7)}}},
        {"/Title 12 /Author 2.0 /Subject 1.25 /Keywords /Final",
         {{"Title", "12"}, {"Author", "2.0"}, {"Subject", "1.25"}, {"Keywords", "/Final"}}},
        {"/Title [1 (a) /B 4 0 R]", {{"Title", "[1, a, /B, 4 0 R]"}}},
        {"/Title << /A 1 /B 2 >>", {{"Title", "dictionary(size = 2)"}}},
        {"/Title null /Producer true /Creator false",
         {{"Producer", std::string(model::kBooleanObjectText)},
          {"Creator", std::string(model::kBooleanObjectText)}}},
        {"/Trapped /True /ModDate 5", {}},
        {"/Trapped (True)", {{"Trapped", "True"}}},
        {"/Author 9 0 R /Title 6 0 R", {{"Title", "Indirect"}}},  // 9 is missing
        {"/Title 7 0 R", {}},                                     // 7 refers to itself
        {"/Title <FEFF00410042>", {{"Title", "AB"}}},
        {"/Unknown (x)", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entries);
        PdfBuilder fixture = base();
        // Object 6 is an indirect string and object 7 points at itself, so the cases can reach
        // both through references inside Info.
        fixture.add(4, "<< " + c.entries + " >>").add(6, "(Indirect)").add(7, "7 0 R");
        fixture.trailer = "/Root 1 0 R /Info 4 0 R";
        auto [document, summary] = normalize(fixture.build());
        ASSERT_TRUE(summary) << summary.error().message();
        EXPECT_EQ(summary->info.values, c.expected);
        EXPECT_EQ(summary->info_object, (PdfObjectId{4, 0}));
    }

    // /Info that cannot be read leaves the entries empty.
    const std::pair<std::string, std::optional<PdfObjectId>> unreadable[] = {
        {"/Info 9 0 R", PdfObjectId{9, 0}},
        {"/Info << /Title (Direct) >>", std::nullopt},
        {"/Info 5 0 R", PdfObjectId{5, 0}},
    };
    // info_object records the reference whenever /Info is one, even if the target is missing (9)
    // or is an array (5). A direct /Info dictionary has no object id but its entries are still
    // read. That is why values are empty exactly when an id is expected.
    for (const auto& [trailer, object] : unreadable) {
        SCOPED_TRACE(trailer);
        PdfBuilder fixture = base();
        fixture.add(5, "[(a)]");
        fixture.trailer = "/Root 1 0 R " + trailer;
        auto [document, summary] = normalize(fixture.build());
        ASSERT_TRUE(summary);
        EXPECT_EQ(summary->info_object, object);
        EXPECT_EQ(summary->info.values.empty(), object.has_value());
    }
}

TEST(DocumentSummaryTest, CatalogMetadataFlagsAndXmpErrors) {
    const std::string xmp = "<?xpacket begin=''?><x:xmpmeta xmlns:x='adobe:ns:meta/'/>";
    struct Case {
        const char* name;
        std::string metadata_object;  // object 10
        model::CatalogMetadataStream flags;
        std::optional<std::string> parse_error;
    };
    // A decode failure lands in xmp_parse_error while the summary itself still succeeds. Across
    // the cases, the third flag drops when /Type is a reference, the fifth is set only for a
    // non-null /Filter, and a dictionary in place of a stream keeps only the first flag.
    const Case cases[] = {
        {"stream with type, subtype and a broken filter",
         stream_body("/Type /Metadata /Subtype /XML /Filter /FlateDecode", "garbage"),
         {true, true, true, true, true},
         "could not decode XMP stream: couldn't decompress stream"},
        {"type written as a reference",
         stream_body("/Type 11 0 R /Subtype /XML", xmp),
         {true, true, false, true, false},
         std::nullopt},
        {"filter null",
         stream_body("/Type /Metadata /Subtype /XML /Filter null", xmp),
         {true, true, true, true, false},
         std::nullopt},
        {"a dictionary",
         "<< /Type /Metadata >>",
         {true, false, false, false, false},
         "required object has an unexpected type: Metadata is not a stream"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PdfBuilder fixture = base("/Metadata 10 0 R");
        // Object 11 is the bare name /Metadata, so the second case can write /Type as a reference
        // to it.
        fixture.add(10, c.metadata_object).add(11, "/Metadata");
        auto [document, summary] = normalize(fixture.build());
        ASSERT_TRUE(summary) << summary.error().message();
        EXPECT_EQ(summary->catalog_metadata, c.flags);
        EXPECT_EQ(summary->catalog_metadata.is_valid(), c.flags.is_valid());
        EXPECT_EQ(summary->xmp_object, (PdfObjectId{10, 0}));
        EXPECT_EQ(summary->xmp_parse_error, c.parse_error);
    }

    // Object 10 is never added, so the reference dangles. The entry still counts as present, and
    // the error text names the unresolved reference.
    PdfBuilder missing = base("/Metadata 10 0 R");
    auto [document, summary] = normalize(missing.build());
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->catalog_metadata,
              (model::CatalogMetadataStream{true, false, false, false, false}));
    EXPECT_EQ(summary->xmp_parse_error,
              "required object has an unexpected type: Metadata reference does not resolve to an "
              "object");
}

TEST(DocumentSummaryTest, XmpPacketGoesToTheXmpReader) {
    const std::string packet =
        "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?>"
        "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF "
        "xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
        "<rdf:Description rdf:about='' xmlns:pdfaid='http://www.aiim.org/pdfa/ns/id/'>"
        "<pdfaid:part>2</pdfaid:part><pdfaid:conformance>B</pdfaid:conformance>"
        "</rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end='w'?>";
    const std::string garbage = "<x:xmpmeta><unclosed>";
    // A well-formed packet and unbalanced XML both go through the stream. The summary must agree
    // with a direct parse_xmp call, carrying either the parsed pdfa_parts or the reader's error
    // text unchanged.
    for (const std::string* data : {&packet, &garbage}) {
        PdfBuilder fixture = base("/Metadata 10 0 R");
        fixture.add(10, stream_body("/Type /Metadata /Subtype /XML", *data));
        auto [document, summary] = normalize(fixture.build());
        ASSERT_TRUE(summary) << summary.error().message();
        auto expected = metadata::parse_xmp(*data);
        ASSERT_EQ(summary->xmp.has_value(), expected.has_value());
        EXPECT_EQ(summary->xmp_parse_error.has_value(), !expected.has_value());
        if (expected) {
            EXPECT_EQ(summary->xmp->pdfa_parts, expected->pdfa_parts);
        } else {
            EXPECT_EQ(summary->xmp_parse_error, expected.error());
        }
    }
    // These two checks fix what each input does, so the loop really covers both branches.
    EXPECT_TRUE(metadata::parse_xmp(packet));
    EXPECT_FALSE(metadata::parse_xmp(garbage));
}

TEST(DocumentSummaryTest, DecodedSizeLimits) {
    const std::string data(100, 'a');
    PdfBuilder fixture =
        base("/Metadata 10 0 R /OutputIntents [<< /S /GTS_PDFA1 /DestOutputProfile 11 0 R >>]");
    // The XMP stream decodes to 100 bytes and the profile to 101.
    fixture.add(10, stream_body("/Type /Metadata /Subtype /XML", data))
        .add(11, stream_body("/N 3", data + "x"));
    const std::string bytes = fixture.build();

    // At a cap of 101 both fit. At 100 only the profile is over, and normalize fails outright with
    // the ICC message. At 99 both are over and the XMP message is the one returned. Unlike a
    // broken filter, exceeding the cap fails the whole summary instead of being recorded in a
    // field.
    SafetyLimits limits;
    limits.max_decoded_stream_size = 101;
    EXPECT_TRUE(normalize(bytes, limits).summary);
    limits.max_decoded_stream_size = 100;
    auto icc = normalize(bytes, limits).summary;
    ASSERT_FALSE(icc);
    EXPECT_EQ(icc.error().message(),
              "ICC profile stream exceeds the decoded-size limit: couldn't decompress stream");
    limits.max_decoded_stream_size = 99;
    auto xmp = normalize(bytes, limits).summary;
    ASSERT_FALSE(xmp);
    EXPECT_EQ(xmp.error().message(),
              "XMP metadata stream exceeds the decoded-size limit: couldn't decompress stream");
}

// Builds a header-only profile of size bytes: bytes 8 and 9 hold the version, 12 to 15 the device
// class, 16 to 19 the colour space, and the rest is zero. The buffer is made at least 20 bytes so
// both four-byte replaces fit, then cut to size. With size 19 the colour space loses its last
// byte, which OutputIntents uses to get no header.
std::string icc_profile(std::string_view device_class, std::string_view color_space, uint8_t major,
                        uint8_t minor, size_t size = 128) {
    std::string profile(std::max<size_t>(size, 20), '\0');
    profile[8] = static_cast<char>(major);
    profile[9] = static_cast<char>(minor);
    profile.replace(12, 4, device_class);
    profile.replace(16, 4, color_space);
    profile.resize(size);
    return profile;
}

TEST(DocumentSummaryTest, OutputIntents) {
    // Five entries of different shapes: dictionary 7, missing object 8, dictionary 12 whose /S is
    // a reference, a direct dictionary with a string /S, and the integer 5.
    PdfBuilder fixture = base("/OutputIntents [7 0 R 8 0 R 12 0 R << /S (GTS_PDFA1) >> 5]");
    // A null /DestOutputProfileRef counts as absent, while the empty dictionary in object 12
    // counts as present.
    fixture.add(7, "<< /S /GTS_PDFA1 /DestOutputProfile 11 0 R /DestOutputProfileRef null >>")
        .add(11, stream_body("/N 3", icc_profile("prtr", "CMYK", 2, 0x10)))
        .add(12, "<< /S 13 0 R /DestOutputProfile 14 0 R /DestOutputProfileRef << >> >>")
        .add(13, "/GTS_PDFA1")
        .add(14, stream_body("/N 3", icc_profile("prtr", "RGB ", 4, 0x20, 19)));
    auto [document, summary] = normalize(fixture.build());
    ASSERT_TRUE(summary) << summary.error().message();
    const model::OutputIntentsSummary& intents = summary->output_intents_summary;
    EXPECT_TRUE(intents.present);
    EXPECT_TRUE(intents.is_array);
    ASSERT_EQ(intents.entries.size(), 5u);

    const model::OutputIntentSummary& first = intents.entries[0];
    EXPECT_EQ(first.object_id, (PdfObjectId{7, 0}));
    EXPECT_TRUE(first.is_dictionary_based);
    EXPECT_TRUE(first.subtype_present);
    EXPECT_EQ(first.subtype, "GTS_PDFA1");
    EXPECT_FALSE(first.dest_output_profile_ref_present);
    EXPECT_TRUE(first.dest_output_profile_present);
    EXPECT_EQ(first.dest_output_profile_id, (PdfObjectId{11, 0}));
    EXPECT_TRUE(first.dest_output_profile_is_stream);
    ASSERT_TRUE(first.dest_output_profile_header);
    EXPECT_EQ(first.dest_output_profile_header->device_class, "prtr");
    EXPECT_EQ(first.dest_output_profile_header->color_space, "CMYK");
    EXPECT_EQ(first.dest_output_profile_header->version_major, 2);
    // The minor version byte 0x10 gives 1, so the header reader takes the minor version from the
    // high nibble of byte 9.
    EXPECT_EQ(first.dest_output_profile_header->version_minor, 1);
    EXPECT_EQ(first.dest_output_profile_decode_error, std::nullopt);

    // A missing target still keeps its object id, but no dictionary fields are read from it.
    model::OutputIntentSummary missing;  // 8 0 R: only the identity
    missing.object_id = PdfObjectId{8, 0};
    EXPECT_EQ(intents.entries[1].object_id, missing.object_id);
    EXPECT_FALSE(intents.entries[1].is_dictionary_based);
    EXPECT_FALSE(intents.entries[1].subtype_present);

    const model::OutputIntentSummary& third = intents.entries[2];
    EXPECT_EQ(third.subtype, "GTS_PDFA1");  // through a reference
    EXPECT_TRUE(third.dest_output_profile_ref_present);
    EXPECT_TRUE(third.dest_output_profile_is_stream);
    EXPECT_EQ(third.dest_output_profile_header, std::nullopt);  // 19 bytes
    EXPECT_EQ(third.dest_output_profile_decode_error, std::nullopt);

    const model::OutputIntentSummary& fourth = intents.entries[3];
    EXPECT_EQ(fourth.object_id, std::nullopt);
    EXPECT_TRUE(fourth.subtype_present);
    EXPECT_EQ(fourth.subtype, std::nullopt);  // a string
    EXPECT_FALSE(intents.entries[4].is_dictionary_based);

    // A non-array /OutputIntents, here the page dictionary, is present but yields no entries.
    PdfBuilder not_array = base("/OutputIntents 3 0 R");
    auto other = normalize(not_array.build()).summary;
    ASSERT_TRUE(other);
    EXPECT_TRUE(other->output_intents_summary.present);
    EXPECT_FALSE(other->output_intents_summary.is_array);
    EXPECT_TRUE(other->output_intents_summary.entries.empty());
}

TEST(DocumentSummaryTest, AsciiHexFallback) {
    struct Case {
        std::string filter;
        std::string data;
        uint64_t cap;
        std::optional<std::string> bytes;
        std::optional<std::string> error;
        bool applies = true;
    };
    const std::string limit_error = "decoded stream exceeds configured limit of 1 bytes";
    // decode_ascii_hex_stream applies only when /Filter is the single name ASCIIHexDecode; an
    // array or /AHx returns no result at all. It skips whitespace, stops at the closing >, and
    // pads an odd final digit with 0, so 616 gives a then 0x60. It rejects other characters, NUL
    // included. It fails once the output passes the cap: at cap 1, 61 fits, but 6162 and 616 each
    // need two bytes.
    const Case cases[] = {
        {"/ASCIIHexDecode", "61 62>", 100, "ab", std::nullopt},
        {"/ASCIIHexDecode", "616", 100, "a`", std::nullopt},
        {"/ASCIIHexDecode", "6\t1\n>zz", 100, "a", std::nullopt},
        {"/ASCIIHexDecode", "6x", 100, std::nullopt, "invalid ASCII hexadecimal stream"},
        {"/ASCIIHexDecode", std::string("6\0", 2), 100, std::nullopt,
         "invalid ASCII hexadecimal stream"},
        {"/ASCIIHexDecode", "61", 1, "a", std::nullopt},
        {"/ASCIIHexDecode", "6162", 1, std::nullopt, limit_error},
        {"/ASCIIHexDecode", "616", 1, std::nullopt, limit_error},
        {"[/ASCIIHexDecode]", "61", 100, std::nullopt, std::nullopt, false},
        {"/AHx", "61", 100, std::nullopt, std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filter + " " + c.data);
        pdf::Dictionary dictionary;
        // Builds the /Filter value directly, either as a one-element array or as a name without
        // the leading slash.
        pdf::Object filter = c.filter[0] == '['
                                 ? pdf::Object::array({pdf::Object::name("ASCIIHexDecode")})
                                 : pdf::Object::name(c.filter.substr(1));
        dictionary.set("Filter", filter);
        const pdf::Stream stream(dictionary, c.data);
        auto result = model::decode_ascii_hex_stream(stream, c.cap);
        ASSERT_EQ(result.has_value(), c.applies);
        if (!c.applies)
            continue;
        if (c.bytes) {
            ASSERT_TRUE(*result);
            EXPECT_EQ(**result, *c.bytes);
        } else {
            ASSERT_FALSE(*result);
            EXPECT_EQ(result->error(), *c.error);
        }
    }
}

TEST(DocumentSummaryTest, OutputProfileDecodeErrors) {
    // Profiles the reader cannot decode: an ASCIIHex stream goes through the
    // fallback, any other filter records the reader's text.
    struct Case {
        std::string entries;
        std::string data;
        std::optional<std::string> error;
        std::optional<std::string> device_class;
    };
    const std::string profile = icc_profile("mntr", "RGB ", 2, 0x10, 20);
    // Hex-encodes the 20-byte profile in lowercase, so the last case decodes through the fallback
    // to a readable header.
    std::string hex;
    for (unsigned char b : profile) {
        static const char kDigits[] = "0123456789abcdef";
        hex += kDigits[b >> 4];
        hex += kDigits[b & 15];
    }
    const Case cases[] = {
        {"/Filter /FlateDecode", "garbage",
         "could not decode ICC output profile stream: couldn't decompress stream", std::nullopt},
        {"/Filter /ASCIIHexDecode", "6x",
         "could not decode ICC output profile stream: invalid ASCII hexadecimal stream",
         std::nullopt},
        {"/Filter [/ASCIIHexDecode]", "6x",
         "could not decode ICC output profile stream: couldn't decompress stream", std::nullopt},
        {"/Filter /ASCIIHexDecode", hex + ">", std::nullopt, "mntr"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entries + " " + c.data);
        // Two intents share the profile stream: it is decoded once, and both
        // entries read the same result.
        PdfBuilder fixture = base(
            "/OutputIntents [<< /S /GTS_PDFA1 /DestOutputProfile 11 0 R >> "
            "<< /S /GTS_PDFX /DestOutputProfile 11 0 R >>]");
        fixture.add(11, stream_body(c.entries, c.data));
        // The observer counts only decodes whose raw data equals this case's stream, so other
        // streams do not add to the count.
        struct ProfileDecodes {
            std::string_view data;
            int count = 0;
        } decodes{c.data};
        pdf::set_decode_observer(
            [](const pdf::Stream& stream, void* context) {
                auto* profile = static_cast<ProfileDecodes*>(context);
                profile->count += stream.data() == profile->data ? 1 : 0;
            },
            &decodes);
        auto [document, summary] = normalize(fixture.build());
        // Cleared right after normalize because its context points at decodes, a local of this
        // loop iteration.
        pdf::set_decode_observer(nullptr, nullptr);
        ASSERT_TRUE(summary) << summary.error().message();
        // One decode for two intents sharing object 11 shows the result is reused per stream, and
        // both entries below carry the same error or header.
        EXPECT_EQ(decodes.count, 1);
        ASSERT_EQ(summary->output_intents_summary.entries.size(), 2u);
        for (const model::OutputIntentSummary& entry : summary->output_intents_summary.entries) {
            EXPECT_TRUE(entry.dest_output_profile_is_stream);
            EXPECT_EQ(entry.dest_output_profile_decode_error, c.error);
            EXPECT_EQ(entry.dest_output_profile_header.has_value(), c.device_class.has_value());
            if (c.device_class) {
                EXPECT_EQ(entry.dest_output_profile_header->device_class, *c.device_class);
            }
        }
    }
}

TEST(DocumentSummaryTest, CyclicChainsEndTheSummaryWhereTheyAreResolved) {
    // Objects 90 and 91 refer to each other. Every place the summary resolves
    // with the depth-bounded lookup passes the error on; an Info entry drops it.
    struct Case {
        std::string trailer;
        std::string catalog_entries;
        bool fails;
    };
    const Case cases[] = {
        {"/Root 90 0 R", "", true},
        {"/Root 1 0 R /Info 90 0 R", "", true},
        {"/Root 1 0 R", "/Metadata 90 0 R", true},
        {"/Root 1 0 R", "/OutputIntents 90 0 R", true},
        {"/Root 1 0 R", "/OutputIntents [90 0 R]", true},
        {"/Root 1 0 R", "/OutputIntents [<< /S 90 0 R >>]", true},
        {"/Root 1 0 R", "/OutputIntents [<< /DestOutputProfile 90 0 R >>]", true},
        {"/Root 1 0 R /Info 92 0 R", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.trailer + " " + c.catalog_entries);
        PdfBuilder fixture = base(c.catalog_entries);
        // Object 92 is an Info dictionary whose /Title enters the cycle. Only the last case uses
        // it, and it expects /Title to be dropped while /Author survives.
        fixture.add(90, "91 0 R").add(91, "90 0 R").add(92, "<< /Title 90 0 R /Author (A) >>");
        fixture.trailer = c.trailer;
        auto [document, summary] = normalize(fixture.build());
        if (c.fails) {
            ASSERT_FALSE(summary);
            // Every failing case gives the same error at depth 256, whichever place met the cycle
            // first.
            EXPECT_EQ(summary.error(), PdfError(PdfError::ReferenceDepth{256}));
        } else {
            ASSERT_TRUE(summary) << summary.error().message();
            EXPECT_EQ(summary->info.values, (std::map<std::string, std::string>{{"Author", "A"}}));
        }
    }
}

TEST(DocumentSummaryTest, FontCounts) {
    PdfBuilder fixture = base();
    fixture.add(20, "<< /Type /Font /Subtype /Type0 /DescendantFonts [21 0 R] >>")
        .add(21, "<< /Type /Font /Subtype /CIDFontType2 /FontDescriptor 22 0 R >>")
        .add(22, "<< /Type /FontDescriptor /FontFile2 23 0 R >>")
        .add(23, stream_body("", "font"))
        .add(24, "<< /Type /Font /FontDescriptor << /FontFile3 null >> >>")
        .add(25, "<< /Type /Font /FontDescriptor 99 0 R >>")
        .add(26, "<< /Type /Font /FontDescriptor 23 0 R >>")  // a stream: not embedded
        .add(27, "<< /Type /Pages /Resources << /Font << /F << /Type /Font >> >> >> >>");
    auto [document, summary] = normalize(fixture.build());
    ASSERT_TRUE(summary);
    // Five font objects are counted. Only two count as embedded: 25's descriptor is missing, and
    // 26's descriptor is a stream, not a dictionary.
    EXPECT_EQ(summary->fonts.total, 5u);
    EXPECT_EQ(summary->fonts.embedded, 2u);

    // Reuses the already loaded document; the false flag turns font counting off.
    auto without = model::PdfDocument::normalize(*document, SafetyLimits{}, std::nullopt, false);
    ASSERT_TRUE(without);
    EXPECT_EQ(without->fonts.total, 0u);

    // A /FontDescriptor chain too deep ends the summary.
    PdfBuilder cyclic = base();
    // Object 21 refers to itself, so reading the font descriptor reaches the depth limit. The
    // whole summary fails, unlike with a bad Info entry.
    cyclic.add(20, "<< /Type /Font /FontDescriptor 21 0 R >>").add(21, "21 0 R");
    auto failed = normalize(cyclic.build()).summary;
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), PdfError(PdfError::ReferenceDepth{256}));
}

TEST(DocumentSummaryTest, WithoutCatalog) {
    PdfBuilder fixture;
    // Object 1 is the root, but its /Type is not Catalog, so its /Metadata, /OutputIntents and
    // /Pages are not read. page_count is 0 and neither metadata nor output intents count as
    // present. Info, fonts and object_count are still taken from the file.
    fixture.add(1, "<< /Type /NotCatalog /Metadata 2 0 R /OutputIntents [] /Pages 3 0 R >>")
        .add(2, stream_body("/Type /Metadata /Subtype /XML", "x"))
        .add(3, "<< /Type /Pages /Kids [] >>")
        .add(4, "<< /Title (T) >>")
        .add(5, "<< /Type /Font >>");
    fixture.trailer = "/Root 1 0 R /Info 4 0 R";
    auto [document, summary] = normalize(fixture.build());
    ASSERT_TRUE(summary);
    EXPECT_FALSE(summary->catalog_present);
    EXPECT_EQ(summary->catalog_reference, (PdfObjectId{1, 0}));
    EXPECT_EQ(summary->page_count, 0u);
    EXPECT_EQ(summary->info.values.at("Title"), "T");
    EXPECT_EQ(summary->fonts.total, 1u);
    EXPECT_FALSE(summary->catalog_metadata.present);
    EXPECT_FALSE(summary->output_intents_summary.present);
    EXPECT_EQ(summary->object_count, 5u);
    // A page count given by the caller is taken as it is.
    auto given = normalize(fixture.build(), {}, 7).summary;
    EXPECT_EQ(given->page_count, 7u);
}

TEST(DocumentSummaryTest, UndecryptableTrailerGivesTheReducedSummary) {
    PdfBuilder fixture = base();
    // The reader cannot open this standard security dictionary. The summary keeps trailer facts
    // and encryption fields but reads nothing behind them.
    fixture.add(5, "<< /Filter /Standard /V 1 /R 2 /O <00> /U <00> /P -3904 >>")
        .add(6, "<< /Title (T) >>");
    fixture.trailer = "/Root 1 0 R /Encrypt 5 0 R /Info 6 0 R /ID [<01> <02>]";
    auto [document, summary] = normalize(fixture.build());
    ASSERT_TRUE(summary);
    EXPECT_TRUE(summary->encrypted);
    EXPECT_TRUE(summary->encrypted_content_unavailable);
    EXPECT_EQ(summary->encryption_dictionary_object, (PdfObjectId{5, 0}));
    // The /P value -3904 as an unsigned 64-bit number, that is 2^64 - 3904.
    EXPECT_EQ(summary->encryption_permissions, 18446744073709547712ULL);
    EXPECT_EQ(summary->catalog_reference, (PdfObjectId{1, 0}));
    EXPECT_FALSE(summary->catalog_present);
    EXPECT_EQ(summary->page_count, 0u);
    EXPECT_TRUE(summary->info.values.empty());
    // /Info is not resolved here, so info_object stays empty even though the trailer names object
    // 6.
    EXPECT_EQ(summary->info_object, std::nullopt);
    EXPECT_EQ(summary->version, "1.7");
    EXPECT_EQ(summary->trailer_keys,
              (std::vector<std::string>{"Encrypt", "ID", "Info", "Root", "Size"}));
    EXPECT_TRUE(summary->trailer_id);
    // Five objects: 1, 2 and 3 from base plus 5 and 6.
    EXPECT_EQ(summary->object_count, 5u);
}

// Files encrypted by qpdf, with an empty user password (the reader decrypts)
// and with a user password (nothing beyond the trailer can be read).
TEST(DocumentSummaryTest, EncryptedWithAndWithoutUserPassword) {
    // Skips when the qpdf command-line tool cannot be run.
    if (std::system("qpdf --version > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "qpdf not found";
    namespace fs = std::filesystem;
    // The directory name includes the process id so concurrent test runs do not share files.
    const fs::path dir =
        fs::temp_directory_path() / ("dorv_model_test_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    PdfBuilder fixture = base();
    fixture.add(4, "<< /Title (Secret) >>");
    fixture.trailer = "/Root 1 0 R /Info 4 0 R";
    {
        std::ofstream out(dir / "plain.pdf", std::ios::binary);
        out << fixture.build();
    }
    // Encrypts plain.pdf with the given user password, owner password owner and 128-bit AES, then
    // returns the bytes of the result.
    auto encrypt = [&](const std::string& user, const std::string& name) {
        const std::string command = "qpdf --encrypt '" + user + "' owner 128 --use-aes=y -- '" +
                                    (dir / "plain.pdf").string() + "' '" + (dir / name).string() +
                                    "'";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        std::ifstream in(dir / name, std::ios::binary);
        std::stringstream buffer;
        buffer << in.rdbuf();
        return buffer.str();
    };
    const std::string open = encrypt("", "open.pdf");
    const std::string locked = encrypt("user", "locked.pdf");
    // The directory is removed before any ASSERT, so an early return cannot leave it behind.
    fs::remove_all(dir);

    // prepare_for_validation takes raw bytes and loads them itself, unlike the normalize helper,
    // and also produces pages.
    auto decrypted = model::PdfDocument::prepare_for_validation(open, SafetyLimits{});
    ASSERT_TRUE(decrypted) << decrypted.error().message();
    const model::PdfDocument& a = decrypted->normalized;
    EXPECT_TRUE(a.encrypted);
    EXPECT_FALSE(a.encrypted_content_unavailable);
    EXPECT_TRUE(a.encryption_dictionary_object);
    EXPECT_TRUE(a.encryption_permissions);
    EXPECT_TRUE(a.catalog_present);
    EXPECT_EQ(a.page_count, 1u);
    EXPECT_EQ(a.info.values.at("Title"), "Secret");
    // With an empty user password the reader decrypts, so pages are produced as well.
    ASSERT_TRUE(decrypted->pages);

    auto undecrypted = model::PdfDocument::prepare_for_validation(locked, SafetyLimits{});
    ASSERT_TRUE(undecrypted) << undecrypted.error().message();
    const model::PdfDocument& b = undecrypted->normalized;
    EXPECT_TRUE(b.encrypted);
    EXPECT_TRUE(b.encrypted_content_unavailable);
    EXPECT_TRUE(b.encryption_dictionary_object);
    EXPECT_TRUE(b.encryption_permissions);
    EXPECT_FALSE(b.catalog_present);
    EXPECT_EQ(b.page_count, 0u);
    EXPECT_TRUE(b.info.values.empty());
    // With a user password nothing past the trailer is readable, and no pages are produced.
    EXPECT_FALSE(undecrypted->pages);
}

}  // namespace
}  // namespace dorv
