/*
 * Turns the lines of an AGP file into scaffolds, or checks the lines against the contigs when
 * there is no writer. run checks the paths, opens the outputs, reads the AGP and hands its
 * component lines to a ContigFile. join then walks the same lines in the same order, asks the
 * ContigFile for the component of the next component line, and sends bases and gaps to the writer.
 * Lengths that changed travel back in a vector with a slot for every AGP line, from which the new
 * AGP is written. A fault found on the way returns as text, and run ends the process with it.
 */
#include "scafjoin.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "run/process.h"
#include "console/diagnostics.h"
#include "seq/iupac.h"
#include "console/progress.h"
#include "io/replace_output.h"
#include "io/same_file.h"
#include "run/run_frame.h"
#include "seq/sequence_form.h"

namespace scafjoin {

namespace {

constexpr const char* kTool = "scafjoin";
// Components are read and written in pieces of this size, so memory does
// not grow with the length of a contig read through the index.
constexpr int64_t kPiece = int64_t{4} << 20;

// Prints a failure as every error line is printed and ends the run with
// status 1; outputs not yet committed are removed by replace_output.
[[noreturn]] void refuse(const std::string& text) {
  console::progress_erase();
  console::line("ERROR scafjoin: " + text);
  // std::exit does not destroy the local objects of run, so removing unfinished outputs cannot be
  // left to the destructors of its OutputFile variables.
  std::exit(1);
}

std::string at_line(const char* agpName, int64_t number, const std::string& rule) {
  return std::string(agpName) + " line " + std::to_string(number) + ": " + rule;
}

// Writes bases [begin, end) of the current component, reverse-complemented
// when `reverse` (then read from its far end, piece by piece).
bool emit_component(ContigFile& contigs, int64_t begin, int64_t end, bool reverse, seq::FastxWriter& writer,
                    std::string& fault) {
  // Qualities are read only when both files are FASTQ.
  const bool fastq = contigs.form() == seq::SequenceForm::fastq && writer.form() == seq::SequenceForm::fastq;
  // After a reversal these views point into flipped and flippedQuals, which the next turn
  // overwrites, so a view holds for its own piece only. The two buffers stand outside the loop to
  // reuse their memory.
  std::string_view bases;
  std::string_view quals;
  std::string flipped;
  std::string flippedQuals;
  for (int64_t done = 0; done < end - begin;) {
    const int64_t take = std::min(kPiece, end - begin - done);
    // For 10 MiB and 4 MiB pieces, forward reads start at 0, 4 and 8 MiB. Reversed they cover
    // 6-10, 2-6 and 0-2 MiB, so that the flipped pieces follow each other in the order of the
    // reversed strand.
    const int64_t from = reverse ? end - done - take : begin + done;
    if (!contigs.read(from, from + take, bases, fastq ? &quals : nullptr, fault)) return false;
    if (reverse) {
      flipped.resize(bases.size());
      seq::iupac_reverse_complement(bases.data(), bases.size(), flipped.data());
      bases = flipped;
      // Qualities are reversed but not complemented: a score stays with its base. Without
      // qualities the view is empty, and so is the result.
      flippedQuals.assign(quals.rbegin(), quals.rend());
      quals = flippedQuals;
    }
    writer.bases(bases.data(), bases.size());
    // The count is passed even with a null pointer, as when FASTA contigs go to a FASTQ scaffold
    // and there are no scores to copy.
    writer.quals(fastq ? quals.data() : nullptr, bases.size());
    done += take;
  }
  return true;
}

// Counts how many component lines name each contig. The keys are views of the strings in
// file.lines, so the file must stay alive and its lines unchanged while the map is in use.
std::unordered_map<std::string_view, int64_t> count_uses(const seq::AgpFile& file) {
  std::unordered_map<std::string_view, int64_t> uses;
  for (const seq::AgpLine& line : file.lines) {
    if (!line.comment && !line.gap) ++uses[line.component];
  }
  return uses;
}

// The position in this list is the number join passes to ContigFile::find. Both must skip exactly
// the comment and gap lines, or join would get the record of another line.
std::vector<Component> components_of(const seq::AgpFile& file) {
  std::vector<Component> components;
  for (const seq::AgpLine& line : file.lines) {
    if (!line.comment && !line.gap) components.push_back({line.component, line.number});
  }
  return components;
}

}  // namespace

// Runs the same checks with or without a writer, so a passed check covers what a join would test.
// It adds to counts without clearing them, so they must come in at zero. On false, the writer may
// have received part of a scaffold and newComponentEnd may be partly filled; the caller must use
// neither.
bool join(const seq::AgpFile& file, const char* agpName, const char* contigName, ContigFile& contigs,
          seq::FastxWriter* writer, bool allowChanged, std::vector<int64_t>& newComponentEnd, JoinCounts& counts,
          std::string& fault) {
  const auto uses = count_uses(file);
  // Indexed by position in file.lines, comments and gaps included, unlike k, which counts
  // component lines alone.
  newComponentEnd.assign(file.lines.size(), 0);
  // A line from 1 that took part of a record read in order, of a contig
  // other lines name too: pieces of one record, unless a later line of that
  // name also gets a record of its own in order (scafsplit's repeated
  // names), which shows the record was this line's alone, and longer now.
  struct Shortened {
    // The AGP line number for the message, then the length of the record found and the
    // component_end the line gave.
    int64_t line;
    int64_t length;
    int64_t end;
  };
  std::unordered_map<std::string_view, Shortened> shortened;
  // Blames the earlier line, s.line, not the one being read when the conflict shows. Returns false
  // so that callers can return it directly.
  auto changed_under_repeated_name = [&](std::string_view name, const Shortened& s) {
    fault = at_line(agpName, s.line,
                    "component " + std::string(name) + " has " + std::to_string(s.length) + " bases in " + contigName +
                        ", not " + std::to_string(s.end) +
                        ": its length changed (polished?), and its name is on other records too, so the new length "
                        "cannot be taken; split with names unique in the file (scafsplit -unique 1)");
    return false;
  };
  size_t k = 0;  // component lines so far
  for (const seq::AgpObject& object : file.objects) {
    const seq::AgpLine& head = file.lines[object.first];
    if (writer != nullptr) writer->begin(head.object);
    size_t seen = 0;
    // object.count is compared with the lines that are not comments, so i may run further than
    // count: three lines with a comment between them take four steps.
    for (size_t i = object.first; seen < object.count; ++i) {
      const seq::AgpLine& line = file.lines[i];
      if (line.comment) continue;
      ++seen;
      // For a gap, end holds the gap length, which lets the span below serve both kinds of line.
      int64_t end = line.gap ? line.gapLength : line.componentEnd;
      if (!line.gap) {
        int64_t length = 0;
        bool inOrder = false;
        // k must advance once for every component line, also when only checking, to keep step with
        // components_of.
        if (!contigs.find(k++, length, inOrder, fault)) return false;
        if (uses.at(line.component) > 1) {
          const auto before = shortened.find(line.component);
          if (before != shortened.end()) {
            if (inOrder) return changed_under_repeated_name(line.component, before->second);
            shortened.erase(before);
          }
          if (inOrder && line.componentBeg == 1 && end < length) {
            shortened[line.component] = {line.number, length, end};
          }
        }
        // A contig that several lines name is one record cut into pieces:
        // only a line that alone names its contig, from 1, can tell that the
        // contig's length changed.
        const bool whole = line.componentBeg == 1 && uses.at(line.component) == 1;
        // Tested before the range check, since a whole contig that became shorter would otherwise
        // be refused as out of range even with -agp-out. A longer one is caught here as well.
        if (whole && end != length) {
          if (!allowChanged) {
            fault = at_line(agpName, line.number,
                            "component " + line.component + " has " + std::to_string(length) + " bases in " +
                                contigName + ", not " + std::to_string(end) +
                                ": its length changed (polished?); add -agp-out FILE to join the whole new "
                                "component and write the AGP with new coordinates");
            return false;
          }
          end = length;
          newComponentEnd[i] = length;
          ++counts.changed;
        } else if (end > length) {
          // Reached by lines that use part of a contig or share its name. Ending before the contig
          // does is no fault for them: 1..400 of 500 passes here, 200..600 does not.
          fault = at_line(agpName, line.number,
                          "component range " + std::to_string(line.componentBeg) + ".." + std::to_string(end) +
                              " lies outside " + line.component + ", which has " + std::to_string(length) +
                              " bases in " + contigName +
                              (allowChanged ? " (only a line that uses a whole component, 1 to its length, can "
                                              "take a new length)"
                                            : ""));
          return false;
        }
      }
      // AGP ranges count from 1 and include both ends: 101..200 is 200 - 101 + 1 = 100 bases, and
      // is passed to emit_component as [100, 200).
      const int64_t span = line.gap ? end : end - line.componentBeg + 1;
      // Compared by subtraction, because counts.bases + span could itself overflow, which is
      // undefined for signed integers.
      if (span > INT64_MAX - counts.bases) {
        fault = at_line(agpName, line.number, "the scaffolds reach past 9223372036854775807 bases (2^63 - 1)");
        return false;
      }
      counts.bases += span;
      // Placed after the count, so that a check also reports the scaffold bases.
      if (writer == nullptr) continue;
      if (line.gap) {
        writer->fill('N', '!', static_cast<size_t>(line.gapLength));
      } else if (!emit_component(contigs, line.componentBeg - 1, end, line.reverse, *writer, fault)) {
        return false;
      }
    }
    if (writer != nullptr) writer->end();
    ++counts.objects;
  }
  // Left: the last line of a name whose every line had a record of its own.
  const auto first = std::min_element(shortened.begin(), shortened.end(),
                                      [](const auto& a, const auto& b) { return a.second.line < b.second.line; });
  // The map has no fixed order, so the smallest line number is picked to report the same fault on
  // every run. By now all scaffolds have gone to the writer; the caller must still refuse them.
  return first == shortened.end() || changed_under_repeated_name(first->first, first->second);
}

namespace {

// Called before open_output, so a clash of names is refused before an output is created. An output
// path is null when not asked for: the scaffold file with -check, the new AGP without -agp-out.
void check_paths(const Settings& s) {
  const char* outputs[] = {s.scaffoldPath, s.agpOutPath};
  const char* inputs[] = {s.agpPath, s.contigPath};
  if (run::is_stream(s.agpPath) && run::is_stream(s.contigPath)) {
    refuse("the AGP and the contigs cannot both be standard input (-); name one of them as a file");
  }
  if (run::is_stream(s.agpOutPath)) {
    refuse("-agp-out cannot be standard output (-): only the scaffold file can; name a file");
  }
  for (const char* out : outputs) {
    if (out == nullptr || run::is_stream(out)) continue;
    // Scaffolds and console lines in one file would interleave.
    if (run::names_standard_output(out)) refuse(std::string("output file ") + out + " is standard output");
    for (const char* in : inputs) {
      if (io::same_file(out, in)) refuse(std::string("output file ") + out + " is the input file " + in);
    }
  }
  if (s.scaffoldPath != nullptr && s.agpOutPath != nullptr && io::same_file(s.scaffoldPath, s.agpOutPath)) {
    refuse("output files are the same file");
  }
}

// A scaffold file named as FASTA or FASTQ (scaffolds.fa) is written so;
// any other name takes the form of the contigs.
seq::SequenceForm scaffold_form(const char* path, seq::SequenceForm contigs) {
  switch (seq::form_by_name(path)) {
    case seq::NamedForm::fasta:
      return seq::SequenceForm::fasta;
    case seq::NamedForm::fastq:
      return seq::SequenceForm::fastq;
    case seq::NamedForm::none:
      break;
  }
  return contigs;
}

// A negative level stands for the default one.
void open_output(io::OutputFile& file, const char* path, int32_t level) {
  if (!run::open_output(file, path, level >= 0 ? level : io::BgzfOutput::kDefaultLevel)) {
    refuse(std::string("cannot create ") + path + ": " + std::strerror(errno));
  }
}

void print_warnings(const seq::AgpFile& file, const char* agpPath) {
  if (file.unknownEvidence > 0) {
    console::print("Warning: scafjoin: %s has linkage evidence outside the AGP 2.1 list in %" PRId64
                " gap lines (first %s); it changes no base and is kept as written\n",
                agpPath, file.unknownEvidence, file.firstUnknownEvidence.c_str());
  }
  // Also guards front(), which is undefined on an empty list.
  if (file.repeatedObjects.empty()) return;
  const auto& [name, line] = file.repeatedObjects.front();
  console::print("Warning: scafjoin: object %s is described again from line %" PRId64
              " (%zu repeated object names in all); each description is joined as a scaffold of its own\n",
              name.c_str(), line, file.repeatedObjects.size());
}

}  // namespace

int run(const Settings& s) {
  check_paths(s);
  // Outputs that cannot be made stop the run before any input is read.
  io::OutputFile scaffolds;
  io::OutputFile agpOut;
  if (!s.check) open_output(scaffolds, s.scaffoldPath, s.level);
  if (s.agpOutPath != nullptr) open_output(agpOut, s.agpOutPath, s.level);

  console::progress_stage("reading the AGP");
  seq::AgpFile file;
  std::string fault;
  if (!seq::read_agp_file(s.agpPath, file, fault)) refuse(fault);
  std::printf("AGP file: %s (%s, %zu objects, %" PRId64 " components, %" PRId64 " gaps)\n", s.agpPath,
              seq::agp_version_name(file.version), file.objects.size(), file.components, file.gaps);
  print_warnings(file, s.agpPath);

  ContigFile contigs;
  // The contigs are opened with the component list because how they are read depends on its order:
  // in one pass, or through the index.
  if (!contigs.open(s.contigPath, s.agpPath, components_of(file), fault)) refuse(fault);

  std::unique_ptr<seq::FastxWriter> writer;
  // With -check there is no scaffold name to judge by, and no writer is made from the form.
  const seq::SequenceForm outForm = s.check ? contigs.form() : scaffold_form(s.scaffoldPath, contigs.form());
  // A negative width is raised to 0 before the cast; -1 as size_t would be a huge line length.
  if (!s.check) writer = std::make_unique<seq::FastxWriter>(scaffolds, outForm, static_cast<size_t>(std::max(s.width, 0)));
  console::progress_stage(s.check ? "checking" : "joining");
  std::vector<int64_t> newComponentEnd;
  JoinCounts counts;
  if (!join(file, s.agpPath, s.contigPath, contigs, writer.get(), s.agpOutPath != nullptr, newComponentEnd, counts,
            fault)) {
    refuse(fault);
  }
  // The writer works on scaffolds, so it is destroyed before that file is closed.
  writer.reset();
  const char* form = contigs.form() == seq::SequenceForm::fastq ? "FASTQ" : "FASTA";
  std::printf("Contig file: %s (%s, %s)\n", s.contigPath, form, contigs.how_read().c_str());
  if (!contigs.index_note().empty()) std::printf("%s\n", contigs.index_note().c_str());
  if (!s.check) {
    run::close_output(kTool, scaffolds, s.scaffoldPath);
    std::printf("Scaffold file: %s (%s, %" PRId64 " scaffolds, %" PRId64 " bases)\n", s.scaffoldPath,
                outForm == seq::SequenceForm::fastq ? "FASTQ" : "FASTA",
                counts.objects, counts.bases);
  }
  if (s.agpOutPath != nullptr) {
    // Written even when no length changed, and also with -check. Slots left at 0 mark lines whose
    // component_end stays.
    agpOut.write(seq::rewrite_agp(file, newComponentEnd));
    run::close_output(kTool, agpOut, s.agpOutPath);
    std::printf("AGP with new coordinates: %s (%" PRId64 " components changed length)\n", s.agpOutPath,
                counts.changed);
  }
  if (s.check) {
    std::printf("Check passed: %s agrees with %s (%" PRId64 " scaffold bases)\n", s.agpPath, s.contigPath,
                counts.bases);
  }
  std::puts("Job finished");
  // A failure here gives status 1 and leaves out the summary.
  if (!run::finish(kTool, io::ReplacementHold::toExit)) return 1;
  // Comment lines are not counted as records. With -check counts.bases are bases checked, not
  // written, hence the 0.
  run::summarize(kTool, {.inputs = {s.agpPath, s.contigPath},
                               .records = file.components + file.gaps,
                               .written = s.check ? 0 : counts.bases,
                               .unit = "bases"});
  return 0;
}

}  // namespace scafjoin
