// The --help text of scafsplit. Each option listed here is also in the man
// page (docs/man/scafsplit.1); a black-box test holds both to the options
// the program accepts.
#pragma once

namespace scafsplit_help {

constexpr const char* kText =
    "Usage: scafsplit <scaffold file> <contig file> <agp file> [option value]...\n"
    "\n"
    "Cuts every scaffold at each run of three or more N into contigs, and writes\n"
    "the contigs (FASTQ or FASTA) and an AGP file that rebuilds the scaffolds.\n"
    "\n"
    "Options (each takes one value word; all come after the three file names;\n"
    "an unknown option word or a value that is not a number is warned about):\n"
    "  -fastq N      default 1        0: contigs in FASTA form, 60 bases a line;\n"
    "                                 any other number: FASTQ form\n"
    "  -SCG name     default none     echoed once on the console\n"
    "  -unique N     default 0        any other number: contig numbers never\n"
    "                (1 with -agp 2)  restart, so every contig name is unique\n"
    "  -agp N        default 1        2: AGP 2.1 (header line, 9-column gap lines);\n"
    "                                 any other number: the AGP 1.1 layout\n"
    "  -level N      default 1        deflate level (0-9) of an output named .gz\n"
    "  -kmer N       default 17       accepted and ignored\n"
    "  -kmer2 N      default 17       accepted and ignored\n"
    "  -depth N      default 10       accepted and ignored\n"
    "  -depth2 N     default 2        accepted and ignored\n"
    "  -match N      default 30       accepted and ignored\n"
    "  -match2 N     default 30       accepted and ignored\n"
    "  -break N      default 0        accepted and ignored\n"
    "  -matrix N     default 250      accepted and ignored\n"
    "  -set N        default 2000     accepted and ignored\n"
    "  -set2 N       default 12000    accepted and ignored\n"
    "  -h, --help    print this help and exit (as the only argument)\n"
    "  --version     print the version and exit (as the only argument)\n"
    "\n"
    "Input:  FASTA or FASTQ, both kinds may be mixed; FASTQ qualities as Phred+33\n"
    "        characters or blank-separated numbers; plain, gzip or BGZF; LF or\n"
    "        CR LF line ends. Read one scaffold at a time: memory for the largest\n"
    "        scaffold plus a few MiB. A name beginning with # is refused.\n"
    "Output: contigs contig_000000000, contig_000000001, ... to <contig file>;\n"
    "        one tab-separated AGP line per contig and per gap to <agp file>;\n"
    "        a name ending in .gz is written BGZF-compressed; progress lines on\n"
    "        standard output.\n"
    "\n"
    "Exit status: 0 when both files were written in full;\n"
    "             1 on any failure, after a one-line message.\n";

}  // namespace scafsplit_help
