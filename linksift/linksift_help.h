// The --help text of linksift, but for the usage line and the option rows,
// which are printed from the option table. Each option is also in the man
// page (docs/man/linksift.1); a black-box test holds both to the options
// the program accepts.
#pragma once

#include "run/options.h"

namespace linksift_help {

constexpr run::HelpText kText = {
    "Drops every merge link whose column 4 differs from the previous link's\n"
    "column 4 while its column 5 equals the previous link's column 6, reports\n"
    "it, and copies every other line to the output file.\n",
    "Options (anywhere on the line; each takes one value, an integer but for\n"
    "-part; \"--\" ends the options; an unknown option word or a value that is\n"
    "not a number is warned about):\n",
    "Input:  one link per line, 13 fields separated by blanks or tabs: three\n"
    "        words (column 2 at most 60 characters) and ten integers; a regular\n"
    "        file, plain, gzip or BGZF, read three times. Memory: at most\n"
    "        64 MiB + 1 bit per line.\n"
    "Output: the kept lines, unchanged and in order, to <output_link_file>\n"
    "        (created or replaced; BGZF-compressed when its name ends in .gz;\n"
    "        - : standard output, the console then on standard error); on\n"
    "        standard output the start-up listing (not with SIEVES_NO_LISTING=1),\n"
    "        \"reads: <lines> 0 0 <in> <out>\" and one \"reads: ...\" line per\n"
    "        dropped link.\n"
    "\n"
    "Exit status: 0 when the output file was written and closed in full;\n"
    "             1 on any failure, after a one-line message.\n"};

}  // namespace linksift_help
