// The staged inspection run and the early-exit check: stage order and callbacks, the
// preflight, the probes after each stage, agreement with the full report, and the bound
// on nested checks.
#include "validation.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "content_support.h"
#include "rules_support.h"
#include "validation_fixtures.h"

namespace dorv {
namespace {

using model::InspectionPlan;
using model::InspectionStage;
using testing::PdfBuilder;
using testing::stream_body;
using validation_fixtures::one_page;
using validation_fixtures::with_metadata;
using validation_fixtures::with_profile;
using validation_fixtures::xmp_packet;

// Adds object 5 as a standard-handler encryption dictionary and points /Encrypt at it. The
// preparation cannot decrypt the content: it sets encrypted_content_unavailable and builds no page
// list, as the tests below assert.
PdfBuilder undecryptable() {
    PdfBuilder fixture = one_page();
    fixture.add(5, "<< /Filter /Standard /V 1 /R 2 /O <00> /U <00> /P -3904 >>");
    fixture.trailer = "/Root 1 0 R /Encrypt 5 0 R /ID [<01> <02>]";
    return fixture;
}

// A PDF/A-1b document with a catalog metadata stream declaring PDF/A-1b.
PdfBuilder pdfa1b() {
    PdfBuilder fixture = with_metadata(
        xmp_packet("<pdfaid:part>1</pdfaid:part><pdfaid:conformance>B</pdfaid:conformance>"));
    return fixture;
}

// A dictionary whose /Type is a reference cycle: a safety-limit error for any stage
// that reads it, and no stage before the stream checks does.
PdfBuilder with_reference_cycle_trap(PdfBuilder fixture) {
    // Objects 21 and 22 refer only to each other, so resolving /Type never reaches a value and
    // runs into the reference depth bound.
    fixture.add(20, "<< /Type 21 0 R >>").add(21, "22 0 R").add(22, "21 0 R");
    return fixture;
}

// An Info /Producer that the XMP packet does not repeat: a metadata rule of PDF/A-1 that
// the preflight does not look at.
PdfBuilder with_unmatched_info_producer(PdfBuilder fixture) {
    fixture.add(30, "<< /Producer (elsewhere) >>");
    // /Info is appended after the existing trailer entries, so /Root stays in place.
    fixture.trailer += " /Info 30 0 R";
    return fixture;
}

// ---------------------------------------------------------------------------
// Staged inspection run

struct Prepared {
    // Moved into the staged run; the syntax summary goes alongside it.
    ValidationPreparation preparation;
    SyntaxSummary syntax;
};

// Derives the syntax summary with the same object-count and depth bounds used for preparation, so
// both inputs of the staged run share one set of limits. Callers pass bytes that prepare
// successfully.
Prepared prepare(const std::string& bytes, const SafetyLimits& limits = {}) {
    auto preparation = model::PdfDocument::prepare_for_validation(bytes, limits);
    EXPECT_TRUE(preparation) << preparation.error().message();
    SyntaxSummary syntax =
        preparation->with_syntax(bytes, limits.max_object_count, limits.max_reference_depth);
    return {std::move(*preparation), std::move(syntax)};
}

// Records the stages it is called after; stops after `stop_after`, if given.
struct Recorder {
    std::vector<int> stages;
    // Compared with each stage; left empty, it never equals one, so every callback answers GoOn.
    std::optional<InspectionStage> stop_after;

    // The lambda captures this, so the Recorder must outlive the run that calls it.
    validation::StageCallback callback() {
        return
            [this](
                InspectionStage stage, const model::PdfDocument&,
                const model::InspectionSummary&) -> Expected<validation::StageControl, PdfError> {
                stages.push_back(static_cast<int>(stage));
                return stage == stop_after ? validation::StageControl::Stop
                                           : validation::StageControl::GoOn;
            };
    }
};

// For PDF/A-2b the twelve stages run in order, except that stage 5 follows stages 6 and 7. The
// header in the summaries is the one passed in through the syntax summary.
TEST(StagedRunTest, CallsBackAfterEveryStageInRunOrder) {
    const std::string bytes = one_page().build();
    auto [preparation, syntax] = prepare(bytes);
    Recorder recorder;
    auto run = validation::into_inspections_with_syntax_staged(
        std::move(preparation), bytes, {}, syntax,
        InspectionPlan::for_profile(ValidationProfile::PdfA2b), recorder.callback());
    ASSERT_TRUE(run) << run.error().message();
    EXPECT_EQ(recorder.stages, (std::vector<int>{0, 1, 2, 3, 4, 6, 7, 5, 8, 9, 10, 11}));
    EXPECT_EQ(run->summaries.header, syntax.header);
    EXPECT_EQ(run->document.page_count, 1u);
    // The content stage decoded the page's stream through the run's cache.
    EXPECT_EQ(run->summaries.content.decoded_content_bytes, 15u);
}

TEST(StagedRunTest, StopEndsTheRunAndErrorsPassThrough) {
    const std::string bytes = one_page().build();
    {
        auto [preparation, syntax] = prepare(bytes);
        Recorder recorder;
        // Stopping after Content ends the run with stages 0 and 1 recorded, and the run still
        // succeeds: Stop is not an error.
        recorder.stop_after = InspectionStage::Content;
        auto run = validation::into_inspections_with_syntax_staged(
            std::move(preparation), bytes, {}, syntax,
            InspectionPlan::for_profile(ValidationProfile::PdfA1b), recorder.callback());
        ASSERT_TRUE(run);
        EXPECT_EQ(recorder.stages, (std::vector<int>{0, 1}));
    }
    {
        auto [preparation, syntax] = prepare(bytes);
        int calls = 0;
        // An error from the callback becomes the run's error unchanged, and nothing more runs
        // after that first callback.
        const validation::StageCallback failing =
            [&calls](
                InspectionStage, const model::PdfDocument&,
                const model::InspectionSummary&) -> Expected<validation::StageControl, PdfError> {
            ++calls;
            return Unexpected(PdfError(PdfError::ReferenceDepth{7}));
        };
        auto run = validation::into_inspections_with_syntax_staged(
            std::move(preparation), bytes, {}, syntax,
            InspectionPlan::for_profile(ValidationProfile::PdfA1b), failing);
        ASSERT_FALSE(run);
        EXPECT_EQ(run.error(), PdfError(PdfError::ReferenceDepth{7}));
        EXPECT_EQ(calls, 1);
    }
}

// A catalog without /Pages gives an empty page list rather than none. An empty list still runs all
// twelve stages for PDF/UA-1, with a page count of 0.
TEST(StagedRunTest, DocumentWithoutPagesRunsEveryStage) {
    PdfBuilder fixture;
    fixture.add(1, "<< /Type /Catalog >>");
    fixture.trailer = "/Root 1 0 R /ID [<01> <01>]";
    const std::string bytes = fixture.build();
    auto [preparation, syntax] = prepare(bytes);
    ASSERT_TRUE(preparation.pages);
    EXPECT_TRUE(preparation.pages->empty());
    Recorder recorder;
    auto run = validation::into_inspections_with_syntax_staged(
        std::move(preparation), bytes, {}, syntax,
        InspectionPlan::for_profile(ValidationProfile::PdfUa1), recorder.callback());
    ASSERT_TRUE(run) << run.error().message();
    EXPECT_EQ(recorder.stages, (std::vector<int>{0, 1, 2, 3, 4, 6, 7, 5, 8, 9, 10, 11}));
    EXPECT_EQ(run->document.page_count, 0u);
}

// The 64-byte stream against a limit of 63 fails inside the content stage before its callback, so
// only stage 0 is recorded. The error carries the limit, not the size.
TEST(StagedRunTest, StageErrorsEndTheRun) {
    // The content stream decodes to more than the per-stream limit.
    const std::string bytes = one_page(std::string(64, 'x')).build();
    SafetyLimits limits;
    limits.max_decoded_stream_size = 63;
    auto [preparation, syntax] = prepare(bytes, limits);
    Recorder recorder;
    auto run = validation::into_inspections_with_syntax_staged(
        std::move(preparation), bytes, limits, syntax,
        InspectionPlan::for_profile(ValidationProfile::PdfA1b), recorder.callback());
    ASSERT_FALSE(run);
    EXPECT_EQ(run.error(), PdfError(PdfError::ContentDecodeLimit{63}));
    EXPECT_EQ(recorder.stages, (std::vector<int>{0}));
}

// With content unavailable no stage runs and the run still succeeds. Every summary compared equals
// a default InspectionSummary whose header is copied from the syntax summary.
TEST(StagedRunTest, UndecryptableDocumentRunsNoStage) {
    const std::string bytes = undecryptable().build();
    auto [preparation, syntax] = prepare(bytes);
    ASSERT_TRUE(preparation.normalized.encrypted_content_unavailable);
    Recorder recorder;
    auto run = validation::into_inspections_with_syntax_staged(
        std::move(preparation), bytes, {}, syntax,
        InspectionPlan::for_profile(ValidationProfile::PdfA1b), recorder.callback());
    ASSERT_TRUE(run);
    EXPECT_TRUE(recorder.stages.empty());
    model::InspectionSummary expected;
    expected.header = syntax.header;
    EXPECT_EQ(run->summaries.header, expected.header);
    EXPECT_EQ(run->summaries.document_features, expected.document_features);
    EXPECT_EQ(run->summaries.content, expected.content);
    EXPECT_EQ(run->summaries.font_embedding, expected.font_embedding);
    EXPECT_TRUE(run->document.encrypted);

    // The full validation reports over those empty summaries instead of failing: the
    // encryption rule alone, its message naming PDF/A-1b under every part.
    for (ValidationProfile profile : {ValidationProfile::PdfA1b, ValidationProfile::PdfA3u}) {
        auto report = validation::validate_pdf_bytes(bytes, with_profile(profile));
        ASSERT_TRUE(report) << report.error().message();
        EXPECT_TRUE(report->document.encrypted);
        ASSERT_EQ(report->failures.size(), 1u) << as_str(profile);
        EXPECT_EQ(report->failures[0].rule_id, profile == ValidationProfile::PdfA1b
                                                   ? "PDFA1B-ENCRYPTION-001"
                                                   : "PDFA3U-ENCRYPTION-001");
        EXPECT_EQ(report->failures[0].message, "PDF/A-1b does not permit encryption");
    }
}

// ---------------------------------------------------------------------------
// Early-exit check

TEST(EarlyExitTest, PreflightFailureAnswersNoWithoutStages) {
    // No XMP metadata: no PDF/A or PDF/UA profile can be met.
    // The trap raises in any stage that runs: the full validation meets it.
    const std::string bytes = with_reference_cycle_trap(one_page()).build();
    // The full report runs the stages, reaches the trap and returns an error.
    EXPECT_FALSE(validation::validate_pdf_bytes(bytes, with_profile(ValidationProfile::PdfA1b)));
    // The lazy check fails the preflight for every profile and answers non-compliant, without
    // error, for the asked profile. That shows no stage reached the trap.
    for (ValidationProfile profile : kAllValidationProfiles) {
        auto result = validation::validate_bytes_lazy(bytes, profile, {});
        ASSERT_TRUE(result) << result.error().message();
        EXPECT_FALSE(result->is_compliant) << as_str(profile);
        EXPECT_EQ(result->profile, profile);
        // Even a default document with a default header fails the preflight for every profile.
        EXPECT_TRUE(
            validation::has_preflight_failure(model::PdfDocument{}, HeaderSummary{}, profile));
    }
    // An undecryptable document also gets a plain no for PDF/UA-1.
    const std::string encrypted = undecryptable().build();
    auto result = validation::validate_bytes_lazy(encrypted, ValidationProfile::PdfUa1, {});
    ASSERT_TRUE(result);
    EXPECT_FALSE(result->is_compliant);
}

// A preflight failure does not skip the content walk. A 64-byte stream fails a per-stream limit of
// 63; with that raised to 64, it fails a total limit of 63. With both limits at 64 the walk
// passes, so each limit admits an equal size, and the answer is a plain no from the missing
// metadata.
TEST(EarlyExitTest, PreflightFailureStillRaisesContentDecodeLimits) {
    const std::string bytes = one_page(std::string(64, 'x')).build();
    SafetyLimits limits;
    limits.max_decoded_stream_size = 63;
    auto over =
        validation::is_pdf_compliant_bytes(bytes, with_profile(ValidationProfile::PdfA2b, limits));
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().message(),
              "a content stream exceeds the decoded-size limit of 63 bytes");

    limits.max_decoded_stream_size = 64;
    limits.max_total_decoded_content_size = 63;
    over =
        validation::is_pdf_compliant_bytes(bytes, with_profile(ValidationProfile::PdfA2b, limits));
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error(), ValidationError(PdfError::TotalContentDecodeLimit{63}));

    limits.max_total_decoded_content_size = 64;
    auto exact =
        validation::is_pdf_compliant_bytes(bytes, with_profile(ValidationProfile::PdfA2b, limits));
    ASSERT_TRUE(exact) << exact.error().message();
    EXPECT_FALSE(*exact);
}

TEST(EarlyExitTest, PreflightWalkRefusesAPageThatIsNotADictionary) {
    PdfBuilder fixture = one_page();
    // Object 2 becomes a page tree whose second kid, object 5, is an array rather than a page.
    fixture.add(2, "<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 >>").add(5, "[1 2 3]");
    // The preparation skips the broken kid; the walk sees a page list built from the tree.
    const std::string bytes = fixture.build();
    auto preparation = model::PdfDocument::prepare_for_validation_without_font_summary(bytes, {});
    ASSERT_TRUE(preparation) << preparation.error().message();
    ASSERT_TRUE(preparation->pages);
    // The broken entry comes first: the walk stops there.
    preparation->pages->insert(preparation->pages->begin(), PageEntry::indirect({5, 0}));
    // The walk resolves each entry in order and refuses one that is not a dictionary with a type
    // error, instead of skipping it as the preparation did.
    auto walked = preparation->check_content_limits(SafetyLimits{});
    ASSERT_FALSE(walked);
    EXPECT_EQ(walked.error().message(),
              "required object has an unexpected type: page is not a dictionary");
}

TEST(EarlyExitTest, PreflightWalkWithoutAPageListWalksNothing) {
    // The content stream is over the limit, but an encrypted document has no page list.
    const std::string bytes = undecryptable().build();
    SafetyLimits limits;
    limits.max_decoded_stream_size = 1;
    // Without a page list the walk has nothing to decode, so even a limit of 1 passes, and the
    // compliance answer is a plain no rather than an error.
    auto preparation =
        model::PdfDocument::prepare_for_validation_without_font_summary(bytes, limits);
    ASSERT_TRUE(preparation) << preparation.error().message();
    EXPECT_FALSE(preparation->pages);
    EXPECT_TRUE(preparation->check_content_limits(limits));
    auto answer =
        validation::is_pdf_compliant_bytes(bytes, with_profile(ValidationProfile::PdfA1b, limits));
    ASSERT_TRUE(answer) << answer.error().message();
    EXPECT_FALSE(*answer);
}

// Stream 4 appears more than once across the two pages, yet a total limit of 40, one decode of the
// 40-byte stream, is enough. The walk decodes and counts each stream object once.
TEST(EarlyExitTest, ContentWalkDecodesSharedStreamsOnceAndBoundsNesting) {
    PdfBuilder fixture = one_page(std::string(40, 'x'));
    fixture.add(2, "<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 >>")
        .add(5, "<< /Type /Page /Parent 2 0 R /Contents [4 0 R 4 0 R] >>");
    const std::string bytes = fixture.build();
    auto loaded = testing::load_strict(bytes);
    ASSERT_TRUE(loaded);
    const std::vector<PageEntry> pages = {PageEntry::indirect({3, 0}), PageEntry::indirect({5, 0})};
    SafetyLimits limits;
    limits.max_total_decoded_content_size = 40;  // one decode of the shared stream fits
    EXPECT_TRUE(content_support::check_content_limits(*loaded, pages, limits));

    limits.max_reference_depth = 0;  // an array inside /Contents is one level too deep
    auto deep = content_support::check_content_limits(*loaded, pages, limits);
    ASSERT_FALSE(deep);
    EXPECT_EQ(deep.error(), PdfError(PdfError::ReferenceDepth{0}));
}

// With no profile in the options, both the report and the yes/no check read the profile from the
// XMP identification. Naming both schemas, repeating a property, or giving an unsupported part or
// a lower-case conformance makes both fail with the same InvalidProfileDeclaration message.
TEST(DeclaredProfileTest, DeclarationsReadFromTheDocument) {
    const struct {
        std::string properties;
        std::optional<ValidationProfile> profile;
        std::string message;
    } cases[] = {
        {"<pdfaid:part>2</pdfaid:part><pdfaid:conformance>B</pdfaid:conformance>",
         ValidationProfile::PdfA2b, ""},
        {"<pdfuaid:part>1</pdfuaid:part>", ValidationProfile::PdfUa1, ""},
        {"<pdfaid:part>2</pdfaid:part><pdfaid:conformance>B</pdfaid:conformance>"
         "<pdfuaid:part>1</pdfuaid:part>",
         std::nullopt, "both PDF/A and PDF/UA identification schemas are present"},
        {"<pdfaid:part>2</pdfaid:part><pdfaid:conformance>B</pdfaid:conformance>"
         "</rdf:Description><rdf:Description rdf:about=\"\" "
         "xmlns:pdfaid=\"http://www.aiim.org/pdfa/ns/id/\"><pdfaid:part>3</pdfaid:part>",
         std::nullopt,
         // The XMP reader refuses a property given twice before the declaration is read.
         "XMP metadata could not be parsed: XMP property {http://www.aiim.org/pdfa/ns/id/}part "
         "is declared more than once"},
        {"<pdfaid:part>2</pdfaid:part><pdfaid:conformance>b</pdfaid:conformance>", std::nullopt,
         "pdfaid:part 2 and pdfaid:conformance Some(\"b\") do not identify a supported PDF/A "
         "profile"},
        {"<pdfaid:part>5</pdfaid:part><pdfaid:conformance>B</pdfaid:conformance>", std::nullopt,
         "pdfaid:part 5 and pdfaid:conformance Some(\"B\") do not identify a supported PDF/A "
         "profile"},
    };
    for (const auto& c : cases) {
        const std::string bytes = with_metadata(xmp_packet(c.properties)).build();
        auto report = validation::validate_pdf_bytes(bytes, {});
        auto answer = validation::is_pdf_compliant_bytes(bytes, {});
        // For a valid declaration only the chosen profile and the answer's success are checked,
        // not the answer's value.
        if (c.profile) {
            ASSERT_TRUE(report) << report.error().message();
            EXPECT_EQ(report->profile, *c.profile);
            ASSERT_TRUE(answer) << answer.error().message();
            continue;
        }
        const ValidationError expected = ValidationError::InvalidProfileDeclaration{c.message};
        ASSERT_FALSE(report) << c.message;
        EXPECT_EQ(report.error(), expected);
        ASSERT_FALSE(answer) << c.message;
        EXPECT_EQ(answer.error(), expected);
    }
}

TEST(EarlyExitTest, DocumentPassingThePreflightRunsTheStagesAndAgreesWithTheReport) {
    // The 4000-byte page content gives a stream that the 3999-byte limit below rejects, while
    // default limits admit it.
    const std::string bytes =
        with_metadata(
            xmp_packet("<pdfaid:part>1</pdfaid:part><pdfaid:conformance>B</pdfaid:conformance>"),
            std::string(4000, ' '))
            .build();
    auto preparation = model::PdfDocument::prepare_for_validation_without_font_summary(bytes, {});
    ASSERT_TRUE(preparation) << preparation.error().message();
    // Explicit object-count and depth bounds are passed here instead of the SafetyLimits fields.
    const SyntaxSummary syntax = preparation->with_syntax(bytes, 1000000, 256);
    EXPECT_FALSE(validation::has_preflight_failure(preparation->normalized, syntax.header,
                                                   ValidationProfile::PdfA1b));
    auto report = validation::validate_pdf_bytes(bytes, {});
    ASSERT_TRUE(report) << report.error().message();
    // With no profile, validate_bytes_lazy reads the declaration just as the full report does, and
    // their verdicts must match.
    auto answer = validation::validate_bytes_lazy(bytes, std::nullopt, {});
    ASSERT_TRUE(answer) << answer.error().message();
    EXPECT_EQ(answer->profile, ValidationProfile::PdfA1b);
    EXPECT_EQ(answer->is_compliant, report->is_compliant);

    // Past the preflight, a content stream over the decode limit raises in the content
    // stage instead.
    SafetyLimits limits;
    limits.max_decoded_stream_size = 3999;
    auto over =
        validation::is_pdf_compliant_bytes(bytes, with_profile(ValidationProfile::PdfA1b, limits));
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error(), ValidationError(PdfError::ContentDecodeLimit{3999}));
}

// ---------------------------------------------------------------------------
// Early-exit probes: which stages are probed and where the run stops

// PDF/A: after every stage but the first; PDF/UA-1: after the structure, content, the
// three interactive stages and the last one.
bool expected_probed(ValidationProfile profile, int stage) {
    if (profile == ValidationProfile::PdfUa1) {
        return stage == 0 || stage == 1 || stage == 5 || stage == 6 || stage == 7 || stage == 11;
    }
    return stage != 0;
}

// Three summary sets separate the cases. Early lacks XMP and fails every probe; late fails only a
// font rule, which only the stage-11 probe evaluates; passing has no failure. For each stage the
// returned control and the stop flag are checked together, since probe_stage gives its answer
// through both.
TEST(ProbeStageTest, ProbesExactlyThePlannedStagesOfEachProfile) {
    for (ValidationProfile profile : kAllValidationProfiles) {
        // Fails a rule that every probe evaluates (no identification at all) ...
        testing::Summaries early = testing::clean(profile);
        early.document.xmp.reset();
        // ... and one that only the evaluation of the font stage reaches.
        testing::Summaries late = testing::clean(profile);
        late.in.font_embedding.failures = {testing::finding("font not embedded")};
        const testing::Summaries passing = testing::clean(profile);
        for (int number = 0; number <= 11; ++number) {
            const auto stage = static_cast<InspectionStage>(number);
            SCOPED_TRACE(std::string(as_str(profile)) + " stage " + std::to_string(number));
            const bool probed = expected_probed(profile, number);
            const auto control = [](bool stop) {
                return stop ? validation::StageControl::Stop : validation::StageControl::GoOn;
            };

            // The flag starts false, so any Stop must come from this probe.
            bool stop = false;
            EXPECT_EQ(validation::probe_stage(profile, stop, stage, early.document, early.in),
                      control(probed));
            EXPECT_EQ(stop, probed);

            // The font rules are evaluated only by the probe after the last stage; a
            // stage that is not probed must not reveal them either, although every rule
            // has its inputs by then.
            stop = false;
            EXPECT_EQ(validation::probe_stage(profile, stop, stage, late.document, late.in),
                      control(number == 11));
            EXPECT_EQ(stop, number == 11);

            // A stage that is not probed answers the flag as it stands; a probed stage
            // sets it from its own evaluation.
            stop = true;
            EXPECT_EQ(validation::probe_stage(profile, stop, stage, passing.document, passing.in),
                      control(!probed));
            EXPECT_EQ(stop, !probed);
        }
    }
}

// The staged run of the early-exit check over `bytes`, recording every callback.
std::vector<int> probed_run(const std::string& bytes, ValidationProfile profile, bool& stop) {
    // Prepares without the font summary and requires the preflight to pass, so that the staged run
    // and its callbacks are reached.
    auto preparation = model::PdfDocument::prepare_for_validation_without_font_summary(bytes, {});
    EXPECT_TRUE(preparation) << preparation.error().message();
    if (!preparation)
        return {};
    SyntaxSummary syntax = preparation->with_syntax(bytes, SafetyLimits{}.max_object_count,
                                                    SafetyLimits{}.max_reference_depth);
    EXPECT_FALSE(
        validation::has_preflight_failure(preparation->normalized, syntax.header, profile));
    std::vector<int> stages;
    // The flag is reset, then each callback records its stage and lets probe_stage update the
    // flag. After the run, the flag holds the last probe's verdict.
    stop = false;
    const validation::StageCallback probe = [&](InspectionStage stage,
                                                const model::PdfDocument& document,
                                                const model::InspectionSummary& summaries)
        -> Expected<validation::StageControl, PdfError> {
        stages.push_back(static_cast<int>(stage));
        return validation::probe_stage(profile, stop, stage, document, summaries);
    };
    auto run = validation::into_inspections_with_syntax_staged(
        std::move(*preparation), bytes, {}, std::move(syntax), InspectionPlan::for_profile(profile),
        probe);
    EXPECT_TRUE(run) << run.error().message();
    return stages;
}

TEST(EarlyExitTest, MetadataFailureStopsAfterTheContentStage) {
    const ValidationOptions options = with_profile(ValidationProfile::PdfA1b);
    // The trap shows when the stages after the content stage run: a clean document
    // reaches it and raises.
    const std::string trapped = with_reference_cycle_trap(pdfa1b()).build();
    // In an otherwise clean document the trap is reached, and the yes/no check fails with the
    // depth error instead of answering.
    auto raised = validation::is_pdf_compliant_bytes(trapped, options);
    ASSERT_FALSE(raised);
    EXPECT_EQ(raised.error(), ValidationError(PdfError::ReferenceDepth{256}));

    // With a failing metadata rule the probe after the content stage stops the run
    // before the trap.
    const std::string failing =
        with_unmatched_info_producer(with_reference_cycle_trap(pdfa1b())).build();
    // With the Info mismatch added, the probe after stage 1 stops the run before the trap, so the
    // same trap yields a plain no.
    auto answer = validation::is_pdf_compliant_bytes(failing, options);
    ASSERT_TRUE(answer) << answer.error().message();
    EXPECT_FALSE(*answer);

    bool stop = false;
    // Without the trap, the probed run records only stages 0 and 1 and leaves the flag set.
    EXPECT_EQ(
        probed_run(with_unmatched_info_producer(pdfa1b()).build(), ValidationProfile::PdfA1b, stop),
        (std::vector<int>{0, 1}));
    EXPECT_TRUE(stop);
    // The full report confirms that its one failure is the metadata rule the probe found.
    auto report =
        validation::validate_pdf_bytes(with_unmatched_info_producer(pdfa1b()).build(), options);
    ASSERT_TRUE(report) << report.error().message();
    ASSERT_EQ(report->failures.size(), 1u);
    EXPECT_EQ(report->failures[0].rule_id, "PDFA1B-INFO-PRODUCER-001");
    EXPECT_EQ(report->failures[0].category, FailureCategory::Metadata);
}

TEST(EarlyExitTest, CompliantOnlyAfterEveryStageRanAndTheLastProbePassed) {
    const std::string bytes = pdfa1b().build();
    // The flag starts true, so its final false shows that the probe after the last of the twelve
    // stages cleared it.
    bool stop = true;
    EXPECT_EQ(probed_run(bytes, ValidationProfile::PdfA1b, stop),
              (std::vector<int>{0, 1, 2, 3, 4, 6, 7, 5, 8, 9, 10, 11}));
    EXPECT_FALSE(stop);
    auto answer = validation::validate_bytes_lazy(bytes, std::nullopt, {});
    ASSERT_TRUE(answer) << answer.error().message();
    EXPECT_TRUE(answer->is_compliant);
    EXPECT_EQ(answer->profile, ValidationProfile::PdfA1b);
}

// ---------------------------------------------------------------------------
// Early exit against the full report

std::string pdfa_declaration(const std::string& part, const std::string& conformance) {
    // Builds the pdfaid part and conformance properties for one declaration.
    return "<pdfaid:part>" + part + "</pdfaid:part><pdfaid:conformance>" + conformance +
           "</pdfaid:conformance>";
}

// A dc:title in the x-default language, added to most declaring fixtures, so the two PDF/UA-1
// fixtures differ only in its presence.
const std::string kTitle =
    "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">Title</rdf:li></rdf:Alt></dc:title>";

struct NamedBytes {
    std::string name;
    std::string bytes;
};

// Clean documents declaring each kind of profile, and documents broken in one way each.
std::vector<NamedBytes> differential_fixtures() {
    std::vector<NamedBytes> out;
    // Wraps the given properties in an XMP packet and attaches it to a one-page document.
    const auto declaring = [](const std::string& properties) {
        return with_metadata(xmp_packet(properties));
    };
    out.push_back({"no metadata", one_page().build()});
    out.push_back({"undecryptable", undecryptable().build()});
    // Each listed part and conformance pair gets a declaring fixture named from both, such as
    // pdfa2B.
    for (const auto& [part, conformance] : std::vector<std::pair<std::string, std::string>>{
             {"1", "B"}, {"1", "A"}, {"2", "B"}, {"2", "A"}, {"2", "U"}, {"3", "B"}, {"3", "U"}}) {
        out.push_back({"pdfa" + part + conformance,
                       declaring(pdfa_declaration(part, conformance) + kTitle).build()});
    }
    out.push_back({"pdfua1", declaring("<pdfuaid:part>1</pdfuaid:part>" + kTitle).build()});
    out.push_back({"pdfua1 without title", declaring("<pdfuaid:part>1</pdfuaid:part>").build()});
    out.push_back({"pdfa1b with unmatched Info", with_unmatched_info_producer(pdfa1b()).build()});
    out.push_back({"pdfa2b lower-case conformance", declaring(pdfa_declaration("2", "b")).build()});
    out.push_back({"pdfa2b and pdfua1",
                   declaring(pdfa_declaration("2", "B") + "<pdfuaid:part>1</pdfuaid:part>" + kTitle)
                       .build()});
    // The part property uses a different prefix bound to the same namespace URI as pdfaid.
    out.push_back({"pdfa2b part with another prefix",
                   declaring("<pdfa:part xmlns:pdfa=\"http://www.aiim.org/pdfa/ns/id/\">2"
                             "</pdfa:part><pdfaid:conformance>B</pdfaid:conformance>")
                       .build()});
    const std::string pdfa2b = pdfa_declaration("2", "B") + kTitle;
    {
        PdfBuilder fixture = declaring(pdfa2b);
        // A header with no binary comment line after the version.
        fixture.header = "%PDF-1.7\n";
        out.push_back({"pdfa2b without binary comment", fixture.build()});
    }
    {
        PdfBuilder fixture = declaring(pdfa2b);
        // A PDF 2.0 header on a document declaring PDF/A-2b.
        fixture.header = "%PDF-2.0\n%\xE2\xE3\xCF\xD3\n";
        out.push_back({"pdfa2b with a PDF 2.0 header", fixture.build()});
    }
    {
        PdfBuilder fixture = declaring(pdfa2b);
        // The trailer keeps /Root but drops /ID.
        fixture.trailer = "/Root 1 0 R";
        out.push_back({"pdfa2b without trailer ID", fixture.build()});
    }
    // Bytes appended after the end of the built file.
    out.push_back({"pdfa2b with data after EOF", declaring(pdfa2b).build() + "trailing\n"});
    {
        const std::string packet = xmp_packet(pdfa2b);
        std::string hex;
        // Each packet byte becomes two upper-case hex digits; the three-byte buffer holds them
        // plus snprintf's terminating NUL.
        for (unsigned char c : packet) {
            char digits[3];
            std::snprintf(digits, sizeof digits, "%02X", c);
            hex += digits;
        }
        PdfBuilder fixture = declaring(pdfa2b);
        // Object 5 gets a body carrying the packet as hex digits under ASCIIHexDecode, with '>'
        // ending the data.
        fixture.add(
            5, stream_body("/Type /Metadata /Subtype /XML /Filter /ASCIIHexDecode", hex + ">"));
        out.push_back({"pdfa2b with filtered metadata", fixture.build()});
    }
    {
        PdfBuilder fixture = declaring(pdfa2b);
        // Page 3 is given a /Contents array that lists stream 4 twice.
        fixture.add(3,
                    "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] "
                    "/Contents [4 0 R 4 0 R] >>");
        out.push_back({"pdfa2b with a content array", fixture.build()});
    }
    return out;
}

// For every fixture, with the declared profile and with each forced profile, the yes/no check must
// equal the full report's verdict. A failed preflight must agree with a non-compliant report.
TEST(EarlyExitTest, AgreesWithTheFullReportForEveryFixtureAndProfile) {
    size_t agreed_compliant = 0;
    size_t agreed_failing_after_preflight = 0;
    for (const NamedBytes& fixture : differential_fixtures()) {
        // nullopt comes first, so the declared-profile path is tried before each profile is
        // forced.
        std::vector<std::optional<ValidationProfile>> profiles = {std::nullopt};
        profiles.insert(profiles.end(), std::begin(kAllValidationProfiles),
                        std::end(kAllValidationProfiles));
        for (const std::optional<ValidationProfile> profile : profiles) {
            SCOPED_TRACE(fixture.name + " / " +
                         std::string(profile ? as_str(*profile) : "declared"));
            ValidationOptions options;
            options.profile = profile;
            auto report = validation::validate_pdf_bytes(fixture.bytes, options);
            auto answer = validation::is_pdf_compliant_bytes(fixture.bytes, options);
            // When either road fails, both must fail with the same error, then the next profile is
            // tried.
            if (!report || !answer) {
                // Both roads share the preparation and the profile choice.
                ASSERT_EQ(static_cast<bool>(report), static_cast<bool>(answer));
                EXPECT_EQ(report.error(), answer.error());
                continue;
            }
            EXPECT_EQ(*answer, report->is_compliant);
            // Any reported failure must make the answer no.
            if (!report->failures.empty()) {
                EXPECT_FALSE(*answer);
            }

            // The preflight rejects only documents that the full report rejects too.
            auto preparation =
                model::PdfDocument::prepare_for_validation_without_font_summary(fixture.bytes, {});
            ASSERT_TRUE(preparation);
            const SyntaxSummary syntax = preparation->with_syntax(
                fixture.bytes, SafetyLimits{}.max_object_count, SafetyLimits{}.max_reference_depth);
            // The preflight is rerun for the profile the report settled on, so a declared profile
            // meets its own preflight.
            const bool preflight_fails = validation::has_preflight_failure(
                preparation->normalized, syntax.header, report->profile);
            if (preflight_fails) {
                EXPECT_FALSE(report->is_compliant);
            }
            // These counters show that the table reaches both outcomes checked below.
            if (report->is_compliant)
                ++agreed_compliant;
            if (!preflight_fails && !report->is_compliant)
                ++agreed_failing_after_preflight;
        }
    }
    // The table reaches every outcome: compliant, and failing only in a probe.
    EXPECT_GT(agreed_compliant, 0u);
    EXPECT_GT(agreed_failing_after_preflight, 0u);
}

// ---------------------------------------------------------------------------
// Nesting of early-exit checks

TEST(EarlyExitTest, NestedChecksBeyondTheBoundAnswerNoWithoutReading) {
    // Bytes that are not a PDF file: any check that reads them fails.
    const std::string garbage = "not a PDF file";
    // Outside any scope the count is zero.
    EXPECT_EQ(validation::NestedValidationScope::depth(), 0);
    {
        std::vector<std::unique_ptr<validation::NestedValidationScope>> outer;
        // Holding kMaxNestedValidations - 1 scopes leaves room for exactly one more check that
        // reads its input.
        for (int i = 0; i + 1 < validation::kMaxNestedValidations; ++i) {
            outer.push_back(std::make_unique<validation::NestedValidationScope>());
        }
        EXPECT_EQ(validation::NestedValidationScope::depth(),
                  validation::kMaxNestedValidations - 1);
        // The innermost permitted check still reads its input.
        auto read = validation::validate_bytes_lazy(garbage, ValidationProfile::PdfA2b, {});
        ASSERT_FALSE(read);
        // A parser error shows that the bytes were read and refused.
        EXPECT_TRUE(read.error().pdf_error());

        // One more scope reaches the bound. The check then answers non-compliant for the asked
        // profile without reading, so the garbage bytes cause no error.
        outer.push_back(std::make_unique<validation::NestedValidationScope>());
        auto refused = validation::validate_bytes_lazy(garbage, ValidationProfile::PdfA2b, {});
        ASSERT_TRUE(refused) << refused.error().message();
        EXPECT_FALSE(refused->is_compliant);
        EXPECT_EQ(refused->profile, ValidationProfile::PdfA2b);
        // Every check leaves the count as it found it, whatever its result.
        EXPECT_EQ(validation::NestedValidationScope::depth(), validation::kMaxNestedValidations);
    }
    // Destroying the scopes brings the count back to zero.
    EXPECT_EQ(validation::NestedValidationScope::depth(), 0);
    // The count is per thread: another thread starts at the top.
    validation::NestedValidationScope scope;
    int other = -1;
    std::thread([&other] { other = validation::NestedValidationScope::depth(); }).join();
    EXPECT_EQ(other, 0);
}

}  // namespace
}  // namespace dorv
