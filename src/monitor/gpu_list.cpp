/*
 * Lists the machine's DRM cards with a readable name, load and video memory, taken from sysfs
 * attributes. Each update lists /sys/class/drm, sorts the card directories by number and carries
 * known cards over with their attribute files still open; new ones, and those with a failed read
 * last time, are opened afresh. Vendor and device ids become a name through a cached lookup in the
 * PCI ids database. The figures are then read into a new list that replaces the published one at
 * the end, so a failed directory listing leaves the earlier results in place.
 */
#include "monitor/gpu_list.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>
#include <utility>

#include "monitor/kernel_files.hpp"

namespace quenzar {

namespace {

// "card0", "card1"... but not connectors such as "card0-HDMI-A-1".
std::optional<unsigned> card_number(std::string_view name) {
    // Twelve characters leave at most eight digits, so the number stays below 100,000,000 and
    // cannot overflow 32 bits. A short connector name such as "card0-DP-1" passes here and is
    // refused at its '-' below.
    if (name.substr(0, 4) != "card" || name.size() == 4 || name.size() > 12) return std::nullopt;
    unsigned number = 0;
    for (const char c : name.substr(4)) {
        if (c < '0' || c > '9') return std::nullopt;
        number = number * 10 + static_cast<unsigned>(c - '0');
    }
    return number;
}

// "0x1002\n" -> "1002"
std::string pci_id(std::string_view text) {
    text = trim(text);
    if (text.substr(0, 2) == "0x") text.remove_prefix(2);
    std::string id;
    for (const char c : text) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) return {};
        id.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    }
    // Anything but exactly four hex digits gives an empty id, which callers take as unknown. Lower
    // case matters because the vendor table and the database are compared byte by byte.
    return id.size() == 4 ? id : std::string();
}

std::string_view short_vendor(std::string_view vendor) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 7> kVendors = {{
        {"1002", "AMD"},
        {"1022", "AMD"},
        {"10de", "NVIDIA"},
        {"8086", "Intel"},
        {"15ad", "VMware"},
        {"102b", "Matrox"},
        {"1a03", "ASPEED"},
    }};
    for (const auto& [id, name] : kVendors) {
        if (id == vendor) return name;
    }
    return {};
}

// The vendor's and the device's names in the PCI ids database: vendor lines start with
// the id, their device lines with a tab and the id, each followed by two spaces.
std::pair<std::string, std::string> pci_names(const StatsSource& source, const std::string& vendor,
                                              const std::string& device) {
    std::string contents;
    for (const char* candidate : {"/usr/share/misc/pci.ids", "/usr/share/hwdata/pci.ids"}) {
        if (read_file(source.path(candidate), contents) == 0) break;
        contents.clear();
    }
    std::string vendor_name;
    std::string device_name;
    bool in_vendor = false;
    std::string_view rest = contents;
    while (!rest.empty()) {
        const std::string_view line = next_line(rest);
        if (line.empty() || line[0] == '#') continue;
        if (line[0] != '\t') {
            // The next unindented line ends the vendor's block: the device is not listed, but the
            // vendor's name is still returned.
            if (in_vendor) break;
            if (line.size() > 6 && line.substr(0, 4) == vendor && line.substr(4, 2) == "  ") {
                in_vendor = true;
                vendor_name = std::string(trim(line.substr(6)));
            }
            continue;
        }
        // A second tab marks a subsystem line, which belongs to the device above it and must not
        // match as a device.
        if (in_vendor && line.size() > 7 && line[1] != '\t' && line.substr(1, 4) == device &&
            line.substr(5, 2) == "  ") {
            device_name = std::string(trim(line.substr(7)));
            break;
        }
    }
    return {vendor_name, device_name};
}

// A file that was not opened or holds no number gives no value without setting `failed`; a read
// error sets it. The flag is not cleared here, so one flag can gather the outcome of several
// reads.
std::optional<std::uint64_t> read_number(const KernelFile& file, bool& failed) {
    if (!file.is_open()) return std::nullopt;
    std::string buffer;
    if (file.read_start(64, buffer) != 0) {
        failed = true;
        return std::nullopt;
    }
    return parse_unsigned(buffer);
}

}  // namespace

const std::optional<std::string>& GpuList::name_of(const StatsSource& source, const std::string& vendor,
                                                   const std::string& device) {
    const std::string key = vendor + ":" + device;
    // A stored empty name counts as found too, so an unknown card does not cause the database to
    // be read again at each reopening.
    if (const auto found = names_.find(key); found != names_.end()) return found->second;
    std::optional<std::string> name;
    if (!vendor.empty()) {
        const auto [vendor_name, device_name] = pci_names(source, vendor, device);
        const std::string_view brand = short_vendor(vendor);
        // The short brand replaces the database's long vendor name. A device without a known brand
        // is shown by its device name alone, and the long vendor name is the last resort.
        if (!device_name.empty()) {
            name = brand.empty() ? device_name : std::string(brand) + " " + device_name;
        } else if (!brand.empty()) {
            name = std::string(brand);
        } else if (!vendor_name.empty()) {
            name = vendor_name;
        }
    }
    return names_.emplace(key, std::move(name)).first->second;
}

std::optional<GpuList::Card> GpuList::open_card(const StatsSource& source, std::string directory, unsigned number) {
    const std::string device_dir = source.path("/sys/class/drm/" + directory + "/device/");
    // A card without a device behind it (a virtual one) is no GPU.
    if (!is_directory(device_dir)) return std::nullopt;
    Card card;
    card.directory = std::move(directory);
    card.number = number;
    std::string buffer;
    std::string vendor;
    std::string device;
    // An id that cannot be read stays empty: without a vendor the card has no name, without a
    // device it gets the vendor's.
    if (read_file_start(device_dir + "vendor", 64, buffer) == 0) vendor = pci_id(buffer);
    if (read_file_start(device_dir + "device", 64, buffer) == 0) device = pci_id(buffer);
    card.name = name_of(source, vendor, device);
    // Figures the driver does not offer stay absent.
    card.busy_percent.open(device_dir + "gpu_busy_percent");
    card.vram_used.open(device_dir + "mem_info_vram_used");
    card.vram_total.open(device_dir + "mem_info_vram_total");
    return card;
}

Status GpuList::update(const StatsSource& source) {
    auto entries = list_directory(source.path("/sys/class/drm"), false);
    if (!entries) return Status::fail(entries.error());
    std::vector<std::pair<unsigned, std::string>> listed;
    for (auto& entry : entries.value()) {
        if (const auto number = card_number(entry)) listed.emplace_back(*number, std::move(entry));
    }
    // Pairs sort by number first, so card2 comes before card10, which sorting by name would
    // reverse.
    std::sort(listed.begin(), listed.end());

    std::vector<Card> cards;
    for (auto& [number, directory] : listed) {
        // A card marked gone is passed over, so it is opened again with new descriptors. The init
        // capture is needed because C++17 lambdas cannot capture a structured binding directly.
        const auto known = std::find_if(cards_.begin(), cards_.end(), [&dir = directory](const Card& card) {
            return card.directory == dir && !card.gone;
        });
        if (known != cards_.end()) {
            cards.push_back(std::move(*known));
        } else if (auto card = open_card(source, std::move(directory), number)) {
            cards.push_back(std::move(*card));
        }
    }
    cards_ = std::move(cards);

    std::vector<Gpu> gpus;
    gpus.reserve(cards_.size());
    for (auto& card : cards_) {
        Gpu gpu;
        gpu.name = card.name;
        bool failed = false;
        if (const auto busy = read_number(card.busy_percent, failed)) {
            gpu.usage = static_cast<float>(std::min<std::uint64_t>(*busy, 100));
        }
        gpu.used_memory = read_number(card.vram_used, failed);
        gpu.total_memory = read_number(card.vram_total, failed);
        // The card stays in this round's list with the failed figures absent; the mark takes
        // effect at the next update.
        card.gone = failed;
        gpus.push_back(std::move(gpu));
    }
    gpus_ = std::move(gpus);
    return ok_status();
}

Result<GpuList> GpuList::open(const StatsSource& source) {
    GpuList list;
    if (auto status = list.update(source); !status) return Result<GpuList>::fail(status.error());
    return Result<GpuList>::ok(std::move(list));
}

void GpuList::refresh(const StatsSource& source) {
    update(source);
}

}  // namespace quenzar
