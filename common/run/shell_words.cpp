/*
 * Quotes a word for a shell command line, leaving it bare only when each character is on a short
 * list of plain ones.
 */
#include "run/shell_words.h"

namespace run {

namespace {

bool plain_character(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
         c == '/' || c == '-' || c == '+' || c == ',' || c == ':' || c == '@' || c == '%' || c == '=';
}

}  // namespace

std::string shell_quote(std::string_view word) {
  // An empty word needs quotes or it would vanish from the command; zsh expands a leading '='.
  bool plain = !word.empty() && word.front() != '-' && word.front() != '~' && word.front() != '=';
  for (const char c : word) plain = plain && plain_character(c);
  if (plain) return std::string(word);
  std::string quoted = "'";
  for (const char c : word) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  quoted += '\'';
  return quoted;
}

}  // namespace run
