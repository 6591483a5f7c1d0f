// The runtime's command set, learnt from its symbol enumeration: each command's name, result,
// parameters and defaults, read from its signature ("%LoadFont$fontname%height=12%bold=0").
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace kc {

struct CommandParam {
    char type = '%'; // '%' integer, '#' float, '$' string
    std::string name;
    bool hasDefault = false;
    int32_t defaultInt = 0;  // an integer default (also for float parameters)
    std::string defaultText; // a string default ("" is the only one signatures give)
};

struct Command {
    std::string signature;
    std::string name;     // as written in the signature ("LoadAnimImage")
    char result = 0;      // '%', '#', '$', or 0 for none
    std::vector<CommandParam> params;
    std::string linkName; // "_floadanimimage", as the linker derives it
};

class CommandSet {
public:
    // From the symbols as the runtime enumerates them; internal `_kv` symbols are skipped (but
    // for `_kvDebugStmt`, which programs call as DebugStmt) and malformed signatures ignored.
    // Where two signatures give the same link name, the later one wins, as it does when linking.
    static CommandSet fromSymbols(const std::vector<std::string> &symbols);

    // The command of that name, in any case, or null.
    const Command *find(const std::string &name) const;
    size_t size() const {
        return byName.size();
    }
    // Every command, by lower-case name.
    const std::map<std::string, Command> &all() const {
        return byName;
    }
    // "Name(type name [= default], ...)" for messages, e.g. "DrawImage(image%, x%, y%, frame% = 0)".
    static std::string describe(const Command &command);

private:
    std::map<std::string, Command> byName; // key: lower-case name
};

} // namespace kc
