// The --help texts of the three programs built from hitsieve.cpp, indexed
// by HITSIEVE_VARIANT. Each option listed here is also in the program's man
// page (docs/man); a black-box test holds the two to the options the
// program accepts.
#pragma once

namespace hitsieve_help {

constexpr const char* kText[3] = {
    // hitsieve
    "Usage: hitsieve [option value]... <hit_file>\n"
    "\n"
    "Drops, within each read's block of hit lines, the hits to a subject longer\n"
    "than 5000 bases that the read hits at most three times, and prints every\n"
    "other line unchanged.\n"
    "\n"
    "Options (each takes one integer value; all must come before <hit_file>;\n"
    "an unknown option word or a value that is not a number is warned about):\n"
    "  -edge N       default 2000     accepted and ignored\n"
    "  -mod N        default 0        accepted and ignored\n"
    "  -type N       default 0        accepted and ignored\n"
    "  -tile N       default 0        accepted and ignored\n"
    "  -map N        default 2        accepted and ignored\n"
    "  -max N        default 100000   accepted and ignored\n"
    "  -file N       default 2        accepted and ignored\n"
    "  -h, --help    print this help and exit (as the only argument)\n"
    "  --version     print the version and exit (as the only argument)\n"
    "\n"
    "Input:  a vantor hit file, one hit per line, 13 fields separated by blanks\n"
    "        or tabs (see hitfile(5)); a regular file, plain, gzip or BGZF, read\n"
    "        three times. Memory: at most 64 MiB + 1 bit per line + what the\n"
    "        largest read group needs.\n"
    "Output: on standard output the start-up listing (ps aux | grep; date),\n"
    "        \"www: <lines> <hit_file>\", \"reads: <records> <hit_file>\", every kept\n"
    "        line and blank line unchanged, and \"Job finished for <lines> reads!\".\n"
    "\n"
    "Exit status: 0 when the run completed and every line was written;\n"
    "             1 on any failure, after a one-line message.\n",

    // hitsieve_merge
    "Usage: hitsieve_merge [option value]... <hit_file>\n"
    "\n"
    "Reads a hit file whose column 2 is an integer score and prints one merge\n"
    "line for each place where a read's hits pass from near the end of one\n"
    "subject to near the start of the next.\n"
    "\n"
    "Options (each takes one integer value; all must come before <hit_file>;\n"
    "an unknown option word or a value that is not a number is warned about):\n"
    "  -edge N       default 2000     accepted and ignored\n"
    "  -mod N        default 0        accepted and ignored\n"
    "  -type N       default 0        accepted and ignored\n"
    "  -tile N       default 0        accepted and ignored\n"
    "  -map N        default 2        accepted and ignored\n"
    "  -max N        default 100000   accepted and ignored\n"
    "  -file N       default 2        accepted and ignored\n"
    "  -h, --help    print this help and exit (as the only argument)\n"
    "  --version     print the version and exit (as the only argument)\n"
    "\n"
    "Input:  a vantor hit file, one hit per line, 13 fields separated by blanks\n"
    "        or tabs, column 2 an integer (see hitfile(5)); a regular file,\n"
    "        plain, gzip or BGZF, read three times. Memory: at most\n"
    "        64 MiB + 1 bit per line + what the largest read group needs.\n"
    "Output: on standard output the start-up listing (ps aux | grep; date),\n"
    "        \"reads: <records> <hit_file>\", one \"merge-<N>: ...\" line per\n"
    "        junction, and \"Job finished for <lines> reads!\".\n"
    "\n"
    "Exit status: 0 when the run completed and every line was written;\n"
    "             1 on any failure, after a one-line message.\n",

    // hitsieve_rc
    "Usage: hitsieve_rc [-rc 0|1] [option value]... <hit_file>\n"
    "\n"
    "Lists the reads more than half of whose hit lines lie on the strand chosen\n"
    "by -rc.\n"
    "\n"
    "Options (each takes one integer value; all must come before <hit_file>;\n"
    "an unknown option word or a value that is not a number is warned about):\n"
    "  -rc N         default 0        strand to count: 0 forward, 1 reverse\n"
    "                                 (any other value lists no read)\n"
    "  -edge N       default 2000     accepted and ignored\n"
    "  -mod N        default 0        accepted and ignored\n"
    "  -type N       default 0        accepted and ignored\n"
    "  -tile N       default 0        accepted and ignored\n"
    "  -map N        default 2        accepted and ignored\n"
    "  -file N       default 2        accepted and ignored\n"
    "  -h, --help    print this help and exit (as the only argument)\n"
    "  --version     print the version and exit (as the only argument)\n"
    "\n"
    "Input:  a vantor hit file, one hit per line, 13 fields separated by blanks\n"
    "        or tabs (see hitfile(5)); a regular file, plain, gzip or BGZF, read\n"
    "        three times. Memory: at most 64 MiB + 1 bit per line + what the\n"
    "        largest read group needs.\n"
    "Output: on standard output the start-up listing (ps aux | grep; date),\n"
    "        \"www: <lines> <hit_file>\", \"reads: <records> <hit_file>\", one read\n"
    "        name per line, and \"Job finished for <lines> reads!\".\n"
    "\n"
    "Exit status: 0 when the run completed and every line was written;\n"
    "             1 on any failure, after a one-line message.\n",
};

}  // namespace hitsieve_help
