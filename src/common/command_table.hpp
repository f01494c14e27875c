#pragma once

// The page's commands as one table: each command's name, who may call it, the arguments it reads
// and its handler. The page bridge finds a request's command in it and runs it with run_command.

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/command_reply.hpp"
#include "common/file_use.hpp"

namespace quenzar {

// How an argument must read; anything else refuses the request before its handler runs.
enum class ArgumentKind {
    text,              // a string
    optional_text,     // a string, null or absent
    value,             // any value, but present
    object,            // an object
    optional_object,   // an object, null or absent
    text_list,         // a list of strings
    boolean_if_given,  // a boolean, or absent
    optional_number,   // a number, null or absent
    optional_integer,  // an integer, null or absent
};

struct Argument {
    std::string_view key;
    ArgumentKind kind;
};

// Who may call a command. Only the app's own page reaches any command (the bridge refuses other
// pages first); some act only on the `path` the user has just chosen in a file dialog, once.
enum class CommandAccess {
    page,
    file_chosen_to_read,   // chosen in the open dialog
    file_chosen_to_write,  // chosen in the save dialog
};

// An argument that cannot be read ends the request before the operation runs.
struct ArgumentError {
    std::string message;
};

// One request to a command: its arguments, read as the command declared them, and its responder.
class CommandRequest {
public:
    CommandRequest(std::string_view name, const nlohmann::json& args, const Responder& reply)
        : name(name), args(args), reply(reply) {}

    std::string_view name;  // as argument errors name the command
    const nlohmann::json& args;
    const Responder& reply;

    // Each reads `key` as its kind does and throws ArgumentError otherwise.
    const std::string& text(std::string_view key) const;
    std::optional<std::string> optional_text(std::string_view key) const;
    const nlohmann::json& value(std::string_view key) const;
    // Null when the key is absent.
    const nlohmann::json* find(std::string_view key) const;
    [[noreturn]] void refuse(std::string_view key, std::string_view problem) const;
};

struct CommandSpec {
    std::string_view name;
    CommandAccess access = CommandAccess::page;
    std::vector<Argument> arguments;
    std::function<void(const CommandRequest&)> handler;
    // The name argument errors give, where not the command's own (the shell's services).
    std::string_view argument_name = {};
};

// The command of that name, or null.
using CommandLookup = std::function<const CommandSpec*(std::string_view name)>;

// Whether the user has just chosen `path` in a file dialog for `use`; each choice is taken once.
using FileChoice = std::function<bool(const std::string& path, FileUse use)>;

// Reads the declared arguments, checks the access and runs the handler; a request that fails
// any of them, or whose handler throws ArgumentError or runs out of memory, is answered with
// the reason.
void run_command(const CommandSpec& command, const nlohmann::json& args, const Responder& reply,
                 const FileChoice& chosen);

// The text of the reply when `path` is not a file the user chose for the command's use.
std::string file_not_chosen_text();

}  // namespace quenzar
