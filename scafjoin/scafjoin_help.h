// The --help text of scafjoin, but for the usage lines and the option rows,
// which are printed from the option table. Each option is also in the man
// page (docs/man/scafjoin.1).
#pragma once

#include "run/options.h"

namespace scafjoin_help {

// Three passages, in the order of the fields of HelpText: what the tool does, the heading over the
// option rows, and the notes after them. Only a comma parts one passage from the next; without it
// the compiler joins the neighbouring literals into one field. Some values repeat what
// scafjoin.cpp does and must change with it: 4 MiB is kPiece, the gap quality ! is what join
// passes to fill, and status 1 is what refuse exits with. The range 0-9 of the level is not here
// but in the option table.
constexpr run::HelpText kText = {
    "Rebuilds the scaffolds (objects) of an AGP file from their contigs (components):\n"
    "each component line gives its range of a contig, reverse-complemented for\n"
    "orientation -, each gap line that many N. Checks the AGP (1.1 or 2.1) and\n"
    "that every component is in the contig file, and refuses any fault with its\n"
    "AGP line. The way back from scafsplit: scafsplit S C A; scafjoin A C S2.\n",
    "Options (anywhere on the line; \"--\" ends the options; an unknown option\n"
    "word or a value out of range is refused):\n",
    "Input:  AGP plain or gzip; contigs FASTA or FASTQ, plain, gzip or BGZF. Contigs\n"
    "        in AGP order are read in one pass; others through the faidx index\n"
    "        (.fai, .gzi), built when missing (plain gzip is then refused: bgzip it).\n"
    "Memory: the AGP lines, one contig (in order) or 4 MiB pieces of one (through the\n"
    "        index), the index, and for FASTQ the qualities of one scaffold.\n"
    "Output: scaffolds FASTA (a name ending .fa .fasta .fna) or FASTQ (.fq .fastq;\n"
    "        gap qualities !, contigs read from FASTA I), also with .gz; any other\n"
    "        name: the form of the contigs. Bases keep their case. A name ending in\n"
    "        .gz is written BGZF; console lines on standard output. A scaffold file\n"
    "        - is standard output (console lines then on standard error); either\n"
    "        input may be - (standard input), not both. No start-up listing.\n"
    "\n"
    "Exit status: 0 when every output was written in full (or the check passed);\n"
    "             1 on any failure, after a one-line message (also on standard error).\n"};

}  // namespace scafjoin_help
