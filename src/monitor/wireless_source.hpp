#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace quenzar {

// The Wi-Fi network a link is joined to, as the system's network service tells it.
struct WirelessSignal {
    std::string name;           // the SSID as text (see ssid_text); empty for a hidden network
    std::uint8_t strength = 0;  // percent
    bool operator==(const WirelessSignal&) const = default;
};

// Where the sampler learns the name and signal of its Wi-Fi link. The sampler tells it once per
// pass which interface to follow (none while the shown link is not Wi-Fi) and reads what it
// knows by then; both calls come from the monitor thread and must not block it.
class WirelessSource {
public:
    virtual ~WirelessSource() = default;
    virtual void follow(const std::optional<std::string>& interface) = 0;
    virtual std::optional<WirelessSignal> current() const = 0;
};

}  // namespace quenzar
