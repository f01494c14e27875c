// Feeds arbitrary bytes to the dashboard loader. Besides crashes, leaks and undefined behaviour it
// checks that:
// - checking a text and reading it agree, on success and on the exact message, except for
//   well-formed text that is not a dashboard (not an object, or items that are not a list);
// - every message names a line and a column;
// - what is read can be written, the written text reads back to the same dashboard, and it is
//   byte for byte the JSON library's own two-space layout of the same object;
// - the JSON library reads every accepted text to the same values, and accepts a refused one only
//   for the reasons this reader is stricter on (nesting depth, numbers beyond double range, a
//   byte order mark, and a NUL byte, where the library stops reading).

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "common/json_text.hpp"
#include "store/dashboard_store.hpp"

namespace {

using nlohmann::json;

[[noreturn]] void fail(const char* what, std::string_view input) {
    std::fprintf(stderr, "check failed: %s (input of %zu bytes)\n", what, input.size());
    std::abort();
}

json as_file_object(const quenzar::DashboardData& dashboard) {
    return json::object({{"background", dashboard.background ? json(*dashboard.background) : json(nullptr)},
                         {"items", dashboard.items}});
}

// What the loader takes from a value the library read.
quenzar::DashboardData dashboard_of(const json& value) {
    quenzar::DashboardData dashboard;
    if (value.is_object()) {
        if (value.contains("items")) dashboard.items = value.at("items");
        if (value.contains("background") && value.at("background").is_string()) {
            dashboard.background = value.at("background").get<std::string>();
        }
    }
    return dashboard;
}

bool is_dashboard(const json& value) {
    return value.is_object() && (!value.contains("items") || value.at("items").is_array());
}

bool same(const quenzar::DashboardData& a, const quenzar::DashboardData& b) {
    return a.items == b.items && a.background == b.background;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto loaded = quenzar::parse_dashboard(text);
    const auto checked = quenzar::json_text::validate(text);
    const json reference = json::parse(text.begin(), text.end(), nullptr, false);
    if (loaded && !checked) fail("validate refuses what parse reads", text);
    if (!loaded && checked) {
        if (reference.is_discarded() || is_dashboard(reference)) fail("refused a well-formed dashboard", text);
        return 0;
    }

    if (!loaded) {
        if (loaded.error() != checked.error()) fail("validate and parse give different messages", text);
        if (loaded.error().find(" at line ") == std::string::npos ||
            loaded.error().find(" column ") == std::string::npos) {
            fail("message without line and column", text);
        }
        if (!reference.is_discarded()) {
            const std::string& message = loaded.error();
            const bool stricter = message.rfind("nesting deeper than 128 levels", 0) == 0 ||
                                  message.rfind("number out of range", 0) == 0 || text.substr(0, 3) == "\xEF\xBB\xBF" ||
                                  text.find('\0') != std::string_view::npos;
            if (!stricter) fail("refused a text the JSON library reads", text);
        }
        return 0;
    }

    if (reference.is_discarded()) fail("accepted a text the JSON library refuses", text);
    if (!same(loaded.value(), dashboard_of(reference))) fail("read differently from the JSON library", text);

    const auto written = quenzar::serialise_dashboard(loaded.value().items, loaded.value().background);
    if (!written) fail("a dashboard that was read cannot be written", text);
    if (written.value() != as_file_object(loaded.value()).dump(2)) fail("layout differs from dump(2)", text);
    const auto reread = quenzar::parse_dashboard(written.value());
    if (!reread || !same(reread.value(), loaded.value())) fail("written text does not read back", text);

    const auto reply = quenzar::dashboard_reply(loaded.value());
    if (!reply) fail("no reply for a dashboard that was read", text);
    const json replied = json::parse(reply.value(), nullptr, false);
    if (replied.is_discarded() || replied.size() != 2 || reply.value().rfind("{\"items\":", 0) != 0 ||
        !same(dashboard_of(replied), loaded.value())) {
        fail("reply is not the dashboard", text);
    }
    return 0;
}
