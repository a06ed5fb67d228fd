/*
 * Builds a 256-entry complement table at compile time and answers both functions by lookup in it.
 */
#include "seq/iupac.h"

#include <array>
#include <utility>

namespace {

constexpr std::array<char, 256> make_table() {
  std::array<char, 256> table{};
  // Starting from the identity leaves bytes outside the pairs and U, such as '-', unchanged.
  for (int c = 0; c < 256; ++c) table[static_cast<size_t>(c)] = static_cast<char>(c);
  constexpr const char* pairs[] = {"AT", "CG", "RY", "KM", "BV", "DH", "SS", "WW", "NN"};
  for (const char* p : pairs) {
    for (const int lower : {0, 'a' - 'A'}) {
      const char a = static_cast<char>(p[0] + lower);
      const char b = static_cast<char>(p[1] + lower);
      table[static_cast<unsigned char>(a)] = b;
      table[static_cast<unsigned char>(b)] = a;
    }
  }
  // U pairs with A, whose own complement stays T.
  table['U'] = 'A';
  table['u'] = 'a';
  return table;
}

constexpr std::array<char, 256> kComplement = make_table();

}  // namespace

namespace seq {

char iupac_complement(char base) { return kComplement[static_cast<unsigned char>(base)]; }

void iupac_reverse_complement(const char* bases, size_t n, char* out) {
  // With n = 0, n - 1 below would wrap to the largest size_t.
  if (n == 0) return;
  size_t i = 0;
  size_t j = n - 1;
  while (i < j) {
    // Both ends are read before either is written, which lets `out` be `bases`.
    const char front = kComplement[static_cast<unsigned char>(bases[i])];
    const char back = kComplement[static_cast<unsigned char>(bases[j])];
    out[i++] = back;
    out[j--] = front;
  }
  // An odd n leaves a middle base: with n = 5 the loop stops at i = j = 2.
  if (i == j) out[i] = kComplement[static_cast<unsigned char>(bases[i])];
}

}  // namespace seq
