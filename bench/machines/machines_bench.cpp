// The time to read one node exporter page of about 300 KB (tests/fixtures/machines) into samples,
// and into a machine's reading, medians of many repeats.
//
//   machines_bench [--repeats N] [page]

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "machines/exposition.hpp"
#include "machines/history_store.hpp"
#include "machines/machine_reading.hpp"

namespace {

double now_ms() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    int repeats = 200;
    std::string path = std::string(QUENZAR_FIXTURES_DIR) + "/machines/node-exporter.txt";
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--repeats") == 0 && i + 1 < argc) {
            repeats = std::atoi(argv[++i]);
        } else {
            path = argv[i];
        }
    }
    std::ifstream file(path);
    std::stringstream buffer;
    buffer << file.rdbuf();
    const std::string page = buffer.str();
    if (page.empty()) {
        std::fprintf(stderr, "machines_bench: cannot read %s\n", path.c_str());
        return 1;
    }
    std::vector<double> parse, whole;
    std::size_t samples = 0;
    for (int i = 0; i < repeats; ++i) {
        std::string copy = page;  // the read takes its own text, as a fetched answer is
        const double start = now_ms();
        auto read = quenzar::Exposition::read(std::move(copy));
        const double parsed = now_ms();
        const quenzar::MachineReading reading = quenzar::reading_from_exposition(read.value(), 0);
        const double done = now_ms();
        samples = read.value().samples().size();
        parse.push_back(parsed - start);
        whole.push_back(done - start);
        if (!reading.memory_percent) return 1;
    }
    std::printf("page: %zu bytes, %zu samples, %d repeats\n", page.size(), samples, repeats);
    std::printf("exposition read (median): %.3f ms\n", median(parse));
    std::printf("read and figures (median): %.3f ms (target at most 3 ms)\n", median(whole));

    // The history of 200 tiles over 30 days of reads every 60 s (every bucket filled as by reads
    // every 5 s), its size on disk, and the native share of one "Cronologia…": describing a tile.
    quenzar::HistoryStore history;
    const std::int64_t start = 1'766'000'000 - 1'766'000'000 % 3600;
    const std::int64_t end = start + 30 * quenzar::HistoryStore::kDay;
    for (int tile = 0; tile < 200; ++tile) {
        const std::string id = "tile-" + std::to_string(tile);
        for (std::int64_t at = start; at < end; at += 60) history.record(id, at, (at / 60) % 97 != 0, 35, 40.0, 60.0);
    }
    std::vector<double> describe;
    std::size_t text = 0;
    for (int i = 0; i < repeats; ++i) {
        const double begin = now_ms();
        text = history.describe("tile-7", end).dump().size();
        describe.push_back(now_ms() - begin);
    }
    std::printf("history of 200 tiles over 30 days: %zu bytes (target at most 5 MB)\n", history.serialise().size());
    std::printf("one tile's history for the dialog (median): %.3f ms, %zu bytes of JSON\n", median(describe), text);
    return 0;
}
