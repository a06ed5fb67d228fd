// The --help text of scafsplit, but for the usage line and the option rows,
// which are printed from the option table. Each option is also in the man
// page (docs/man/scafsplit.1); a black-box test holds both to the options
// the program accepts.
#pragma once

#include "run/options.h"

namespace scafsplit_help {

constexpr run::HelpText kText = {
    "Cuts every scaffold at each run of three or more N into contigs, and writes\n"
    "the contigs (FASTQ or FASTA) and an AGP file that rebuilds the scaffolds.\n",
    "Options (anywhere on the line; each takes one value word; \"--\" ends the\n"
    "options; an unknown option word or a value that is not a number is warned\n"
    "about):\n",
    "Input:  FASTA or FASTQ, both kinds may be mixed; FASTQ qualities as Phred+33\n"
    "        characters or blank-separated numbers; plain, gzip or BGZF; LF or\n"
    "        CR LF line ends. Read one scaffold at a time: memory for the largest\n"
    "        scaffold plus a few MiB. A name beginning with # is refused.\n"
    "Output: contigs contig_000000000, contig_000000001, ... to <contig file>;\n"
    "        one tab-separated AGP line per contig and per gap to <agp file>;\n"
    "        a name ending in .gz is written BGZF-compressed; a contig file - is\n"
    "        standard output (the AGP file is always a file); progress lines on\n"
    "        standard output (on standard error with -), the start-up listing\n"
    "        unless SIEVES_NO_LISTING=1.\n"
    "\n"
    "Exit status: 0 when both files were written in full;\n"
    "             1 on any failure, after a one-line message.\n"};

}  // namespace scafsplit_help
