// Benchmark: the Flate decoder against zlib's inflate over every Flate stream of
// the files given on the command line. Prints the stream count, the decoded size,
// and the best of several rounds for each decoder; exits 1 if the two disagree.
// A second row times the Adler-32 check of the decoded bytes alone, ours (with its
// vector path where the processor has one) against zlib's adler32: the part of the
// decoder's lead that the vector path gives.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <zlib.h>

#include "platform/pdf/adler32.h"
#include "platform/pdf/document.h"
#include "platform/pdf/inflate.h"

namespace {

bool starts_with_flate(const dorv::pdf::Dictionary& dict) {
    const dorv::pdf::Object* filter = dict.find("Filter");
    if (filter == nullptr)
        return false;
    if (filter->is_name())
        return filter->as_name() == "FlateDecode";
    if (filter->is_array() && !filter->as_array().empty() && filter->as_array()[0].is_name())
        return filter->as_array()[0].as_name() == "FlateDecode";
    return false;
}

// zlib's inflate into a growing string, stopping at the end of the stream or
// the first error: what the decoder replaced.
size_t zlib_inflate(std::string_view in, std::string& out) {
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK)
        return 0;
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    zs.avail_in = static_cast<uInt>(in.size());
    size_t used = 0;
    for (;;) {
        if (used == out.size())
            out.resize(std::max<size_t>(out.size() * 2, 65536));
        zs.next_out = reinterpret_cast<Bytef*>(out.data() + used);
        zs.avail_out = static_cast<uInt>(out.size() - used);
        const int rc = inflate(&zs, Z_NO_FLUSH);
        used = out.size() - zs.avail_out;
        if (rc != Z_OK)
            break;
    }
    inflateEnd(&zs);
    out.resize(used);
    return used;
}

template <typename F>
double best_of(int rounds, F&& run) {
    double best = 1e30;
    for (int round = 0; round < rounds; ++round) {
        const auto start = std::chrono::steady_clock::now();
        run();
        const std::chrono::duration<double> d = std::chrono::steady_clock::now() - start;
        best = std::min(best, d.count());
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> files;
    std::vector<std::string> streams;
    for (int i = 1; i < argc; ++i) {
        std::ifstream f(argv[i], std::ios::binary);
        std::stringstream ss;
        ss << f.rdbuf();
        dorv::pdf::LoadOptions options;
        options.lenient = true;
        auto doc = dorv::pdf::load(ss.str(), options);
        if (!doc)
            continue;
        for (const auto& [ref, obj] : (*doc)->objects()) {
            if (obj.is_stream() && starts_with_flate(obj.as_stream().dict))
                streams.emplace_back(obj.as_stream().data());
        }
    }
    size_t ours_total = 0, zlib_total = 0, disagreements = 0;
    std::vector<std::string> decoded;
    for (const std::string& s : streams) {
        std::string a, b;
        const bool ok = dorv::pdf::decode_flate(s, uint64_t{1} << 30, a) ==
                        dorv::pdf::DecodeStatus::Ok;
        zlib_inflate(s, b);
        if (ok && a != b)
            ++disagreements;
        ours_total += a.size();
        decoded.push_back(std::move(a));
    }
    const double ours = best_of(7, [&] {
        for (const std::string& s : streams) {
            std::string out;
            (void)dorv::pdf::decode_flate(s, uint64_t{1} << 30, out);
        }
    });
    const double theirs = best_of(7, [&] {
        for (const std::string& s : streams) {
            std::string out;
            zlib_total += zlib_inflate(s, out);
        }
    });
    std::printf("%zu Flate streams, %.1f MB decoded; ours %.4f s, zlib %.4f s: x%.2f%s\n",
                streams.size(), ours_total / 1e6, ours, theirs, theirs / ours,
                disagreements ? " DISAGREE" : "");
    uint32_t ours_sum = 0, zlib_sum = 0;
    const double ours_adler = best_of(7, [&] {
        for (const std::string& d : decoded)
            ours_sum ^= dorv::pdf::adler32(1, d);
    });
    const double zlib_adler = best_of(7, [&] {
        for (const std::string& d : decoded) {
            zlib_sum ^= static_cast<uint32_t>(
                adler32(1, reinterpret_cast<const Bytef*>(d.data()), static_cast<uInt>(d.size())));
        }
    });
    std::printf("Adler-32 of the decoded bytes; ours %.4f s, zlib %.4f s: x%.2f%s\n", ours_adler,
                zlib_adler, zlib_adler / ours_adler, ours_sum != zlib_sum ? " DISAGREE" : "");
    if (ours_sum != zlib_sum)
        ++disagreements;
    return disagreements ? 1 : 0;
}
