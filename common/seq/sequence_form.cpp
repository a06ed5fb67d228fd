/*
 * Decides a file's form from the end of its name alone: one .gz is stripped, then the rest is
 * compared with a fixed suffix list, ignoring case.
 */
#include "seq/sequence_form.h"

#include <array>
#include <cctype>

namespace seq {

namespace {

// Only `text` is folded, so `tail` must be given in lower case.
bool ends_with_folded(std::string_view text, std::string_view tail) {
  // This also keeps the subtraction below from wrapping.
  if (text.size() < tail.size()) return false;
  text.remove_prefix(text.size() - tail.size());
  for (size_t i = 0; i < tail.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != tail[i]) return false;
  }
  return true;
}

}  // namespace

NamedForm form_by_name(std::string_view path) {
  // Reads.FQ.GZ becomes Reads.FQ and gives fastq; x.gz becomes x and gives none.
  if (ends_with_folded(path, ".gz")) path.remove_suffix(3);
  struct Suffix {
    std::string_view text;
    NamedForm form;
  };
  static constexpr std::array<Suffix, 5> kSuffixes = {{{".fa", NamedForm::fasta},
                                                       {".fasta", NamedForm::fasta},
                                                       {".fna", NamedForm::fasta},
                                                       {".fq", NamedForm::fastq},
                                                       {".fastq", NamedForm::fastq}}};
  for (const Suffix& s : kSuffixes) {
    // A bare ".fa" names no file of that form, only a hidden file.
    if (path.size() > s.text.size() && ends_with_folded(path, s.text)) return s.form;
  }
  return NamedForm::none;
}

}  // namespace seq
