// Benchmarks of the native commands' heavy paths, each against a baseline measured in the same
// run on the same file:
//   - read_local_image of a 30 MiB file against `base64 -w0` of that file;
//   - loading and saving a 40 MB dashboard made mostly of data URLs against Python's json.loads
//     and json.dumps(indent=2, sort_keys=True, ensure_ascii=False).
//   - listing 20 earlier versions of a 1,000-tile dashboard, every version read, then again with
//     the versions read before remembered.
// Figures are medians of several runs; the ratios are native time over baseline time.
//
//   store_bench [--runs N] [--dir DIRECTORY] [--only versions]

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "app/command_bridge.hpp"
#include "store/base64.hpp"
#include "store/dashboard_store.hpp"
#include "store/local_image.hpp"
#include "store/version_history.hpp"

// Builds reproducible test data in a temporary directory, times the store's functions on it and
// prints the median times, mostly beside a baseline. main creates the directory, passes it with
// the run count to the bench functions and removes it at the end; the functions share nothing
// else. They write their input first, then collect times through time_ms and reduce them with
// median. The timed native calls abort the process on failure, so a quick error cannot pass for a
// good time.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

// Takes its argument by value, so the caller's list keeps its order. An even count averages the
// middle pair: {4, 1, 3, 2} gives 2.5. The list must not be empty; main ensures this by keeping
// the run count at 1 or more.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

template <typename Work>
double time_ms(Work&& work) {
    // The steady clock does not jump when the system time is set. This is elapsed time, so waiting
    // for the disk or for a child process counts too.
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Runs a program with its standard output sent to `output` (or /dev/null) and waits for it.
bool run_program(const std::vector<std::string>& arguments, const char* output = "/dev/null") {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Opens the output as descriptor 1 in the child only; the benchmark's own standard output is
    // untouched.
    posix_spawn_file_actions_addopen(&actions, 1, output, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // argv needs writable, null-terminated strings, so it points into this copy, which has to stay
    // alive and unchanged until the spawn returns.
    std::vector<std::string> copy = arguments;
    std::vector<char*> argv;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    // Looks the program up in PATH and passes on this process's environment. The error comes back
    // as the return value, not through errno.
    const int error = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) return false;
    int status = 0;
    waitpid(pid, &status, 0);
    // A child killed by a signal counts as a failure, as does a non-zero exit code.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The same seed gives the same bytes, so separate runs work on equal data. Only whole 8-byte words
// are filled: a size of 20 would get 16 random bytes and 4 zeros. The fixed sizes used for the
// dashboard are multiples of 8.
std::string random_bytes(std::size_t size, std::uint64_t seed) {
    std::mt19937_64 random(seed);
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i + 8 <= size; i += 8) {
        const std::uint64_t word = random();
        std::memcpy(bytes.data() + i, &word, 8);
    }
    return bytes;
}

// Replaces what the file held. The stream closes on return, so a child process started afterwards
// can read the bytes.
void write_file(const fs::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A file that cannot be opened gives an empty string, not an error.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A ratio below 1 means the native code was faster. The limit itself still passes: 30 ms against
// 40 ms is 0.75, which is ok for a target of 0.75. An OVER is only printed and does not change the
// exit code.
void print_row(const char* what, double native, const char* baseline_name, double baseline, double limit) {
    const double ratio = native / baseline;
    std::printf("  %-44s %9.1f ms   %-44s %9.1f ms   ratio %.2f (target <= %.2f) %s\n", what, native, baseline_name,
                baseline, ratio, limit, ratio <= limit ? "ok" : "OVER");
}

// --- read_local_image ----------------------------------------------------------------------

void bench_image(const fs::path& dir, int runs) {
    // The .jpg ending goes with the image/jpeg prefix expected in the comparison below; change
    // both together.
    const fs::path image = dir / "background.jpg";
    // Exactly the limit, so the check below also requires that a file of this size is still
    // accepted.
    write_file(image, random_bytes(quenzar::image_size_limit, 1));
    std::printf("read_local_image of a %llu-byte file (page cache warm)\n",
                static_cast<unsigned long long>(quenzar::image_size_limit));
    // Warm the page cache and check the result once against the reference tool.
    const std::string reference_path = (dir / "reference.b64").string();
    // -w0 turns off line wrapping, so the output can be compared with the data URL byte for byte.
    if (!run_program({"base64", "-w0", image.string()}, reference_path.c_str())) {
        std::printf("  base64 could not be run; no baseline\n");
        return;
    }
    const auto url = quenzar::read_local_image(image.string());
    // The failed case is tested first, so value() is only reached on a result that holds one.
    if (!url || url.value() != "data:image/jpeg;base64," + read_file(reference_path)) {
        std::printf("  MISMATCH: the data URL differs from base64 -w0\n");
        return;
    }

    quenzar::CommandServices services;
    const quenzar::CommandBridge bridge(std::move(services));
    const json args = json::object({{"path", image.string()}});
    std::vector<double> native, through_bridge, tool;
    for (int run = 0; run < runs; ++run) {
        // The tool's time includes starting its process. It runs in the same loop as the native
        // calls, so a change in machine load touches all three lists.
        tool.push_back(time_ms([&] { run_program({"base64", "-w0", image.string()}); }));
        native.push_back(time_ms([&] {
            const auto result = quenzar::read_local_image(image.string());
            if (!result) std::abort();
        }));
        // The clock stops when dispatch returns. The callback only checks the outcome and captures
        // nothing.
        through_bridge.push_back(time_ms([&] {
            bridge.dispatch("read_local_image", args, [](quenzar::CommandOutcome outcome) {
                if (!outcome) std::abort();
            });
        }));
    }
    print_row("read_local_image (read + Base64)", median(native), "base64 -w0 FILE > /dev/null", median(tool), 0.75);
    print_row("the command, reply as JSON text", median(through_bridge), "base64 -w0 FILE > /dev/null", median(tool),
              0.75);
}

// --- dashboard load and save ---------------------------------------------------------------

json make_items() {
    // 24 tiles whose icons are data URLs of local images (about 1.2 MB each), a few with glyph
    // or catalogue icons, and Italian captions.
    json items = json::array();
    // The first 24 of the 30 tiles get a data URL icon. The 24 printed by bench_dashboard is
    // written out separately and has to follow a change here.
    for (int i = 0; i < 30; ++i) {
        json item = json::object();
        item["id"] = "4f6c2a1e-" + std::to_string(1000 + i) + "-4b7a-9c1d-6e2f8a9b0c1d";
        // A \x escape takes in all the hex digits that follow it, so these are followed by another
        // escape, a space or the end of the literal.
        item["title"] = "Applicazione n\xC2\xB0" + std::to_string(i) + " \xE2\x80\x94 perch\xC3\xA9 s\xC3\xAC";
        item["target"] = i % 3 == 0 ? "https://example.org/servizio/" + std::to_string(i)
                                    : "/usr/share/applications/app-" + std::to_string(i) + ".desktop";
        // Kinds repeat in threes: 0 is url, 1 is app, 2 is document. The target above uses the
        // same remainder, so only url tiles get a web address.
        item["kind"] = i % 3 == 0 ? "url" : i % 3 == 1 ? "app" : "document";
        if (i < 24) {
            // Sizes grow from 900,000 to 1,061,000 bytes, which Base64 turns into 1,200,000 to
            // 1,414,668 characters. The seeds 100 to 123 make the icons differ from one another
            // and from the background, which uses seed 7.
            item["icon"] = "data:image/png;base64," + quenzar::base64::encode(random_bytes(
                                                          900'000 + static_cast<std::size_t>(i) * 7'000, 100 + i));
        } else {
            item["icon"] = "/service-icons/nextcloud.svg";
        }
        items.push_back(std::move(item));
    }
    return items;
}

// Medians in milliseconds as measured inside Python, so the interpreter's start is not in them.
// read_loads and dumps_write include the file work; the other three work on memory alone.
struct PythonFigures {
    double loads = 0, loads_text = 0, read_loads = 0, dumps = 0, dumps_write = 0;
    // True if Python's own layout of the parsed file, encoded as UTF-8, equals the file byte for
    // byte. Only then do both sides write the same output.
    bool identical = false;
};

std::optional<PythonFigures> python_baseline(const fs::path& file, const fs::path& dir, int runs) {
    const fs::path script = dir / "baseline.py";
    // The script's save goes to names with .py-tmp and .py-copy added, so the dashboard file it
    // measures stays as it was.
    write_file(script, R"(import json, os, statistics, sys, time
path, runs = sys.argv[1], int(sys.argv[2])
def median_ms(work):
    times = []
    for _ in range(runs):
        start = time.perf_counter(); work(); times.append((time.perf_counter() - start) * 1000)
    return statistics.median(times)
def read():
    with open(path, 'rb') as f: return f.read()
data = read()
decoded = data.decode('utf-8')
value = json.loads(data)
text = json.dumps(value, indent=2, sort_keys=True, ensure_ascii=False)
def save():
    out = json.dumps(value, indent=2, sort_keys=True, ensure_ascii=False).encode('utf-8')
    temporary = path + '.py-tmp'
    with open(temporary, 'wb') as f:
        f.write(out); f.flush(); os.fsync(f.fileno())
    os.replace(temporary, path + '.py-copy')
figures = {
    'loads': median_ms(lambda: json.loads(data)),
    'loads_text': median_ms(lambda: json.loads(decoded)),
    'read_loads': median_ms(lambda: json.loads(read())),
    'dumps': median_ms(lambda: json.dumps(value, indent=2, sort_keys=True, ensure_ascii=False)),
    'dumps_write': median_ms(save),
    'identical': text.encode('utf-8') == data,
}
print(json.dumps(figures))
)");
    const fs::path output = dir / "baseline.json";
    if (!run_program({"python3", script.string(), file.string(), std::to_string(runs)}, output.c_str()))
        return std::nullopt;
    // The false turns parse exceptions off: broken or empty output becomes a discarded value,
    // caught on the next line.
    const json figures = json::parse(read_file(output), nullptr, false);
    if (figures.is_discarded()) return std::nullopt;
    PythonFigures result;
    result.loads = figures.at("loads");
    result.loads_text = figures.at("loads_text");
    result.read_loads = figures.at("read_loads");
    result.dumps = figures.at("dumps");
    result.dumps_write = figures.at("dumps_write");
    result.identical = figures.at("identical");
    return result;
}

void bench_dashboard(const fs::path& dir, int runs) {
    const fs::path data_dir = dir / "data";
    // Captures the path by value, so the callable does not depend on the local variable.
    const quenzar::DataDirectory data = [data_dir] { return quenzar::Result<fs::path>::ok(data_dir); };
    const json items = make_items();
    const std::string background = "data:image/jpeg;base64," + quenzar::base64::encode(random_bytes(8'000'000, 7));
    if (!quenzar::save_dashboard(data, items, background)) std::abort();
    const fs::path file = data_dir / "dashboard.json";
    // The text as first saved. It feeds the in-memory parsing and is the reference for the
    // round-trip check after the loop.
    const std::string text = read_file(file);
    std::printf("dashboard of %zu bytes (%zu tiles, %zu of them with data URL icons, and a data URL background)\n",
                text.size(), items.size(), std::size_t{24});

    std::vector<double> load, save, parse, serialise;
    quenzar::DashboardData loaded;
    // Loading has to come first in a run: it fills loaded, which the save and the layout then use.
    for (int run = 0; run < runs; ++run) {
        load.push_back(time_ms([&] {
            auto result = quenzar::load_dashboard(data);
            if (!result) std::abort();
            loaded = std::move(result.value());
        }));
        save.push_back(time_ms([&] {
            if (!quenzar::save_dashboard(data, loaded.items, loaded.background)) std::abort();
        }));
        parse.push_back(time_ms([&] {
            if (!quenzar::parse_dashboard(text)) std::abort();
        }));
        serialise.push_back(time_ms([&] {
            if (!quenzar::serialise_dashboard(loaded.items, loaded.background)) std::abort();
        }));
    }
    // The file now holds what the last run saved from loaded data, so equal bytes show that
    // loading and saving lose and reorder nothing.
    if (read_file(file) != text) std::printf("  MISMATCH: saving what was loaded changed the file\n");

    // Version history: the same save with and without keeping the replaced file, alternated so
    // that both see the same machine load.
    std::vector<double> with_history, without_history;
    quenzar::SaveOptions no_history;
    no_history.keep_versions = false;
    for (int run = 0; run < runs; ++run) {
        without_history.push_back(time_ms([&] {
            if (!quenzar::save_dashboard(data, loaded.items, loaded.background, no_history)) std::abort();
        }));
        with_history.push_back(time_ms([&] {
            if (!quenzar::save_dashboard(data, loaded.items, loaded.background)) std::abort();
        }));
    }
    std::size_t versions = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(data_dir / "backups")) ++versions;
    // The list of versions reads each one to count its tiles.
    std::vector<double> listing;
    // The folder is left untouched between these runs, unlike in bench_version_list, where the
    // files are replaced before the first listing of a run.
    for (int run = 0; run < runs; ++run) {
        listing.push_back(time_ms([&] {
            if (!quenzar::versions_reply(data_dir / "backups")) std::abort();
        }));
    }

    // Runs after the last save, so Python reads the finished file. Without Python the function
    // returns before printing any of the rows below.
    const auto python = python_baseline(file, dir, runs);
    if (!python) {
        std::printf("  python3 could not be run; no baseline\n");
        return;
    }
    std::printf("  (Python writes the same bytes: %s)\n", python->identical ? "yes" : "NO");
    print_row("load_dashboard (stat, read, parse)", median(load), "json.loads(open(f,'rb').read())", python->read_loads,
              1.0);
    print_row("save_dashboard (write, fsync, rename)", median(save), "json.dumps(...) + write + fsync + rename",
              python->dumps_write, 1.0);
    // The baseline here is the native save without history, so the ratio is the cost of keeping
    // versions: 1.3 allows 30% more time.
    print_row("save_dashboard keeping the replaced version", median(with_history), "the same save without history",
              median(without_history), 1.3);
    // The saves with history are the first one, one per run in the first loop and one per run in
    // the second: 7 runs make 15. The first found no file to replace, so the count of versions
    // need not match.
    std::printf("  (%zu versions kept in backups/ after %d saves with history)\n", versions, 2 * runs + 1);
    std::printf("  list_dashboard_versions over those %zu versions: %.1f ms, %.1f x one load_dashboard\n", versions,
                median(listing), median(listing) / median(load));
    // The same native figure is set against two baselines, since Python has to decode bytes before
    // parsing but not a str.
    print_row("parse of the text in memory", median(parse), "json.loads(bytes)", python->loads, 1.0);
    print_row("parse of the text in memory", median(parse), "json.loads(str), decoded beforehand", python->loads_text,
              1.0);
    print_row("layout of the text in memory", median(serialise), "json.dumps(indent=2, sort_keys, no ASCII)",
              python->dumps, 1.0);
}

}  // namespace

// "Versioni precedenti…" over 20 versions of a 1,000-tile dashboard in 8 sections, each a few
// tiles apart from the one before: the listing reads and outlines every version.
void bench_version_list(const fs::path& dir, int runs) {
    // A folder of its own keeps the versions saved by bench_dashboard out of this count.
    const fs::path backups = dir / "versions-list";
    fs::create_directories(backups);
    json items = json::array();
    for (int i = 0; i < 1000; ++i) {
        // Adds a section before tiles 0, 125, 250 and so on up to 875: 8 sections, so 1,008
        // entries at the start.
        if (i % 125 == 0) items.push_back({{"id", "s" + std::to_string(i)}, {"kind", "section"}, {"title", "Sezione"}});
        items.push_back({{"id", "t" + std::to_string(i)},
                         {"title", "Servizio " + std::to_string(i)},
                         {"kind", "url"},
                         {"target", "https://service-" + std::to_string(i) + ".home.invalid:8443/"},
                         {"icon", "home-assistant"},
                         {"check", true}});
    }
    // A fixed start keeps the file names the same between runs; the step of 60'000 per version
    // keeps them distinct.
    const std::int64_t start = 1'797'357'600'000;
    // Changes add up, as items is carried over from one version to the next: the last one has 20
    // renamed tiles and 1,028 entries.
    for (int version = 0; version < 20; ++version) {
        // The positions run from 3 to 136 in steps of 7 and miss the sections at 0 and 126, so
        // only tiles are renamed.
        items[static_cast<std::size_t>(version * 7 + 3)]["title"] = "Rinominato " + std::to_string(version);
        items.push_back({{"id", "n" + std::to_string(version)}, {"title", "Nuovo"}, {"kind", "app"}});
        auto text = quenzar::serialise_dashboard(items, std::nullopt);
        if (!text) std::abort();
        write_file(backups / quenzar::version_name(start + version * 60'000), text.value());
    }
    // The first listing of a program reads every version; later ones only the versions kept since
    // (each run renames the versions over themselves, so they count as new).
    std::vector<double> first, again;
    std::size_t reply_bytes = 0;
    for (int run = 0; run < runs; ++run) {
        for (const auto& entry : fs::directory_iterator(backups)) {
            fs::copy_file(entry.path(), entry.path().string() + ".new");
            fs::rename(entry.path().string() + ".new", entry.path());
        }
        // Has to follow the replacement of the files above and come before the second listing,
        // which measures the case where nothing changed in between.
        first.push_back(time_ms([&] {
            auto reply = quenzar::versions_reply(backups);
            if (!reply) std::abort();
            reply_bytes = reply.value().size();
        }));
        again.push_back(time_ms([&] {
            if (!quenzar::versions_reply(backups)) std::abort();
        }));
    }
    // The size shown is that of the first version; later ones are slightly larger because of their
    // added tiles.
    std::printf("  list_dashboard_versions, 20 versions of 1,000 tiles (%.0f KB each, reply %.0f KB):\n",
                fs::file_size(backups / quenzar::version_name(start)) / 1024.0, reply_bytes / 1024.0);
    std::printf("    all read: %.1f ms; read before: %.1f ms\n", median(first), median(again));
}

int main(int argc, char** argv) {
    int runs = 7;
    std::optional<fs::path> base;
    std::string only;  // "versions": the list of versions alone
    // Options are read in pairs of name and value. A last name without a value is ignored, and an
    // unknown name is skipped with its value.
    for (int i = 1; i + 1 < argc; i += 2) {
        // atoi gives 0 for text that is not a number, which becomes 1 here, so the lists of times
        // are not empty.
        if (std::strcmp(argv[i], "--runs") == 0) runs = std::max(1, std::atoi(argv[i + 1]));
        if (std::strcmp(argv[i], "--dir") == 0) base = argv[i + 1];
        if (std::strcmp(argv[i], "--only") == 0) only = argv[i + 1];
    }
    // mkdtemp writes the generated name over the six X characters in place, so this must be a
    // writable string, and it holds the real path afterwards.
    std::string pattern = (base ? *base : fs::temp_directory_path()).string() + "/quenzar-bench-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const fs::path dir = pattern;
    std::printf("store benchmarks, median of %d runs each\n\n", runs);
    // Any other value of --only runs all the benchmarks.
    if (only != "versions") {
        bench_image(dir, runs);
        std::printf("\n");
        bench_dashboard(dir, runs);
        std::printf("\n");
    }
    bench_version_list(dir, runs);
    // With an error code, remove_all reports a failed removal there and does not throw, so
    // leftover files do not spoil a finished run.
    std::error_code ignored;
    fs::remove_all(dir, ignored);
    return 0;
}
