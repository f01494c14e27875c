#include "monitor/system_handle.hpp"

#include <array>
#include <limits>

#include "monitor/kernel_files.hpp"

namespace quenzar {

namespace {

std::string format_failure(const std::string& path) {
    return "formato non riconosciuto: " + path;
}

// The model name is read once: on large machines /proc/cpuinfo is slow to produce.
std::optional<std::string> read_first_cpu_model(const StatsSource& source) {
    std::string contents;
    if (read_file(source.path("/proc/cpuinfo"), contents) != 0) return std::nullopt;
    std::string_view rest = contents;
    while (!rest.empty()) {
        const std::string_view line = next_line(rest);
        const auto colon = line.find(':');
        if (colon == std::string_view::npos || trim(line.substr(0, colon)) != "model name") continue;
        const std::string_view model = trim(line.substr(colon + 1));
        if (model.empty()) return std::nullopt;
        return std::string(model);
    }
    return std::nullopt;
}

}  // namespace

Result<SystemHandle::CpuTimes> SystemHandle::read_cpu_times() const {
    const std::string& path = stat_.path();
    std::string contents;
    // Only the first line, the sum over all CPUs, is needed.
    if (const int error = stat_.read_start(4096, contents); error != 0) {
        return Result<CpuTimes>::fail(read_failure(path, error));
    }
    std::string_view line = std::string_view(contents).substr(0, contents.find('\n'));
    if (line.substr(0, 4) != "cpu " && line.substr(0, 4) != "cpu\t")
        return Result<CpuTimes>::fail(format_failure(path));
    line.remove_prefix(4);
    // user nice system idle iowait irq softirq steal (guest time is already in user).
    std::array<std::uint64_t, 8> fields{};
    std::size_t count = 0;
    while (count < fields.size()) {
        line = trim(line);
        if (line.empty()) break;
        const auto space = line.find_first_of(" \t");
        const auto value = parse_unsigned(line.substr(0, space));
        if (!value) return Result<CpuTimes>::fail(format_failure(path));
        fields[count++] = *value;
        line = space == std::string_view::npos ? std::string_view() : line.substr(space);
    }
    if (count < 4) return Result<CpuTimes>::fail(format_failure(path));
    CpuTimes times;
    times.idle = saturating_add(fields[3], fields[4]);
    for (const std::size_t i : {0, 1, 2, 5, 6, 7}) times.busy = saturating_add(times.busy, fields[i]);
    return Result<CpuTimes>::ok(times);
}

Result<MemoryFigures> SystemHandle::read_memory() const {
    const std::string& path = meminfo_.path();
    std::string contents;
    if (const int error = meminfo_.read_all(contents); error != 0) {
        return Result<MemoryFigures>::fail(read_failure(path, error));
    }
    std::optional<std::uint64_t> total, available, free, buffers, cached, reclaimable, swap_total, swap_free;
    const std::pair<std::string_view, std::optional<std::uint64_t>*> wanted[] = {
        {"MemTotal", &total}, {"MemAvailable", &available},   {"MemFree", &free},         {"Buffers", &buffers},
        {"Cached", &cached},  {"SReclaimable", &reclaimable}, {"SwapTotal", &swap_total}, {"SwapFree", &swap_free},
    };
    std::string_view rest = contents;
    while (!rest.empty()) {
        const std::string_view line = next_line(rest);
        const auto colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        const std::string_view key = line.substr(0, colon);
        for (const auto& [name, slot] : wanted) {
            if (key != name) continue;
            std::string_view value = trim(line.substr(colon + 1));
            const bool kilobytes = value.size() >= 2 && value.substr(value.size() - 2) == "kB";
            if (kilobytes) value.remove_suffix(2);
            if (const auto number = parse_unsigned(value)) {
                // The file counts in kB of 1024 bytes.
                constexpr std::uint64_t kLargest = std::numeric_limits<std::uint64_t>::max() / 1024;
                *slot = !kilobytes           ? *number
                        : *number > kLargest ? std::numeric_limits<std::uint64_t>::max()
                                             : *number * 1024;
            }
            break;
        }
    }
    if (!total) return Result<MemoryFigures>::fail(format_failure(path));
    MemoryFigures figures;
    figures.total = *total;
    if (available) {
        figures.available = *available;
    } else {
        // Kernels before 3.14 have no MemAvailable: free memory plus what the kernel can
        // drop from its caches is the usual estimate.
        figures.available = free.value_or(0) + buffers.value_or(0) + cached.value_or(0) + reclaimable.value_or(0);
    }
    figures.swap_total = swap_total.value_or(0);
    figures.swap_free = swap_free.value_or(0);
    return Result<MemoryFigures>::ok(figures);
}

Result<SystemHandle> SystemHandle::open(const StatsSource& source) {
    SystemHandle handle;
    for (auto [file, path] : {std::pair{&handle.stat_, "/proc/stat"}, std::pair{&handle.meminfo_, "/proc/meminfo"}}) {
        const std::string full = source.path(path);
        if (const int error = file->open(full); error != 0)
            return Result<SystemHandle>::fail(read_failure(full, error));
    }
    auto times = handle.read_cpu_times();
    if (!times) return Result<SystemHandle>::fail(times.error());
    auto memory = handle.read_memory();
    if (!memory) return Result<SystemHandle>::fail(memory.error());
    handle.previous_ = times.value();
    handle.memory_ = memory.value();
    handle.first_cpu_model_ = read_first_cpu_model(source);
    return Result<SystemHandle>::ok(std::move(handle));
}

void SystemHandle::refresh_cpu() {
    const auto times = read_cpu_times();
    if (!times) return;
    const CpuTimes now = times.value();
    // Counters only grow; iowait is known to step back on some kernels, so a negative
    // difference counts as none.
    const std::uint64_t busy = saturating_sub(now.busy, previous_.busy);
    const std::uint64_t idle = saturating_sub(now.idle, previous_.idle);
    const std::uint64_t total = saturating_add(busy, idle);
    cpu_usage_ = total == 0 ? 0.0f : static_cast<float>(static_cast<double>(busy) * 100.0 / static_cast<double>(total));
    previous_ = now;
}

void SystemHandle::refresh_memory() {
    if (auto memory = read_memory()) memory_ = memory.value();
}

}  // namespace quenzar
