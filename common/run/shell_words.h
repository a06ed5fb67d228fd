// File names inside the shell commands that messages and documents suggest:
// a command pasted as printed must name the user's file, whatever its name.
#pragma once

#include <string>
#include <string_view>

namespace run {

// `word` as one shell word: as it is when it holds only characters no shell
// reads specially (and does not begin with '-' or '~'), else in single quotes
// with each single quote written as '\''.
std::string shell_quote(std::string_view word);

}  // namespace run
