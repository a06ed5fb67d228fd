// scafsplit: the splitting stage and the driver steps around it.
//
// Every scaffold is scanned once from left to right. A run of three or more N
// (a gap) cuts it; a single N or a pair NN stays inside the contig. Each contig
// is written straight from the loaded bases, and the AGP file lists, per
// scaffold, its contigs (component lines) and gaps (gap lines) in order.

#include "scafsplit.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <type_traits>

#include "cli.h"
#include "progress.h"

namespace {

// Option settings. Only fastq_flag and SCGname are read; the others are
// accepted and stored for the stages that once followed the split.
int32_t K2_LEN = 17;
int32_t mhist = 10;
int32_t mhist2 = 2;
int32_t nmatch = 30;
int32_t nmatch2 = 30;
int32_t fastq_flag = 1;
int32_t breakmod = 0;
int32_t NEDGE = 250;
int32_t N_SET = 2000;
int32_t N2_SET = 12000;
const char* SCGname = nullptr;

constexpr const char* kTool = "scafsplit";
constexpr int32_t kQualityThreshold = 23;
constexpr int kFastaLine = 60;

enum class OptionKind { kmer, integer, scgName };

struct OptionWord {
  const char* word;
  OptionKind kind;
  int32_t* setting;
};

// "-kmer" is read by main and handed down; here it is only counted.
const std::array<OptionWord, 12> kOptions = {{
    {"-kmer", OptionKind::kmer, nullptr},
    {"-kmer2", OptionKind::integer, &K2_LEN},
    {"-depth", OptionKind::integer, &mhist},
    {"-depth2", OptionKind::integer, &mhist2},
    {"-match", OptionKind::integer, &nmatch},
    {"-match2", OptionKind::integer, &nmatch2},
    {"-fastq", OptionKind::integer, &fastq_flag},
    {"-break", OptionKind::integer, &breakmod},
    {"-matrix", OptionKind::integer, &NEDGE},
    {"-set", OptionKind::integer, &N_SET},
    {"-set2", OptionKind::integer, &N2_SET},
    {"-SCG", OptionKind::scgName, nullptr},
}};

const OptionWord* find_option(const char* word) {
  for (const OptionWord& option : kOptions) {
    if (std::strcmp(word, option.word) == 0) return &option;
  }
  return nullptr;
}

// Scans the options from position 1 and returns the option count: 1 plus 2
// for every option word met. A value word is never read as an option word.
int32_t scan_options(int argc, char** argv) {
  int32_t count = 1;
  for (int i = 1; i < argc;) {
    const OptionWord* option = find_option(argv[i]);
    if (option == nullptr) {
      ++i;
      continue;
    }
    // main refuses a trailing option word, so the value word is there.
    const char* value = argv[i + 1];
    if (option->kind == OptionKind::integer) scan_int(value, *option->setting);
    if (option->kind == OptionKind::scgName) SCGname = value;
    count += 2;
    i += 2;
  }
  return count;
}

void echo_command_line(int argc, char** argv) {
  for (int i = 0; i < argc; ++i) std::printf("%s ", argv[i]);
  std::putchar('\n');
}

// ---------------------------------------------------------------------------
// Splitting

enum class Step { single, pair, gap };

// State that runs on across scaffolds for the whole call.
struct RunState {
  int32_t counter = 0;           // number of the next contig
  std::string prefix = "NNNNN";  // first five characters of the last name
  int32_t lastGapEnd = 0;        // 0-based last N of the latest gap, any scaffold
};

struct Outputs {
  OutputFile& contigs;
  OutputFile& agp;
  std::string line;  // reused for AGP lines and FASTA headers
};

// Where a final contig came from, for its FASTA header.
struct FinalInfo {
  const char* scaffold;
  int32_t entryIndex;
  int32_t lastGapEnd;
  int32_t start;
  bool endsInPair;
};

using ContigName = std::array<char, 24>;

ContigName contig_name(int32_t counter) {
  ContigName name{};
  std::snprintf(name.data(), name.size(), "contig_%09d", counter);
  return name;
}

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

void write_component_line(Outputs& out, const char* object, int32_t begin, int32_t end, int32_t part,
                          const ContigName& name, int32_t length) {
  format_agp_line(out.line, object, begin, end, part, "W", name.data(), 1, length, "+");
  out.agp.write(out.line);
}

void write_gap_line(Outputs& out, const char* object, int32_t begin, int32_t end, int32_t part,
                    int32_t length) {
  format_agp_line(out.line, object, begin, end, part, "N", length, "fragment", "yes");
  out.agp.write(out.line);
}

// Bases in lines of 60, staged so that each write call carries many lines.
void write_wrapped(OutputFile& out, const char* bases, int32_t n) {
  constexpr int kLinesPerChunk = 1024;
  char chunk[kLinesPerChunk * (kFastaLine + 1)];
  int32_t done = 0;
  while (done < n) {
    char* w = chunk;
    for (int line = 0; line < kLinesPerChunk && done < n; ++line) {
      const int32_t take = std::min(kFastaLine, n - done);
      std::memcpy(w, bases + done, static_cast<size_t>(take));
      w += take;
      *w++ = '\n';
      done += take;
    }
    out.write(chunk, static_cast<size_t>(w - chunk));
  }
}

// Phred values as characters (value + 33); without loaded qualities every
// base gets kNoQualityChar.
void write_qualities(OutputFile& out, const int8_t* qual, int32_t n) {
  constexpr int32_t kChunk = 1 << 16;
  char chunk[kChunk];
  if (qual == nullptr) std::memset(chunk, scafsplit::kNoQualityChar, sizeof chunk);
  for (int32_t done = 0; done < n;) {
    const int32_t take = std::min(kChunk, n - done);
    if (qual != nullptr) {
      for (int32_t i = 0; i < take; ++i) chunk[i] = static_cast<char>(qual[done + i] + 33);
    }
    out.write(chunk, static_cast<size_t>(take));
    done += take;
  }
}

// One contig record: bases [start, start + n) of `rec`. `final` is set for
// the final contig of a scaffold, whose FASTA header carries its origin.
template <scafsplit::ContigForm form>
void write_contig(Outputs& out, const SeqRecord& rec, int32_t start, int32_t n, const ContigName& name,
                  const FinalInfo* final) {
  OutputFile& file = out.contigs;
  if constexpr (form == scafsplit::ContigForm::fastq) {
    file.write("@", 1);
    file.write(name.data());
    file.write("\n", 1);
    file.write(rec.data + start, static_cast<size_t>(n));
    file.write("\n+\n", 3);
    write_qualities(file, rec.qual != nullptr ? rec.qual + start : nullptr, n);
    file.write("\n", 1);
  } else {
    std::string& header = out.line;
    header.assign(">");
    header += name.data();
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

// A new name prefix restarts the contig numbering.
void check_prefix(const SeqRecord& rec, RunState& run) {
  const std::string_view prefix(rec.name, strnlen(rec.name, 5));
  if (prefix == run.prefix) return;
  std::printf("%s %.*s %d\n", run.prefix.c_str(), static_cast<int>(prefix.size()), prefix.data(), 0);
  run.prefix = prefix;
  run.counter = 0;
}

// Cuts at the gap [at, at + k). A gap at position 0 has only an empty contig
// in front of it: nothing is written for that contig, but it takes part
// number 1 and a contig number like any other.
template <scafsplit::ContigForm form>
void cut_at_gap(Outputs& out, const SeqRecord& rec, int32_t start, int32_t at, int32_t k, int32_t part,
                RunState& run) {
  run.lastGapEnd = at + k - 1;
  if (at > 0) {
    const ContigName name = contig_name(run.counter);
    write_component_line(out, rec.name, start + 1, at, part, name, at - start);
    write_gap_line(out, rec.name, at + 1, at + k, part + 1, k);
    write_contig<form>(out, rec, start, at - start, name, nullptr);
  } else {
    write_gap_line(out, rec.name, 1, k, part + 1, k);
  }
  ++run.counter;
}

template <scafsplit::ContigForm form>
void split_scaffold(Outputs& out, const SeqRecord& rec, int32_t entryIndex, RunState& run) {
  const int32_t length = rec.length;
  const char* bases = rec.data;
  int32_t start = 0;
  int32_t part = 1;
  int32_t j = 0;
  Step last = Step::single;
  while (j < length) {
    // Everything up to the next N is single steps.
    const void* hit = std::memchr(bases + j, 'N', static_cast<size_t>(length - j));
    if (hit == nullptr) {
      last = Step::single;
      break;
    }
    const auto at = static_cast<int32_t>(static_cast<const char*>(hit) - bases);
    int32_t k = 1;
    while (at + k < length && bases[at + k] == 'N') ++k;
    if (k >= 3) {
      cut_at_gap<form>(out, rec, start, at, k, part, run);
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
  if (n < scafsplit::kMinFinalContig) return;
  const ContigName name = contig_name(run.counter);
  write_component_line(out, rec.name, start + 1, start + n, part, name, n);
  const FinalInfo final{rec.name, entryIndex, run.lastGapEnd, start, last == Step::pair};
  write_contig<form>(out, rec, start, n, name, &final);
  ++run.counter;
}

template <scafsplit::ContigForm form>
void split_all(const SeqRecord* records, int32_t n, OutputFile& contigs, OutputFile& agp) {
  Outputs out{contigs, agp, {}};
  RunState run;
  for (int32_t i = 0; i < n; ++i) {
    check_prefix(records[i], run);
    split_scaffold<form>(out, records[i], i, run);
    progress::advance(records[i].length);
  }
}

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
      std::puts(kMessages[i]);
      return false;
    }
  }
  return true;
}

[[noreturn]] void fail_after_load(SeqRecord* records, const char* message) {
  releaseFastq(records);
  std::puts(message);
  std::exit(1);
}

[[noreturn]] void write_error(SeqRecord* records, const char* path) {
  releaseFastq(records);
  std::printf("ERROR Karvo_Stage: write error on %s \n", path);
  std::exit(1);
}

}  // namespace

// ---------------------------------------------------------------------------

namespace scafsplit {

void split_entries(const SeqRecord* records, int32_t n, ContigForm form, OutputFile& contigs, OutputFile& agp) {
  if (form == ContigForm::fastq) {
    split_all<ContigForm::fastq>(records, n, contigs, agp);
  } else {
    split_all<ContigForm::fasta>(records, n, contigs, agp);
  }
}

void usage(const char* program) {
  std::printf("Usage: %s <output fasta file> <input fasta files\n", program != nullptr ? program : kTool);
  std::puts("Note: for all default values, the use of any parameters is optional.");
  std::exit(1);
}

bool has_trailing_option(int argc, char** argv) {
  for (int i = 1; i < argc;) {
    if (find_option(argv[i]) == nullptr) {
      ++i;
      continue;
    }
    if (i + 1 >= argc) return true;
    i += 2;
  }
  return false;
}

bool same_file(const char* a, const char* b) {
  struct stat sa;
  struct stat sb;
  if (::stat(a, &sa) == 0 && ::stat(b, &sb) == 0) return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  // A file still to be created: compare the absolute paths with links and
  // dot segments of the existing directories resolved.
  std::error_code ea;
  std::error_code eb;
  const auto ca = std::filesystem::weakly_canonical(std::filesystem::absolute(a, ea), ea);
  const auto cb = std::filesystem::weakly_canonical(std::filesystem::absolute(b, eb), eb);
  if (!ea && !eb) return ca == cb;
  return std::strcmp(a, b) == 0;
}

void check_output_paths(int argc, char** argv) {
  if (argc < 3) return;
  const char* input = argv[1];
  for (int pos = 2; pos <= 3 && pos < argc; ++pos) {
    if (same_file(argv[pos], input)) {
      std::printf("ERROR main:: output file %s is the input file \n", argv[pos]);
      std::exit(1);
    }
  }
  if (argc > 3 && same_file(argv[2], argv[3])) {
    std::puts("ERROR main:: output files are the same file ");
    std::exit(1);
  }
}

}  // namespace scafsplit

// ---------------------------------------------------------------------------

void Karvo_Stage(char** argv, int argc, int32_t optionCount) {
  std::printf("Relation matrix finished: %d\n", optionCount);
  std::printf("names: %s %d %d\n", argv[1], 0, argc);

  int32_t n = 0;
  int64_t totalBases = 0;
  progress::stage("loading");
  SeqRecord* records = decodeFastq(argv[1], &n, &totalBases, kQualityThreshold);
  if (records == nullptr) {
    std::puts("ERROR pileup: no data found");
    std::exit(1);
  }
  fastaUC(records, n);

  {
    ScratchTables scratch;
    if (!make_scratch_tables(n, scratch)) {
      releaseFastq(records);
      std::exit(1);
    }
  }

  const char* contigPath = argc > 2 ? argv[2] : nullptr;
  const char* agpPath = argc > 3 ? argv[3] : nullptr;
  OutputFile contigs;
  OutputFile agp;
  if (contigPath == nullptr || !contigs.open(contigPath)) fail_after_load(records, "Unable to open file for fastq out");
  if (agpPath == nullptr || !agp.open(agpPath)) fail_after_load(records, "Unable to open file for fastq out");

  progress::stage("splitting");
  progress::start_pass(totalBases);
  scafsplit::split_entries(records, n, fastq_flag != 0 ? scafsplit::ContigForm::fastq : scafsplit::ContigForm::fasta,
                           contigs, agp);

  const bool contigsWritten = contigs.close();
  const bool agpWritten = agp.close();
  if (!contigsWritten) write_error(records, contigPath);
  if (!agpWritten) write_error(records, agpPath);
  releaseFastq(records);
}

int fastaSort(char** argv, int argc, [[maybe_unused]] int32_t kmer) {
  std::puts("Input data starts ...");
  run_startup_command(kTool);
  const int32_t optionCount = scan_options(argc, argv);
  echo_command_line(argc, argv);
  if (SCGname != nullptr) std::printf("SCG name:          %s\n", SCGname);
  std::fflush(stdout);
  // Karvo_Stage's first line continues this one.
  std::printf("Input file: %s ", argv[1]);
  Karvo_Stage(argv, argc, optionCount);
  std::fflush(stdout);
  std::puts("All jobs finished");
  std::fflush(stdout);
  return run_startup_command(kTool);
}

int ordal_init(char** argv, int argc, int32_t kmer) {
  fastaSort(argv, argc, kmer);
  return 0;
}
