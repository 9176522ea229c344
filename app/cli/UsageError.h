#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vip::cli {

// Prints a usage error as one line, "vipimport-cli: MESSAGE", and the hint
// "Try 'COMMAND --help'." on stderr; returns the exit status of a usage
// error, 2. `command` is "vipimport-cli" or "vipimport-cli import".
int showUsageError(const std::string& message, const std::string& command);
// Only the hint, after a line of the caller's own; returns 2.
int showUsageHint(const std::string& command);

// `pattern` (with %1 for `given`) followed by the name among `known` that
// `given` most likely meant, where one is close enough: "unknown option
// '--member' (did you mean '--members'?)".
std::string unknownText(const char* pattern, const std::string& given,
                        const std::vector<std::string>& known);

// How many single-character insertions, deletions and substitutions turn
// `a` into `b`.
std::size_t editDistance(std::string_view a, std::string_view b);

}  // namespace vip::cli
