// Writes a history file holding 30 days of reads of one machine tile, for the benchmark of the
// "Cronologia…" dialog: a read every minute with its latency, CPU and memory, and a ten-minute
// outage every other day.
//
//   machines_history_fixture <history.bin> <tile id> [now, seconds since the epoch]

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>

#include "machines/history_store.hpp"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <history.bin> <tile id> [now]\n", argv[0]);
        return 2;
    }
    const std::filesystem::path file = argv[1];
    const std::string id = argv[2];
    const std::int64_t now = argc > 3 ? std::atoll(argv[3]) : static_cast<std::int64_t>(std::time(nullptr));
    quenzar::HistoryStore store;
    constexpr std::int64_t kMinute = 60;
    for (std::int64_t at = now - quenzar::HistoryStore::kKept + kMinute; at <= now; at += kMinute) {
        const std::int64_t into_day = (at / kMinute) % (2 * 24 * 60);
        const bool down = into_day < 10;
        const double phase = static_cast<double>(at % 86400) / 86400.0 * 6.283;
        const auto latency = static_cast<std::uint32_t>(20 + 15 * std::sin(phase * 3) + static_cast<double>(at % 7));
        store.record(id, at, !down, down ? 0 : latency, 35 + 30 * std::sin(phase), 60 + 10 * std::cos(phase));
    }
    if (auto saved = store.save(file); !saved) {
        std::fprintf(stderr, "cannot write %s\n", file.c_str());
        return 1;
    }
    return 0;
}
