// scafsplit's driver: the settings, the stage functions (ordal_init,
// fastaSort, Karvo_Stage) and the run that reads the scaffolds one at a time
// and hands them to the splitter (splitter.cpp).

#include "scafsplit.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>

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

void echo_command_line(int argc, char** argv) {
  for (int i = 0; i < argc; ++i) std::printf("%s ", argv[i]);
  std::putchar('\n');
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
      console::line(kMessages[i]);
      return false;
    }
  }
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------

namespace scafsplit {

run::OptionTable option_table(Settings& s) {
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
      {.word = "-SCG", .kind = run::OptionKind::word, .help = "echoed once on the console", .text = &s.SCGname,
       .valueName = "name"},
      {.word = "-unique",
       .help = "contig numbers never restart, so every contig\nname is unique in the file; 0: they restart\n"
               "when the first five characters of the\nscaffold name change (names may repeat)",
       .number = &s.unique_flag,
       .usage = "0|1"},
      {.word = "-names",
       .kind = run::OptionKind::word,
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
      run::level_option(s.level, "deflate level (0-9) of an output named .gz"),
      run::quiet_option(s.quiet),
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

const run::CommandSpec kSpec = {.tool = kTool,
                             .files = "<scaffold file> <contig file> <agp file>",
                             .moreUsage = "Note: for all default values, the use of any parameters is optional.\n"};

namespace {

// Without -fastq the contig file's name tells its form where it says one
// (contigs.fa), as every reader of the file will take it.
SplitSettings split_settings(const Settings& s) {
  const auto named = s.contigs != nullptr ? seq::form_by_name(s.contigs) : seq::NamedForm::none;
  const bool fastq =
      s.fastq_given || named == seq::NamedForm::none ? s.fastq_flag != 0 : named == seq::NamedForm::fastq;
  SplitSettings settings;
  settings.form = fastq ? seq::SequenceForm::fastq : seq::SequenceForm::fasta;
  settings.uniqueNames = s.unique_flag != 0;
  settings.agp = s.agp_version == 2 ? seq::AgpVersion::v2_1 : seq::AgpVersion::v1_1;
  settings.level = s.level;
  settings.names = std::strcmp(s.names, "scaffold") == 0 ? ContigNames::scaffold : ContigNames::number;
  settings.keepCase = s.keep_case != 0;
  return settings;
}

}  // namespace

StreamResult split_file(const char* input, const char* contigPath, const char* agpPath,
                        const SplitSettings& settings, size_t readChunk, Naming naming,
                        std::string* problem, SplitTotals* totals) {
  seq::FastRecordReader reader(kQualityThreshold, INT32_MAX, readChunk);
  if (!reader.open(input)) return StreamResult::loadFailed;

  // The outputs are opened at the first record, or at the end of a load
  // without records, so that an input with no entry line creates nothing.
  // The console lines of the split must follow the loader's totals line,
  // which only the end of the input settles: they are held back until then.
  io::OutputFile contigs;
  io::OutputFile agp;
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
  auto open_one = [&settings, problem](io::OutputFile& file, const char* path) {
    if (path == nullptr) return false;
    if (run::open_output(file, path, settings.level)) return true;
    if (problem != nullptr) *problem = console::with_reason("", path, errno);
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
    io::abandon_replacements();
  };

  seq::SeqRecord rec;
  while (reader.next(rec)) {
    if (!opened) open_outputs();
    if (splitter == nullptr) continue;  // the run fails once the totals are out
    if (reader.header_holds_nul()) {
      // The name would end at the NUL: two scaffolds could share one name.
      remove_outputs();
      std::string shown;
      for (const char c : reader.full_name()) shown += c == '\0' ? std::string("\\0") : std::string(1, c);
      console::print("ERROR Karvo_Stage: scaffold header %s holds a NUL byte \n", shown.c_str());
      return StreamResult::nameWithNul;
    }
    if (std::strchr(rec.name, '\t') != nullptr) {
      // A tab in the name would shift the columns of its AGP lines.
      remove_outputs();
      console::print("ERROR Karvo_Stage: scaffold name %s holds a tab \n", rec.name);
      return StreamResult::nameWithTab;
    }
    if (rec.name[0] == '#') {
      // An AGP line that begins with # is a comment: the object would vanish.
      remove_outputs();
      console::print("ERROR Karvo_Stage: scaffold name %s begins with # \n", rec.name);
      return StreamResult::nameWithHash;
    }
    ++recordNumber;
    if (settings.names == ContigNames::scaffold) {
      const auto [first, isNew] = firstRecord.try_emplace(rec.name, recordNumber);
      if (!isNew) {
        remove_outputs();
        console::print("ERROR Karvo_Stage: scaffold name %s repeats (records %" PRId64 " and %" PRId64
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
  if (!run::finish_stdout(kTool)) {
    remove_outputs();
    return StreamResult::consoleFailed;
  }
  if (naming == Naming::byCaller) return StreamResult::done;
  std::string failed;
  if (!io::commit_replacements(failed)) {
    if (problem != nullptr) *problem = std::strerror(errno);
    return failed == (contigPath != nullptr ? contigPath : "") ? StreamResult::contigWriteFailed
                                                               : StreamResult::agpWriteFailed;
  }
  return StreamResult::done;
}

bool commit_outputs() { return run::finish(kTool, io::ReplacementHold::toExit); }

void check_output_paths(const Settings& s) {
  if (run::is_stream(s.agp)) {
    console::line("ERROR main:: the AGP file cannot be standard output (-); name a file, only the contig file "
                      "can be - ");
    std::exit(1);
  }
  for (const char* out : {s.contigs, s.agp}) {
    if (run::is_stream(out)) continue;
    if (io::same_file(out, s.input)) {
      console::print("ERROR main:: output file %s is the input file \n", out);
      std::exit(1);
    }
  }
  if (!run::is_stream(s.contigs) && io::same_file(s.contigs, s.agp)) {
    console::line("ERROR main:: output files are the same file ");
    std::exit(1);
  }
  for (const char* out : {s.contigs, s.agp}) {
    if (!run::is_stream(out) && run::names_standard_output(out)) {
      console::print("ERROR main:: output file %s is standard output \n", out);
      std::exit(1);
    }
  }
  // Known before the input is read: an output that cannot be made.
  for (const char* out : {s.contigs, s.agp}) {
    if (!run::can_create(out)) {
      console::line("Unable to open file for fastq out " + console::with_reason("", out, errno));
      std::exit(1);
    }
  }
}

}  // namespace scafsplit

// ---------------------------------------------------------------------------

void Karvo_Stage(const scafsplit::Settings& s, int argc, run::Summary& summary) {
  std::printf("Relation matrix finished: %d\n", 1 + s.optionWords);
  std::printf("names: %s %d %d\n", s.input, 0, argc);

  const char* contigPath = s.contigs;
  const char* agpPath = s.agp;
  using scafsplit::StreamResult;
  console::progress_input(s.input);
  console::progress_stage("splitting");
  // The files take their names at the very end (commit_outputs), after the
  // closing command: a signal before then leaves the old files.
  std::string problem;
  scafsplit::SplitTotals totals;
  switch (scafsplit::split_file(s.input, contigPath, agpPath, scafsplit::split_settings(s), seq::FastRecordReader::kReadChunk,
                                scafsplit::Naming::byCaller, &problem, &totals)) {
    case StreamResult::done:
      summary = {.inputs = {s.input}, .records = totals.records, .written = totals.bases, .unit = "bases"};
      return;
    case StreamResult::loadFailed:
      console::line("ERROR pileup: no data found");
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
      console::line("Unable to open file for fastq out" + (problem.empty() ? "" : " " + problem));
      break;
    case StreamResult::contigWriteFailed:
      run::write_error(kTool, run::output_name(contigPath), problem);
      break;
    case StreamResult::agpWriteFailed:
      run::write_error(kTool, agpPath, problem);
      break;
  }
  std::exit(1);
}

int fastaSort(const run::CommandLine& line, scafsplit::Settings& s, int argc, char** argv,
              run::Summary& summary) {
  std::puts("Input data starts ...");
  run::listing(kTool);
  run::apply_options(scafsplit::kSpec, line);
  echo_command_line(argc, argv);
  if (s.SCGname != nullptr) std::printf("SCG name:          %s\n", s.SCGname);
  std::fflush(stdout);
  // Karvo_Stage's first line continues this one.
  std::printf("Input file: %s ", s.input);
  Karvo_Stage(s, argc, summary);
  std::fflush(stdout);
  std::puts("All jobs finished");
  std::fflush(stdout);
  return run::listing(kTool);
}

int ordal_init(const run::CommandLine& line, scafsplit::Settings& s, int argc, char** argv,
               run::Summary& summary) {
  fastaSort(line, s, argc, argv, summary);
  return 0;
}
