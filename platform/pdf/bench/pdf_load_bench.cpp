// Benchmark: loads every file given on the command line (strict, then lenient
// when strict fails) and decodes every stream, several rounds; prints the
// best round's wall time in seconds.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/pdf/document.h"

int main(int argc, char** argv) {
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        std::ifstream f(argv[i], std::ios::binary);
        std::stringstream ss;
        ss << f.rdbuf();
        // Files are read once, before any timing, so the rounds measure only loading and decoding.
        files.push_back(ss.str());
    }
    double best = 1e30;
    size_t loaded = 0, streams = 0;
    for (int round = 0; round < 5; ++round) {
        // The counts are reset each round, so the printed figures describe one round rather than
        // the sum of five.
        loaded = streams = 0;
        auto start = std::chrono::steady_clock::now();
        for (const auto& bytes : files) {
            dorv::pdf::LoadOptions options;
            // 256u << 20 is 268435456 bytes, the cap applied to each decoded stream and passed
            // again to decode below.
            options.max_decoded_stream_size = 256u << 20;
            auto doc = dorv::pdf::load(bytes, options);
            if (!doc) {
                // Lenient loading is tried only after a strict load fails, with the same cap.
                options.lenient = true;
                doc = dorv::pdf::load(bytes, options);
            }
            if (!doc)
                continue;
            ++loaded;
            for (const auto& [ref, obj] : (*doc)->objects()) {
                if (!obj.is_stream())
                    continue;
                // Every stream is counted, whether or not its decode succeeds; the decoded result
                // is discarded.
                ++streams;
                (void)(*doc)->decode(obj.as_stream(), options.max_decoded_stream_size);
            }
        }
        std::chrono::duration<double> d = std::chrono::steady_clock::now() - start;
        best = std::min(best, d.count());
    }
    std::fprintf(stderr, "files %zu loaded %zu streams %zu\n", files.size(), loaded, streams);
    // Only the seconds go to stdout, so a script can read them; the counts go to stderr.
    std::printf("%.6f\n", best);
}
