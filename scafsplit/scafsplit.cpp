// scafsplit: the splitting stage and the driver steps around it.
//
// Every scaffold is scanned once from left to right. A run of three or more N
// (a gap) cuts it; a single N or a pair NN stays inside the contig. Each contig
// is written straight from the loaded bases, and the AGP file lists, per
// scaffold, its contigs (component lines) and gaps (gap lines) in order.

#include "scafsplit.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "base_scan.h"
#include "run/process.h"
#include "console/diagnostics.h"
#include "console/progress.h"
#include "io/replace_output.h"
#include "run/run_frame.h"
#include "io/same_file.h"
#include "seq/sequence_form.h"

namespace {

constexpr const char* kTool = "scafsplit";
constexpr int32_t kQualityThreshold = 23;
constexpr int kFastaLine = 60;

void echo_command_line(int argc, char** argv) {
  for (int i = 0; i < argc; ++i) std::printf("%s ", argv[i]);
  std::putchar('\n');
}

// ---------------------------------------------------------------------------
// Splitting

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
      diagnostics::print(format, args...);
      return;
    }
    print(format, args...);
    const int n = std::snprintf(nullptr, 0, format, args...);
    diagnostics::copy_to_stderr(held->c_str() + held->size() - static_cast<size_t>(n));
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

// AGP 2.1 describes each scaffold from its first written contig to its last:
// gap lines outside that span are left out and the coordinates and part
// numbers shift to start at that contig.
struct AgpSpan {
  bool open = false;      // a component line of this scaffold was written
  int32_t baseShift = 0;  // 0-based start of the first contig
  int32_t partShift = 0;  // its part number less one
  std::string pendingGap; // a gap line waiting for the contig behind it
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

// Appends each field followed by a tab; the last tab becomes the line end.
template <typename... Fields>
void format_agp_line(std::string& line, const Fields&... fields) {
  line.clear();
  auto append = [&line](const auto& field) {
    if constexpr (std::is_integral_v<std::decay_t<decltype(field)>>) {
      append_number(line, field);
    } else {
      line += field;
    }
    line += '\t';
  };
  (append(fields), ...);
  line.back() = '\n';
}

// Bases in lines of 60, formatted straight into the output buffer.
void write_wrapped(OutputFile& out, const char* bases, int32_t n) {
  constexpr int32_t kLinesPerChunk = 1024;
  int32_t done = 0;
  while (done < n) {
    const int32_t lines = std::min(kLinesPerChunk, (n - done + kFastaLine - 1) / kFastaLine);
    char* const start = out.reserve(static_cast<size_t>(lines) * (kFastaLine + 1));
    char* w = start;
    // Whole lines as fixed-size copies, which the compiler turns into a few
    // vector moves; a short last line on its own.
    const int32_t whole = std::min(lines, (n - done) / kFastaLine);
    for (int32_t line = 0; line < whole; ++line) {
      std::memcpy(w, bases + done, kFastaLine);
      w[kFastaLine] = '\n';
      w += kFastaLine + 1;
      done += kFastaLine;
    }
    if (whole < lines) {
      const int32_t take = n - done;
      std::memcpy(w, bases + done, static_cast<size_t>(take));
      w += take;
      *w++ = '\n';
      done += take;
    }
    out.commit(static_cast<size_t>(w - start));
  }
}

// Phred values as characters (value + 33); without loaded qualities every
// base gets kNoQualityChar.
void write_qualities(OutputFile& out, const int8_t* qual, int32_t n) {
  constexpr int32_t kChunk = 1 << 16;
  for (int32_t done = 0; done < n;) {
    const int32_t take = std::min(kChunk, n - done);
    char* const chunk = out.reserve(static_cast<size_t>(take));
    if (qual == nullptr) {
      std::memset(chunk, scafsplit::kNoQualityChar, static_cast<size_t>(take));
    } else {
      for (int32_t i = 0; i < take; ++i) chunk[i] = static_cast<char>(qual[done + i] + 33);
    }
    out.commit(static_cast<size_t>(take));
    done += take;
  }
}

}  // namespace

namespace scafsplit {

// The writer of one run: scaffolds go in one at a time, in input order.
class Splitter::Impl {
 public:
  Impl(const SplitSettings& settings, OutputFile& contigs, OutputFile& agp, std::string* held)
      : settings_(settings), contigs_(contigs), agp_(agp), console_{held} {
    if (settings_.agp == AgpLayout::v2_1) agp_.write("##agp-version\t2.1\n");
  }

  void add(const SeqRecord& rec) {
    check_prefix(rec);
    span_ = AgpSpan{};
    place_ = 0;
    if (settings_.form == ContigForm::fastq) {
      split_scaffold<ContigForm::fastq>(rec);
    } else {
      split_scaffold<ContigForm::fasta>(rec);
    }
    ++run_.entryIndex;
  }

  int64_t bases_written() const { return basesWritten_; }

 private:
  // A new name prefix restarts the contig numbering, unless names are to
  // stay unique in the file.
  void check_prefix(const SeqRecord& rec) {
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

  void write_component_line(const char* object, int32_t begin, int32_t end, int32_t part, const std::string& name,
                            int32_t length) {
    if (settings_.agp == AgpLayout::v2_1) {
      if (!span_.open) {
        span_.open = true;
        span_.baseShift = begin - 1;
        span_.partShift = part - 1;
      }
      agp_.write(span_.pendingGap);
      span_.pendingGap.clear();
      begin -= span_.baseShift;
      end -= span_.baseShift;
      part -= span_.partShift;
    }
    format_agp_line(line_, object, begin, end, part, "W", name, 1, length, "+");
    agp_.write(line_);
  }

  void write_gap_line(const char* object, int32_t begin, int32_t end, int32_t part, int32_t length) {
    if (settings_.agp != AgpLayout::v2_1) {
      format_agp_line(line_, object, begin, end, part, "N", length, "fragment", "yes");
      agp_.write(line_);
      return;
    }
    // Only a gap between two written contigs belongs to the object.
    if (!span_.open) return;
    format_agp_line(span_.pendingGap, object, begin - span_.baseShift, end - span_.baseShift,
                    part - span_.partShift, "N", length, "scaffold", "yes", "unspecified");
  }

  // One contig record: bases [start, start + n) of `rec`. `final` is set for
  // the final contig of a scaffold, whose FASTA header carries its origin.
  template <ContigForm form>
  void write_contig(const SeqRecord& rec, int32_t start, int32_t n, const std::string& name, const FinalInfo* final) {
    OutputFile& file = contigs_;
    basesWritten_ += n;
    if constexpr (form == ContigForm::fastq) {
      file.write("@", 1);
      file.write(name);
      file.write("\n", 1);
      file.write(rec.data + start, static_cast<size_t>(n));
      file.write("\n+\n", 3);
      write_qualities(file, rec.qual != nullptr ? rec.qual + start : nullptr, n);
      file.write("\n", 1);
    } else {
      std::string& header = line_;
      header.assign(1, '>');
      header += name;
      if (final != nullptr) {
        header += ' ';
        header += final->scaffold;
        for (const int32_t field : {final->entryIndex, final->lastGapEnd, n, final->start,
                                    static_cast<int32_t>(final->endsInPair)}) {
          header += ' ';
          append_number(header, field);
        }
      }
      header += '\n';
      file.write(header);
      write_wrapped(file, rec.data + start, n);
    }
  }

  // Cuts at the gap [at, at + k). A gap at position 0 has only an empty
  // contig in front of it: nothing is written for that contig, but it takes
  // part number 1 and a contig number like any other.
  template <ContigForm form>
  void cut_at_gap(const SeqRecord& rec, int32_t start, int32_t at, int32_t k, int32_t part) {
    run_.lastGapEnd = at + k - 1;
    if (at > 0) {
      const std::string& name = take_name(rec.name);
      write_component_line(rec.name, start + 1, at, part, name, at - start);
      write_gap_line(rec.name, at + 1, at + k, part + 1, k);
      write_contig<form>(rec, start, at - start, name, nullptr);
    } else {
      write_gap_line(rec.name, 1, k, part + 1, k);
    }
    ++run_.counter;
  }

  template <ContigForm form>
  void split_scaffold(const SeqRecord& rec) {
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
        cut_at_gap<form>(rec, start, at, k, part);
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
    write_component_line(rec.name, start + 1, start + n, part, name, n);
    const FinalInfo final{rec.name, run_.entryIndex, run_.lastGapEnd, start, last == Step::pair};
    write_contig<form>(rec, start, n, name, &final);
    ++run_.counter;
  }

  SplitSettings settings_;
  OutputFile& contigs_;
  OutputFile& agp_;
  Console console_;
  RunState run_;
  AgpSpan span_;
  std::string line_;  // reused for AGP lines and FASTA headers
  std::string name_;  // the current contig's name
  int32_t place_ = 0; // contigs written so far of the current scaffold
  int64_t basesWritten_ = 0;
};

Splitter::Splitter(const SplitSettings& settings, OutputFile& contigs, OutputFile& agp, std::string* held)
    : impl_(std::make_unique<Impl>(settings, contigs, agp, held)) {}
Splitter::~Splitter() = default;
void Splitter::add(const SeqRecord& rec) { impl_->add(rec); }
int64_t Splitter::bases_written() const { return impl_->bases_written(); }

}  // namespace scafsplit

namespace {

// ---------------------------------------------------------------------------
// Karvo_Stage helpers

// Per-entry tables that the stage makes and checks but does not use.
struct ScratchTables {
  std::array<int32_t*, 3> table{};
  ~ScratchTables() {
    for (int32_t* t : table) std::free(t);
  }
};

bool make_scratch_tables(int32_t n, ScratchTables& scratch) {
  static constexpr std::array<const char*, 3> kMessages = {"Error Contig_Merge: calloc - readIndex",
                                                           "Error Contig_Merge: calloc - head",
                                                           "Error Contig_Merge: calloc - list"};
  for (size_t i = 0; i < scratch.table.size(); ++i) {
    scratch.table[i] = static_cast<int32_t*>(std::calloc(static_cast<size_t>(std::max(n, 1)), sizeof(int32_t)));
    if (scratch.table[i] == nullptr) {
      diagnostics::line(kMessages[i]);
      return false;
    }
  }
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------

namespace scafsplit {

options::Table option_table(Settings& s) {
  const char* ignored = "accepted and ignored";
  return {
      {.word = "-fastq",
       .help = "0: contigs in FASTA form, 60 bases a line;\nany other number: FASTQ form. Without it the\n"
               "contig file's name decides: .fa .fasta .fna\nFASTA, .fq .fastq FASTQ (also .gz), any other\n"
               "name FASTQ",
       .number = &s.fastq_flag,
       .given = &s.fastq_given,
       .defaultNote = "(by name)",
       .usage = "1|0"},
      {.word = "-SCG", .kind = options::Kind::word, .help = "echoed once on the console", .text = &s.SCGname,
       .valueName = "name"},
      {.word = "-unique",
       .help = "contig numbers never restart, so every contig\nname is unique in the file; 0: they restart\n"
               "when the first five characters of the\nscaffold name change (names may repeat)",
       .number = &s.unique_flag,
       .usage = "0|1"},
      {.word = "-names",
       .kind = options::Kind::word,
       .help = "number: contig_000000000, ...; scaffold: the\nscaffold's name and the contig's place in\n"
               "it (scf7_ctg1, scf7_ctg2, ...), unique across\nruns on scaffolds of distinct names",
       .text = &s.names,
       .choices = "number|scaffold",
       .valueName = "W"},
      {.word = "-keep-case",
       .help = "any other number: bases keep their case\n(soft-masking); 0: upper-cased",
       .number = &s.keep_case},
      {.word = "-agp",
       .help = "2: AGP 2.1 (header line, 9-column gap lines);\nany other number: the AGP 1.1 layout",
       .number = &s.agp_version,
       .usage = "1|2"},
      options::level_option(s.level, "deflate level (0-9) of an output named .gz"),
      options::quiet_option(s.quiet),
      {.word = "-kmer", .help = ignored, .number = &s.kmer},
      {.word = "-kmer2", .help = ignored, .number = &s.K2_LEN},
      {.word = "-depth", .help = ignored, .number = &s.mhist},
      {.word = "-depth2", .help = ignored, .number = &s.mhist2},
      {.word = "-match", .help = ignored, .number = &s.nmatch},
      {.word = "-match2", .help = ignored, .number = &s.nmatch2},
      {.word = "-break", .help = ignored, .number = &s.breakmod},
      {.word = "-matrix", .help = ignored, .number = &s.NEDGE},
      {.word = "-set", .help = ignored, .number = &s.N_SET},
      {.word = "-set2", .help = ignored, .number = &s.N2_SET},
  };
}

const options::Spec kSpec = {.tool = kTool,
                             .files = "<scaffold file> <contig file> <agp file>",
                             .moreUsage = "Note: for all default values, the use of any parameters is optional.\n"};

// Without -fastq the contig file's name tells its form where it says one
// (contigs.fa), as every reader of the file will take it.
SplitSettings split_settings(const Settings& s) {
  const auto named = s.contigs != nullptr ? sequence_form::by_name(s.contigs) : sequence_form::Named::none;
  const bool fastq =
      s.fastq_given || named == sequence_form::Named::none ? s.fastq_flag != 0 : named == sequence_form::Named::fastq;
  SplitSettings settings;
  settings.form = fastq ? ContigForm::fastq : ContigForm::fasta;
  settings.uniqueNames = s.unique_flag != 0;
  settings.agp = s.agp_version == 2 ? AgpLayout::v2_1 : AgpLayout::v1_1;
  settings.level = s.level;
  settings.names = std::strcmp(s.names, "scaffold") == 0 ? ContigNames::scaffold : ContigNames::number;
  settings.keepCase = s.keep_case != 0;
  return settings;
}

void split_entries(const SeqRecord* records, int32_t n, const SplitSettings& settings, OutputFile& contigs,
                   OutputFile& agp) {
  Splitter splitter(settings, contigs, agp, nullptr);
  for (int32_t i = 0; i < n; ++i) splitter.add(records[i]);
}

void split_entries(const SeqRecord* records, int32_t n, ContigForm form, OutputFile& contigs, OutputFile& agp) {
  SplitSettings settings;
  settings.form = form;
  settings.uniqueNames = false;
  split_entries(records, n, settings, contigs, agp);
}

StreamResult split_file(const char* input, const char* contigPath, const char* agpPath,
                        const SplitSettings& settings, size_t readChunk, Naming naming,
                        std::string* problem, SplitTotals* totals) {
  FastRecordReader reader(kQualityThreshold, INT32_MAX, readChunk);
  if (!reader.open(input)) return StreamResult::loadFailed;

  // The outputs are opened at the first record, or at the end of a load
  // without records, so that an input with no entry line creates nothing.
  // The console lines of the split must follow the loader's totals line,
  // which only the end of the input settles: they are held back until then.
  OutputFile contigs;
  OutputFile agp;
  bool opened = false;
  bool openFailed = false;
  // Both outputs are written under temporary names (replace_output) and
  // take their final names together at the end of the run
  // (scafsplit::commit_outputs), so a failed run creates and changes neither.
  std::string held;
  std::unique_ptr<Splitter> splitter;
  // With names after the scaffolds, each scaffold name's first record (1-based).
  std::unordered_map<std::string, int64_t> firstRecord;
  int64_t recordNumber = 0;
  auto open_one = [&settings, problem](OutputFile& file, const char* path) {
    if (path == nullptr) return false;
    if (run_frame::open_output(file, path, settings.level)) return true;
    if (problem != nullptr) *problem = diagnostics::with_reason("", path, errno);
    return false;
  };
  auto open_outputs = [&] {
    opened = true;
    openFailed = !open_one(contigs, contigPath) || !open_one(agp, agpPath);
    // The contigs are nearly all of the output: their writes run beside the split.
    contigs.write_behind();
    if (!openFailed) splitter = std::make_unique<Splitter>(settings, contigs, agp, &held);
  };
  auto remove_outputs = [&] {
    splitter.reset();
    contigs.close();
    agp.close();
    replace_output::abandon_all();
  };

  SeqRecord rec;
  while (reader.next(rec)) {
    if (!opened) open_outputs();
    if (splitter == nullptr) continue;  // the run fails once the totals are out
    if (reader.header_holds_nul()) {
      // The name would end at the NUL: two scaffolds could share one name.
      remove_outputs();
      std::string shown;
      for (const char c : reader.full_name()) shown += c == '\0' ? std::string("\\0") : std::string(1, c);
      diagnostics::print("ERROR Karvo_Stage: scaffold header %s holds a NUL byte \n", shown.c_str());
      return StreamResult::nameWithNul;
    }
    if (name_with_tab(&rec, 1) != nullptr) {
      // A tab in the name would shift the columns of its AGP lines.
      remove_outputs();
      diagnostics::print("ERROR Karvo_Stage: scaffold name %s holds a tab \n", rec.name);
      return StreamResult::nameWithTab;
    }
    if (rec.name[0] == '#') {
      // An AGP line that begins with # is a comment: the object would vanish.
      remove_outputs();
      diagnostics::print("ERROR Karvo_Stage: scaffold name %s begins with # \n", rec.name);
      return StreamResult::nameWithHash;
    }
    ++recordNumber;
    if (settings.names == ContigNames::scaffold) {
      const auto [first, isNew] = firstRecord.try_emplace(rec.name, recordNumber);
      if (!isNew) {
        remove_outputs();
        diagnostics::print("ERROR Karvo_Stage: scaffold name %s repeats (records %" PRId64 " and %" PRId64
                           "), so contig names after it would repeat; use -names number \n",
                           rec.name, first->second, recordNumber);
        return StreamResult::nameRepeated;
      }
    }
    splitter->add(rec);
  }
  if (reader.failed()) {
    remove_outputs();
    return StreamResult::loadFailed;
  }
  reader.printTotals();
  {
    ScratchTables scratch;
    if (!make_scratch_tables(reader.records(), scratch)) {
      remove_outputs();
      return StreamResult::scratchFailed;
    }
  }
  if (!opened) open_outputs();
  if (openFailed) {
    remove_outputs();
    return StreamResult::openFailed;
  }
  std::fputs(held.c_str(), stdout);
  if (totals != nullptr) *totals = {reader.records(), splitter->bases_written()};
  splitter.reset();
  const bool contigsWritten = contigs.close();
  const bool agpWritten = agp.close();
  if (!contigsWritten || !agpWritten) {
    if (problem != nullptr) *problem = contigsWritten ? agp.error_text() : contigs.error_text();
    remove_outputs();
    return contigsWritten ? StreamResult::agpWriteFailed : StreamResult::contigWriteFailed;
  }
  // Both files are whole: they take their names together, once the console
  // lines are out (a broken pipe there ends the run without them).
  if (!finish_stdout(kTool)) {
    remove_outputs();
    return StreamResult::consoleFailed;
  }
  if (naming == Naming::byCaller) return StreamResult::done;
  std::string failed;
  if (!replace_output::commit_all(failed)) {
    if (problem != nullptr) *problem = std::strerror(errno);
    return failed == (contigPath != nullptr ? contigPath : "") ? StreamResult::contigWriteFailed
                                                               : StreamResult::agpWriteFailed;
  }
  return StreamResult::done;
}

const SeqRecord* name_with_tab(const SeqRecord* records, int32_t n) {
  for (int32_t i = 0; i < n; ++i) {
    if (std::strchr(records[i].name, '\t') != nullptr) return &records[i];
  }
  return nullptr;
}

bool same_file(const char* a, const char* b) { return ::same_file(a, b); }

bool commit_outputs() { return run_frame::finish(kTool, replace_output::Hold::toExit); }

void check_output_paths(const Settings& s) {
  if (run_frame::is_stream(s.agp)) {
    diagnostics::line("ERROR main:: the AGP file cannot be standard output (-); name a file, only the contig file "
                      "can be - ");
    std::exit(1);
  }
  for (const char* out : {s.contigs, s.agp}) {
    if (run_frame::is_stream(out)) continue;
    if (same_file(out, s.input)) {
      diagnostics::print("ERROR main:: output file %s is the input file \n", out);
      std::exit(1);
    }
  }
  if (!run_frame::is_stream(s.contigs) && same_file(s.contigs, s.agp)) {
    diagnostics::line("ERROR main:: output files are the same file ");
    std::exit(1);
  }
  for (const char* out : {s.contigs, s.agp}) {
    if (!run_frame::is_stream(out) && names_standard_output(out)) {
      diagnostics::print("ERROR main:: output file %s is standard output \n", out);
      std::exit(1);
    }
  }
  // Known before the input is read: an output that cannot be made.
  for (const char* out : {s.contigs, s.agp}) {
    if (!run_frame::can_create(out)) {
      diagnostics::line("Unable to open file for fastq out " + diagnostics::with_reason("", out, errno));
      std::exit(1);
    }
  }
}

}  // namespace scafsplit

// ---------------------------------------------------------------------------

void Karvo_Stage(const scafsplit::Settings& s, int argc, run_frame::Summary& summary) {
  std::printf("Relation matrix finished: %d\n", 1 + s.optionWords);
  std::printf("names: %s %d %d\n", s.input, 0, argc);

  const char* contigPath = s.contigs;
  const char* agpPath = s.agp;
  using scafsplit::StreamResult;
  progress::input(s.input);
  progress::stage("splitting");
  // The files take their names at the very end (commit_outputs), after the
  // closing command: a signal before then leaves the old files.
  std::string problem;
  scafsplit::SplitTotals totals;
  switch (scafsplit::split_file(s.input, contigPath, agpPath, scafsplit::split_settings(s), FastRecordReader::kReadChunk,
                                scafsplit::Naming::byCaller, &problem, &totals)) {
    case StreamResult::done:
      summary = {.inputs = {s.input}, .records = totals.records, .written = totals.bases, .unit = "bases"};
      return;
    case StreamResult::loadFailed:
      diagnostics::line("ERROR pileup: no data found");
      break;
    case StreamResult::scratchFailed:
    case StreamResult::nameWithTab:
    case StreamResult::nameWithNul:
    case StreamResult::nameWithHash:
    case StreamResult::nameRepeated:
    case StreamResult::consoleFailed:
      break;
    case StreamResult::openFailed:
      // The output that could not be created, and why, when it was named.
      diagnostics::line("Unable to open file for fastq out" + (problem.empty() ? "" : " " + problem));
      break;
    case StreamResult::contigWriteFailed:
      run_frame::write_error(kTool, run_frame::output_name(contigPath), problem);
      break;
    case StreamResult::agpWriteFailed:
      run_frame::write_error(kTool, agpPath, problem);
      break;
  }
  std::exit(1);
}

int fastaSort(const options::CommandLine& line, scafsplit::Settings& s, int argc, char** argv,
              run_frame::Summary& summary) {
  std::puts("Input data starts ...");
  run_frame::listing(kTool);
  options::apply(scafsplit::kSpec, line);
  echo_command_line(argc, argv);
  if (s.SCGname != nullptr) std::printf("SCG name:          %s\n", s.SCGname);
  std::fflush(stdout);
  // Karvo_Stage's first line continues this one.
  std::printf("Input file: %s ", s.input);
  Karvo_Stage(s, argc, summary);
  std::fflush(stdout);
  std::puts("All jobs finished");
  std::fflush(stdout);
  return run_frame::listing(kTool);
}

int ordal_init(const options::CommandLine& line, scafsplit::Settings& s, int argc, char** argv,
               run_frame::Summary& summary) {
  fastaSort(line, s, argc, argv, summary);
  return 0;
}
