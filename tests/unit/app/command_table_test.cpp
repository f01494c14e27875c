// The command table walked as a whole: every command refuses each of its arguments given with
// the wrong type, or missing, with the usual text and before anything runs.

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/command_bridge.hpp"

namespace quenzar {
namespace {

using nlohmann::json;

// A value each kind reads, and the wrong ones with the problem each is refused with.
struct KindCases {
    // Sent for the arguments ahead of the one under test, so it must pass that kind's check. For
    // the optional kinds it is an explicit null.
    json good;
    // An empty optional and json(nullptr) are different cases: the first leaves the key out, the
    // second sends it holding null.
    std::vector<std::pair<std::optional<json>, std::string>> wrong;  // none: the key left out
};

// The texts are only the tail of the refusal; the test puts the key and the command name in front.
// A kind without a nullopt entry is not tried with its key left out.
KindCases cases_for(ArgumentKind kind) {
    const std::string missing = "missing required key";
    switch (kind) {
        case ArgumentKind::text:
            return {"x",
                    {{std::nullopt, missing}, {json(1), "expected a string"}, {json(nullptr), "expected a string"}}};
        case ArgumentKind::optional_text:
            return {nullptr, {{json(1), "expected a string or null"}, {json::array(), "expected a string or null"}}};
        case ArgumentKind::value:
            // No wrong type is listed for this kind, so only a missing key is tried.
            return {json::array(), {{std::nullopt, missing}}};
        case ArgumentKind::object:
            return {
                json::object(),
                {{std::nullopt, missing}, {json("x"), "expected an object"}, {json(nullptr), "expected an object"}}};
        case ArgumentKind::optional_object:
            return {nullptr, {{json("x"), "expected an object"}, {json::array(), "expected an object"}}};
        case ArgumentKind::text_list:
            // The mixed list shows that the elements are checked too, not just that the value is
            // an array.
            return {json::array(),
                    {{std::nullopt, missing},
                     {json("x"), "expected a list of texts"},
                     {json::array({"x", 1}), "expected a list of texts"}}};
        case ArgumentKind::boolean_if_given:
            // Unlike the optional kinds, this one refuses an explicit null.
            return {true, {{json(nullptr), "expected a boolean"}, {json("yes"), "expected a boolean"}}};
        case ArgumentKind::optional_number:
            return {nullptr, {{json("5"), "expected a number"}}};
        case ArgumentKind::optional_integer:
            // 9.5 is a number yet refused, and the text "9" is not converted.
            return {nullptr, {{json(9.5), "expected an integer"}, {json("9"), "expected an integer"}}};
    }
    // A new kind needs its own case above: this fallback has no wrong values, so the walk would
    // try nothing for it.
    return {};
}

// Every service given, each failing the test when a request reaches it.
CommandServices refusing_services() {
    CommandServices services;
    services.data_directory = [] {
        // ADD_FAILURE records the failure without returning, so the lambda can still give back a
        // value; the fatal assertions only work in functions returning void.
        ADD_FAILURE() << "a handler ran";
        return Result<std::filesystem::path>::fail("no");
    };
    services.config_directory = services.data_directory;
    // The shell's commands are missing from a bridge built without services, so these stubs also
    // bring them into the walk.
    services.choose_file = [](FileUse, const json&, const Responder&) { ADD_FAILURE() << "a dialog opened"; };
    services.open_url = [](const std::string&, const Responder&) { ADD_FAILURE() << "the opener ran"; };
    services.open_path = services.open_url;
    services.system_stats = [](const Responder&) { ADD_FAILURE() << "a handler ran"; };
    services.dropped_uris = [] {
        ADD_FAILURE() << "a handler ran";
        return std::vector<std::string>{};
    };
    return services;
}

// For a command taking a then b, the walk sends each wrong a alone, then a good a with each wrong
// b. Arguments after the one under test are never sent, so the refusal has to follow the order of
// the command's argument list.
TEST(CommandTable, EachCommandRefusesItsArgumentsOfTheWrongTypeBeforeAnythingRuns) {
    const CommandBridge bridge(refusing_services());
    int arguments = 0;
    for (const CommandSpec& command : bridge.commands()) {
        // Refusals use argument_name where a command has one, and its table name otherwise.
        const std::string_view named = command.argument_name.empty() ? command.name : command.argument_name;
        for (std::size_t at = 0; at < command.arguments.size(); ++at) {
            // The arguments before it as they should be, so that it is the first one wrong.
            json args = json::object();
            for (std::size_t before = 0; before < at; ++before) {
                args[std::string(command.arguments[before].key)] = cases_for(command.arguments[before].kind).good;
            }
            const Argument& argument = command.arguments[at];
            for (const auto& [wrong, problem] : cases_for(argument.kind).wrong) {
                // Copied for each try, so that one wrong value does not linger into the next,
                // above all when the next leaves the key out.
                json sent = args;
                if (wrong) sent[std::string(argument.key)] = *wrong;
                SCOPED_TRACE(std::string(command.name) + " " + sent.dump());
                int replies = 0;
                std::optional<CommandOutcome> outcome;
                const FileChoice choice = [](const std::string&, FileUse) {
                    ADD_FAILURE() << "a chosen file was taken";
                    return true;
                };
                // Refused arguments still give true here: the refusal travels through the reply,
                // not the return value.
                ASSERT_TRUE(bridge.dispatch(
                    command.name, sent,
                    [&](CommandOutcome o) {
                        ++replies;
                        outcome = std::move(o);
                    },
                    choice));
                // Catches both a lost and a doubled reply. It has to come before outcome is
                // dereferenced, which is empty until a reply arrives.
                ASSERT_EQ(replies, 1) << "answered at once";
                ASSERT_FALSE(outcome->has_value()) << outcome->value();
                EXPECT_EQ(outcome->error(), "invalid args `" + std::string(argument.key) + "` for command `" +
                                                std::string(named) + "`: " + problem);
            }
            ++arguments;
        }
    }
    // The walk reached the commands that read arguments, the shell's services among them.
    EXPECT_GT(arguments, 0);
    for (const char* name : {"save_dashboard", "wake_machine", "plugin:dialog|open", "plugin:opener|open_url"}) {
        const CommandSpec* command = bridge.find(name);
        // Fatal, because the next line dereferences the pointer.
        ASSERT_NE(command, nullptr) << name;
        EXPECT_FALSE(command->arguments.empty()) << name;
    }
}

TEST(CommandTable, NamesAreDistinctAndFoundExactly) {
    const CommandBridge bridge(refusing_services());
    std::set<std::string_view> names;
    for (const CommandSpec& command : bridge.commands()) {
        EXPECT_TRUE(names.insert(command.name).second) << command.name;
        // Compares addresses: find must return the table's own entry, not a copy. Of two entries
        // sharing a name, at least one would fail here.
        EXPECT_EQ(bridge.find(command.name), &command);
    }
    for (const char* name : {"load_dashboard", "plugin:app|name", "plugin:dialog|save", "plugin:opener|open_path"}) {
        EXPECT_TRUE(names.contains(name)) << name;
    }
    // Near misses: the lookup does not trim, fold case or settle for a known plugin prefix.
    for (const char* name : {"", "load_dashboard ", "LOAD_DASHBOARD", "plugin:dialog|message", "plugin:app|Name"}) {
        EXPECT_EQ(bridge.find(name), nullptr) << name;
    }
}

TEST(CommandTable, TheShellsServicesAreThereOnlyWhenGiven) {
    const CommandBridge bare{CommandServices{}};
    for (const char* name :
         {"plugin:dialog|open", "plugin:dialog|save", "plugin:opener|open_url", "plugin:opener|open_path"}) {
        EXPECT_EQ(bare.find(name), nullptr) << name;
    }
    // Being listed does not depend on the services: this one is found although no data directory
    // was given.
    EXPECT_NE(bare.find("load_dashboard"), nullptr);
}

TEST(CommandTable, ImportAndExportAreTheOnlyCommandsOnAChosenFile) {
    const CommandBridge bridge(refusing_services());
    for (const CommandSpec& command : bridge.commands()) {
        // A command not named here is expected to be open to the page, so adding another one that
        // works on a chosen file means extending this choice.
        const CommandAccess expected = command.name == "read_import_file"    ? CommandAccess::file_chosen_to_read
                                       : command.name == "write_export_file" ? CommandAccess::file_chosen_to_write
                                                                             : CommandAccess::page;
        EXPECT_EQ(command.access, expected) << command.name;
    }
}

TEST(CommandTable, TheProductsNamesAnswerAsJsonStrings) {
    CommandServices services;
    services.product = {.name = "Quenzar", .version = "1.2.3", .identifier = "it.quenzardashboard.app"};
    const CommandBridge bridge(std::move(services));
    const std::pair<const char*, const char*> cases[] = {
        {"plugin:app|name", R"("Quenzar")"},
        {"plugin:app|version", R"("1.2.3")"},
        {"plugin:app|identifier", R"("it.quenzardashboard.app")"},
    };
    for (const auto& [command, answer] : cases) {
        std::optional<CommandOutcome> outcome;
        EXPECT_TRUE(bridge.dispatch(command, json::object(), [&](CommandOutcome o) { outcome = std::move(o); }));
        ASSERT_TRUE(outcome && outcome->has_value()) << command;
        // The answer is serialized JSON, so the quotes are part of it: Quenzar comes back as nine
        // characters, not seven.
        EXPECT_EQ(outcome->value(), answer);
    }
}

}  // namespace
}  // namespace quenzar
