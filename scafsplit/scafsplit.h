// scafsplit: cuts scaffolds at runs of three or more N into contigs and
// writes the contigs (FASTQ or FASTA) and an AGP file describing each scaffold.
//
// Call chain: main -> ordal_init -> fastaSort -> Karvo_Stage. The splitting
// itself (split_entries) works on loaded records and two open output files,
// so it can be driven without the command line.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "seq/fastx.h"
#include "seq/fastx_reader.h"
#include "run/options.h"
#include "io/output_file.h"
#include "run/run_frame.h"
#include "seq/sequence_form.h"

namespace scafsplit {

// The command line. Only the files, -fastq, -unique, -names, -keep-case,
// -agp, -level and -SCG are read; the others are accepted and stored for the stages that once
// followed the split.
struct Settings {
  const char* input = nullptr;
  const char* contigs = nullptr;
  const char* agp = nullptr;
  int optionWords = 0;  // the words the options took, values included
  int32_t kmer = 17;
  int32_t K2_LEN = 17;
  int32_t mhist = 10;
  int32_t mhist2 = 2;
  int32_t nmatch = 30;
  int32_t nmatch2 = 30;
  int32_t fastq_flag = 1;
  bool fastq_given = false;  // -fastq was given a number; otherwise the contig file's name decides
  int32_t breakmod = 0;
  int32_t NEDGE = 250;
  int32_t N_SET = 2000;
  int32_t N2_SET = 12000;
  int32_t unique_flag = 1;  // 0: contig numbers restart when the name prefix changes
  int32_t agp_version = 1;  // 2: AGP 2.1 lines; anything else: the 1.1 layout
  int32_t keep_case = 0;    // non-zero: bases keep their input case
  const char* names = "number";  // "number" or "scaffold"
  int32_t level = BgzfOutput::kDefaultLevel;  // deflate level of .gz outputs
  const char* SCGname = nullptr;
  bool quiet = false;  // -q
};

// The option table over `s`, and the rest of the command line.
options::Table option_table(Settings& s);
extern const options::Spec kSpec;

}  // namespace scafsplit

// Runs fastaSort and returns the exit status of a completed run (0).
// `summary` gets what the run read and wrote.
int ordal_init(const options::CommandLine& line, scafsplit::Settings& s, int argc, char** argv,
               run_frame::Summary& summary);

// The whole job: option values, echo, Karvo_Stage, closing lines. Returns
// the status of the closing shell command.
int fastaSort(const options::CommandLine& line, scafsplit::Settings& s, int argc, char** argv,
              run_frame::Summary& summary);

// Loads the input, splits every scaffold, writes the contigs and the AGP
// lines. Returns only on success; ends the process on failure.
void Karvo_Stage(const scafsplit::Settings& s, int argc, run_frame::Summary& summary);

namespace scafsplit {

enum class ContigForm { fastq, fasta };

// v1_1: today's lines (8-column gap lines of type fragment). v2_1: a
// version header, 9-column gap lines, and each scaffold trimmed to the span
// from its first written contig to its last.
enum class AgpLayout { v1_1, v2_1 };

// number: contig_%09d from a counter; scaffold: the scaffold's name and the
// contig's place in it (kScaffoldPlace), unique wherever the scaffold names are.
enum class ContigNames { number, scaffold };

// Joins a scaffold's name and a contig's place in it (1, 2, ...): "scf7_ctg2".
// Neither a colon nor a dash before digits, which region syntax
// (name:beg-end) would read, and no dot before digits, which reads as an
// accession's version.
constexpr const char* kScaffoldPlace = "_ctg";

struct SplitSettings {
  ContigForm form = ContigForm::fastq;
  bool uniqueNames = true;  // contig numbers never restart (false: they restart with the name prefix)
  AgpLayout agp = AgpLayout::v1_1;
  int level = BgzfOutput::kDefaultLevel;  // deflate level of a .gz output
  ContigNames names = ContigNames::number;
  bool keepCase = false;  // write bases in their input case (soft-masking kept)
};

// Quality character given to every base of a FASTQ contig whose scaffold was
// loaded without qualities (Phred 40).
constexpr char kNoQualityChar = sequence_form::kNoQuality;

// A final contig shorter than this is not written.
constexpr int32_t kMinFinalContig = 10;

// Splits scaffolds one at a time, in input order, into the two outputs. The
// console lines (one per change of name prefix, and the warning when contig
// names start to repeat) are printed, or appended to `held` when it is set.
class Splitter {
 public:
  Splitter(const SplitSettings& settings, OutputFile& contigs, OutputFile& agp, std::string* held);
  ~Splitter();
  Splitter(const Splitter&) = delete;
  Splitter& operator=(const Splitter&) = delete;
  // Upper-cases the bases of `rec` in place as it scans them (its `data`
  // must be writable, unless the bases are upper case already or the
  // settings keep the case).
  void add(const SeqRecord& rec);
  // The bases of the contigs written so far.
  int64_t bases_written() const;

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

// Writes the contigs and AGP lines of records[0..n) (upper-casing their
// bases in place, as Splitter::add does) and prints the console lines.
void split_entries(const SeqRecord* records, int32_t n, const SplitSettings& settings, OutputFile& contigs,
                   OutputFile& agp);
void split_entries(const SeqRecord* records, int32_t n, ContigForm form, OutputFile& contigs,
                   OutputFile& agp);

enum class StreamResult {
  done,
  loadFailed,
  scratchFailed,
  openFailed,
  contigWriteFailed,
  agpWriteFailed,
  nameWithTab,
  nameWithNul,
  nameWithHash,  // a name that an AGP reader would take for a comment
  nameRepeated,  // with ContigNames::scaffold: contig names would repeat
  consoleFailed,  // standard output could not take the console lines
};

// Reads `input` one scaffold at a time and splits each as it comes, into the
// contig and AGP files (created at the first scaffold). Prints the loader's
// lines, then the split's console lines. On a failed load the outputs are
// removed again; the caller prints the message of any other failure. With
// Naming::byCaller the finished files keep their temporary names for
// commit_outputs() to rename, after the run's closing command. When an
// output cannot be created, `problem` gets "<path>: <reason>"; when one
// cannot be written, the reason. An output named "-" is the standard output
// the run started with (run_frame::open_output). `totals` gets the records
// read and the contig bases written.
enum class Naming { now, byCaller };
struct SplitTotals {
  int64_t records = 0;
  int64_t bases = 0;
};
StreamResult split_file(const char* input, const char* contigPath, const char* agpPath,
                        const SplitSettings& settings, size_t readChunk = FastRecordReader::kReadChunk,
                        Naming naming = Naming::now, std::string* problem = nullptr,
                        SplitTotals* totals = nullptr);

// The first record whose name holds a tab, or null. AGP columns are
// separated by tabs, so such a name cannot be written to an AGP line.
const SeqRecord* name_with_tab(const SeqRecord* records, int32_t n);

// True when the two paths name one file: the same device and inode when both
// exist, otherwise the same path once normalised.
bool same_file(const char* a, const char* b);

// The last step of a run: flushes the console lines, then gives the contig
// and AGP files their final names together, then closes standard output.
// False, after saying why, when any of these fails; the files under the
// final names are then left as they were. From the first rename on, the
// termination signals are held to the end of the process.
bool commit_outputs();

// The settings of a split that the command line gives.
SplitSettings split_settings(const Settings& s);

// Ends the process with status 1 when an output path names the input file,
// both outputs name one file, the AGP file is "-" (it is a file, only the
// contigs can take standard output), or an output cannot be made.
void check_output_paths(const Settings& s);

}  // namespace scafsplit
