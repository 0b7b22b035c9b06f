/*
 * Each file of the helper defines commands with ZODE_HELPER, which declares a static function,
 * defines a static RegisterHelper whose constructor puts that function into the helper_commands
 * map under its name, and then starts the function's body. A second command with the same name
 * replaces the first.
 */
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace zode::test {

using HelperCommand = std::function<int(const std::vector<std::string>& args)>;
std::map<std::string, HelperCommand>& helper_commands();

struct RegisterHelper {
    RegisterHelper(const char* name, HelperCommand command) { helper_commands()[name] = std::move(command); }
};

}  // namespace zode::test

// ZODE_HELPER(hold_lock) { ... return 0; } defines the helper command "hold_lock".
#define ZODE_HELPER(name)                                                                     \
    static int helper_##name(const std::vector<std::string>& args);                          \
    static ::zode::test::RegisterHelper register_##name(#name, helper_##name);                \
    static int helper_##name([[maybe_unused]] const std::vector<std::string>& args)
