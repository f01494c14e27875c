#pragma once

#include <gio/gio.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "monitor/wireless_source.hpp"

namespace quenzar {

// An SSID's bytes as text: unchanged when they are UTF-8 without control characters, else every
// byte outside printable ASCII (and the backslash) written as \xNN.
std::string ssid_text(std::string_view bytes);

// Follows NetworkManager over D-Bus for the interface it is told: the device's active access
// point, its Ssid and Strength, kept current by the service's PropertiesChanged signals (no
// polling). Every call is asynchronous on `context`'s main loop; follow() and current() may be
// called from any thread. Without the bus or without NetworkManager it knows nothing and says
// nothing; while it follows no interface it asks nothing at all.
class WifiReader final : public WirelessSource {
public:
    // `context` is the main loop the bus calls run on (the thread-default one when null).
    explicit WifiReader(GBusType bus = G_BUS_TYPE_SYSTEM, GMainContext* context = nullptr);
    ~WifiReader() override;
    WifiReader(const WifiReader&) = delete;
    WifiReader& operator=(const WifiReader&) = delete;

    void follow(const std::optional<std::string>& interface) override;
    std::optional<WirelessSignal> current() const override;

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace quenzar
