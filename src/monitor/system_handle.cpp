#include "monitor/system_handle.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "monitor/kernel_files.hpp"

namespace quenzar {

namespace {

constexpr std::size_t kLongestCpuLines = 1 << 20;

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

Result<SystemHandle::CpuTimes> SystemHandle::read_cpu_times(std::vector<CoreTimes>& cores) {
    const std::string& path = stat_.path();
    // Only the CPU lines, which come first, are needed: not the long interrupt counts after them.
    // CPUs brought online since the last reading may need a longer read.
    for (;;) {
        if (const int error = stat_.read_start(cpu_lines_bytes_, stat_text_); error != 0) {
            return Result<CpuTimes>::fail(read_failure(path, error));
        }
        // Read far enough when a complete line after the CPU lines is in.
        bool past_cpu_lines = false;
        std::string_view scan = stat_text_;
        while (!past_cpu_lines && scan.find('\n') != std::string_view::npos) {
            past_cpu_lines = next_line(scan).substr(0, 3) != "cpu";
        }
        const bool cut_in_cpu_lines = stat_text_.size() == cpu_lines_bytes_ && !past_cpu_lines;
        if (!cut_in_cpu_lines || cpu_lines_bytes_ >= kLongestCpuLines) break;
        cpu_lines_bytes_ = std::min(cpu_lines_bytes_ * 2, kLongestCpuLines);
    }
    cores.clear();
    // A line cut off by the read's limit is no CPU's, or one beyond the longest read.
    const bool whole_file = stat_text_.size() < cpu_lines_bytes_;
    std::string_view rest = stat_text_;
    std::optional<CpuTimes> total;
    while (!rest.empty()) {
        const bool complete = whole_file || rest.find('\n') != std::string_view::npos;
        std::string_view line = next_line(rest);
        if (line.substr(0, 3) != "cpu" || !complete) break;
        line.remove_prefix(3);
        std::optional<unsigned> number;
        if (!total) {
            if (line.empty() || (line[0] != ' ' && line[0] != '\t'))
                return Result<CpuTimes>::fail(format_failure(path));
        } else {
            const auto space = line.find_first_of(" \t");
            number = parse_unsigned(line.substr(0, space));
            if (!number || space == std::string_view::npos) break;
            line.remove_prefix(space);
        }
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
        if (!total) {
            total = times;
        } else {
            cores.push_back(CoreTimes{*number, times});
        }
    }
    if (!total) return Result<CpuTimes>::fail(format_failure(path));
    return Result<CpuTimes>::ok(*total);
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
    // The first reading takes the whole table, to learn how long its CPU lines are.
    handle.cpu_lines_bytes_ = kLongestCpuLines;
    auto times = handle.read_cpu_times(handle.previous_cores_);
    if (!times) return Result<SystemHandle>::fail(times.error());
    const std::size_t lines_end = handle.stat_text_.find("\nintr");
    handle.cpu_lines_bytes_ =
        std::max<std::size_t>(4096, (lines_end == std::string::npos ? handle.stat_text_.size() : lines_end) * 2);
    handle.stat_text_ = std::string();
    handle.stat_text_.reserve(handle.cpu_lines_bytes_);
    handle.core_usage_.assign(handle.previous_cores_.size(), 0);
    handle.cores_.reserve(handle.previous_cores_.size());
    auto memory = handle.read_memory();
    if (!memory) return Result<SystemHandle>::fail(memory.error());
    handle.previous_ = times.value();
    handle.memory_ = memory.value();
    handle.first_cpu_model_ = read_first_cpu_model(source);
    const std::string policies = source.path("/sys/devices/system/cpu/cpufreq");
    if (auto names = list_directory(policies, true)) {
        std::sort(names.value().begin(), names.value().end());
        for (const auto& name : names.value()) {
            if (name.substr(0, 6) != "policy") continue;
            FrequencyPolicy policy;
            if (policy.file.open(policies + "/" + name + "/scaling_cur_freq") == 0)
                handle.frequency_policies_.push_back(std::move(policy));
        }
    }
    return Result<SystemHandle>::ok(std::move(handle));
}

namespace {

float usage_between(std::uint64_t busy, std::uint64_t idle) {
    const std::uint64_t total = saturating_add(busy, idle);
    return total == 0 ? 0.0f : static_cast<float>(static_cast<double>(busy) * 100.0 / static_cast<double>(total));
}

}  // namespace

std::optional<std::uint32_t> SystemHandle::read_frequency() {
    // One policy a CPU makes dozens of reads for a figure that only a tooltip shows: a few are read
    // each time in turn, and the mean is over the last reading of each.
    constexpr std::size_t kReadsPerSample = 4;
    std::string text;
    const std::size_t count = frequency_policies_.size();
    for (std::size_t i = 0; i < std::min(count, kReadsPerSample); ++i) {
        auto& policy = frequency_policies_[next_policy_];
        next_policy_ = (next_policy_ + 1) % count;
        // kHz: "4200000\n" fits in a string's own storage.
        policy.khz.reset();
        if (policy.file.read_start(15, text) == 0) policy.khz = parse_unsigned(text);
    }
    std::uint64_t sum = 0;
    std::uint64_t known = 0;
    for (const auto& policy : frequency_policies_) {
        if (!policy.khz) continue;
        sum = saturating_add(sum, *policy.khz);
        ++known;
    }
    if (known == 0) return std::nullopt;
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(sum / known / 1000, 1000000));
}

void SystemHandle::refresh_cpu() {
    const auto times = read_cpu_times(cores_);
    if (!times) return;
    // A CPU taken offline drops its line; each one is measured against its own previous
    // line, and one without (just brought online) reads as idle.
    core_usage_.resize(cores_.size());
    for (std::size_t i = 0; i < cores_.size(); ++i) {
        const CoreTimes& core = cores_[i];
        const CoreTimes* before =
            i < previous_cores_.size() && previous_cores_[i].number == core.number ? &previous_cores_[i] : nullptr;
        if (before == nullptr) {
            for (const auto& candidate : previous_cores_) {
                if (candidate.number == core.number) before = &candidate;
            }
        }
        const float usage = before == nullptr ? 0.0f
                                              : usage_between(saturating_sub(core.times.busy, before->times.busy),
                                                              saturating_sub(core.times.idle, before->times.idle));
        core_usage_[i] = static_cast<std::uint8_t>(std::lround(std::min(usage, 100.0f)));
    }
    previous_cores_.swap(cores_);
    const CpuTimes now = times.value();
    // Counters only grow; iowait is known to step back on some kernels, so a negative
    // difference counts as none.
    cpu_usage_ = usage_between(saturating_sub(now.busy, previous_.busy), saturating_sub(now.idle, previous_.idle));
    previous_ = now;
}

void SystemHandle::refresh_memory() {
    if (auto memory = read_memory()) memory_ = memory.value();
}

}  // namespace quenzar
