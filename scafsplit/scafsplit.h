// scafsplit: cuts scaffolds at runs of three or more N into contigs and
// writes the contigs (FASTQ or FASTA) and an AGP file describing each scaffold.
//
// Call chain: main -> ordal_init -> fastaSort -> Karvo_Stage. The splitting
// itself (Splitter, splitter.h) works on records and two open output files,
// so it can be driven without the command line.
#pragma once

#include <cstdint>
#include <string>

#include "io/output_file.h"
#include "run/options.h"
#include "run/run_frame.h"
#include "seq/fastx_reader.h"
#include "splitter.h"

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
  int32_t level = io::BgzfOutput::kDefaultLevel;  // deflate level of .gz outputs
  const char* SCGname = nullptr;
  bool quiet = false;  // -q
};

// The option table over `s`, and the rest of the command line.
run::OptionTable option_table(Settings& s);
extern const run::CommandSpec kSpec;

}  // namespace scafsplit

// Runs fastaSort and returns the exit status of a completed run (0).
// `summary` gets what the run read and wrote.
int ordal_init(const run::CommandLine& line, scafsplit::Settings& s, int argc, char** argv,
               run::Summary& summary);

// The whole job: option values, echo, Karvo_Stage, closing lines. Returns
// the status of the closing shell command.
int fastaSort(const run::CommandLine& line, scafsplit::Settings& s, int argc, char** argv,
              run::Summary& summary);

// Loads the input, splits every scaffold, writes the contigs and the AGP
// lines. Returns only on success; ends the process on failure.
void Karvo_Stage(const scafsplit::Settings& s, int argc, run::Summary& summary);

namespace scafsplit {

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
// the run started with (run::open_output). `totals` gets the records
// read and the contig bases written.
enum class Naming { now, byCaller };
struct SplitTotals {
  int64_t records = 0;
  int64_t bases = 0;
};
StreamResult split_file(const char* input, const char* contigPath, const char* agpPath,
                        const SplitSettings& settings, size_t readChunk = seq::FastRecordReader::kReadChunk,
                        Naming naming = Naming::now, std::string* problem = nullptr,
                        SplitTotals* totals = nullptr);

// The last step of a run: flushes the console lines, then gives the contig
// and AGP files their final names together, then closes standard output.
// False, after saying why, when any of these fails; the files under the
// final names are then left as they were. From the first rename on, the
// termination signals are held to the end of the process.
bool commit_outputs();

// Ends the process with status 1 when an output path names the input file,
// both outputs name one file, the AGP file is "-" (it is a file, only the
// contigs can take standard output), or an output cannot be made.
void check_output_paths(const Settings& s);

}  // namespace scafsplit
