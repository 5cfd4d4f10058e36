/*
 * Runs icc_based::inspect over small PDFs built in memory and checks the lists of IccBasedSummary.
 * A test builds a Scene from numbered objects and pushes the colour spaces a page would select,
 * each with a context label. It then calls run(), which expects success, or try_run() when the
 * error itself is under test: limits, undecodable streams and reference cycles.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "icc_based.h"
#include "testing/pdf_files.h"

namespace dorv {
namespace {

using testing::PdfBuilder;
using testing::stream_body;

// Builds a zero-filled profile holding the header fields the check reads: the major version at
// byte 8, 0x20 at byte 9 (which the expected messages show as minor 2, e.g. "version 4.2"), the
// class at 12 and the colour space at 16. With size 19 the replace at 16 grows the string to 20,
// so the substr cuts it back to 19.
std::string icc(const std::string& device_class, const std::string& space, uint8_t major,
                size_t size = 128) {
    std::string bytes(size, '\0');
    bytes.replace(8, 1, std::string(1, char(major)));
    bytes.replace(9, 1, std::string(1, '\x20'));
    bytes.replace(12, 4, device_class);
    bytes.replace(16, 4, space);
    return bytes.substr(0, size);
}

// One-shot zlib compress into a buffer sized by compressBound, then trimmed to the length written
// back into `size`, giving a /FlateDecode stream body.
std::string deflate(const std::string& data) {
    uLongf size = compressBound(data.size());
    std::string out(size, '\0');
    compress(reinterpret_cast<Bytef*>(out.data()), &size,
             reinterpret_cast<const Bytef*>(data.data()), data.size());
    out.resize(size);
    return out;
}

std::vector<std::string> texts(const std::vector<RuleFailure>& list) {
    std::vector<std::string> out;
    for (const RuleFailure& failure : list)
        out.push_back(failure.description);
    return out;
}

// Holds the loaded document and the content summary that inspect receives; selections go into
// `content` before a run.
struct Scene {
    std::shared_ptr<const pdf::Document> document;
    ContentExecutionSummary content;

    // Selects the object stored under `number` (as a reference) or a direct value parsed
    // from object `number`.
    void select_reference(uint32_t number, std::string context) {
        content.selected_color_spaces.push_back(
            {pdf::Object::reference({number, 0}), std::move(context)});
    }
    // The object from find is dereferenced unchecked, so object `number` must exist; the check
    // then sees a direct array instead of a reference.
    void select_value(uint32_t number, std::string context) {
        content.selected_color_spaces.push_back({*document->find({number, 0}), std::move(context)});
    }
    Expected<IccBasedSummary, PdfError> try_run(const SafetyLimits& limits = {}) const {
        return icc_based::inspect(*document, content, limits);
    }
    // On failure the error message is reported and an empty summary returned, so the later
    // expectations still run.
    IccBasedSummary run(const SafetyLimits& limits = {}) const {
        auto summary = try_run(limits);
        EXPECT_TRUE(summary.has_value()) << (summary ? "" : summary.error().message());
        return summary ? *summary : IccBasedSummary{};
    }
};

// Object 1 is a bare catalog and the given objects are added next to it; the built file is loaded
// strictly.
Scene scene(const std::map<uint32_t, std::string>& objects) {
    PdfBuilder fixture;
    fixture.add(1, "<< /Type /Catalog >>");
    for (const auto& [number, body] : objects)
        fixture.add(number, body);
    return Scene{testing::load_strict(fixture.build()), {}};
}

// Per the cases, a version 2 scanner profile passes, version 4 fails only PDF/A-1, and version 5
// fails both parts. GRAY data with /N 3 is a component failure, while Lab with 3 is not. A 20-byte
// profile reaches the colour space at bytes 16 to 19 and passes; at 19 bytes both checks fail.
TEST(IccBasedTest, ProfileHeaders) {
    struct Case {
        const char* name;
        std::string profile;
        const char* n;
        std::vector<std::string> pdfa1;
        std::vector<std::string> pdfa2;
        std::vector<std::string> components;
    };
    const std::vector<Case> cases = {
        {"v2 input RGB", icc("scnr", "RGB ", 2), "3", {}, {}, {}},
        {"v4 display RGB",
         icc("mntr", "RGB ", 4),
         "3",
         {"ICCBased profile has class \"mntr\", colour space \"RGB \", and version 4.2"},
         {},
         {}},
        {"v5 link",
         icc("link", "CMYK", 5),
         "4",
         {"ICCBased profile has class \"link\", colour space \"CMYK\", and version 5.2"},
         {"ICCBased profile has class \"link\", colour space \"CMYK\", and version 5.2"},
         {}},
        {"Lab with N 3", icc("prtr", "Lab ", 2), "3", {}, {}, {}},
        {"GRAY with N 3",
         icc("prtr", "GRAY", 2),
         "3",
         {},
         {},
         {"ICCBased profile has /N Some(3) and data colour space \"GRAY\""}},
        {"N by reference",
         icc("prtr", "GRAY", 2),
         "9 0 R",
         {},
         {},
         {"ICCBased profile has /N None and data colour space \"GRAY\""}},
        {"20 bytes", icc("prtr", "GRAY", 2, 20), "1", {}, {}, {}},
        {"19 bytes",
         icc("prtr", "GRAY", 2, 19),
         "1",
         {"ICCBased profile is shorter than the 20-byte header prefix required by this check"},
         {},
         {"ICCBased profile is too short to determine its data colour space"}},
    };
    // One selection by reference and one as a direct value reach the same stream, so each list
    // holds at most one message. Object 9 serves the case with /N 9 0 R, whose message reports /N
    // as None.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene s = scene({{3, "[/ICCBased 4 0 R]"},
                         {4, stream_body(std::string("/N ") + c.n, c.profile)},
                         {9, "3"}});
        s.select_reference(3, "page 1");
        s.select_value(3, "page 2");  // the same profile: checked once
        const IccBasedSummary summary = s.run();
        EXPECT_EQ(texts(summary.failures), c.pdfa1);
        EXPECT_EQ(texts(summary.failures_pdfa2), c.pdfa2);
        EXPECT_EQ(texts(summary.component_failures), c.components);
        // PDF/A-1 findings name stream 4, not the selected array 3.
        for (const RuleFailure& failure : summary.failures)
            EXPECT_EQ(failure.object_id, (PdfObjectId{4, 0}));
    }
}

// Stream 4 claims FlateDecode over bytes that are not zlib data. That yields a finding on object 4
// and the single component failure, and inspection goes on to the Indexed space 5. Its ICCBased
// base is stream 6, a version 4 display profile that fails only PDF/A-1.
TEST(IccBasedTest, ProfileDecodingAndInlineProfiles) {
    Scene s =
        scene({{3, "[/ICCBased 4 0 R]"},
               {4, stream_body("/N 3 /Filter /FlateDecode", "broken")},
               {5, "[/Indexed [/ICCBased " +
                       stream_body("/N 1", icc("mntr", "GRAY", 4)).substr(0, 0) + "6 0 R] 1 <00>]"},
               {6, stream_body("/N 1", icc("mntr", "GRAY", 4))}});
    s.select_reference(3, "page 1");
    s.select_reference(5, "page 2");
    const IccBasedSummary summary = s.run();
    EXPECT_EQ(summary.failures,
              (std::vector<RuleFailure>{
                  {"could not decode ICCBased profile stream: couldn't decompress stream",
                   PdfObjectId{4, 0}},
                  {"ICCBased profile has class \"mntr\", colour space \"GRAY\", and version 4.2",
                   PdfObjectId{6, 0}}}));
    EXPECT_EQ(texts(summary.component_failures),
              std::vector<std::string>{"could not decode the ICCBased profile colour space"});
    EXPECT_TRUE(summary.failures_pdfa2.empty());

    // The 128-byte profile exceeds a 50-byte decode limit; that is not a finding but an
    // IccDecodeLimit error with no summary.
    SafetyLimits small;
    small.max_decoded_stream_size = 50;
    Scene limited =
        scene({{3, "[/ICCBased 4 0 R]"}, {4, stream_body("/N 3", icc("scnr", "RGB ", 2))}});
    limited.select_reference(3, "page 1");
    auto failed = limited.try_run(small);
    ASSERT_FALSE(failed.has_value());
    EXPECT_TRUE(failed.error().is<PdfError::IccDecodeLimit>());
}

// The abbreviated name RGB counts as DeviceRGB on page 1, and the later Indexed /DeviceRGB does
// not replace it. The Separation's DeviceCMYK alternate gets the page label plus "/alternate or
// base". uses_default_gray wins over the explicit DeviceGray on page 4.
TEST(IccBasedTest, DeviceContexts) {
    Scene s = scene({{3, "[/Separation /Spot /DeviceCMYK 4 0 R]"},
                     {4, "<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [1 0 0 0] /N 1 >>"},
                     {5, "[/Indexed /DeviceRGB 1 <000000FFFFFF>]"}});
    s.content.selected_color_spaces.push_back({pdf::Object::name("RGB"), "page 1"});
    s.select_reference(3, "page 2");
    s.select_reference(5, "page 3");
    s.content.uses_default_gray = true;
    s.content.selected_color_spaces.push_back({pdf::Object::name("DeviceGray"), "page 4"});
    const IccBasedSummary summary = s.run();
    EXPECT_EQ(summary.device_rgb_context, "page 1");
    EXPECT_EQ(summary.device_cmyk_context, "page 2/alternate or base");
    EXPECT_EQ(summary.device_gray_context, "content default DeviceGray");
}

// Names are `names_prefix` then `count` copies of /Cyan; devicen(1, "/Spot ") gives "[/DeviceN
// [/Spot /Cyan ] /DeviceCMYK 4 0 R]", with `attributes` appended as a fifth element.
std::string devicen(size_t count, const std::string& names_prefix = "",
                    const std::string& attributes = "") {
    std::string names = names_prefix;
    for (size_t i = 0; i < count; ++i)
        names += "/Cyan ";
    return "[/DeviceN [" + names + "] /DeviceCMYK 4 0 R" + attributes + "]";
}

// Limits per the cases: 8 names pass, 9 and 32 fail PDF/A-1 only, and 33 fail both. A /Spot
// colourant is reported unless /Colorants lists it, as with no attributes or with only /Other.
TEST(IccBasedTest, DeviceNComponentsAndColorants) {
    struct Case {
        std::string space;
        size_t pdfa1, pdfa2, colorants;
    };
    const std::vector<Case> cases = {
        {devicen(8), 0, 0, 0},
        {devicen(9), 1, 0, 0},
        {devicen(32), 1, 0, 0},
        {devicen(33), 1, 1, 0},
        {devicen(1, "/Spot "), 0, 0, 1},
        {devicen(1, "/Spot ",
                 " << /Colorants << /Spot [/Separation /Spot /DeviceCMYK 4 0 R] >> >>"),
         0, 0, 0},
        {devicen(0, "/Spot ", " << /Colorants << /Other 1 >> >>"), 0, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.space);
        Scene s = scene({{3, c.space}, {4, "<< /FunctionType 2 >>"}});
        s.select_reference(3, "page 1");
        s.select_reference(3, "page 2");
        const IccBasedSummary summary = s.run();
        // Two selections in two contexts, plus one from the scan of all objects.
        EXPECT_EQ(summary.invalid_devicen_components.size(), c.pdfa1 * 3);
        EXPECT_EQ(summary.invalid_devicen_components_pdfa2.size(), c.pdfa2 * 3);
        EXPECT_EQ(summary.invalid_devicen_colorants.size(), c.colorants * 3);
        if (c.pdfa1 != 0) {
            // Expected count: 33 for the only case with a PDF/A-2 finding, 9 for devicen(9),
            // otherwise 32. Entry 2 comes from the object scan and names object 3.
            EXPECT_EQ(summary.invalid_devicen_components[0].description,
                      "page 1 uses a DeviceN colour space with " +
                          std::to_string(c.pdfa2                 ? 33
                                         : c.space == devicen(9) ? 9
                                                                 : 32) +
                          " components");
            EXPECT_EQ(summary.invalid_devicen_components[2].object_id, (PdfObjectId{3, 0}));
        }
    }
}

// Two Separations named /Spot point at tint transforms 5 and 6. A FlateDecode copy of the same
// data matches, while another /Domain or other decoded data does not. Each finding names only the
// colorant, with no object id.
TEST(IccBasedTest, SeparationConsistency) {
    const std::string function = "{ 0 exch 0 exch 0 exch }";
    struct Case {
        const char* name;
        std::string first;
        std::string second;
        size_t findings;
    };
    const std::vector<Case> cases = {
        {"compressed and plain copies", stream_body("/FunctionType 4", function),
         "<< /FunctionType 4 /Filter /FlateDecode /Length " +
             std::to_string(deflate(function).size()) + " >>\nstream\n" + deflate(function) +
             "\nendstream",
         0},  // /Length, /Filter and /DecodeParms describe the encoding only
        {"compressed copy with another /Domain", stream_body("/FunctionType 4", function),
         "<< /FunctionType 4 /Domain [0 2] /Filter /FlateDecode /DecodeParms << >> /Length " +
             std::to_string(deflate(function).size()) + " >>\nstream\n" + deflate(function) +
             "\nendstream",
         1},
        {"compressed copy of other data", stream_body("/FunctionType 4", function),
         "<< /FunctionType 4 /Filter /FlateDecode /Length " +
             std::to_string(deflate("{ 1 exch 0 exch 0 exch }").size()) + " >>\nstream\n" +
             deflate("{ 1 exch 0 exch 0 exch }") + "\nendstream",
         1},
        {"same length", stream_body("/FunctionType 4", function),
         stream_body("/FunctionType 4", function), 0},
        {"different data", stream_body("/FunctionType 4", function),
         stream_body("/FunctionType 4", "{ 1 exch 0 exch 0 exch }"), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene s = scene({{3, "[/Separation /Spot /DeviceCMYK 5 0 R]"},
                         {4, "[/Separation /Spot /DeviceCMYK 6 0 R]"},
                         {5, c.first},
                         {6, c.second}});
        s.select_reference(3, "page 1");
        s.select_reference(4, "page 2");
        s.select_reference(4, "page 3");
        const IccBasedSummary summary = s.run();
        // The second space is compared at each of its selections.
        EXPECT_EQ(summary.inconsistent_separations.size(), c.findings * 2);
        if (c.findings) {
            EXPECT_EQ(
                summary.inconsistent_separations[0],
                (RuleFailure{"Separation /Spot has inconsistent alternate space or tint transform",
                             std::nullopt}));
        }
    }
    // A tint transform that cannot be decoded for the comparison ends the validation.
    {
        Scene broken = scene({{3, "[/Separation /Spot /DeviceCMYK 5 0 R]"},
                              {4, "[/Separation /Spot /DeviceCMYK 6 0 R]"},
                              {5, stream_body("/FunctionType 4", function)},
                              {6, stream_body("/FunctionType 4 /Filter /FlateDecode",
                                              "not deflate data")}});
        broken.select_reference(3, "page 1");
        broken.select_reference(4, "page 2");
        auto summary = broken.try_run();
        ASSERT_FALSE(summary.has_value());
        EXPECT_EQ(summary.error().message(),
                  "required object has an unexpected type: could not decode Separation stream");
    }
    // A selection kept once with its count finds what that many selections do.
    {
        // The alternates differ (DeviceCMYK versus DeviceRGB) and the tint transforms are numbers,
        // so no stream is decoded; the count of 3 on the last selection gives 3 findings.
        Scene counted = scene(
            {{3, "[/Separation /Spot /DeviceCMYK 1]"}, {4, "[/Separation /Spot /DeviceRGB 1]"}});
        counted.select_reference(3, "page 1");
        counted.select_reference(4, "page 1");
        counted.content.selected_color_spaces.back().count = 3;
        EXPECT_EQ(counted.run().inconsistent_separations.size(), 3u);
    }
    // Equal /Length and data, one of them compressed: consistent.
    const std::string packed = deflate(function);
    // Both streams take /Length from object 7, so their dictionaries differ only in /Filter.
    Scene s =
        scene({{3, "[/Separation /Spot /DeviceCMYK 5 0 R]"},
               {4, "[/Separation /Spot /DeviceCMYK 6 0 R]"},
               {5, "<< /FunctionType 4 /Length 7 0 R >>\nstream\n" + function + "\nendstream"},
               {6, "<< /FunctionType 4 /Length 7 0 R /Filter /FlateDecode >>\nstream\n" + packed +
                       "\nendstream"},
               {7, std::to_string(function.size())}});
    s.select_reference(3, "page 1");
    s.select_reference(4, "page 2");
    EXPECT_TRUE(s.run().inconsistent_separations.empty());
}

// Each array holds two references to the next one and a Separation that differs from the
// first one: the plain walk meets the Separation 2^k times at level k.
TEST(IccBasedTest, SharedSeparationArraysReplayTheirFindings) {
    constexpr uint32_t kLevels = 40;
    std::map<uint32_t, std::string> objects;
    objects[3] = "[/Separation /Spot /DeviceCMYK 1]";
    for (uint32_t level = 0; level < kLevels; ++level) {
        const uint32_t number = 10 + level;
        const std::string next = level + 1 < kLevels ? std::to_string(number + 1) + " 0 R" : "null";
        objects[number] = "[" + next + " " + next + " [/Separation /Spot /DeviceRGB 0]]";
    }
    Scene s = scene(objects);
    s.select_reference(3, "page 1");
    // Object 47 starts the last three levels (47, 48, 49); object 3 is the DeviceCMYK definition
    // that the DeviceRGB ones conflict with.
    s.select_reference(10 + kLevels - 3, "page 1");
    s.select_reference(10 + kLevels - 3, "page 2");
    const IccBasedSummary summary = s.run();
    // Three levels: 1 + 2 + 4 Separations, walked for both selections.
    EXPECT_EQ(summary.inconsistent_separations.size(), 14u);

    Scene deep = scene(objects);
    deep.select_reference(3, "page 1");
    deep.select_reference(10, "page 1");
    // Even under SafetyLimits::unlimited() the list stops at its bound and run is expected to
    // return, although the plain walk meets 2^40 - 1 Separations.
    SafetyLimits limits = SafetyLimits::unlimited();
    const IccBasedSummary bounded = deep.run(limits);
    // 2^40 - 1 Separations in the plain walk: the list stops at its bound.
    EXPECT_EQ(bounded.inconsistent_separations.size(), 1'000'000u);

    // The depth bound holds for replays too. From a reference, the plain walk of the last
    // three levels goes 7 deep; from a direct copy of the level above, 8.
    SafetyLimits shallow;
    shallow.max_reference_depth = 7;
    Scene first = scene(objects);
    first.select_reference(10 + kLevels - 3, "page 1");
    EXPECT_TRUE(first.try_run(shallow).has_value());
    Scene replay = scene(objects);
    replay.select_reference(10 + kLevels - 3, "page 1");
    // The direct copy of object 46 adds one level above 47: depth 7 fails with ReferenceDepth, and
    // 8 succeeds.
    replay.select_value(10 + kLevels - 4, "page 2");
    auto failed = replay.try_run(shallow);
    ASSERT_FALSE(failed.has_value());
    EXPECT_TRUE(failed.error().is<PdfError::ReferenceDepth>());
    shallow.max_reference_depth = 8;
    EXPECT_TRUE(replay.try_run(shallow).has_value());
}

// Each space names itself as its base or alternate, so the walk ends with ReferenceDepth even
// under unlimited limits.
TEST(IccBasedTest, CyclesEndWithReferenceDepth) {
    for (const char* space : {"[/Indexed 3 0 R 1 <00>]", "[/Separation /S 3 0 R 4 0 R]",
                              "[/DeviceN [/Cyan] 3 0 R 4 0 R]"}) {
        SCOPED_TRACE(space);
        Scene s = scene({{3, space}, {4, "<< >>"}});
        s.select_reference(3, "page 1");
        auto failed = s.try_run(SafetyLimits::unlimited());
        ASSERT_FALSE(failed.has_value());
        EXPECT_TRUE(failed.error().is<PdfError::ReferenceDepth>());
    }
}

}  // namespace
}  // namespace dorv
