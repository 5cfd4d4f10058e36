/*
 * Tests `prepare_for_validation`, which turns input bytes into a `ValidationPreparation`. That
 * result holds the loaded document, the page list, a normalized summary, the raw scan of the input
 * and whether the reader used the input or a repaired copy. The helpers build a one-page file and
 * an incremental update of it. The tests check each safety limit at its boundary, and which of the
 * strict load, the repaired copy or the lenient load produces the document. They also check that a
 * hex-string repair stays hidden from the raw scan and syntax summary, and cover encrypted and
 * catalog-less files and very deep page trees. The remaining tests run every sample file and
 * check, in a forked child, when loading uses the worker pool.
 */
#include "preparation.h"

#include <gtest/gtest.h>

#include "testing/samples.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "testing/pdf_files.h"

namespace dorv {
namespace {

using testing::PdfBuilder;

// Three objects and a page reached through one Pages node; the limit cases below rely on these
// counts.
PdfBuilder one_page() {
    PdfBuilder fixture;
    fixture.add(1, "<< /Type /Catalog /Pages 2 0 R >>")
        .add(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>")
        .add(3, "<< /Type /Page /Parent 2 0 R >>");
    return fixture;
}

// `base` followed by an incremental update that rewrites object 3.
std::string with_update(const std::string& base) {
    // The 10 skips "startxref" and its newline; `stoul` stops at the next newline, giving the
    // base's cross-reference offset, which becomes `/Prev` so the update chains to the original
    // table.
    const size_t prev = std::stoul(base.substr(base.rfind("startxref") + 10));
    std::string out = base;
    // Recorded before appending so that the new entry points exactly at "3 0 obj".
    const size_t object = out.size();
    out += "3 0 obj\n<< /Type /Page /Parent 2 0 R /Rotate 90 >>\nendobj\n";
    const size_t xref = out.size();
    // A cross-reference entry is 20 characters (10 + 1 + 5 + 1 + 1 + CRLF), plus the terminating
    // null that `snprintf` writes.
    char entry[21];
    std::snprintf(entry, sizeof entry, "%010zu 00000 n\r\n", object);
    // The subsection "3 1" holds one entry, for object 3, and `/Size 4` covers objects 0 to 3; the
    // result has two cross-reference sections.
    out += "xref\n3 1\n" + std::string(entry) + "trailer\n<< /Size 4 /Root 1 0 R /Prev " +
           std::to_string(prev) + " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return out;
}

Expected<ValidationPreparation, PdfError> prepare(std::string_view bytes,
                                                  const SafetyLimits& limits = {}) {
    return model::PdfDocument::prepare_for_validation(bytes, limits);
}

TEST(PreparationTest, PreparesADocumentWithItsPagesAndSummary) {
    const std::string bytes = one_page().build();
    auto prepared = prepare(bytes);
    ASSERT_TRUE(prepared) << prepared.error().message();
    ASSERT_TRUE(prepared->pages);
    ASSERT_EQ(prepared->pages->size(), 1u);
    EXPECT_EQ((*prepared->pages)[0].object_id(), (PdfObjectId{3, 0}));
    EXPECT_EQ(prepared->normalized.page_count, 1u);
    EXPECT_EQ(prepared->normalized.object_count, 3u);
    EXPECT_EQ(prepared->normalized.version, "1.7");
    EXPECT_EQ(prepared->loaded_from, syntax::LoadedBuffer::Input);
    EXPECT_EQ(prepared->raw_scan.object_header_count, 3u);
}

// Limits are inclusive: a value equal to what the file needs passes.
TEST(PreparationTest, EachLimitPassesAtItsValueAndFailsOneBelow) {
    const std::string bytes = one_page().build();
    const std::string updated = with_update(bytes);
    struct Case {
        const char* name;
        const std::string* input;
        // A pointer to the one `uint64_t` field under test; every other limit keeps its default.
        uint64_t SafetyLimits::*field;
        uint64_t value;
        std::optional<std::string> error;  // message
    };
    const uint64_t size = bytes.size();
    // The updated file has two revisions, so 2 passes and 1 fails, and 0 refuses even the base
    // file; revision failures use the reference-chain message. The one-page file needs a reference
    // depth of 2, so 1 fails.
    const Case cases[] = {
        {"input size at the length", &bytes, &SafetyLimits::max_input_size, size, std::nullopt},
        {"input size one below", &bytes, &SafetyLimits::max_input_size, size - 1,
         "input is " + std::to_string(size) + " bytes, exceeding the " + std::to_string(size - 1) +
             "-byte limit"},
        {"objects at the count", &bytes, &SafetyLimits::max_object_count, 3, std::nullopt},
        {"objects one below", &bytes, &SafetyLimits::max_object_count, 2,
         "PDF contains 3 objects, exceeding the 2-object limit"},
        {"revisions at the count", &updated, &SafetyLimits::max_xref_revisions, 2, std::nullopt},
        {"revisions one below", &updated, &SafetyLimits::max_xref_revisions, 1,
         "reference chain exceeds the configured depth of 1"},
        {"no revisions allowed", &bytes, &SafetyLimits::max_xref_revisions, 0,
         "reference chain exceeds the configured depth of 0"},
        {"reference depth at the page tree depth", &bytes, &SafetyLimits::max_reference_depth, 2,
         std::nullopt},
        {"reference depth one below", &bytes, &SafetyLimits::max_reference_depth, 1,
         "reference chain exceeds the configured depth of 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SafetyLimits limits;
        // Assigns through the pointer-to-member, changing only the field under test.
        limits.*c.field = c.value;
        auto prepared = prepare(*c.input, limits);
        if (c.error) {
            ASSERT_FALSE(prepared);
            EXPECT_EQ(prepared.error().message(), *c.error);
        } else {
            EXPECT_TRUE(prepared) << prepared.error().message();
        }
    }
}

// 18 bytes are three entries of 1 + 4 + 1 bytes, matching `/W [1 4 1]`; 18 passes, 17 is refused.
TEST(PreparationTest, DecodedStreamLimitOfTheReader) {
    // The reader decodes the 18-byte cross-reference stream under the cap.
    const std::string bytes = testing::xref_stream_file();
    SafetyLimits limits;
    limits.max_decoded_stream_size = 18;
    auto prepared = prepare(bytes, limits);
    ASSERT_TRUE(prepared) << prepared.error().message();
    limits.max_decoded_stream_size = 17;
    auto refused = prepare(bytes, limits);
    ASSERT_FALSE(refused);
    // The refusal comes back as a parse error flagged as a decode limit, yet `is_safety_limit`
    // still counts it as a limit.
    const auto* parse = refused.error().get_if<PdfError::Parse>();
    ASSERT_NE(parse, nullptr);
    EXPECT_TRUE(parse->error.is_decode_limit);
    EXPECT_TRUE(refused.error().is_safety_limit());
}

// Counts objects on an already loaded document: 3 objects pass a limit of 3 and give `{3, 2}`
// against a limit of 2.
TEST(PreparationTest, LoadedObjectLimit) {
    const std::string bytes = one_page().build();
    auto document = testing::load_strict(bytes);
    ASSERT_TRUE(document);
    SafetyLimits limits;
    limits.max_object_count = 3;
    EXPECT_TRUE(model::enforce_object_limit(*document, limits));
    limits.max_object_count = 2;
    auto refused = model::enforce_object_limit(*document, limits);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), PdfError(PdfError::TooManyObjects{3, 2}));
}

TEST(PreparationTest, LoadAttempts) {
    const std::string valid = one_page().build();

    // Junk before the header, offsets counted from the start of the junk:
    // the repaired copy loads strictly.
    PdfBuilder junk = one_page();
    junk.header = "JUNKJUNKJUNK" + junk.header;
    const std::string junk_bytes = junk.build();

    // An entry whose offset holds no object and no header for that object
    // anywhere: nothing to repair, the strict load reports the invalid
    // indirect object and the lenient load recovers.
    PdfBuilder dangling = one_page();
    dangling.add(4, "(four)");
    std::string dangling_bytes = dangling.build();
    {
        // "% 0 xyz" has the same 7 characters as "4 0 obj", so every offset and the table stay
        // valid while the object header disappears.
        const size_t at = dangling_bytes.find("4 0 obj");
        dangling_bytes.replace(at, 7, "% 0 xyz");
    }

    // A table that only a scan can recover (startxref points at nothing
    // useful) without junk or an invalid indirect object: refused.
    std::string broken_startxref = valid;
    {
        // Replaces the offset digits up to the newline with 3, an offset that falls inside the
        // header.
        const size_t at = broken_startxref.rfind("startxref\n") + 10;
        broken_startxref.replace(at, broken_startxref.find('\n', at) - at, "3");
    }

    // 19-byte entries ending in LF: repaired, and the copy loads strictly.
    std::string short_entries = valid;
    {
        size_t at = 0;
        // Turns every in-use entry's CRLF into LF, making it 19 bytes.
        while ((at = short_entries.find(" n\r\n", at)) != std::string::npos) {
            short_entries.replace(at, 4, " n\n");
        }
        // Only the first free entry is changed; with objects 1 to 3 that is entry 0, the only free
        // one.
        at = short_entries.find(" f\r\n");
        short_entries.replace(at, 4, " f\n");
    }

    // Junk before the header and a startxref that leads nowhere: the strict
    // load of the copy fails, the lenient load of the input recovers.
    std::string junk_no_table = "JUNK" + broken_startxref;

    // Header at 0, a hex string the copy repairs and an entry whose offset
    // holds nothing: both strict loads fail on an invalid indirect object,
    // and the lenient load of the input drops the unreadable objects.
    PdfBuilder damaged = one_page();
    // Object 4 holds a hex string with non-hex digits; object 5 is never added and stays a free
    // entry.
    damaged.add(4, "<< /A <zz> >>").add(6, "(six)");
    std::string damaged_bytes = damaged.build();
    {
        // The same same-length replacement as above, removing object 6's header.
        const size_t at = damaged_bytes.find("6 0 obj");
        damaged_bytes.replace(at, 7, "% 0 xyz");
    }

    struct Case {
        const char* name;
        const std::string* input;
        bool loads;
        bool from_copy;
    };
    const Case cases[] = {
        {"valid", &valid, true, false},
        {"junk before the header", &junk_bytes, true, true},
        {"invalid indirect object", &dangling_bytes, true, false},
        {"needs a scan only", &broken_startxref, false, false},
        {"short table entries", &short_entries, true, true},
        {"junk and no usable table", &junk_no_table, true, false},
        {"repaired copy still unreadable", &damaged_bytes, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // `load_document` takes the raw scan of the input, so the scan runs first.
        auto scan = syntax::scan_raw_index(*c.input, SafetyLimits{});
        ASSERT_TRUE(scan);
        auto loaded = model::load_document(*c.input, SafetyLimits{}, *scan);
        ASSERT_EQ(loaded.has_value(), c.loads) << (loaded ? "" : loaded.error().message());
        if (!loaded) {
            // Every failed load in these cases is a parse error.
            EXPECT_TRUE(loaded.error().is<PdfError::Parse>());
            continue;
        }
        EXPECT_EQ(loaded->loaded_from == syntax::LoadedBuffer::RepairedCopy, c.from_copy);
        // Each load that succeeds, even a lenient one, still yields the catalog.
        EXPECT_NE(loaded->document->find({1, 0}), nullptr);
    }
}

TEST(PreparationTest, SyntaxSummaryOfAFileLoadedFromTheRepairedCopy) {
    PdfBuilder junk = one_page();
    junk.header = "JUNKJUNKJUNK" + junk.header;
    const std::string bytes = junk.build();
    auto prepared = prepare(bytes);
    ASSERT_TRUE(prepared) << prepared.error().message();
    EXPECT_EQ(prepared->loaded_from, syntax::LoadedBuffer::RepairedCopy);
    // The two numbers are the object-count and reference-depth limits, passed the same way as the
    // limits in the sample test below.
    const SyntaxSummary summary = prepared->with_syntax(bytes, 1000000, 256);
    // 12 is the length of "JUNKJUNKJUNK", and a header not at offset 0 is reported as invalid.
    EXPECT_EQ(summary.header.offset, 12u);
    EXPECT_FALSE(summary.header.has_valid_header);
    // The reader's offsets were moved back onto the input's object headers.
    EXPECT_FALSE(summary.has_invalid_indirect_object_syntax);
}

TEST(PreparationTest, HexStringRepairServesOnlyTheReader) {
    // The reader refuses the z bytes; the copy has them as 0 and loads, while
    // the raw scan and the syntax summary still see the input's bytes.
    PdfBuilder fixture = one_page();
    fixture.add(4, "<< /A <4z1z> >>");
    const std::string bytes = fixture.build();
    auto prepared = prepare(bytes);
    ASSERT_TRUE(prepared) << prepared.error().message();
    EXPECT_EQ(prepared->loaded_from, syntax::LoadedBuffer::RepairedCopy);
    // "4z1z" with each z read as 0 gives the hex digits 4010, so the two bytes 0x40 and 0x10.
    EXPECT_EQ(prepared->document->find({4, 0})->as_dict().get("A").as_string(), "\x40\x10");
    // The raw scan is keyed by offsets in the input bytes, so the offset of "4 0 obj" in the input
    // finds the object.
    ASSERT_NE(prepared->raw_scan.objects.find(bytes.find("4 0 obj")), nullptr);
    const RawObjectLocation& raw = *prepared->raw_scan.objects.find(bytes.find("4 0 obj"));
    ASSERT_TRUE(raw.value);
    // The finding is counted on the input bytes, where the two z characters still form one non-hex
    // string.
    EXPECT_EQ(raw.value->findings.non_hex_strings, 1u);
    EXPECT_TRUE(prepared->with_syntax(bytes, 1000000, 256).has_non_hex_character);
}

// With an encryption dictionary there is no page list at all, as opposed to an empty one, and the
// summary marks the content as unavailable.
TEST(PreparationTest, EncryptedTrailerHasNoPageList) {
    PdfBuilder encrypted = one_page();
    encrypted.add(5, "<< /Filter /Standard /V 1 /R 2 /O <00> /U <00> /P -3904 >>");
    encrypted.trailer = "/Root 1 0 R /Encrypt 5 0 R /ID [<01> <02>]";
    auto prepared = prepare(encrypted.build());
    ASSERT_TRUE(prepared) << prepared.error().message();
    EXPECT_FALSE(prepared->pages);
    EXPECT_TRUE(prepared->normalized.encrypted_content_unavailable);

    // `/Encrypt null` counts as no encryption: pages are listed and `encrypted` is false.
    PdfBuilder null_encrypt = one_page();
    null_encrypt.trailer = "/Root 1 0 R /Encrypt null";
    auto plain = prepare(null_encrypt.build());
    ASSERT_TRUE(plain) << plain.error().message();
    ASSERT_TRUE(plain->pages);
    EXPECT_EQ(plain->pages->size(), 1u);
    EXPECT_FALSE(plain->normalized.encrypted);
}

// With no usable catalog, preparation succeeds with an empty page list rather than no list, unlike
// the encrypted case.
TEST(PreparationTest, NoUsableCatalogGivesAnEmptyPageList) {
    PdfBuilder fixture;
    fixture.add(1, "[1 2 3]");
    auto prepared = prepare(fixture.build());
    ASSERT_TRUE(prepared) << prepared.error().message();
    ASSERT_TRUE(prepared->pages);
    EXPECT_TRUE(prepared->pages->empty());
}

// 100000 Pages levels exceed the default depth of 256 and fail with that error; with limits lifted
// the one page is still found.
TEST(PreparationTest, DeepPageTreeIsAnsweredUnderBothLimitSets) {
    PdfBuilder fixture;
    fixture.add(1, "<< /Type /Catalog /Pages 2 0 R >>");
    constexpr uint32_t kLevels = 100000;
    for (uint32_t n = 2; n < kLevels + 2; ++n) {
        fixture.add(n, "<< /Type /Pages /Kids [" + std::to_string(n + 1) + " 0 R] /Parent " +
                           std::to_string(n - 1) + " 0 R >>");
    }
    fixture.add(kLevels + 2, "<< /Type /Page /Parent " + std::to_string(kLevels + 1) + " 0 R >>");
    const std::string bytes = fixture.build();

    auto limited = prepare(bytes);
    ASSERT_FALSE(limited);
    EXPECT_EQ(limited.error(), PdfError(PdfError::ReferenceDepth{256}));

    auto unlimited = prepare(bytes, SafetyLimits::unlimited());
    ASSERT_TRUE(unlimited) << unlimited.error().message();
    EXPECT_EQ(unlimited->normalized.page_count, 1u);
}

// Every sample file prepares to a result or an error, without a crash.
TEST(PreparationTest, EverySampleFilePrepares) {
    namespace fs = std::filesystem;
    DORV_SAMPLES_DIR_OR_SKIP(samples);
    const fs::path root = samples;
    size_t files = 0;
    size_t prepared = 0;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file() || entry.path().extension() != ".pdf")
            continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream buffer;
        buffer << in.rdbuf();
        const std::string bytes = buffer.str();
        SCOPED_TRACE(entry.path().string());
        ++files;
        // Each file runs under both the default and the unlimited limits; a failure only has to
        // carry a message.
        for (const SafetyLimits& limits : {SafetyLimits{}, SafetyLimits::unlimited()}) {
            auto result = prepare(bytes, limits);
            if (!result) {
                EXPECT_FALSE(result.error().message().empty());
                continue;
            }
            // Only successes under the default limits count toward the check at the end.
            if (limits == SafetyLimits{})
                ++prepared;
            // Files without a page list, such as encrypted ones, skip this comparison.
            if (result->pages) {
                EXPECT_EQ(result->normalized.page_count, result->pages->size());
            }
            (void)result->with_syntax(bytes, limits.max_object_count, limits.max_reference_depth);
        }
    }
    EXPECT_GT(files, 0u);
    // More than half the files must prepare under the default limits; with 10 files that means at
    // least 6.
    EXPECT_GT(prepared, files / 2);
}

// The reader's worker pool parses a large document only while at most half as many
// validations run as there are processors; a forked child starts with none running.
// Run in a forked child, which starts without a pool, so that the pool's threads show
// whether a load used it.
TEST(PreparationTest, WorkerPoolOnlyWhileValidationsLeaveProcessorsFree) {
    // `hardware_concurrency` may return 0, hence the floor of 1.
    const unsigned processors = std::max(1u, std::thread::hardware_concurrency());
    if (processors < 2)
        GTEST_SKIP() << "no worker pool on one processor";
    const std::string& bytes = testing::pool_sized_document();
    auto scan = syntax::scan_raw_index(bytes, SafetyLimits{});
    ASSERT_TRUE(scan);
    // The parent's validations at the moment of the fork.
    std::vector<std::unique_ptr<model::ValidationInProgress>> parents;
    for (unsigned i = 0; i < processors; ++i)
        parents.push_back(std::make_unique<model::ValidationInProgress>());
    const pid_t pid = fork();
    // A negative pid means the fork failed.
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // A child that hangs is killed by SIGALRM after 60 seconds, which makes `WIFEXITED` false
        // in the parent and fails the test.
        alarm(60);
        auto loads = [&] {
            auto loaded = model::load_document(bytes, SafetyLimits{}, *scan);
            // The document holds 2500 objects, so a complete load is told apart from a partial
            // one.
            return loaded && loaded->document->object_count() == 2500;
        };
        // Before any load the child runs a single thread, so no pool exists yet.
        bool ok = testing::thread_count() == 1;
        {
            std::vector<std::unique_ptr<model::ValidationInProgress>> running;
            // processors / 2 + 1 running validations is more than half; with 8 processors, 5 run
            // against a threshold of 4, so the load must not start the pool.
            for (unsigned i = 0; i < processors / 2 + 1; ++i)
                running.push_back(std::make_unique<model::ValidationInProgress>());
            ok = ok && loads() && testing::thread_count() == 1;
        }
        // Once those validations end, the next load starts the pool, and the total thread count
        // then equals the processor count.
        ok = ok && loads() && testing::thread_count() == static_cast<int>(processors);
        // `_exit` ends the child without running exit handlers or flushing buffers copied from the
        // parent, and reports the result through the exit status.
        _exit(ok ? 0 : 1);
    }
    // The fork copied these objects into the child, so releasing them in the parent does not
    // change the child's count.
    parents.clear();
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace dorv
