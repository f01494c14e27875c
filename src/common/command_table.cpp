/*
 * Checks a page request against its command's declared arguments and access, then hands it to the
 * command's handler. run_command drives this: each declared argument goes through read_argument,
 * which finds the key and tests its value by kind, and a command tied to a file dialog then asks
 * whether the path was chosen. A refusal travels as an ArgumentError from CommandRequest::refuse
 * up to run_command, which turns it into a failed reply. The accessors a handler calls repeat the
 * same check, so they also hold for keys the command did not declare.
 */
#include "common/command_table.hpp"

#include <cerrno>
#include <new>

#include "common/system_error.hpp"
#include "common/translation.hpp"

namespace quenzar {

namespace {

using nlohmann::json;

constexpr const char* file_not_chosen = translatable("Il file non è stato scelto nella finestra di dialogo");

// What a present value of each kind must be, and the problem named otherwise.
bool reads_as(ArgumentKind kind, const json& value) {
    switch (kind) {
        case ArgumentKind::text:
            return value.is_string();
        case ArgumentKind::optional_text:
            return value.is_null() || value.is_string();
        // Even null passes; that the key is present has been settled before this is asked.
        case ArgumentKind::value:
            return true;
        case ArgumentKind::object:
            return value.is_object();
        case ArgumentKind::optional_object:
            return value.is_null() || value.is_object();
        case ArgumentKind::text_list:
            if (!value.is_array()) return false;
            // An empty list passes, since no item breaks the rule.
            for (const json& item : value) {
                if (!item.is_string()) return false;
            }
            return true;
        // Unlike the other kinds that may be absent, a given null is refused here.
        case ArgumentKind::boolean_if_given:
            return value.is_boolean();
        case ArgumentKind::optional_number:
            return value.is_null() || value.is_number();
        case ArgumentKind::optional_integer:
            // 3 passes but 3.0 does not, because the JSON library keeps it as a floating-point
            // number.
            return value.is_null() || value.is_number_integer();
    }
    return false;
}

const char* expected(ArgumentKind kind) {
    switch (kind) {
        case ArgumentKind::text:
            return "expected a string";
        case ArgumentKind::optional_text:
            return "expected a string or null";
        case ArgumentKind::value:
            return "missing required key";
        case ArgumentKind::object:
        case ArgumentKind::optional_object:
            return "expected an object";
        case ArgumentKind::text_list:
            return "expected a list of texts";
        case ArgumentKind::boolean_if_given:
            return "expected a boolean";
        case ArgumentKind::optional_number:
            return "expected a number";
        case ArgumentKind::optional_integer:
            return "expected an integer";
    }
    return "";
}

// A new optional kind must be named here as well as in reads_as and expected; the default would
// treat it as required.
bool may_be_absent(ArgumentKind kind) {
    switch (kind) {
        case ArgumentKind::optional_text:
        case ArgumentKind::optional_object:
        case ArgumentKind::boolean_if_given:
        case ArgumentKind::optional_number:
        case ArgumentKind::optional_integer:
            return true;
        default:
            return false;
    }
}

// Absent and null are different cases: for a text argument, {} is refused as a missing key, while
// a null value is found and refused as not being a string.
void read_argument(const CommandRequest& request, const Argument& argument) {
    const json* value = request.find(argument.key);
    if (value == nullptr) {
        if (!may_be_absent(argument.kind)) request.refuse(argument.key, "missing required key");
        return;
    }
    if (!reads_as(argument.kind, *value)) request.refuse(argument.key, expected(argument.kind));
}

}  // namespace

// Arguments that are not an object count as having no keys, so a command with only optional
// arguments still runs. The pointer leads into args and lasts no longer than that value.
const json* CommandRequest::find(std::string_view key) const {
    if (!args.is_object()) return nullptr;
    const auto found = args.find(key);
    return found == args.end() ? nullptr : &*found;
}

void CommandRequest::refuse(std::string_view key, std::string_view problem) const {
    throw ArgumentError{argument_error_text(name, key, problem)};
}

const json& CommandRequest::value(std::string_view key) const {
    read_argument(*this, {key, ArgumentKind::value});
    // Cannot be null: read_argument has thrown if the key is absent.
    return *find(key);
}

const std::string& CommandRequest::text(std::string_view key) const {
    read_argument(*this, {key, ArgumentKind::text});
    return find(key)->get_ref<const std::string&>();
}

std::optional<std::string> CommandRequest::optional_text(std::string_view key) const {
    read_argument(*this, {key, ArgumentKind::optional_text});
    const json* value = find(key);
    // Absent and null both become nullopt, while an empty string stays a value.
    if (value == nullptr || value->is_null()) return std::nullopt;
    return value->get<std::string>();
}

std::string file_not_chosen_text() {
    return tr(file_not_chosen);
}

void run_command(const CommandSpec& command, const json& args, const Responder& reply, const FileChoice& chosen) {
    // The request holds references to args and reply, so a handler that continues after this call
    // returns must copy what it still needs.
    const CommandRequest request(command.argument_name.empty() ? command.name : command.argument_name, args, reply);
    try {
        // Runs before the file choice is asked for, so a malformed request does not use up a
        // choice that can be taken once.
        for (const Argument& argument : command.arguments) read_argument(request, argument);
        if (command.access != CommandAccess::page) {
            const FileUse use = command.access == CommandAccess::file_chosen_to_read ? FileUse::Read : FileUse::Write;
            // An empty chosen refuses the command. The path is read as a required text here,
            // whether or not the command declared it.
            if (!chosen || !chosen(request.text("path"), use)) {
                reply(CommandOutcome::fail(file_not_chosen_text()));
                return;
            }
        }
        command.handler(request);
    } catch (const ArgumentError& error) {
        reply(CommandOutcome::fail(error.message));
    } catch (const std::bad_alloc&) {
        reply(CommandOutcome::fail(system_error_text(ENOMEM)));
    }
}

}  // namespace quenzar
