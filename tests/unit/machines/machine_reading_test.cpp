/*
 * Checks the path from raw answers to displayed figures in two stages. Exporter text, Glances JSON
 * and Prometheus JSON are each turned into a MachineReading, and machine_figures then turns the
 * newest reading, with the previous one if there is any, into percentages and rates. Gauges such
 * as memory need one reading, while cumulative counters need two and the time between them. A
 * figure that cannot be known is an empty optional, not zero.
 */
#include "machines/machine_reading.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

namespace quenzar {
namespace {

std::string fixture(const char* name) {
    std::ifstream file(std::string(QUENZAR_FIXTURES_DIR) + "/machines/" + name);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

MachineReading node_reading(const std::string& text, std::int64_t at_ms) {
    auto page = Exposition::read(text);
    // EXPECT and not ASSERT, because a fatal assertion can only be used in a function returning
    // void. The error text is evaluated only if the check fails.
    EXPECT_TRUE(page) << page.error();
    return reading_from_exposition(page.value(), at_ms);
}

TEST(MachineReading, OneReadOfTheRealSizedPage) {
    const MachineReading reading = node_reading(fixture("node-exporter.txt"), 1'766'000'000'000);
    // A null previous reading means this is the first one.
    const MachineFigures figures = machine_figures(nullptr, reading);
    // Counters say nothing on their own.
    EXPECT_FALSE(figures.cpu);
    EXPECT_FALSE(figures.receive_rate);
    EXPECT_DOUBLE_EQ(*figures.memory, 75.0);
    // The root file system, not the larger /srv/data nor tmpfs.
    EXPECT_DOUBLE_EQ(*figures.disk, 75.0);
    // The hottest sensor; NaN is not a temperature.
    EXPECT_DOUBLE_EQ(*figures.temperature, 61.5);
    EXPECT_DOUBLE_EQ(*figures.uptime_seconds, 100'000);
    // The counters are read even though no CPU figure is given: 12,000 of 80,000 seconds were
    // busy, but that 15% is an average over the counters' whole life, not the present load.
    EXPECT_DOUBLE_EQ(*reading.cpu_total, 80'000);
    EXPECT_DOUBLE_EQ(*reading.cpu_idle, 68'000);
    // Loopback, the Docker bridge and container ends are left out.
    EXPECT_EQ(reading.received.size(), 2u);
    EXPECT_TRUE(reading.received.contains("eth0"));
    EXPECT_TRUE(reading.received.contains("wlan0"));
}

// Two reads 5 s apart of a two-CPU machine.
std::string page(double cpu0_idle, double cpu0_user, double cpu1_idle, double cpu1_user, double eth_rx = 0,
                 double eth_tx = 0, const std::string& extra = {}) {
    // The loopback device gets ten times eth0's bytes so that counting it by mistake would show:
    // in the second case below the rate would be 11,000 bytes a second instead of 1,000. The
    // stream prints six significant digits, so counters with more than that would be rounded.
    std::ostringstream text;
    text << "node_cpu_seconds_total{cpu=\"0\",mode=\"idle\"} " << cpu0_idle << "\n"
         << "node_cpu_seconds_total{cpu=\"0\",mode=\"user\"} " << cpu0_user << "\n"
         << "node_cpu_seconds_total{cpu=\"1\",mode=\"idle\"} " << cpu1_idle << "\n"
         << "node_cpu_seconds_total{cpu=\"1\",mode=\"user\"} " << cpu1_user << "\n"
         << "node_network_receive_bytes_total{device=\"eth0\"} " << eth_rx << "\n"
         << "node_network_transmit_bytes_total{device=\"eth0\"} " << eth_tx << "\n"
         << "node_network_receive_bytes_total{device=\"lo\"} " << eth_rx * 10 << "\n"
         << extra;
    return text.str();
}

TEST(MachineReading, FiguresFromTwoReads) {
    // An empty optional means the figure must be unknown, which differs from an expected 0.0.
    struct Case {
        const char* what;
        std::string first, second;
        std::optional<double> cpu, receive, send;
    };
    // CPU is the share of the added seconds that were not idle, summed over both CPUs. In the
    // first case the total grows by 20 and idle by 10, giving 50%. In the second one CPU adds 10
    // busy seconds and the other 10 idle ones, again 50%, while 5,000 bytes received over 5 s make
    // 1,000 a second. After the reset, 2,500 bytes counted from zero make 500 a second.
    const Case cases[] = {
        {"busy half the time", page(100, 100, 100, 100), page(105, 105, 105, 105), 50.0, 0.0, 0.0},
        {"one CPU busy, one idle", page(100, 100, 100, 100, 1000, 0), page(100, 110, 110, 100, 6000, 500), 50.0, 1000.0,
         100.0},
        {"all idle", page(10, 10, 10, 10), page(20, 10, 20, 10), 0.0, 0.0, 0.0},
        // The machine restarted: CPU is unknown for this read, bytes count from zero.
        {"counters reset", page(1000, 1000, 1000, 1000, 50'000, 40'000), page(1, 1, 1, 1, 2500, 500), std::nullopt,
         500.0, 100.0},
        {"no time between", page(1, 1, 1, 1), page(1, 1, 1, 1), std::nullopt, 0.0, 0.0},
    };
    for (const auto& c : cases) {
        const MachineReading before = node_reading(c.first, 1'000'000);
        // The case's name picks the timestamp here and the kind of rate check below, so renaming
        // that case changes what is tested. Wrapping one side in std::string compares the text and
        // not the pointers.
        const MachineReading now =
            node_reading(c.second, c.what == std::string("no time between") ? 1'000'000 : 1'005'000);
        const MachineFigures figures = machine_figures(&before, now);
        EXPECT_EQ(figures.cpu.has_value(), c.cpu.has_value()) << c.what;
        if (c.cpu && figures.cpu) {
            EXPECT_NEAR(*figures.cpu, *c.cpu, 1e-9) << c.what;
        }
        // Without elapsed time there is nothing to divide by, so the rates must be unknown and the
        // zeros in that case's row are not looked at.
        if (c.what != std::string("no time between")) {
            ASSERT_TRUE(figures.receive_rate) << c.what;
            EXPECT_NEAR(*figures.receive_rate, *c.receive, 1e-9) << c.what;
            EXPECT_NEAR(*figures.send_rate, *c.send, 1e-9) << c.what;
        } else {
            EXPECT_FALSE(figures.receive_rate);
        }
    }
}

TEST(MachineReading, DiskAndMemoryChoices) {
    struct Case {
        const char* what;
        std::string text;
        std::optional<double> disk, memory;
    };
    // With no root the size decides, not the fill: /mnt/tank is 100 of 1000 used, 10%, although
    // /mnt/small is 90% full. A tmpfs is skipped even when mounted at "/". Without MemAvailable,
    // free, buffers and cached add up to 400 of 1000 available, so 60% is used. Without a total no
    // percentage can be formed.
    const Case cases[] = {
        {"no root: the largest",
         "node_filesystem_size_bytes{fstype=\"zfs\",mountpoint=\"/mnt/tank\"} 1000\n"
         "node_filesystem_avail_bytes{fstype=\"zfs\",mountpoint=\"/mnt/tank\"} 900\n"
         "node_filesystem_size_bytes{fstype=\"ext4\",mountpoint=\"/mnt/small\"} 10\n"
         "node_filesystem_avail_bytes{fstype=\"ext4\",mountpoint=\"/mnt/small\"} 1\n",
         10.0, std::nullopt},
        {"only memory file systems",
         "node_filesystem_size_bytes{fstype=\"tmpfs\",mountpoint=\"/\"} 10\n"
         "node_filesystem_avail_bytes{fstype=\"tmpfs\",mountpoint=\"/\"} 5\n",
         std::nullopt, std::nullopt},
        {"old kernel without MemAvailable",
         "node_memory_MemTotal_bytes 1000\nnode_memory_MemFree_bytes 100\nnode_memory_Buffers_bytes 50\n"
         "node_memory_Cached_bytes 250\n",
         std::nullopt, 60.0},
        {"no total", "node_memory_MemAvailable_bytes 100\n", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        const MachineFigures figures = machine_figures(nullptr, node_reading(c.text, 0));
        // Two empty values match and one empty value does not; the numbers are compared only once
        // both are known to be there.
        const auto near = [](std::optional<double> got, std::optional<double> want) {
            return got.has_value() == want.has_value() && (!got || std::abs(*got - *want) < 1e-9);
        };
        EXPECT_TRUE(near(figures.disk, c.disk)) << c.what;
        EXPECT_TRUE(near(figures.memory, c.memory)) << c.what;
    }
}

TEST(MachineReading, GlancesVersionFourAndThree) {
    const auto v4 = nlohmann::json::parse(fixture("glances-4.json"));
    const auto v3 = nlohmann::json::parse(fixture("glances-3.json"));
    const MachineReading four = reading_from_glances(v4, 10'000);
    // Glances reports ready percentages, so even CPU is known without a previous reading.
    const MachineFigures now = machine_figures(nullptr, four);
    EXPECT_DOUBLE_EQ(*now.cpu, 12.5);
    EXPECT_DOUBLE_EQ(*now.memory, 41.2);
    EXPECT_DOUBLE_EQ(*now.disk, 33.3);          // "/" although /data is larger
    EXPECT_DOUBLE_EQ(*now.receive_rate, 2048);  // lo left out
    EXPECT_DOUBLE_EQ(*now.send_rate, 512);
    EXPECT_DOUBLE_EQ(*now.temperature, 48);  // the fan's rpm is not a temperature
    EXPECT_DOUBLE_EQ(*now.uptime_seconds, 3 * 86400 + 2 * 3600 + 3 * 60 + 4);

    // Version 3: cumulative counters, rates from two reads.
    MachineReading first = reading_from_glances(v3, 10'000);
    nlohmann::json later = v3;
    // Raises the counters of the first interface in a copy of the answer. Over the 5 s between the
    // readings, 10,000 bytes received and 5,000 sent give 2,000 and 1,000 a second.
    later["network"][0]["cumulative_rx"] = later["network"][0]["cumulative_rx"].get<double>() + 10'000;
    later["network"][0]["cumulative_tx"] = later["network"][0]["cumulative_tx"].get<double>() + 5'000;
    const MachineFigures three = machine_figures(&first, reading_from_glances(later, 15'000));
    EXPECT_DOUBLE_EQ(*three.cpu, 7.1);
    EXPECT_DOUBLE_EQ(*three.receive_rate, 2000);
    EXPECT_DOUBLE_EQ(*three.send_rate, 1000);
    EXPECT_DOUBLE_EQ(*three.uptime_seconds, 12 * 3600 + 1);
    EXPECT_FALSE(three.temperature);  // no sensors plugin
}

TEST(MachineReading, Uptimes) {
    // Days are optional and may be singular, and seconds may have a fraction: "1 day, 0:00:10" is
    // 86,400 + 10. Two fields, as in "1:2", are refused, since they could be hours and minutes or
    // minutes and seconds.
    const std::pair<const char*, std::optional<double>> cases[] = {
        {"3 days, 2:03:04", 266584.0}, {"1 day, 0:00:10", 86410.0}, {"12:00:01", 43201.0},
        {"0:00:10.52", 10.52},         {"soon", std::nullopt},      {"1:2", std::nullopt},
    };
    // The comparison is exact, without a tolerance, so "0:00:10.52" has to yield the same double
    // as the literal 10.52.
    for (const auto& [text, seconds] : cases) EXPECT_EQ(uptime_from_text(text), seconds) << text;
}

TEST(MachineReading, PrometheusAnswers) {
    const auto answer = nlohmann::json::parse(fixture("prometheus-query.json"));
    // The 5 passed as the time of asking is far from the sample's own time, so the check below can
    // tell which one was used.
    auto reading = reading_from_prometheus(answer, 5);
    ASSERT_TRUE(reading) << reading.error();
    // The server's sample time, not when it was asked.
    EXPECT_EQ(reading.value().at_ms, 1'766'000'000'500);
    const MachineFigures figures = machine_figures(nullptr, reading.value());
    EXPECT_DOUBLE_EQ(*figures.memory, 50);
    EXPECT_DOUBLE_EQ(*figures.disk, 20);
    EXPECT_DOUBLE_EQ(*figures.uptime_seconds, 3600);
    EXPECT_DOUBLE_EQ(*reading.value().cpu_total, 300);

    // The server's own error text is passed on behind a prefix. A successful answer with an empty
    // vector is still a failure, with a message of its own, and so is one without "data".
    const std::pair<const char*, const char*> failures[] = {
        {R"({"status":"error","errorType":"bad_data","error":"parse error"})", "Prometheus: parse error"},
        {R"({"status":"success","data":{"resultType":"vector","result":[]}})",
         "Prometheus non ha dati di questa istanza"},
        {R"({"status":"success"})", "Risposta di Prometheus non valida"},
    };
    for (const auto& [text, error] : failures) {
        auto failed = reading_from_prometheus(nlohmann::json::parse(text), 0);
        ASSERT_FALSE(failed) << text;
        EXPECT_EQ(failed.error(), error);
    }

    auto listed =
        instances_from_prometheus(nlohmann::json::parse(R"({"status":"success","data":["pi:9100","nas:9100",3]})"));
    ASSERT_TRUE(listed);
    // The number in the list is dropped without failing the whole answer, and the names come out
    // sorted.
    EXPECT_EQ(listed.value(), (std::vector<std::string>{"nas:9100", "pi:9100"}));
    EXPECT_FALSE(instances_from_prometheus(nlohmann::json::parse(R"({"status":"error"})")));
}

}  // namespace
}  // namespace quenzar
