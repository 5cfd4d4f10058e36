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
//   The read-file rows give the peak memory of reading an endless input (a device and a
//   pipe) under an input limit: it must stay near the limit, not at twice it.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "inspection_plan.h"
#include "json.h"
#include "platform/base/siphash.h"
#include "platform/pdf/document.h"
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
                 "/BitsPerComponent 8 " + masks,
                 "x");
        previous = image;
    }
    w.object(page, "<< /Type /Page /Parent " + std::to_string(pages) +
                       " 0 R /MediaBox [0 0 612 792] /Resources << /XObject << /Im0 " +
                       std::to_string(previous) + " 0 R >> >> /Contents " +
                       std::to_string(stream) + " 0 R >>");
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
    w.object(font, "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1 1] /FontMatrix [1 0 0 1 0 "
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
        } else {
            samples = arg;
        }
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
        if (!only.empty() && only != family.name)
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
        if (!only.empty() && only != family.name && only != "structure")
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
