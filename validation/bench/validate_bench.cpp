// Benchmark of whole validations: every sample file under a few profiles, then
// synthetic documents generated in memory at growing sizes, so that the time per
// unit of input can be seen to stay flat (linear growth).
//
// Usage: validate_bench [SAMPLES_DIR] [--repeat N] [--max-scale N] [--only NAME] [--digest]
// [--no-count]
//   --digest prints a hash of every sample's report instead of timing, so that two builds
//   can be compared for identical results; --no-count skips the second, decode-counting run
//   of each sample (for profilers and instruction counts).
//        validate_bench --file PATH [--repeat N]   (one file, e.g. under a profiler)
//        validate_bench --stages [SAMPLES_DIR] [--repeat N]   (time per stage over the
//            labelled real samples, each under its declared profile)
//        validate_bench --only scaling   (every synthetic family and structure walk)
//        validate_bench --only growth   (whole documents at N, 2N, 4N, 8N pages, fonts,
//            annotations, structure elements)
//        validate_bench --validate-once FILE PROFILE | --idle   (for peak-RSS readings)
//        validate_bench --only hostile[/NAME] [--hostile-memory GIB] [--hostile-timeout S]
//            (small files that repeat a part many times, each in a fresh process under an
//            address-space cap and a wall-clock limit: time and peak resident memory)
//        validate_bench --hostile-write N PATH   (writes the Nth hostile shape's file)
//   The read-file rows give the peak memory of reading an endless input (a device and a
//   pipe) under an input limit: it must stay near the limit, not at twice it.
#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <zlib.h>

#include "catalog.h"
#include "inspection_plan.h"
#include "json.h"
#include "page_tree.h"
#include "platform/base/siphash.h"
#include "platform/pdf/document.h"
#include "preparation.h"
#include "profile.h"
#include "raw_scan.h"
#include "safety_limits.h"
#include "structure_tree.h"
#include "validation.h"

namespace {

using Clock = std::chrono::steady_clock;
using dorv::SafetyLimits;
using dorv::ValidationOptions;
using dorv::ValidationProfile;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Best-of-N wall time of one validation; `ok` tells whether a report came out.
double time_validation(std::string_view bytes, const ValidationOptions& options, int repeat,
                       bool& ok) {
    double best = 1e300;
    for (int i = 0; i < repeat; ++i) {
        const auto start = Clock::now();
        auto report = dorv::validation::validate_pdf_bytes(bytes, options);
        best = std::min(best, seconds_since(start));
        ok = report.has_value();
    }
    return best;
}

// This process's peak resident set in KiB (VmHWM): the kernel's getrusage figure would
// also count the parent's memory at the time of the fork.
uint64_t peak_rss_kib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("VmHWM:"))
            return std::strtoull(line.c_str() + 6, nullptr, 10);
    }
    return 0;
}

// Counts decode() calls per stream (by data address) during one validation.
struct DecodeCounts {
    std::map<const void*, int> by_stream;
    uint64_t calls = 0;
    uint64_t repeats() const {
        uint64_t n = 0;
        for (const auto& [stream, count] : by_stream)
            n += static_cast<uint64_t>(count - 1);
        return n;
    }
};

void count_decode(const dorv::pdf::Stream& stream, void* context) {
    auto& counts = *static_cast<DecodeCounts*>(context);
    ++counts.calls;
    ++counts.by_stream[static_cast<const void*>(&stream)];
}

DecodeCounts count_decodes(std::string_view bytes, const ValidationOptions& options) {
    DecodeCounts counts;
    dorv::pdf::set_decode_observer(count_decode, &counts);
    (void)dorv::validation::validate_pdf_bytes(bytes, options);
    dorv::pdf::set_decode_observer(nullptr, nullptr);
    return counts;
}

// The report's JSON (or the error text) of one validation, for comparing two builds.
std::string outcome(std::string_view bytes, const ValidationOptions& options) {
    auto report = dorv::validation::validate_pdf_bytes(bytes, options);
    if (!report)
        return "error: " + dorv::to_string(report.error());
    return dorv::json::write_report(*report);
}

std::string read_all(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes(static_cast<size_t>(std::filesystem::file_size(path)), '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<size_t>(in.gcount()));
    return bytes;
}

// ---------------------------------------------------------------------------
// Peak memory of reading endless inputs

// The peak resident set (KiB) of a child process that runs `work`.
long child_peak_kib(const std::function<void()>& work) {
    std::fflush(stdout);
    const pid_t pid = ::fork();
    if (pid == 0) {
        work();
        std::fflush(stdout);
        ::_exit(0);
    }
    int status = 0;
    struct rusage usage {};
    if (pid < 0 || ::wait4(pid, &status, 0, &usage) != pid)
        return -1;
    return usage.ru_maxrss;
}

// What read_file gives for the path: the error's text, or the bytes read.
std::string read_outcome(const std::string& path, uint64_t limit) {
    SafetyLimits limits;
    limits.max_input_size = limit;
    auto bytes = dorv::validation::read_file(path, limits);
    if (!bytes)
        return dorv::to_string(bytes.error());
    return std::to_string(bytes->size()) + " bytes read";
}

// Reads an endless pipe that a second child fills with zeros for as long as it is open.
void read_endless_pipe(uint64_t limit) {
    int ends[2];
    if (::pipe(ends) != 0)
        return;
    const pid_t writer = ::fork();
    if (writer == 0) {
        ::close(ends[0]);
        static const char zeros[65536] = {};
        while (::write(ends[1], zeros, sizeof zeros) > 0) {
        }
        ::_exit(0);
    }
    ::close(ends[1]);
    const std::string result = read_outcome("/proc/self/fd/" + std::to_string(ends[0]), limit);
    ::close(ends[0]);  // the writer ends on the broken pipe
    ::waitpid(writer, nullptr, 0);
    std::printf("%s", result.c_str());
}

void read_file_memory_rows() {
    std::printf("read-file on endless inputs (peak resident memory of the reading process):\n");
    const long baseline = child_peak_kib([] {});
    for (const uint64_t limit :
         {uint64_t{64} << 20, uint64_t{100} << 20, SafetyLimits::DEFAULT_MAX_INPUT_SIZE}) {
        struct Input {
            const char* name;
            std::function<void()> read;
        };
        const Input inputs[] = {
            {"/dev/zero", [limit] { std::printf("%s", read_outcome("/dev/zero", limit).c_str()); }},
            {"pipe", [limit] { read_endless_pipe(limit); }},
        };
        for (const Input& input : inputs) {
            std::printf("  %-9s limit %7.1f MB  ", input.name, limit / 1048576.0);
            const long peak = child_peak_kib(input.read);
            const double above = (peak - baseline) / 1024.0;
            std::printf("  peak +%7.1f MB  x%.2f of the limit\n", above,
                        above * 1048576.0 / static_cast<double>(limit));
        }
    }
}

// ---------------------------------------------------------------------------
// Time per stage: the driver's road, step by step, with the clock read between steps.

// The steps of one validation in the order they run. The inspection stages are timed
// through the staged run's callback, so each gets the time since the step before it.
enum Phase : int {
    kRawScan,
    kLoad,
    kPageList,
    kSummary,
    kSyntax,
    kFeatures,
    kContent,
    kIcc,
    kXObjects,
    kGraphics,
    kActions,
    kForms,
    kAnnotations,
    kStreamSafety,
    kUnicodeNames,
    kFonts,
    kRelease,
    kRules,
    kPhaseCount
};
const char* const kPhaseNames[kPhaseCount] = {"raw byte scan",
                                              "loading (xref, objects)",
                                              "page list",
                                              "document summary",
                                              "syntax checks",
                                              "document features, structure",
                                              "content execution",
                                              "ICC profiles",
                                              "XObjects",
                                              "graphics",
                                              "actions",
                                              "forms",
                                              "annotations",
                                              "stream safety",
                                              "Unicode names",
                                              "fonts",
                                              "releasing the objects",
                                              "rules and report"};

Phase phase_of(dorv::model::InspectionStage stage) {
    using S = dorv::model::InspectionStage;
    switch (stage) {
        case S::DocumentFeatures:
            return kFeatures;
        case S::Content:
            return kContent;
        case S::IccBased:
            return kIcc;
        case S::XObjects:
            return kXObjects;
        case S::Graphics:
            return kGraphics;
        case S::Annotations:
            return kAnnotations;
        case S::Actions:
            return kActions;
        case S::Forms:
            return kForms;
        case S::DocumentFeaturesComplete:
            return kAnnotations;  // no work of its own
        case S::StreamSafety:
            return kStreamSafety;
        case S::UnicodeNames:
            return kUnicodeNames;
        case S::Complete:
            return kFonts;
    }
    return kRules;
}

struct PhaseTimes {
    double seconds[kPhaseCount] = {};
    // Stream decodes asked of the document in each step, and those of a stream the same
    // validation had decoded before.
    uint64_t decodes[kPhaseCount] = {};
    uint64_t repeats[kPhaseCount] = {};
    uint64_t stored_bytes[kPhaseCount] = {};  // the streams' bytes as stored
    double total() const {
        double sum = 0;
        for (double s : seconds)
            sum += s;
        return sum;
    }
};

// One exhaustive validation as validate_pdf_bytes() runs it, adding each step's time to
// `times`. The report's JSON (or the error text) comes back so that the caller can check
// it against the driver's own.
std::string validate_timed(std::string_view bytes, std::optional<ValidationProfile> profile,
                           const SafetyLimits& limits, PhaseTimes& times) {
    using namespace dorv;
    // The step running now, for the decode observer; the observer's own time is small
    // beside a decode.
    struct Observed {
        PhaseTimes& times;
        Phase phase = kRawScan;
        std::map<const void*, int> seen = {};
    } observed{times};
    dorv::pdf::set_decode_observer(
        [](const dorv::pdf::Stream& stream, void* context) {
            auto& o = *static_cast<Observed*>(context);
            ++o.times.decodes[o.phase];
            o.times.stored_bytes[o.phase] += stream.data().size();
            if (o.seen[&stream]++ > 0)
                ++o.times.repeats[o.phase];
        },
        &observed);
    struct Unobserve {
        ~Unobserve() { dorv::pdf::set_decode_observer(nullptr, nullptr); }
    } unobserve;
    auto mark = Clock::now();
    const auto lap = [&](Phase phase) {
        const auto now = Clock::now();
        times.seconds[phase] += std::chrono::duration<double>(now - mark).count();
        mark = now;
        // The steps run in the order of their values.
        observed.phase = static_cast<Phase>(std::min<int>(phase + 1, kPhaseCount - 1));
    };
    const auto error = [](const auto& e) { return "error: " + to_string(ValidationError(e)); };
    if (bytes.size() > limits.max_input_size)
        return error(PdfError(PdfError::InputTooLarge{bytes.size(), limits.max_input_size}));
    auto raw_scan = syntax::scan_raw_index(bytes, limits);
    lap(kRawScan);
    if (!raw_scan)
        return error(raw_scan.error());
    // As the driver: the bytes outlive the object graph, so the reader copies nothing.
    auto loaded = model::load_document(
        bytes, limits, *raw_scan,
        std::shared_ptr<const void>(std::shared_ptr<const void>(), bytes.data()));
    if (!loaded)
        return error(loaded.error());
    const pdf::Document& document = *loaded->document;
    if (auto limit = model::enforce_object_limit(document, limits); !limit)
        return error(limit.error());
    lap(kLoad);
    std::optional<std::vector<PageEntry>> pages;
    if (!model::encryption_status(document)) {
        auto catalog = catalog::resolve_catalog(document, limits);
        if (!catalog)
            return error(catalog.error());
        if (*catalog) {
            auto collected = page_tree::collect_pages(document, *(*catalog)->dictionary, limits);
            if (!collected)
                return error(collected.error());
            pages = std::move(*collected);
        } else {
            pages.emplace();
        }
    }
    lap(kPageList);
    std::optional<uint64_t> page_count;
    if (pages)
        page_count = pages->size();
    ValidationPreparation preparation;
    auto normalized = model::PdfDocument::normalize(document, limits, page_count, true,
                                                    &preparation.icc_profile_decodes);
    if (!normalized)
        return error(normalized.error());
    preparation.normalized = std::move(*normalized);
    preparation.document = std::move(loaded->document);
    preparation.raw_scan = std::move(*raw_scan);
    preparation.pages = std::move(pages);
    preparation.loaded_from = loaded->loaded_from;
    if (!profile) {
        auto declared = validation::declared_profile(preparation.normalized);
        if (!declared)
            return "error: " + to_string(declared.error());
        profile = *declared;
    }
    lap(kSummary);
    SyntaxSummary syntax =
        preparation.with_syntax(bytes, limits.max_object_count, limits.max_reference_depth);
    lap(kSyntax);
    const validation::StageCallback timed =
        [&](model::InspectionStage stage, const model::PdfDocument&,
            const model::InspectionSummary&) -> Expected<validation::StageControl, PdfError> {
        lap(phase_of(stage));
        return validation::StageControl::GoOn;
    };
    auto staged = validation::into_inspections_with_syntax_staged(
        std::move(preparation), bytes, limits, std::move(syntax),
        model::InspectionPlan::for_profile(*profile), timed);
    lap(kRelease);
    if (!staged)
        return error(staged.error());
    ValidationReport report =
        validation::validate_document(std::move(staged->document), std::move(staged->summaries),
                                      *profile, ValidationMode::Exhaustive);
    lap(kRules);
    // The JSON text is for the comparison with the driver's report: a validation writes
    // none (the Python module writes it only when to_json() is called), so it is not
    // timed.
    return json::write_report(report);
}

// The labelled sample files: name, declared profile.
std::vector<std::pair<std::string, ValidationProfile>> labelled_files(
    const std::filesystem::path& dir) {
    std::vector<std::pair<std::string, ValidationProfile>> files;
    std::ifstream labels(dir / "LABELS.tsv");
    std::string line;
    std::getline(labels, line);  // the header
    while (std::getline(labels, line)) {
        const size_t tab = line.find('\t');
        if (tab == std::string::npos)
            continue;
        const size_t next = line.find('\t', tab + 1);
        auto profile = dorv::validation_profile_from_str(line.substr(tab + 1, next - tab - 1));
        if (profile)
            files.emplace_back(line.substr(0, tab), *profile);
    }
    return files;
}

// Per-stage share of the time over the labelled samples, each under its declared profile.
int stage_shares(const std::filesystem::path& dir, int repeat) {
    const auto files = labelled_files(dir);
    PhaseTimes times;
    size_t departures = 0;
    uint64_t bytes_total = 0;
    for (const auto& [name, profile] : files) {
        const std::string bytes = read_all(dir / name);
        bytes_total += bytes.size();
        ValidationOptions options;
        options.profile = profile;
        if (validate_timed(bytes, profile, options.limits, times) != outcome(bytes, options))
            ++departures;
        for (int i = 1; i < repeat; ++i)
            validate_timed(bytes, profile, options.limits, times);
    }
    const double total = times.total();
    std::printf(
        "per-stage share (%zu labelled samples, %.1f MB, declared profiles, %d runs): "
        "%.3f s a run\n",
        files.size(), bytes_total / 1e6, repeat, total / repeat);
    for (int p = 0; p < kPhaseCount; ++p) {
        std::printf("  %-30s %5.1f %%  %8.2f ms  %6llu decodes (%.1f MB stored), %llu again\n",
                    kPhaseNames[p], 100 * times.seconds[p] / total, times.seconds[p] * 1e3 / repeat,
                    static_cast<unsigned long long>(times.decodes[p] / repeat),
                    times.stored_bytes[p] / 1e6 / repeat,
                    static_cast<unsigned long long>(times.repeats[p] / repeat));
    }
    if (departures != 0) {
        std::printf("  WARNING: the timed road gave another report than the driver on %zu files\n",
                    departures);
    }
    return departures == 0 ? 0 : 1;
}

// ---------------------------------------------------------------------------
// Synthetic documents

// Writes numbered objects and a classic cross-reference table.
class Writer {
  public:
    Writer() { out_ = "%PDF-1.7\n%\xe2\xe3\xcf\xd3\n"; }
    uint32_t reserve() { return ++count_; }
    void object(uint32_t number, std::string_view body) {
        if (offsets_.size() <= number)
            offsets_.resize(number + 1, 0);
        offsets_[number] = out_.size();
        out_ += std::to_string(number) + " 0 obj\n";
        out_ += body;
        out_ += "\nendobj\n";
    }
    void stream(uint32_t number, std::string_view extra_dict, std::string_view data) {
        std::string body = "<< /Length " + std::to_string(data.size()) + " " +
                           std::string(extra_dict) + " >>\nstream\n";
        body += data;
        body += "\nendstream";
        object(number, body);
    }
    // Cross-reference section for objects [first, count], trailer with /Prev when given.
    uint64_t xref_section(uint32_t first, uint32_t last, uint32_t root,
                          std::optional<uint64_t> prev) {
        const uint64_t at = out_.size();
        out_ += "xref\n";
        if (first > 1) {
            out_ += "0 1\n0000000000 65535 f \n";
            out_ += std::to_string(first) + " " + std::to_string(last - first + 1) + "\n";
        } else {
            out_ += "0 " + std::to_string(last + 1) + "\n0000000000 65535 f \n";
        }
        char entry[32];
        for (uint32_t n = first; n <= last; ++n) {
            std::snprintf(entry, sizeof entry, "%010llu 00000 n \n",
                          static_cast<unsigned long long>(offsets_[n]));
            out_ += entry;
        }
        out_ += "trailer\n<< /Size " + std::to_string(count_ + 1) + " /Root " +
                std::to_string(root) + " 0 R /ID [<00112233445566778899aabbccddeeff> " +
                "<00112233445566778899aabbccddeeff>]";
        if (prev)
            out_ += " /Prev " + std::to_string(*prev);
        out_ += " >>\nstartxref\n" + std::to_string(at) + "\n%%EOF\n";
        return at;
    }
    std::string finish(uint32_t root) {
        xref_section(1, count_, root, std::nullopt);
        return std::move(out_);
    }
    // A cross-reference stream instead of a table, with each object of `compressed`
    // stored as the first object of the object stream it maps to.
    std::string finish_with_xref_stream(uint32_t root,
                                        const std::map<uint32_t, uint32_t>& compressed) {
        const uint32_t self = reserve();
        offsets_.resize(self + 1, 0);
        offsets_[self] = out_.size();
        std::string entries;
        const auto put = [&entries](uint8_t type, uint64_t field2, uint16_t field3) {
            entries += static_cast<char>(type);
            for (int shift = 24; shift >= 0; shift -= 8)
                entries += static_cast<char>((field2 >> shift) & 0xff);
            entries += static_cast<char>(field3 >> 8);
            entries += static_cast<char>(field3 & 0xff);
        };
        put(0, 0, 65535);
        for (uint32_t n = 1; n <= self; ++n) {
            if (const auto found = compressed.find(n); found != compressed.end())
                put(2, found->second, 0);
            else
                put(1, offsets_[n], 0);
        }
        const uint64_t at = out_.size();
        out_ += std::to_string(self) + " 0 obj\n<< /Type /XRef /Size " + std::to_string(self + 1) +
                " /W [1 4 2] /Root " + std::to_string(root) + " 0 R /Length " +
                std::to_string(entries.size()) + " >>\nstream\n" + entries +
                "\nendstream\nendobj\nstartxref\n" + std::to_string(at) + "\n%%EOF\n";
        return std::move(out_);
    }
    uint32_t count() const { return count_; }

  private:
    std::string out_;
    std::vector<uint64_t> offsets_;
    uint32_t count_ = 0;
};

// Catalog + one page tree with the given page dictionaries' object numbers.
void write_catalog(Writer& w, uint32_t catalog, uint32_t pages_root,
                   const std::vector<uint32_t>& kids, std::string_view catalog_extra = "") {
    std::string list;
    for (uint32_t kid : kids)
        list += std::to_string(kid) + " 0 R ";
    w.object(pages_root,
             "<< /Type /Pages /Count " + std::to_string(kids.size()) + " /Kids [" + list + "] >>");
    w.object(catalog, "<< /Type /Catalog /Pages " + std::to_string(pages_root) + " 0 R " +
                          std::string(catalog_extra) + " >>");
}

std::string page_dict(uint32_t parent, std::string_view contents) {
    return "<< /Type /Page /Parent " + std::to_string(parent) +
           " 0 R /MediaBox [0 0 612 792] /Resources << >> " + std::string(contents) + " >>";
}

// n plain dictionary objects, none referenced.
std::string gen_objects(uint64_t n) {
    Writer w;
    const uint32_t catalog = w.reserve(), pages = w.reserve(), page = w.reserve();
    w.object(page, page_dict(pages, ""));
    for (uint64_t i = 0; i < n; ++i) {
        const uint32_t id = w.reserve();
        w.object(id, "<< /Kind /Thing /Index " + std::to_string(i) + " /Name (object) >>");
    }
    write_catalog(w, catalog, pages, {page});
    return w.finish(catalog);
}

// One array of n integers.
std::string gen_long_array(uint64_t n) {
    Writer w;
    const uint32_t catalog = w.reserve(), pages = w.reserve(), page = w.reserve();
    w.object(page, page_dict(pages, ""));
    const uint32_t array = w.reserve();
    std::string body = "[";
    for (uint64_t i = 0; i < n; ++i)
        body += std::to_string(i % 1000) + " ";
    body += "]";
    w.object(array, body);
    write_catalog(w, catalog, pages, {page}, "/Big " + std::to_string(array) + " 0 R");
    return w.finish(catalog);
}

// n content streams of one page.
std::string gen_streams(uint64_t n) {
    Writer w;
    const uint32_t catalog = w.reserve(), pages = w.reserve(), page = w.reserve();
    std::string list = "/Contents [";
    std::vector<uint32_t> ids;
    for (uint64_t i = 0; i < n; ++i) {
        const uint32_t id = w.reserve();
        ids.push_back(id);
        list += std::to_string(id) + " 0 R ";
    }
    list += "]";
    w.object(page, page_dict(pages, list));
    for (uint32_t id : ids)
        w.stream(id, "", "q 1 0 0 1 0 0 cm 0 0 10 10 re f Q");
    write_catalog(w, catalog, pages, {page});
    return w.finish(catalog);
}

// n pages, one content stream each.
std::string gen_pages(uint64_t n) {
    Writer w;
    const uint32_t catalog = w.reserve(), pages = w.reserve();
    std::vector<uint32_t> kids;
    for (uint64_t i = 0; i < n; ++i) {
        const uint32_t page = w.reserve(), content = w.reserve();
        kids.push_back(page);
        w.object(page, page_dict(pages, "/Contents " + std::to_string(content) + " 0 R"));
        w.stream(content, "", "0 0 m 10 10 l S");
    }
    write_catalog(w, catalog, pages, kids);
    return w.finish(catalog);
}

// An XMP packet with n dc:subject entries (declared PDF/A-2B). From 10^5 entries on the
// packet has more XML nodes than the XML parser accepts and is refused (the metadata
// rules fail), so the time per entry drops there.
std::string gen_xmp(uint64_t n) {
    Writer w;
    const uint32_t catalog = w.reserve(), pages = w.reserve(), page = w.reserve();
    const uint32_t metadata = w.reserve();
    w.object(page, page_dict(pages, ""));
    std::string xmp =
        "<?xpacket begin=\"\xef\xbb\xbf\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
        "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
        "<rdf:Description rdf:about=\"\" xmlns:pdfaid=\"http://www.aiim.org/pdfa/ns/id/\" "
        "pdfaid:part=\"2\" pdfaid:conformance=\"B\"/>\n"
        "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\">"
        "<dc:subject><rdf:Bag>\n";
    for (uint64_t i = 0; i < n; ++i)
        xmp += "<rdf:li>keyword " + std::to_string(i) + "</rdf:li>\n";
    xmp +=
        "</rdf:Bag></dc:subject></rdf:Description></rdf:RDF></x:xmpmeta>\n"
        "<?xpacket end=\"w\"?>";
    w.stream(metadata, "/Type /Metadata /Subtype /XML", xmp);
    write_catalog(w, catalog, pages, {page}, "/Metadata " + std::to_string(metadata) + " 0 R");
    return w.finish(catalog);
}

// n incremental updates, each rewriting one object and adding a section with /Prev.
std::string gen_revisions(uint64_t n) {
    Writer w;
    const uint32_t catalog = w.reserve(), pages = w.reserve(), page = w.reserve();
    w.object(page, page_dict(pages, ""));
    write_catalog(w, catalog, pages, {page});
    uint64_t prev = w.xref_section(1, w.count(), catalog, std::nullopt);
    for (uint64_t i = 0; i < n; ++i) {
        const uint32_t id = w.reserve();
        w.object(id, "<< /Revision " + std::to_string(i) + " >>");
        prev = w.xref_section(id, id, catalog, prev);
    }
    // The writer's finish() would add one more full section; return the bytes as they are.
    std::string out = w.finish(catalog);
    return out;
}

// One page whose content stream holds the given body.
std::string one_page_content(const std::string& content) {
    Writer w;
    const uint32_t catalog = w.reserve(), pages = w.reserve(), page = w.reserve();
    const uint32_t stream = w.reserve();
    w.object(page, "<< /Type /Page /Parent " + std::to_string(pages) +
                       " 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 << /Type "
                       "/Font /Subtype /Type1 /BaseFont /Helvetica >> >> >> /Contents " +
                       std::to_string(stream) + " 0 R >>");
    w.stream(stream, "", content);
    write_catalog(w, catalog, pages, {page});
    return w.finish(catalog);
}

// One page with n operators (path construction and painting, text, state).
std::string gen_operators(uint64_t n) {
    std::string content;
    content.reserve(n * 12);
    for (uint64_t i = 0; i < n; i += 4)
        content += "q 0 0 9 9 re f Q\n";
    return one_page_content(content);
}

// n nested BMC sequences with a Tj inside each.
std::string gen_marked_content(uint64_t n) {
    std::string content = "BT /F1 12 Tf\n";
    content.reserve(n * 20);
    for (uint64_t i = 0; i < n; ++i)
        content += "/Span BMC (x) Tj\n";
    for (uint64_t i = 0; i < n; ++i)
        content += "EMC ";
    content += "ET";
    return one_page_content(content);
}

// n inline-image starts without ID.
std::string gen_inline_images(uint64_t n) {
    std::string content;
    content.reserve(n * 12);
    for (uint64_t i = 0; i < n; ++i)
        content += "BI /W 1 /H 1\n";
    return one_page_content(content);
}

// A page painting the last of n images, each of which names the one before as both
// its /Mask and its /SMask: 2^n reaches if every reach were walked.
std::string gen_mask_chain(uint64_t n) {
    Writer w;
    const uint32_t catalog = w.reserve(), pages = w.reserve(), page = w.reserve();
    const uint32_t stream = w.reserve();
    uint32_t previous = 0;
    for (uint64_t i = 0; i < n; ++i) {
        const uint32_t image = w.reserve();
        std::string masks;
        if (previous != 0) {
            masks = "/Mask " + std::to_string(previous) + " 0 R /SMask " +
                    std::to_string(previous) + " 0 R";
        }
        w.stream(image,
                 "/Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray "
                 "/BitsPerComponent 8 " +
                     masks,
                 "x");
        previous = image;
    }
    w.object(page, "<< /Type /Page /Parent " + std::to_string(pages) +
                       " 0 R /MediaBox [0 0 612 792] /Resources << /XObject << /Im0 " +
                       std::to_string(previous) + " 0 R >> >> /Contents " + std::to_string(stream) +
                       " 0 R >>");
    w.stream(stream, "", "/Im0 Do");
    write_catalog(w, catalog, pages, {page});
    return w.finish(catalog);
}

// One Type 3 glyph procedure shown by n text-showing operators.
std::string gen_type3_shows(uint64_t n) {
    Writer w;
    const uint32_t catalog = w.reserve(), pages = w.reserve(), page = w.reserve();
    const uint32_t stream = w.reserve(), font = w.reserve(), glyph = w.reserve();
    w.stream(glyph, "", "0 0 0 0 1 1 d1 0 0 1 1 re f 0 0 m 1 1 l S q 1 0 0 1 0 0 cm Q");
    w.object(font,
             "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1 1] /FontMatrix [1 0 0 1 0 "
             "0] /CharProcs << /a " +
                 std::to_string(glyph) +
                 " 0 R >> /Encoding << /Differences [97 /a] >> /FirstChar 97 /LastChar 97 "
                 "/Widths [1] >>");
    std::string content = "BT /F0 1 Tf\n";
    content.reserve(n * 8 + 16);
    for (uint64_t i = 0; i < n; ++i)
        content += "(a) Tj\n";
    content += "ET";
    w.object(page, "<< /Type /Page /Parent " + std::to_string(pages) +
                       " 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F0 " +
                       std::to_string(font) + " 0 R >> >> /Contents " + std::to_string(stream) +
                       " 0 R >>");
    w.stream(stream, "", content);
    write_catalog(w, catalog, pages, {page});
    return w.finish(catalog);
}

// A colour space selected once that reaches n levels of arrays, each naming the next
// twice and holding a Separation of one colourant: 2^n Separation comparisons if every
// shared array were walked again.
std::string gen_separation_dag(uint64_t n) {
    Writer w;
    const uint32_t catalog = w.reserve(), pages = w.reserve(), page = w.reserve();
    const uint32_t stream = w.reserve(), tint = w.reserve();
    w.object(tint, "<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >>");
    uint32_t next = 0;
    for (uint64_t i = 0; i < n; ++i) {
        const uint32_t level = w.reserve();
        const std::string ref = next == 0 ? "null" : std::to_string(next) + " 0 R";
        w.object(level, "[" + ref + " " + ref + " [/Separation /Spot /DeviceGray " +
                            std::to_string(tint) + " 0 R]]");
        next = level;
    }
    const uint32_t space = w.reserve();
    w.object(space, "[/Indexed [/Separation /Spot /DeviceGray " + std::to_string(tint) +
                        " 0 R] 0 " + std::to_string(next == 0 ? tint : next) + " 0 R]");
    w.object(page, "<< /Type /Page /Parent " + std::to_string(pages) +
                       " 0 R /MediaBox [0 0 612 792] /Resources << /ColorSpace << /CS0 " +
                       std::to_string(space) + " 0 R >> >> /Contents " + std::to_string(stream) +
                       " 0 R >>");
    w.stream(stream, "", "/CS0 cs");
    write_catalog(w, catalog, pages, {page});
    return w.finish(catalog);
}

// Structure trees for the walk alone. Each writes a catalog whose /StructTreeRoot is
// object 2 and returns the bytes.
std::string structure_document(Writer& w, uint32_t catalog, std::string_view root_entries) {
    const uint32_t pages = w.reserve(), page = w.reserve();
    w.object(page, page_dict(pages, ""));
    write_catalog(w, catalog, pages, {page}, "/StructTreeRoot 2 0 R");
    w.object(2, "<< /Type /StructTreeRoot " + std::string(root_entries) + " >>");
    return w.finish(catalog);
}
std::string ref(uint32_t number) {
    return std::to_string(number) + " 0 R";
}

// A /K chain n elements deep.
std::string gen_k_chain(uint64_t n) {
    Writer w;
    const uint32_t catalog = w.reserve();
    w.reserve();  // the root, 2
    uint32_t child = 0;
    for (uint64_t i = 0; i < n; ++i) {
        const uint32_t id = w.reserve();
        w.object(id, "<< /S /Div /P 2 0 R" + (child ? " /K " + ref(child) : std::string()) + " >>");
        child = id;
    }
    return structure_document(w, catalog, "/K " + ref(child));
}

// A role map chaining n custom types to Sect, and n elements, one of each type.
std::string gen_role_chain(uint64_t n) {
    Writer w;
    const uint32_t catalog = w.reserve();
    w.reserve();
    std::string map = "<<";
    for (uint64_t i = 0; i < n; ++i)
        map += " /T" + std::to_string(i) + (i + 1 < n ? " /T" + std::to_string(i + 1) : " /Sect");
    map += " >>";
    std::string kids = "[";
    for (uint64_t i = 0; i < n; ++i) {
        const uint32_t id = w.reserve();
        w.object(id, "<< /S /T" + std::to_string(i) + " /P 2 0 R >>");
        kids += ref(id) + " ";
    }
    return structure_document(w, catalog, "/RoleMap " + map + " /K " + kids + "]");
}

// A square table of about n cells, a row of unscoped headers first.
std::string gen_table(uint64_t n) {
    Writer w;
    const uint32_t catalog = w.reserve();
    w.reserve();
    uint64_t side = 1;
    while ((side + 1) * (side + 1) <= n)
        ++side;
    std::string rows = "[";
    for (uint64_t r = 0; r < side; ++r) {
        std::string cells = "[";
        for (uint64_t c = 0; c < side; ++c) {
            const uint32_t id = w.reserve();
            w.object(id, std::string("<< /S /") + (r == 0 ? "TH" : "TD") +
                             " /P 2 0 R /A << /O /Table /ColSpan 1 >> >>");
            cells += ref(id) + " ";
        }
        const uint32_t row = w.reserve();
        w.object(row, "<< /S /TR /P 2 0 R /K " + cells + "] >>");
        rows += ref(row) + " ";
    }
    const uint32_t table = w.reserve();
    w.object(table, "<< /S /Table /P 2 0 R /K " + rows + "] >>");
    return structure_document(w, catalog, "/K " + ref(table));
}

// A DAG of log2(n) levels whose every element lists the next level twice: about 2n
// element visits, each level a table that is checked once.
std::string gen_dag(uint64_t n) {
    Writer w;
    const uint32_t catalog = w.reserve();
    w.reserve();
    uint32_t child = w.reserve();
    w.object(child, "<< /S /Span /P 2 0 R >>");
    for (uint64_t size = 2; size <= n; size *= 2) {
        const uint32_t id = w.reserve();
        w.object(id, "<< /S /Div /P 2 0 R /K [" + ref(child) + " " + ref(child) + "] >>");
        child = id;
    }
    return structure_document(w, catalog, "/K " + ref(child));
}

// ---------------------------------------------------------------------------
// Whole tagged documents for the growth rows: pages with text, embedded TrueType fonts,
// annotations and structure elements, so that every stage has work that grows.

void put16(std::string& out, uint32_t v) {
    out += static_cast<char>((v >> 8) & 0xff);
    out += static_cast<char>(v & 0xff);
}
void put32(std::string& out, uint32_t v) {
    put16(out, v >> 16);
    put16(out, v & 0xffff);
}

// A small TrueType program: glyph 0 (.notdef) and one square glyph for each of the
// codes 32..126, a (3,1) cmap, all advances 500 units of 1000. `variant` changes the
// square so that no two fonts share a program.
std::string truetype_program(uint32_t variant) {
    constexpr uint32_t kGlyphs = 96;
    std::string glyph;  // one simple glyph: one contour of four on-curve points
    const uint32_t size = 100 + variant % 300;
    put16(glyph, 1);
    for (uint32_t v : {0u, 0u, size, size})
        put16(glyph, v);
    put16(glyph, 3);  // last point of the contour
    put16(glyph, 0);  // no instructions
    glyph += std::string(4, '\x01');
    for (uint32_t dx : {0u, size, 0u, 0x10000u - size})
        put16(glyph, dx);
    for (uint32_t dy : {0u, 0u, size, 0u})
        put16(glyph, dy);
    std::string glyf, loca;
    put32(loca, 0);
    put32(loca, 0);  // .notdef is empty
    for (uint32_t g = 1; g < kGlyphs; ++g) {
        glyf += glyph;
        put32(loca, static_cast<uint32_t>(glyf.size()));
    }
    std::string head;
    put32(head, 0x00010000);
    put32(head, 0x00010000);
    put32(head, 0);  // checksum adjustment
    put32(head, 0x5F0F3CF5);
    put16(head, 0);
    put16(head, 1000);
    head += std::string(16, '\0');  // created, modified
    for (uint32_t v : {0u, 0u, 500u, 500u, 0u, 8u, 2u, 1u, 0u})
        put16(head, v);
    std::string hhea;
    put32(hhea, 0x00010000);
    for (uint32_t v :
         {800u, 0x10000u - 200, 0u, 500u, 0u, 0u, 500u, 1u, 0u, 0u, 0u, 0u, 0u, 0u, 0u, kGlyphs})
        put16(hhea, v);
    std::string hmtx;
    for (uint32_t g = 0; g < kGlyphs; ++g) {
        put16(hmtx, 500);
        put16(hmtx, 0);
    }
    std::string maxp;
    put32(maxp, 0x00010000);
    put16(maxp, kGlyphs);
    for (uint32_t v : {4u, 1u, 0u, 0u, 2u, 0u, 0u, 0u, 0u, 0u, 0u, 0u, 0u})
        put16(maxp, v);
    std::string post;
    put32(post, 0x00030000);
    post += std::string(28, '\0');
    std::string cmap;  // format 4: 32..126 -> 1..95, then the closing segment
    put16(cmap, 0);
    put16(cmap, 1);
    put16(cmap, 3);
    put16(cmap, 1);
    put32(cmap, 12);
    const uint32_t segments = 2;
    put16(cmap, 4);
    put16(cmap, 16 + segments * 8);
    put16(cmap, 0);
    for (uint32_t v : {segments * 2, 4u, 1u, 0u})
        put16(cmap, v);
    for (uint32_t v : {126u, 0xFFFFu, 0u, 32u, 0xFFFFu, 0x10000u - 31, 1u, 0u, 0u})
        put16(cmap, v);
    const std::pair<const char*, std::string*> tables[] = {
        {"cmap", &cmap}, {"glyf", &glyf}, {"head", &head}, {"hhea", &hhea},
        {"hmtx", &hmtx}, {"loca", &loca}, {"maxp", &maxp}, {"post", &post}};
    const uint32_t count = std::size(tables);
    std::string out;
    put32(out, 0x00010000);
    for (uint32_t v : {count, 128u, 3u, count * 16 - 128})
        put16(out, v);
    uint32_t offset = 12 + count * 16;
    std::string data;
    for (const auto& [tag, table] : tables) {
        while (table->size() % 4 != 0)
            *table += '\0';
        uint32_t sum = 0;
        for (size_t i = 0; i < table->size(); i += 4) {
            sum += (uint32_t(uint8_t((*table)[i])) << 24) |
                   (uint32_t(uint8_t((*table)[i + 1])) << 16) |
                   (uint32_t(uint8_t((*table)[i + 2])) << 8) | uint8_t((*table)[i + 3]);
        }
        out += tag;
        put32(out, sum);
        put32(out, offset + static_cast<uint32_t>(data.size()));
        put32(out, static_cast<uint32_t>(table->size()));
        data += *table;
    }
    return out + data;
}

struct DocumentShape {
    uint64_t pages = 1;
    uint64_t fonts = 1;        // each embedded in its own program, shown at least once
    uint64_t annotations = 0;  // Link annotations, spread over the pages
    uint64_t elements = 0;     // structure elements, each owning one marked-content run
};

// A PDF/UA-1 document (XMP identification, title, language, tagged) of the given shape.
std::string gen_document(const DocumentShape& shape) {
    Writer w;
    const uint32_t catalog = w.reserve(), pages_root = w.reserve(), metadata = w.reserve();
    const uint32_t struct_root = w.reserve(), document_element = w.reserve();
    const uint32_t parent_tree = w.reserve();
    std::vector<uint32_t> fonts;
    for (uint64_t f = 0; f < shape.fonts; ++f) {
        const uint32_t font = w.reserve(), descriptor = w.reserve(), program = w.reserve();
        fonts.push_back(font);
        const std::string name = "/BAAAAA+Bench" + std::to_string(f);
        std::string widths;
        for (int c = 32; c <= 126; ++c)
            widths += "500 ";
        w.object(font, "<< /Type /Font /Subtype /TrueType /BaseFont " + name +
                           " /FirstChar 32 /LastChar 126 /Widths [" + widths +
                           "] /Encoding /WinAnsiEncoding /FontDescriptor " + ref(descriptor) +
                           " >>");
        w.object(descriptor, "<< /Type /FontDescriptor /FontName " + name +
                                 " /Flags 32 /FontBBox [0 0 500 500] /ItalicAngle 0 /Ascent 800 "
                                 "/Descent -200 /CapHeight 700 /StemV 80 /FontFile2 " +
                                 ref(program) + " >>");
        const std::string bytes = truetype_program(static_cast<uint32_t>(f));
        w.stream(program, "/Length1 " + std::to_string(bytes.size()), bytes);
    }
    // Element e marks run e, on page e % pages with MCID e / pages; font f is shown on
    // page f % pages; annotation a sits on page a % pages.
    std::vector<uint32_t> page_ids, elements;
    std::vector<std::vector<uint32_t>> page_elements(shape.pages);
    for (uint64_t e = 0; e < shape.elements; ++e) {
        elements.push_back(w.reserve());
        page_elements[e % shape.pages].push_back(elements.back());
    }
    std::string parent_nums;
    for (uint64_t p = 0; p < shape.pages; ++p) {
        const uint32_t page = w.reserve(), content = w.reserve();
        page_ids.push_back(page);
        std::string font_resources, text = "BT\n";
        std::vector<uint64_t> shown;
        for (uint64_t f = p % shape.fonts; f < shape.fonts; f += shape.pages)
            shown.push_back(f);
        if (shown.empty())
            shown.push_back(p % shape.fonts);
        for (uint64_t f : shown)
            font_resources += "/F" + std::to_string(f) + " " + ref(fonts[f]) + " ";
        const size_t runs = page_elements[p].size();
        for (size_t r = 0; r < std::max<size_t>(runs, shown.size()); ++r) {
            const std::string font = "/F" + std::to_string(shown[r % shown.size()]);
            const std::string show = font + " 12 Tf 1 0 0 1 72 " +
                                     std::to_string(700 - (r % 50) * 12) + " Tm (Bench text " +
                                     std::to_string(r) + ") Tj\n";
            if (r < runs)
                text += "/P << /MCID " + std::to_string(r) + " >> BDC " + show + "EMC\n";
            else
                text += "/Artifact BMC " + show + "EMC\n";
        }
        text += "ET";
        std::string annots;
        for (uint64_t a = p; a < shape.annotations; a += shape.pages) {
            const uint32_t annot = w.reserve();
            annots += ref(annot) + " ";
            const uint64_t y = 100 + (a / shape.pages) % 500;
            w.object(annot, "<< /Type /Annot /Subtype /Link /F 4 /Border [0 0 0] /Rect [10 " +
                                std::to_string(y) + " 60 " + std::to_string(y + 10) +
                                "] /Contents (link " + std::to_string(a) +
                                ") /A << /S /URI /URI (https://example.org/) >> >>");
        }
        std::string page_dict = "<< /Type /Page /Parent " + ref(pages_root) +
                                " /MediaBox [0 0 612 792] /Resources << /Font << " +
                                font_resources + ">> >> /Contents " + ref(content) +
                                " /Tabs /S /StructParents " + std::to_string(p);
        if (!annots.empty())
            page_dict += " /Annots [" + annots + "]";
        w.object(page, page_dict + " >>");
        w.stream(content, "", text);
        std::string kids;
        for (uint32_t element : page_elements[p])
            kids += ref(element) + " ";
        parent_nums += std::to_string(p) + " [" + kids + "] ";
    }
    for (uint64_t e = 0; e < shape.elements; ++e) {
        w.object(elements[e], "<< /Type /StructElem /S /P /P " + ref(document_element) + " /Pg " +
                                  ref(page_ids[e % shape.pages]) + " /K " +
                                  std::to_string(e / shape.pages) + " >>");
    }
    std::string kids;
    for (uint32_t element : elements)
        kids += ref(element) + " ";
    w.object(document_element,
             "<< /Type /StructElem /S /Document /P " + ref(struct_root) + " /K [" + kids + "] >>");
    w.object(parent_tree, "<< /Nums [" + parent_nums + "] >>");
    w.object(struct_root, "<< /Type /StructTreeRoot /K " + ref(document_element) + " /ParentTree " +
                              ref(parent_tree) + " /ParentTreeNextKey " +
                              std::to_string(shape.pages) + " >>");
    const std::string xmp =
        "<?xpacket begin=\"\xef\xbb\xbf\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
        "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
        "<rdf:Description rdf:about=\"\" xmlns:pdfuaid=\"http://www.aiim.org/pdfua/ns/id/\" "
        "pdfuaid:part=\"1\"/>\n"
        "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\">"
        "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">Bench</rdf:li></rdf:Alt></dc:title>"
        "</rdf:Description></rdf:RDF></x:xmpmeta>\n<?xpacket end=\"w\"?>";
    w.stream(metadata, "/Type /Metadata /Subtype /XML", xmp);
    write_catalog(w, catalog, pages_root, page_ids,
                  "/Metadata " + ref(metadata) + " /StructTreeRoot " + ref(struct_root) +
                      " /MarkInfo << /Marked true >> /Lang (en) /ViewerPreferences << "
                      "/DisplayDocTitle true >>");
    return w.finish(catalog);
}

std::string gen_grow_pages(uint64_t n) {
    return gen_document({n, 4, 0, 0});
}
std::string gen_grow_fonts(uint64_t n) {
    return gen_document({10, n, 0, 0});
}
std::string gen_grow_annotations(uint64_t n) {
    return gen_document({10, 4, n, 0});
}
std::string gen_grow_elements(uint64_t n) {
    return gen_document({10, 4, 0, n});
}

// ---------------------------------------------------------------------------
// Hostile shapes: small files that repeat a part many times. Each runs in a fresh
// process (this program again, with --hostile-once) under an address-space cap and a
// wall-clock limit, so that a shape that blows up is reported instead of ending the
// benchmark.

std::string flate(std::string_view data) {
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    std::string out(size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                  reinterpret_cast<const Bytef*>(data.data()), static_cast<uLong>(data.size()),
                  9) != Z_OK)
        return {};
    out.resize(size);
    return out;
}

std::string repeated(std::string_view unit, uint64_t times) {
    std::string out;
    out.reserve(unit.size() * times);
    for (uint64_t i = 0; i < times; ++i)
        out += unit;
    return out;
}

void flate_stream(Writer& w, uint32_t number, std::string_view extra_dict, std::string_view data) {
    w.stream(number, "/Filter /FlateDecode " + std::string(extra_dict), flate(data));
}

// One page with the given resources whose content is the given streams (Flate).
std::string hostile_page(Writer& w, uint32_t catalog, std::string_view resources,
                         const std::vector<std::string>& contents,
                         std::string_view catalog_extra = "") {
    const uint32_t pages = w.reserve(), page = w.reserve();
    std::string list = "/Contents [";
    for (const std::string& content : contents) {
        const uint32_t id = w.reserve();
        flate_stream(w, id, "", content);
        list += ref(id) + " ";
    }
    list += "]";
    w.object(page, "<< /Type /Page /Parent " + ref(pages) +
                       " /MediaBox [0 0 612 792] /Resources << " + std::string(resources) + " >> " +
                       list + " >>");
    write_catalog(w, catalog, pages, {page}, catalog_extra);
    return w.finish(catalog);
}

const char* const kFormDict = "/Type /XObject /Subtype /Form /BBox [0 0 1 1] ";

// (a) A form with content findings inside (nesting, out-of-range numbers, an undefined
// operator, a rendering intent, device colour), Flate-compressed, drawn 9,999 times.
std::string gen_form_findings() {
    Writer w;
    const uint32_t catalog = w.reserve(), form = w.reserve();
    const std::string body =
        repeated(repeated("q ", 40) + repeated("Q ", 40) +
                     "\n40000.5 0 m 2147483648 0 l S xyzzy /Bogus ri 1 0 0 rg 0 0 1 1 re f\n",
                 2000);
    flate_stream(w, form, std::string(kFormDict) + "/Resources << >>", body);
    return hostile_page(w, catalog, "/XObject << /Fm0 " + ref(form) + " >>",
                        {repeated("/Fm0 Do\n", 9999)});
}

// (a) One 1.2 MB appearance stream shared by 9,999 annotations.
std::string gen_shared_appearance() {
    Writer w;
    const uint32_t catalog = w.reserve(), pages = w.reserve(), page = w.reserve(),
                   appearance = w.reserve();
    w.stream(appearance, std::string(kFormDict) + "/Resources << >>",
             repeated("0 g 0 0 1 1 re f\n", 1200000 / 17));
    std::string annots = "/Annots [";
    for (int i = 0; i < 9999; ++i) {
        const uint32_t annot = w.reserve();
        w.object(annot, "<< /Type /Annot /Subtype /Square /F 4 /Rect [0 0 1 1] /AP << /N " +
                            ref(appearance) + " >> >>");
        annots += ref(annot) + " ";
    }
    w.object(page, page_dict(pages, annots + "]"));
    write_catalog(w, catalog, pages, {page});
    return w.finish(catalog);
}

// A form that shows text in a font written inline in its resources, drawn 9,999 times
// (font checks per use of a font met under many contexts).
std::string gen_form_inline_font() {
    Writer w;
    const uint32_t catalog = w.reserve(), form = w.reserve();
    std::string widths;
    for (int i = 32; i <= 126; ++i)
        widths += "500 ";
    w.stream(form,
             std::string(kFormDict) +
                 "/Resources << /Font << /F << /Type /Font /Subtype /TrueType /BaseFont /Arial "
                 "/FirstChar 32 /LastChar 126 /Widths [" +
                 widths + "] >> >> >>",
             "BT /F 12 Tf (Hello, world) Tj ET");
    return hostile_page(w, catalog, "/XObject << /Fm0 " + ref(form) + " >>",
                        {repeated("/Fm0 Do\n", 9999)});
}

// (a) A 1.2 MB form drawn 9,999 times.
std::string gen_form_large() {
    Writer w;
    const uint32_t catalog = w.reserve(), form = w.reserve();
    w.stream(form, std::string(kFormDict) + "/Resources << >>",
             repeated("0 g 0 0 1 1 re f\n", 1200000 / 17));
    return hostile_page(w, catalog, "/XObject << /Fm0 " + ref(form) + " >>",
                        {repeated("/Fm0 Do\n", 9999)});
}

// (b) Tiling patterns, 40 levels, whose cell paints the next pattern under two resource
// names of one object (or under one name twice).
std::string gen_pattern_chain(bool two_names) {
    Writer w;
    const uint32_t catalog = w.reserve();
    uint32_t next = 0;
    for (int level = 0; level < 40; ++level) {
        const uint32_t pattern = w.reserve();
        const std::string dict =
            "/Type /Pattern /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 1 1] "
            "/XStep 1 /YStep 1 ";
        if (next == 0) {
            w.stream(pattern, dict + "/Resources << >>", "0 g 0 0 1 1 re f");
        } else {
            w.stream(pattern,
                     dict + "/Resources << /Pattern << /A " + ref(next) +
                         (two_names ? " /B " + ref(next) : std::string()) + " >> >>",
                     std::string("/Pattern cs /A scn 0 0 1 1 re f ") + (two_names ? "/B" : "/A") +
                         " scn 0 0 1 1 re f");
        }
        next = pattern;
    }
    return hostile_page(w, catalog, "/Pattern << /A " + ref(next) + " >>",
                        {"/Pattern cs /A scn 0 0 9 9 re f"});
}

// (c, k) Type 3 fonts, 40 levels, whose two glyph procedures each show both glyphs of the
// next font.
std::string gen_type3_chain() {
    Writer w;
    const uint32_t catalog = w.reserve();
    uint32_t next = 0;
    for (int level = 0; level < 40; ++level) {
        const uint32_t font = w.reserve(), a = w.reserve(), b = w.reserve();
        const std::string proc = next == 0 ? "1 0 d0 0 0 1 1 re f" : "1 0 d0 BT /F 1 Tf (ab) Tj ET";
        w.stream(a, "", proc);
        w.stream(b, "", proc);
        w.object(font,
                 "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1 1] /FontMatrix [1 0 0 1 0 0] "
                 "/CharProcs << /a " +
                     ref(a) + " /b " + ref(b) +
                     " >> /Encoding << /Type /Encoding /Differences [97 /a /b] >> /FirstChar 97 "
                     "/LastChar 98 /Widths [1 1] /Resources << " +
                     (next == 0 ? std::string() : "/Font << /F " + ref(next) + " >>") + " >> >>");
        next = font;
    }
    return hostile_page(w, catalog, "/Font << /F " + ref(next) + " >>", {"BT /F 1 Tf (ab) Tj ET"});
}

// (d) One pattern whose cell holds 50,000 colour operators, painted by 50,000 scn.
std::string gen_pattern_many_uses() {
    Writer w;
    const uint32_t catalog = w.reserve(), pattern = w.reserve();
    flate_stream(w, pattern,
                 "/Type /Pattern /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 1 1] "
                 "/XStep 1 /YStep 1 /Resources << >>",
                 repeated("0 g\n", 50000));
    return hostile_page(w, catalog, "/Pattern << /P " + ref(pattern) + " >>",
                        {"/Pattern cs\n" + repeated("/P scn\n", 50000)});
}

// (e) Images, 60 levels, each naming the next as /SMask and twice in /Alternates.
std::string gen_image_chain() {
    Writer w;
    const uint32_t catalog = w.reserve();
    uint32_t next = 0;
    for (int level = 0; level < 60; ++level) {
        const uint32_t image = w.reserve();
        std::string links;
        if (next != 0) {
            links = "/SMask " + ref(next) + " /Alternates [<< /Image " + ref(next) +
                    " >> << /Image " + ref(next) + " >>]";
        }
        w.stream(image,
                 "/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray "
                 "/BitsPerComponent 8 " +
                     links,
                 "x");
        next = image;
    }
    return hostile_page(w, catalog, "/XObject << /Im " + ref(next) + " >>", {"/Im Do"});
}

// (f) Eight content streams of 32 MB of `0 g` each (inside every default limit).
std::string gen_colour_streams() {
    Writer w;
    const uint32_t catalog = w.reserve(), pages = w.reserve(), page = w.reserve();
    const std::string data = flate(repeated("0 g\n", (uint64_t{32} << 20) / 4 - 16));
    std::string list = "/Contents [";
    for (int i = 0; i < 8; ++i) {
        const uint32_t id = w.reserve();
        w.stream(id, "/Filter /FlateDecode", data);
        list += ref(id) + " ";
    }
    w.object(page, page_dict(pages, list + "]"));
    write_catalog(w, catalog, pages, {page});
    return w.finish(catalog);
}

// (g) `q` 255 times then `Q` 255 times, repeated: three streams of 32 MB.
std::string gen_nesting() {
    Writer w;
    const uint32_t catalog = w.reserve();
    const std::string content = repeated(repeated("q ", 255) + repeated("Q ", 255), 32000);
    return hostile_page(w, catalog, "", {content, content, content});
}

// (h) Three million out-of-range integers, or reals.
std::string gen_large_integers() {
    Writer w;
    const uint32_t catalog = w.reserve();
    const std::string content = repeated("2147483648 w\n", 1500000);
    return hostile_page(w, catalog, "", {content, content});
}
std::string gen_large_reals() {
    Writer w;
    const uint32_t catalog = w.reserve();
    return hostile_page(w, catalog, "", {repeated("40000.5 w\n", 3000000)});
}

// (h) A million distinct undefined operators, or rendering intents.
std::string gen_undefined_operators() {
    Writer w;
    const uint32_t catalog = w.reserve();
    std::string content;
    for (int i = 0; i < 1000000; ++i)
        content += "xop" + std::to_string(i) + "\n";
    return hostile_page(w, catalog, "", {content});
}
std::string gen_rendering_intents() {
    Writer w;
    const uint32_t catalog = w.reserve();
    std::string content;
    for (int i = 0; i < 1000000; ++i)
        content += "/Intent" + std::to_string(i) + " ri\n";
    return hostile_page(w, catalog, "", {content});
}

// Out-of-range integers in the file body: arrays of 2.9 million each in Flate object
// streams.
std::string gen_body_integers_in(int streams) {
    Writer w;
    const uint32_t catalog = w.reserve(), holder = w.reserve(), pages = w.reserve(),
                   page = w.reserve();
    w.object(page, page_dict(pages, ""));
    write_catalog(w, catalog, pages, {page}, "/Big " + ref(holder));
    std::map<uint32_t, uint32_t> compressed;
    std::string arrays;
    std::string data;
    for (int i = 0; i < streams; ++i) {
        const uint32_t array = w.reserve(), objstm = w.reserve();
        const std::string header = std::to_string(array) + " 0 ";
        data = flate(header + "[" + repeated("2147483648 ", 2900000) + "]");
        w.stream(objstm,
                 "/Filter /FlateDecode /Type /ObjStm /N 1 /First " + std::to_string(header.size()),
                 data);
        compressed[array] = objstm;
        arrays += ref(array) + " ";
    }
    w.object(holder, "<< /A [" + arrays + "] >>");
    // The arrays live in the object streams: a cross-reference stream says so.
    return w.finish_with_xref_stream(catalog, compressed);
}
// (h) One direct array of 7 million one-element arrays (`[0]`, three bytes each) or of
// 10 million one-digit numbers: no compression, but objects many times the file's size.
std::string gen_body_direct(const std::string& unit, size_t times) {
    Writer w;
    const uint32_t catalog = w.reserve(), holder = w.reserve(), pages = w.reserve(),
                   page = w.reserve();
    w.object(page, page_dict(pages, ""));
    write_catalog(w, catalog, pages, {page}, "/Big " + ref(holder));
    w.object(holder, "[" + repeated(unit, times) + "]");
    return w.finish(catalog);
}

// (i) An EmbeddedFiles name tree whose nodes list the same kid twice, 40 levels: 2^40
// paths to a leaf with a referenced file specification that has /EF and a direct one
// with an empty /UF (with findings), or with one file specification without /EF.
std::string gen_name_tree_with(bool findings) {
    Writer w;
    const uint32_t catalog = w.reserve(), spec = w.reserve(), file = w.reserve();
    w.stream(file, "/Type /EmbeddedFile", "x");
    w.object(spec, "<< /Type /Filespec /F (a.txt) /UF (a.txt) /EF << /F " + ref(file) + " >> >>");
    uint32_t next = w.reserve();
    if (findings) {
        w.object(next, "<< /Names [(a) " + ref(spec) +
                           " (b) << /Type /Filespec /F (b.txt) /UF () /EF << /F " + ref(file) +
                           " >> >>] >>");
    } else {
        w.object(next, "<< /Names [(a) << /Type /Filespec /F (b.txt) /UF (b.txt) >>] >>");
    }
    for (int level = 0; level < 40; ++level) {
        const uint32_t node = w.reserve();
        w.object(node, "<< /Kids [" + ref(next) + " " + ref(next) + "] >>");
        next = node;
    }
    const uint32_t names = w.reserve();
    w.object(names, "<< /EmbeddedFiles " + ref(next) + " >>");
    return hostile_page(w, catalog, "", {"0 0 m"}, "/Names " + ref(names));
}

// (i) An interactive-form field tree whose fields list the same kid twice, 40 levels.
std::string gen_field_tree() {
    Writer w;
    const uint32_t catalog = w.reserve();
    uint32_t next = w.reserve();
    w.object(next, "<< /FT /Tx /T (leaf) /AA << /F << /S /JavaScript /JS (1) >> >> >>");
    for (int level = 0; level < 40; ++level) {
        const uint32_t node = w.reserve();
        w.object(node, "<< /T (n" + std::to_string(level) + ") /Kids [" + ref(next) + " " +
                           ref(next) + "] >>");
        next = node;
    }
    const uint32_t form = w.reserve();
    w.object(form, "<< /Fields [" + ref(next) + "] >>");
    return hostile_page(w, catalog, "", {"0 0 m"}, "/AcroForm " + ref(form));
}

// (i) A structure tree whose elements list the same kid twice, 40 levels, with findings
// in the shared subtree.
std::string gen_structure_dag() {
    Writer w;
    const uint32_t catalog = w.reserve(), root = w.reserve();
    uint32_t next = w.reserve();
    w.object(next, "<< /S /Figure /P " + ref(root) + " /ActualText (x) >>");
    for (int level = 0; level < 40; ++level) {
        const uint32_t node = w.reserve();
        w.object(node,
                 "<< /S /Div /P " + ref(root) + " /K [" + ref(next) + " " + ref(next) + "] >>");
        next = node;
    }
    w.object(root, "<< /Type /StructTreeRoot /K " + ref(next) + " >>");
    return hostile_page(w, catalog, "", {"0 0 m"},
                        "/StructTreeRoot " + ref(root) + " /MarkInfo << /Marked true >>");
}

// (i) A structure tree whose elements list the same kid twice, 30 levels, down to a
// table of 2,500 cells without headers (a finding per cell).
std::string gen_structure_table_dag() {
    Writer w;
    const uint32_t catalog = w.reserve(), root = w.reserve();
    uint32_t next = w.reserve();
    std::string rows;
    for (int r = 0; r < 50; ++r) {
        rows += "<< /S /TR /K [";
        for (int c = 0; c < 50; ++c)
            rows += "<< /S /TD >> ";
        rows += "] >> ";
    }
    w.object(next, "<< /S /Table /P " + ref(root) + " /K [" + rows + "] >>");
    for (int level = 0; level < 30; ++level) {
        const uint32_t node = w.reserve();
        w.object(node,
                 "<< /S /Div /P " + ref(root) + " /K [" + ref(next) + " " + ref(next) + "] >>");
        next = node;
    }
    w.object(root, "<< /Type /StructTreeRoot /K " + ref(next) + " >>");
    return hostile_page(w, catalog, "", {"0 0 m"},
                        "/StructTreeRoot " + ref(root) + " /MarkInfo << /Marked true >>");
}

// A page tree whose /Pages nodes list the same kid twice, `levels` deep, down to one page
// with content and an annotation.
std::string gen_page_tree_doubling(int levels, int annotations = 1, std::string_view resources = "",
                                   std::string_view content_data = "0 g 0 0 1 1 re f") {
    Writer w;
    const uint32_t catalog = w.reserve(), pages = w.reserve(), page = w.reserve(),
                   content = w.reserve(), annot = w.reserve();
    w.stream(content, "", content_data);
    w.object(annot, "<< /Type /Annot /Subtype /Square /Rect [0 0 1 1] >>");
    uint32_t below = page;
    uint64_t count = 1;
    std::vector<uint32_t> nodes;
    for (int level = 0; level < levels; ++level) {
        const uint32_t node = w.reserve();
        count *= 2;
        w.object(node, "<< /Type /Pages /Parent " + ref(node + 1) + " /Kids [" + ref(below) + " " +
                           ref(below) + "] /Count " + std::to_string(count) + " >>");
        below = node;
    }
    std::string annots;
    for (int i = 0; i < annotations; ++i)
        annots += ref(annot) + " ";
    w.object(page, "<< /Type /Page /Parent " + ref(pages) +
                       " /MediaBox [0 0 612 792] /Resources << " + std::string(resources) +
                       " >> /Contents " + ref(content) + " /Annots [" + annots + "] >>");
    w.object(pages,
             "<< /Type /Pages /Kids [" + ref(below) + "] /Count " + std::to_string(count) + " >>");
    w.object(catalog, "<< /Type /Catalog /Pages " + ref(pages) + " >>");
    return w.finish(catalog);
}
std::string gen_page_tree_2_18_inline_names() {
    std::string spaces = "/ColorSpace <<";
    for (int i = 0; i < 2000; ++i)
        spaces += " /C" + std::to_string(i) + " [/Separation /#FF" + std::to_string(i) +
                  " /DeviceGray << /FunctionType 2 /Domain [0 1] /N 1 >>]";
    return gen_page_tree_doubling(18, 1, spaces + " >>");
}

// (l) A 32 KB page content: painting, a state saved and restored, text.
std::string content_32k() {
    return repeated(
        "q 0 0 1 rg 0 0 9 9 re f 1 0 0 1 5 5 cm 0 0 m 9 9 l S Q BT /F1 12 Tf (Hello) Tj ET\n", 400);
}
const char* const kHelvetica =
    "/Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >>";

// (l) One page whose /Contents lists that stream 2^levels times, through arrays that each
// name the array below twice.
std::string gen_contents_listed(int levels) {
    Writer w;
    const uint32_t catalog = w.reserve(), pages = w.reserve(), page = w.reserve(),
                   content = w.reserve();
    w.stream(content, "", content_32k());
    std::string below = ref(content);
    for (int level = 0; level < levels; ++level) {
        const uint32_t array = w.reserve();
        w.object(array, "[" + below + " " + below + "]");
        below = ref(array);
    }
    w.object(page, "<< /Type /Page /Parent " + ref(pages) +
                       " /MediaBox [0 0 612 792] /Resources << " + kHelvetica + " >> /Contents " +
                       below + " >>");
    write_catalog(w, catalog, pages, {page});
    return w.finish(catalog);
}

// (l) One page whose /Contents lists a 1 MB stream ending in an operand and a stream
// holding its operator, one after the other, `pairs` times: every pair is joined again.
std::string gen_contents_rejoined(uint64_t pairs) {
    Writer w;
    const uint32_t catalog = w.reserve(), pages = w.reserve(), page = w.reserve(),
                   operand = w.reserve(), op = w.reserve();
    flate_stream(w, operand, "", repeated(" ", 1 << 20) + "5");
    flate_stream(w, op, "", "w");
    w.object(page, "<< /Type /Page /Parent " + ref(pages) + " /MediaBox [0 0 612 792] /Contents [" +
                       repeated(ref(operand) + " " + ref(op) + " ", pairs) + "] >>");
    write_catalog(w, catalog, pages, {page});
    return w.finish(catalog);
}

// (l) One page with that content that the page tree lists 1,000 times `leaves` times: a
// node listing the page 1,000 times, and a root listing that node.
std::string gen_page_listed(uint64_t leaves, bool inline_font = false) {
    Writer w;
    const uint32_t catalog = w.reserve(), pages = w.reserve(), leaf = w.reserve(),
                   page = w.reserve(), content = w.reserve(), font = w.reserve();
    w.stream(content, "", content_32k());
    w.object(font, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    w.object(page,
             "<< /Type /Page /Parent " + ref(leaf) + " /MediaBox [0 0 612 792] /Resources << " +
                 (inline_font ? std::string(kHelvetica) : "/Font << /F1 " + ref(font) + " >>") +
                 " >> /Contents " + ref(content) + " >>");
    w.object(leaf, "<< /Type /Pages /Parent " + ref(pages) + " /Kids [" +
                       repeated(ref(page) + " ", 1000) + "] /Count 1000 >>");
    w.object(pages, "<< /Type /Pages /Kids [" + repeated(ref(leaf) + " ", leaves) + "] /Count " +
                        std::to_string(leaves * 1000) + " >>");
    w.object(catalog, "<< /Type /Catalog /Pages " + ref(pages) + " >>");
    return w.finish(catalog);
}

// 20,000 optional-content configurations sharing one /Order of 100,000 groups.
std::string gen_shared_order() {
    Writer w;
    const uint32_t catalog = w.reserve(), order = w.reserve(), group = w.reserve();
    w.object(group, "<< /Type /OCG /Name (g) >>");
    std::string groups;
    for (int i = 0; i < 100000; ++i)
        groups += ref(group) + " ";
    w.object(order, "[" + groups + "]");
    std::string configs;
    for (int i = 0; i < 20000; ++i) {
        const uint32_t config = w.reserve();
        w.object(config, "<< /Name (c" + std::to_string(i) + ") /Order " + ref(order) + " >>");
        configs += ref(config) + " ";
    }
    return hostile_page(w, catalog, "", {"0 0 m"},
                        "/OCProperties << /OCGs [" + ref(group) + "] /D << /Name (d) /Order " +
                            ref(order) + " >> /Configs [" + configs + "] >>");
}

// (j) Forms, 40 levels, each drawing the next three times.
std::string gen_form_chain() {
    Writer w;
    const uint32_t catalog = w.reserve();
    uint32_t next = 0;
    for (int level = 0; level < 40; ++level) {
        const uint32_t form = w.reserve();
        if (next == 0) {
            w.stream(form, std::string(kFormDict) + "/Resources << >>", "0 0 1 1 re f");
        } else {
            w.stream(
                form,
                std::string(kFormDict) + "/Resources << /XObject << /F " + ref(next) + " >> >>",
                "/F Do /F Do /F Do");
        }
        next = form;
    }
    return hostile_page(w, catalog, "/XObject << /F " + ref(next) + " >>", {"/F Do"});
}

struct HostileShape {
    const char* name;
    std::string (*generate)();
    bool unlimited;
    ValidationProfile profile;
};

const HostileShape kHostileShapes[] = {
    {"a form-findings-x9999", gen_form_findings, false, ValidationProfile::PdfA1b},
    {"a form-1.2MB-x9999", gen_form_large, false, ValidationProfile::PdfA1b},
    {"a appearance-1.2MB-x9999", gen_shared_appearance, false, ValidationProfile::PdfA1b},
    {"a form-inline-font-x9999", gen_form_inline_font, false, ValidationProfile::PdfA1b},
    {"a form-inline-font-x9999 ua1", gen_form_inline_font, false, ValidationProfile::PdfUa1},
    {"b pattern-two-names-40", [] { return gen_pattern_chain(true); }, false,
     ValidationProfile::PdfA1b},
    {"b pattern-one-name-40", [] { return gen_pattern_chain(false); }, false,
     ValidationProfile::PdfA1b},
    {"c type3-two-glyphs-40", gen_type3_chain, false, ValidationProfile::PdfA1b},
    {"d pattern-50k-ops-x50k", gen_pattern_many_uses, false, ValidationProfile::PdfA1b},
    {"e image-smask-alternates-60", gen_image_chain, false, ValidationProfile::PdfA1b},
    {"f content-8x32MB-colour", gen_colour_streams, false, ValidationProfile::PdfA1b},
    {"g q255-Q255-repeated", gen_nesting, false, ValidationProfile::PdfA1b},
    {"h integers-3M", gen_large_integers, false, ValidationProfile::PdfA1b},
    {"h reals-3M", gen_large_reals, false, ValidationProfile::PdfA1b},
    {"h undefined-operators-1M", gen_undefined_operators, false, ValidationProfile::PdfA1b},
    {"h rendering-intents-1M", gen_rendering_intents, false, ValidationProfile::PdfA1b},
    {"h body-integers-2.9M", [] { return gen_body_integers_in(1); }, false,
     ValidationProfile::PdfA1b},
    {"h body-integers-8x2.9M", [] { return gen_body_integers_in(8); }, false,
     ValidationProfile::PdfA1b},
    {"h body-arrays-7M", [] { return gen_body_direct("[0]", 7'000'000); }, false,
     ValidationProfile::PdfA1b},
    {"h body-digits-10M", [] { return gen_body_direct("1 ", 10'000'000); }, false,
     ValidationProfile::PdfA1b},
    {"i name-tree-2^40 1b", [] { return gen_name_tree_with(true); }, true,
     ValidationProfile::PdfA1b},
    {"i name-tree-2^40 ua1", [] { return gen_name_tree_with(true); }, true,
     ValidationProfile::PdfUa1},
    {"i name-tree-2^40-no-findings 1b", [] { return gen_name_tree_with(false); }, true,
     ValidationProfile::PdfA1b},
    {"i field-tree-2^40 1b", gen_field_tree, true, ValidationProfile::PdfA1b},
    {"i structure-dag-2^40 ua1", gen_structure_dag, true, ValidationProfile::PdfUa1},
    {"i structure-table-dag-2^30 ua1", gen_structure_table_dag, true, ValidationProfile::PdfUa1},
    {"- page-tree-2^18", [] { return gen_page_tree_doubling(18); }, false,
     ValidationProfile::PdfA1b},
    {"- page-tree-2^18 ua1", [] { return gen_page_tree_doubling(18); }, false,
     ValidationProfile::PdfUa1},
    {"- page-tree-2^18 3b", [] { return gen_page_tree_doubling(18); }, false,
     ValidationProfile::PdfA3b},
    {"- page-tree-2^18-annots-x10k", [] { return gen_page_tree_doubling(18, 10000); }, false,
     ValidationProfile::PdfA1b},
    {"- page-tree-2^18-inline-names 2b", gen_page_tree_2_18_inline_names, false,
     ValidationProfile::PdfA2b},
    {"- page-tree-2^18-annots-x10k 3b", [] { return gen_page_tree_doubling(18, 10000); }, false,
     ValidationProfile::PdfA3b},
    {"- page-tree-2^18-annots-x10k ua1", [] { return gen_page_tree_doubling(18, 10000); }, false,
     ValidationProfile::PdfUa1},
    {"- page-tree-2^40", [] { return gen_page_tree_doubling(40); }, true,
     ValidationProfile::PdfA1b},
    {"- optional-content-shared-order", gen_shared_order, false, ValidationProfile::PdfA2b},
    {"l contents-32KB-x2^20", [] { return gen_contents_listed(20); }, false,
     ValidationProfile::PdfA1b},
    {"l contents-32KB-x2^20 ua1", [] { return gen_contents_listed(20); }, false,
     ValidationProfile::PdfUa1},
    {"l contents-32KB-x2^40", [] { return gen_contents_listed(40); }, true,
     ValidationProfile::PdfA1b},
    {"l contents-rejoined-1MB-x4999", [] { return gen_contents_rejoined(4999); }, false,
     ValidationProfile::PdfA1b},
    {"l contents-rejoined-1MB-x4999", [] { return gen_contents_rejoined(4999); }, true,
     ValidationProfile::PdfA1b},
    {"l page-listed-32KB-x900k", [] { return gen_page_listed(900); }, false,
     ValidationProfile::PdfA1b},
    {"l page-listed-32KB-x900k ua1", [] { return gen_page_listed(900); }, false,
     ValidationProfile::PdfUa1},
    {"l page-listed-32KB-x20k", [] { return gen_page_listed(20); }, false,
     ValidationProfile::PdfA1b},
    {"l page-listed-32KB-x900k-inline-font", [] { return gen_page_listed(900, true); }, false,
     ValidationProfile::PdfA1b},
    {"j forms-x3-40", gen_form_chain, true, ValidationProfile::PdfA1b},
    {"k type3-two-glyphs-40", gen_type3_chain, true, ValidationProfile::PdfA1b},
};

// --hostile-once INDEX: builds the shape, forgets the memory that took, validates it once
// and prints "size seconds outcome".
int hostile_once(size_t index) {
    if (index >= std::size(kHostileShapes))
        return 2;
    const HostileShape& shape = kHostileShapes[index];
    const std::string bytes = shape.generate();
    // Peak resident memory from here on: the building is not the validator's, and what it
    // freed goes back to the system rather than staying resident in the heap.
    ::malloc_trim(0);
    if (std::ofstream clear("/proc/self/clear_refs"); clear)
        clear << "5";
    ValidationOptions options;
    options.profile = shape.profile;
    if (shape.unlimited)
        options.limits = SafetyLimits::unlimited();
    std::printf("%zu ", bytes.size());
    std::fflush(stdout);
    const auto start = Clock::now();
    auto report = dorv::validation::validate_pdf_bytes(bytes, options);
    const double seconds = seconds_since(start);
    std::string result;
    if (report) {
        result = std::to_string(report->rules.failed) + " rules failed, " +
                 std::to_string(report->checks.failed) + " checks";
    } else {
        result = "error: " + dorv::to_string(report.error());
    }
    std::printf("%.3f %s\n", seconds, result.c_str());
    return 0;
}

// Runs every hostile shape in a child of its own under `memory_gib` of address space and
// `timeout` seconds, and prints time, peak resident memory and whether the goal holds
// (default limits: at most 20 times the file plus 512 MiB, 10 s; unlimited: 10 s).
void hostile_rows(const char* self, double memory_gib, double timeout, const std::string& only) {
    std::printf(
        "hostile shapes (one process each, capped at %.0f GiB of address space and %.0f s):\n",
        memory_gib, timeout);
    std::printf("  %-33s %-9s %10s %9s %10s  %s\n", "shape", "limits", "file KB", "seconds",
                "peak MB", "outcome");
    for (size_t i = 0; i < std::size(kHostileShapes); ++i) {
        const HostileShape& shape = kHostileShapes[i];
        if (!only.empty() && std::string_view(shape.name).find(only) == std::string_view::npos)
            continue;
        std::fflush(stdout);
        int out[2];
        if (::pipe(out) != 0)
            return;
        const auto start = Clock::now();
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(out[0]);
            ::dup2(out[1], 1);
            if (const int null = ::open("/dev/null", O_WRONLY); null >= 0)
                ::dup2(null, 2);  // std::bad_alloc's last words
            struct rlimit cap {};
            cap.rlim_cur = cap.rlim_max = static_cast<rlim_t>(memory_gib * 1073741824.0);
            ::setrlimit(RLIMIT_AS, &cap);
            const std::string index = std::to_string(i);
            ::execl(self, self, "--hostile-once", index.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(out[1]);
        int status = 0;
        struct rusage usage {};
        bool timed_out = false;
        while (true) {
            const pid_t done = ::wait4(pid, &status, WNOHANG, &usage);
            if (done == pid)
                break;
            if (seconds_since(start) > timeout && !timed_out) {
                ::kill(pid, SIGKILL);
                timed_out = true;
            }
            ::usleep(20000);
        }
        const double elapsed = seconds_since(start);
        std::string text;
        char buffer[4096];
        ssize_t got;
        while ((got = ::read(out[0], buffer, sizeof buffer)) > 0)
            text.append(buffer, static_cast<size_t>(got));
        ::close(out[0]);
        unsigned long long size = 0;
        double seconds = elapsed;
        int consumed = 0;
        std::sscanf(text.c_str(), "%llu %n", &size, &consumed);
        std::string outcome;
        int rest = 0;
        const bool finished = WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
                              std::sscanf(text.c_str() + consumed, "%lf %n", &seconds, &rest) == 1;
        consumed += rest;
        const double peak_mb = usage.ru_maxrss / 1024.0;
        if (finished) {
            outcome = text.substr(static_cast<size_t>(consumed));
            if (!outcome.empty() && outcome.back() == '\n')
                outcome.pop_back();
        } else if (timed_out) {
            outcome = "killed: timeout at " + std::to_string(static_cast<int>(timeout)) + " s";
        } else {
            char cap[64];
            std::snprintf(cap, sizeof cap, "%.0f GiB", memory_gib);
            outcome = std::string("killed: out of memory at the ") + cap + " cap (" +
                      (WIFSIGNALED(status) ? strsignal(WTERMSIG(status)) : "exit") + ")";
        }
        bool goal = finished && seconds <= 10.0;
        if (!shape.unlimited)
            goal = goal && peak_mb <= 20.0 * static_cast<double>(size) / 1048576.0 + 512.0;
        std::printf("  %-33s %-9s %10.1f %9.2f %10.1f  %s%s\n", shape.name,
                    shape.unlimited ? "unlimited" : "default", size / 1e3, seconds, peak_mb,
                    goal ? "" : "[EXCEEDS GOAL] ", outcome.c_str());
    }
}

struct Family {
    const char* name;
    std::string (*generate)(uint64_t);
    const char* unit;
};

}  // namespace

int main(int argc, char** argv) {
    std::filesystem::path samples = "../shared/samples";
    int repeat = 1;
    uint64_t max_scale = 1000000;
    std::string only;
    std::optional<std::filesystem::path> single;
    bool digest = false;
    bool count = true;
    double hostile_memory_gib = 8;
    double hostile_timeout = 30;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--repeat" && i + 1 < argc) {
            repeat = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--max-scale" && i + 1 < argc) {
            max_scale = std::strtoull(argv[++i], nullptr, 10);
        } else if (arg == "--no-count") {
            count = false;
        } else if (arg == "--digest") {
            digest = true;
        } else if (arg == "--file" && i + 1 < argc) {
            single = argv[++i];
            only = "samples";
        } else if (arg == "--only" && i + 1 < argc) {
            only = argv[++i];
        } else if (arg == "--stages") {
            only = "stages";
        } else if (arg == "--validate-once" && i + 2 < argc) {
            // One exhaustive validation of a file under a profile ("none": the declared
            // one) and nothing else, for a parent that reads this process's peak RSS.
            ValidationOptions options;
            const std::string_view profile = argv[i + 2];
            if (profile != "none") {
                auto parsed = dorv::validation_profile_from_str(profile);
                if (!parsed)
                    return 2;
                options.profile = *parsed;
            }
            auto report = dorv::validation::validate_pdf(argv[i + 1], options);
            std::printf("%llu\n", static_cast<unsigned long long>(peak_rss_kib()));
            return report ? 0 : 1;
        } else if (arg == "--hostile-once" && i + 1 < argc) {
            return hostile_once(std::strtoull(argv[i + 1], nullptr, 10));
        } else if (arg == "--hostile-write" && i + 2 < argc) {
            // Writes one shape's file (by its position in the list), to reproduce a row.
            const size_t index = std::strtoull(argv[i + 1], nullptr, 10);
            if (index >= std::size(kHostileShapes))
                return 2;
            std::ofstream(argv[i + 2], std::ios::binary) << kHostileShapes[index].generate();
            return 0;
        } else if (arg == "--hostile-memory" && i + 1 < argc) {
            hostile_memory_gib = std::atof(argv[++i]);
        } else if (arg == "--hostile-timeout" && i + 1 < argc) {
            hostile_timeout = std::atof(argv[++i]);
        } else if (arg == "--idle") {
            // The process's own peak RSS, without any validation.
            std::printf("%llu\n", static_cast<unsigned long long>(peak_rss_kib()));
            return 0;
        } else {
            samples = arg;
        }
    }

    if (only == "stages")
        return stage_shares(samples / "real", repeat);
    if (only == "hostile" || only.starts_with("hostile/")) {
        hostile_rows(argv[0], hostile_memory_gib, hostile_timeout,
                     only == "hostile" ? std::string() : only.substr(8));
        return 0;
    }

    // ---- Reading endless inputs (first, while this process is still small)
    if (only.empty() || only == "read-file")
        read_file_memory_rows();

    // ---- Sample files
    struct ProfileCase {
        const char* name;
        std::optional<ValidationProfile> profile;
    };
    const ProfileCase profiles[] = {
        {"declared", std::nullopt},
        {"1b", ValidationProfile::PdfA1b},
        {"2u", ValidationProfile::PdfA2u},
        {"ua1", ValidationProfile::PdfUa1},
    };
    if (only.empty() || only == "samples") {
        struct FileTime {
            std::string name;
            uint64_t size;
            double seconds;
        };
        std::vector<std::pair<std::string, std::string>> files;
        if (single)
            files.emplace_back(single->filename().string(), read_all(*single));
        for (const char* dir : {"real", "malformed"}) {
            if (single)
                break;
            std::error_code ec;
            for (const auto& entry : std::filesystem::directory_iterator(samples / dir, ec)) {
                if (!entry.is_regular_file())
                    continue;
                files.emplace_back(std::string(dir) + "/" + entry.path().filename().string(),
                                   read_all(entry.path()));
            }
        }
        std::sort(files.begin(), files.end());
        uint64_t total_bytes = 0;
        for (const auto& f : files)
            total_bytes += f.second.size();
        std::printf("samples: %zu files, %.1f MB from %s\n", files.size(), total_bytes / 1e6,
                    samples.c_str());
        std::vector<FileTime> per_file(files.size());
        for (size_t i = 0; i < files.size(); ++i) {
            per_file[i] = {files[i].first, files[i].second.size(), 0.0};
        }
        for (const ProfileCase& p : profiles) {
            ValidationOptions options;
            options.profile = p.profile;
            if (digest) {
                for (const auto& [name, bytes] : files) {
                    const uint64_t hash = dorv::siphash13(outcome(bytes, options));
                    std::printf("digest %s %s %016llx\n", p.name, name.c_str(),
                                static_cast<unsigned long long>(hash));
                }
                continue;
            }
            double total = 0;
            size_t reports = 0;
            uint64_t decodes = 0, repeats = 0;
            std::vector<std::string> repeating;
            for (size_t i = 0; i < files.size(); ++i) {
                bool ok = false;
                const double t = time_validation(files[i].second, options, repeat, ok);
                total += t;
                per_file[i].seconds += t;
                reports += ok;
                if (!count)
                    continue;
                const DecodeCounts counts = count_decodes(files[i].second, options);
                decodes += counts.calls;
                repeats += counts.repeats();
                if (counts.repeats() > 0 && repeating.size() < 5) {
                    repeating.push_back(files[i].first + " (" + std::to_string(counts.repeats()) +
                                        ")");
                }
            }
            std::printf(
                "  profile %-8s total %8.3f s  %7.1f MB/s  %zu reports, %zu errors; "
                "%llu stream decodes, %llu repeated\n",
                p.name, total, total_bytes / 1e6 / total, reports, files.size() - reports,
                static_cast<unsigned long long>(decodes), static_cast<unsigned long long>(repeats));
            for (const std::string& name : repeating) {
                std::printf("    decodes a stream again: %s\n", name.c_str());
            }
        }
        std::sort(per_file.begin(), per_file.end(),
                  [](const FileTime& a, const FileTime& b) { return a.seconds > b.seconds; });
        std::printf("  slowest files (sum over profiles):\n");
        for (size_t i = 0; i < std::min<size_t>(15, per_file.size()); ++i) {
            std::printf("    %8.2f ms  %9llu bytes  %6.1f MB/s  %s\n", per_file[i].seconds * 1e3,
                        static_cast<unsigned long long>(per_file[i].size),
                        per_file[i].size / 1e6 / per_file[i].seconds * std::size(profiles),
                        per_file[i].name.c_str());
        }
        std::printf("  per file (ms, sum over profiles):\n");
        std::sort(per_file.begin(), per_file.end(),
                  [](const FileTime& a, const FileTime& b) { return a.name < b.name; });
        for (const FileTime& f : per_file) {
            std::printf("    %8.3f %s\n", f.seconds * 1e3, f.name.c_str());
        }
    }

    // ---- Growth: whole tagged documents at N, 2N, 4N, 8N of one dimension
    struct Growth {
        Family family;
        uint64_t base;
    };
    const Growth growth[] = {
        {{"grow-pages", gen_grow_pages, "page"}, 250},
        {{"grow-fonts", gen_grow_fonts, "font"}, 100},
        {{"grow-annotations", gen_grow_annotations, "annotation"}, 500},
        {{"grow-elements", gen_grow_elements, "element"}, 500},
    };
    if (only.empty() || only == "growth" || only.starts_with("grow-")) {
        std::printf(
            "growth rows (whole PDF/UA-1 documents, exhaustive, every profile's stages "
            "run; best of %d):\n",
            repeat);
        for (const Growth& g : growth) {
            if (!only.empty() && only != "growth" && only != g.family.name)
                continue;
            std::printf("  %s\n", g.family.name);
            double first_per_unit = 0;
            for (uint64_t n = g.base; n <= g.base * 8; n *= 2) {
                const std::string bytes = g.family.generate(n);
                ValidationOptions growth_options;
                growth_options.profile = ValidationProfile::PdfUa1;
                bool ok = false;
                const double t = time_validation(bytes, growth_options, std::max(repeat, 3), ok);
                std::string result = "error";
                if (auto report = dorv::validation::validate_pdf_bytes(bytes, growth_options)) {
                    result = std::to_string(report->rules.failed) + " rules failed, " +
                             std::to_string(report->failures.size()) + " failures";
                }
                const double per_unit = t / static_cast<double>(n) * 1e6;
                if (first_per_unit == 0)
                    first_per_unit = per_unit;
                std::printf("    n=%-6llu %9.1f KB  %9.3f ms  %8.2f us/%s  x%.2f  %s\n",
                            static_cast<unsigned long long>(n), bytes.size() / 1e3, t * 1e3,
                            per_unit, g.family.unit, per_unit / first_per_unit, result.c_str());
                std::fflush(stdout);
            }
        }
        if (only == "growth" || only.starts_with("grow-"))
            return 0;
    }

    // ---- Synthetic scaling
    const Family families[] = {
        {"objects", gen_objects, "objects"},
        {"long-array", gen_long_array, "elements"},
        {"streams", gen_streams, "streams"},
        {"pages", gen_pages, "pages"},
        {"xmp", gen_xmp, "entries"},
        {"revisions", gen_revisions, "revisions"},
        {"operators", gen_operators, "operators"},
        {"marked-content", gen_marked_content, "levels"},
        {"inline-image-starts", gen_inline_images, "starts"},
        {"mask-chain", gen_mask_chain, "images"},
        {"type3-shows", gen_type3_shows, "shows"},
        {"separation-dag", gen_separation_dag, "levels"},
    };
    ValidationOptions options;
    options.profile = ValidationProfile::PdfA2b;
    options.limits = SafetyLimits::unlimited();
    std::printf("scaling (profile 2b, unlimited limits, best of %d):\n", repeat);
    for (const Family& family : families) {
        if (!only.empty() && only != family.name && only != "scaling")
            continue;
        std::printf("  %s\n", family.name);
        double first_per_unit = 0;
        for (uint64_t n = 1000; n <= max_scale; n *= 10) {
            if (std::string_view(family.name) == "revisions" && n > 100000)
                break;
            const std::string bytes = family.generate(n);
            bool ok = false;
            const double t = time_validation(bytes, options, repeat, ok);
            // The failed rules, so that a family that stops being read (a limit or a
            // parse error) shows up as a changed outcome rather than as speed.
            std::string result = "error";
            if (auto report = dorv::validation::validate_pdf_bytes(bytes, options)) {
                result = std::to_string(report->rules.failed) + " rules failed";
            }
            const double per_unit = t / static_cast<double>(n) * 1e6;
            if (first_per_unit == 0)
                first_per_unit = per_unit;
            std::printf("    n=%-8llu %10.1f KB  %9.3f ms  %8.3f us/%s  x%.2f  %s\n",
                        static_cast<unsigned long long>(n), bytes.size() / 1e3, t * 1e3, per_unit,
                        family.unit, per_unit / first_per_unit, result.c_str());
            std::fflush(stdout);
        }
    }

    // ---- Structure walk on hostile trees: the walk alone, under unlimited limits
    const Family structure_families[] = {
        {"k-chain", gen_k_chain, "levels"},
        {"role-map", gen_role_chain, "entries"},
        {"table", gen_table, "cells"},
        {"dag", gen_dag, "visits"},
    };
    std::printf("structure walk (PDF/UA-1 demand, unlimited limits, best of %d):\n", repeat);
    for (const Family& family : structure_families) {
        if (!only.empty() && only != family.name && only != "structure" && only != "scaling")
            continue;
        std::printf("  %s\n", family.name);
        double first_per_unit = 0;
        for (uint64_t n = 1000; n <= max_scale; n *= 10) {
            const std::string bytes = family.generate(n);
            auto document = dorv::pdf::load(bytes, dorv::pdf::LoadOptions{});
            if (!document) {
                std::printf("    n=%llu does not load\n", static_cast<unsigned long long>(n));
                continue;
            }
            const dorv::pdf::Object* root = (*document)->trailer().find("Root");
            const dorv::pdf::Dictionary& catalog = (*document)->find(root->as_ref())->as_dict();
            double best = 1e300;
            std::string result;
            for (int i = 0; i < repeat; ++i) {
                const auto start = Clock::now();
                auto summary = dorv::document_features::inspect_structure_tree(
                    **document, catalog, SafetyLimits::unlimited(),
                    dorv::model::FeatureDemand::for_profile(ValidationProfile::PdfUa1));
                best = std::min(best, seconds_since(start));
                result = summary ? std::to_string(summary->structure_types.size()) + " types, " +
                                       std::to_string(
                                           summary->table_cells_with_undetermined_headers.size()) +
                                       " header findings"
                                 : "error";
            }
            const double per_unit = best / static_cast<double>(n) * 1e6;
            if (first_per_unit == 0)
                first_per_unit = per_unit;
            std::printf("    n=%-8llu %10.1f KB  %9.3f ms  %8.3f us/%s  x%.2f  %s\n",
                        static_cast<unsigned long long>(n), bytes.size() / 1e3, best * 1e3,
                        per_unit, family.unit, per_unit / first_per_unit, result.c_str());
            std::fflush(stdout);
        }
    }
    return 0;
}
