// The two forms of a sequence file, and what the name of one says about its
// form, for the tools that write contigs or scaffolds: a reader goes by the
// file name.
#pragma once

#include <string_view>

namespace seq {

enum class SequenceForm { fasta, fastq };

enum class NamedForm { none, fasta, fastq };

// .fa, .fasta, .fna: FASTA; .fq, .fastq: FASTQ; each also followed by .gz,
// in any letter case. Any other name says nothing.
NamedForm form_by_name(std::string_view path);

// Quality character of a base written to FASTQ from a record that has no
// qualities (Phred 40).
constexpr char kNoQuality = 'I';

}  // namespace seq
