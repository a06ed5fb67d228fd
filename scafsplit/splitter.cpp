// scafsplit's splitter.
//
// Every scaffold is scanned once from left to right. A run of three or more N
// (a gap) cuts it; a single N or a pair NN stays inside the contig. Each contig
// is written straight from the loaded bases, and the AGP file lists, per
// scaffold, its contigs (component lines) and gaps (gap lines) in order.

#include "splitter.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "base_scan.h"
#include "console/diagnostics.h"
#include "seq/fastx_writer.h"

namespace scafsplit {

namespace {

// Contig bases a FASTA line.
constexpr size_t kFastaLine = 60;

enum class Step { single, pair, gap };

constexpr const char* kRepeatWarning =
    "Warning: contig names repeat from scaffold %s on (the number restarts when the name prefix changes); "
    "use -unique 1 for names unique in the file\n";

// Console lines of the split: printed at once, or held back in `held` when
// they must wait for lines that are not yet known.
struct Console {
  std::string* held;
  template <typename... Args>
  void print(const char* format, Args... args) {
    if (held == nullptr) {
      std::printf(format, args...);
      return;
    }
    const int n = std::snprintf(nullptr, 0, format, args...);
    const size_t at = held->size();
    held->resize(at + static_cast<size_t>(n) + 1);
    std::snprintf(held->data() + at, static_cast<size_t>(n) + 1, format, args...);
    held->pop_back();
  }
  // A warning line: on standard error at once, whenever the console shows it.
  template <typename... Args>
  void warn(const char* format, Args... args) {
    if (held == nullptr) {
      console::print(format, args...);
      return;
    }
    print(format, args...);
    const int n = std::snprintf(nullptr, 0, format, args...);
    console::copy_to_stderr(held->c_str() + held->size() - static_cast<size_t>(n));
  }
};

// State that runs on across scaffolds for the whole call.
struct RunState {
  int32_t counter = 0;           // number of the next contig
  std::string prefix = "NNNNN";  // first five characters of the last name
  int32_t lastGapEnd = 0;        // 0-based last N of the latest gap, any scaffold
  int32_t entryIndex = 0;        // index of the current scaffold among all entries
  std::vector<bool> written;     // contig numbers written so far, until a repeat
  bool repeatReported = false;
};

// Where a final contig came from, for its FASTA header.
struct FinalInfo {
  const char* scaffold;
  int32_t entryIndex;
  int32_t lastGapEnd;
  int32_t start;
  bool endsInPair;
};

void append_number(std::string& line, int64_t value) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  line.append(digits, end);
}

}  // namespace

// The writer of one run: scaffolds go in one at a time, in input order.
class Splitter::Impl {
 public:
  Impl(const SplitSettings& settings, io::OutputFile& contigs, io::OutputFile& agp, std::string* held)
      : settings_(settings), contigs_(contigs, settings.form, kFastaLine), agp_(agp, settings.agp), console_{held} {}

  void add(const seq::SeqRecord& rec) {
    check_prefix(rec);
    agp_.begin_object(rec.name);
    place_ = 0;
    split_scaffold(rec);
    ++run_.entryIndex;
  }

  int64_t bases_written() const { return basesWritten_; }

 private:
  // A new name prefix restarts the contig numbering, unless names are to
  // stay unique in the file.
  void check_prefix(const seq::SeqRecord& rec) {
    const std::string_view prefix(rec.name, strnlen(rec.name, 5));
    if (prefix == run_.prefix) return;
    console_.print("%s %.*s %d\n", run_.prefix.c_str(), static_cast<int>(prefix.size()), prefix.data(), 0);
    run_.prefix = prefix;
    if (!settings_.uniqueNames) run_.counter = 0;
  }

  // Names the contig about to be written: after its scaffold, or by the
  // current number, reporting the first number that an earlier contig of
  // this run already carries.
  const std::string& take_name(const char* scaffold) {
    if (settings_.names == ContigNames::scaffold) {
      name_.assign(scaffold);
      name_ += kScaffoldPlace;
      append_number(name_, ++place_);
      return name_;
    }
    const int32_t number = run_.counter;
    if (!settings_.uniqueNames && !run_.repeatReported) {
      std::vector<bool>& written = run_.written;
      const auto at = static_cast<size_t>(number);
      if (at >= written.size()) written.resize(std::max(at + 1, written.size() * 2));
      if (written[at]) {
        console_.warn(kRepeatWarning, scaffold);
        run_.repeatReported = true;
        written = {};
      } else {
        written[at] = true;
      }
    }
    name_.resize(24);
    name_.resize(static_cast<size_t>(std::snprintf(name_.data(), name_.size(), "contig_%09d", number)));
    return name_;
  }

  // One contig record: bases [start, start + n) of `rec`. `final` is set for
  // the final contig of a scaffold, whose FASTA header carries its origin.
  void write_contig(const seq::SeqRecord& rec, int32_t start, int32_t n, const std::string& name, const FinalInfo* final) {
    basesWritten_ += n;
    comment_.clear();
    if (final != nullptr && settings_.form == seq::SequenceForm::fasta) {
      comment_ = final->scaffold;
      for (const int32_t field : {final->entryIndex, final->lastGapEnd, n, final->start,
                                  static_cast<int32_t>(final->endsInPair)}) {
        comment_ += ' ';
        append_number(comment_, field);
      }
    }
    contigs_.record(name, comment_, rec.data + start, static_cast<size_t>(n),
                    rec.qual != nullptr ? rec.qual + start : nullptr);
  }

  // Cuts at the gap [at, at + k). A gap at position 0 has only an empty
  // contig in front of it: nothing is written for that contig, but it takes
  // part number 1 and a contig number like any other.
  void cut_at_gap(const seq::SeqRecord& rec, int32_t start, int32_t at, int32_t k, int32_t part) {
    run_.lastGapEnd = at + k - 1;
    if (at > 0) {
      const std::string& name = take_name(rec.name);
      agp_.component(start + 1, at, part, name, at - start);
      agp_.gap(at + 1, at + k, part + 1, k);
      write_contig(rec, start, at - start, name, nullptr);
    } else {
      agp_.gap(1, k, part + 1, k);
    }
    ++run_.counter;
  }

  void split_scaffold(const seq::SeqRecord& rec) {
    const int32_t length = rec.length;
    char* const bases = rec.data;
    int32_t start = 0;
    int32_t part = 1;
    int32_t j = 0;
    Step last = Step::single;
    while (j < length) {
      // Everything up to the next N is single steps; the scan upper-cases
      // the bases as it goes (unless the case is kept), so each contig is
      // written as it should be.
      const size_t hit = settings_.keepCase
                             ? base_scan::find_n(bases, static_cast<size_t>(j), static_cast<size_t>(length))
                             : base_scan::upcase_to_n(bases, static_cast<size_t>(j), static_cast<size_t>(length));
      if (hit == static_cast<size_t>(length)) {
        last = Step::single;
        break;
      }
      const auto at = static_cast<int32_t>(hit);
      int32_t k = 1;
      for (; at + k < length && base_scan::is_n(bases[at + k]); ++k) {
        if (!settings_.keepCase && bases[at + k] != 'N') bases[at + k] = 'N';
      }
      if (k >= 3) {
        cut_at_gap(rec, start, at, k, part);
        start = at + k;
        part += 2;
        last = Step::gap;
      } else {
        last = k == 2 ? Step::pair : Step::single;
      }
      j = at + k;
    }

    if (length == 0 || last == Step::gap) return;
    // A closing pair leaves its second N out of the final contig.
    const int32_t end = last == Step::pair ? length - 2 : length - 1;
    const int32_t n = end - start + 1;
    if (n < kMinFinalContig) return;
    const std::string& name = take_name(rec.name);
    agp_.component(start + 1, start + n, part, name, n);
    const FinalInfo final{rec.name, run_.entryIndex, run_.lastGapEnd, start, last == Step::pair};
    write_contig(rec, start, n, name, &final);
    ++run_.counter;
  }

  SplitSettings settings_;
  seq::FastxWriter contigs_;
  seq::AgpWriter agp_;
  Console console_;
  RunState run_;
  std::string comment_;  // the FASTA header's comment of a final contig
  std::string name_;     // the current contig's name
  int32_t place_ = 0;    // contigs written so far of the current scaffold
  int64_t basesWritten_ = 0;
};

Splitter::Splitter(const SplitSettings& settings, io::OutputFile& contigs, io::OutputFile& agp, std::string* held)
    : impl_(std::make_unique<Impl>(settings, contigs, agp, held)) {}
Splitter::~Splitter() = default;
void Splitter::add(const seq::SeqRecord& rec) { impl_->add(rec); }
int64_t Splitter::bases_written() const { return impl_->bases_written(); }

}  // namespace scafsplit
