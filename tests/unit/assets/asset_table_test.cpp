/*
 * Builds asset tables in memory with build_table and checks the view taken from them. A stored key
 * has to find its own entry and give its bytes back unchanged, whether they compress well or not.
 * An unknown key or a damaged stream gives no value, and a repeated key stops the build with an
 * exception.
 */
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "assets/table_builder.hpp"

namespace quenzar::assets {
namespace {

TEST(AssetTable, EveryKeyFindsItsOwnEntryAndMissesFindNothing) {
    std::vector<SourceFile> files;
    for (int i = 0; i < 800; ++i) {
        files.push_back({"/service-icons/icon-" + std::to_string(i) + ".svg", "<svg>" + std::to_string(i) + "</svg>"});
    }
    const BuiltTable table = build_table(files, 2);
    const AssetTable view = table.view();
    std::set<std::size_t> slots;
    for (const SourceFile& f : files) {
        const AssetEntry* entry = view.find(f.key);
        ASSERT_NE(entry, nullptr) << f.key;
        EXPECT_EQ(entry->key, f.key);
        EXPECT_EQ(*view.lookup(f.key), f.bytes);
        // The distance from view.entries is the entry's slot number. Two keys answered by one
        // entry would leave the set smaller than the 800 files.
        slots.insert(static_cast<std::size_t>(entry - view.entries));
    }
    EXPECT_EQ(slots.size(), files.size()) << "one slot per key";
    EXPECT_EQ(view.find("/service-icons/icon-800.svg"), nullptr);
    EXPECT_EQ(view.find(""), nullptr);
    EXPECT_FALSE(view.lookup("/SERVICE-ICONS/icon-1.svg").has_value());
}

TEST(AssetTable, IncompressibleFilesStayNearTheirSize) {
    std::mt19937 random(7);
    std::string noise(256 * 1024, '\0');
    for (char& c : noise) c = static_cast<char>(random());
    const BuiltTable table = build_table({{"/noise.png", noise}, {"/index.html", std::string(10000, 'a')}});
    const AssetTable view = table.view();
    EXPECT_LE(view.find("/noise.png")->stored_size, noise.size() + 64);
    EXPECT_LT(view.find("/index.html")->stored_size, 100u);
    EXPECT_EQ(*view.lookup("/noise.png"), noise);
}

TEST(AssetTable, DamagedStreamIsAMissNotACrash) {
    BuiltTable table = build_table({{"/index.html", std::string(5000, 'q')}});
    // The blob keeps its length, so only its content is wrong and the failure has to come from
    // reading the stream.
    table.blob.assign(table.blob.size(), '\x7f');
    EXPECT_FALSE(table.view().lookup("/index.html").has_value());
}

TEST(AssetTable, DuplicateKeysAreRefused) {
    EXPECT_THROW(build_table({{"/a", "1"}, {"/a", "2"}}), std::runtime_error);
}

}  // namespace
}  // namespace quenzar::assets
