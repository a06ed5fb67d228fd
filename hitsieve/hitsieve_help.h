// The --help texts of the three programs built from hitsieve.cpp, indexed
// by HITSIEVE_VARIANT: all but the usage line and the option rows, which are
// printed from the option table. Each option is also in the program's man
// page (docs/man); a black-box test holds the two to the options the
// program accepts.
#pragma once

#include "run/options.h"

namespace hitsieve_help {

// One text serves all three entries of kText, so an edit here changes the help of each program.
// The compiler joins the adjacent literals with nothing between them, so every output line needs
// its own \n. The last literal ends in a colon and a line feed, which lets the option rows start
// on a fresh line below it. The exceptions -o and -part are spelled out by hand and do not follow
// the option table: another option with a non-integer value has to be added here too. At namespace
// scope constexpr gives internal linkage, so several sources can include this header without
// clashing definitions.
constexpr const char* kOptionsIntro =
    "Options (anywhere on the line; each takes one value, an integer but for -o and -part;\n"
    "\"--\" ends the options; an unknown option word or a value that is not a\n"
    "number is warned about):\n";

// The order is the index: 0 is hitsieve, 1 hitsieve_merge, 2 hitsieve_rc, so moving an entry gives
// a program another's help. Each entry holds the summary, the shared options text, then input,
// output and exit status. The figures are plain text, not derived from the rules: 5000 and "at
// most three times" repeat kMinDroppedSubject and kMaxRunToDrop in rules.h, and must be changed
// with them. "More than half" is the strict majority of StrandRule: 3 hits of 4 qualify, 2 of 4 do
// not. A fourth entry fails to compile until the array size is raised, but a missing one would
// compile as an empty entry.
constexpr run::HelpText kText[3] = {
    // hitsieve
    {
        "Drops, within each read's block of hit lines, the hits to a subject longer\n"
        "than 5000 bases that the read hits at most three times, and prints every\n"
        "other line unchanged.\n",
        kOptionsIntro,
        "Input:  a vantor hit file, one hit per line, 13 fields separated by blanks\n"
        "        or tabs (see hitfile(5)); a regular file, plain, gzip or BGZF, read\n"
        "        twice; with -o read once, and may also be a pipe or \"-\"\n"
        "        (standard input). Memory: at most 64 MiB + 1 bit per line + what the\n"
        "        largest read group needs.\n"
        "Output: on standard output the start-up listing (ps aux | grep; date;\n"
        "        left out with SIEVES_NO_LISTING=1),\n"
        "        \"www: <lines> <hit_file>\", \"reads: <records> <hit_file>\", every kept\n"
        "        line and blank line unchanged, and \"Job finished for <lines> reads!\".\n"
        "        With -o the data lines go to FILE, the other lines stay.\n"
        "\n"
        "Exit status: 0 when the run completed and every line was written;\n"
        "             1 on any failure, after a one-line message.\n"},

    // hitsieve_merge
    {
        "Reads a hit file whose column 2 is an integer score and prints one merge\n"
        "line for each place where a read's hits pass from near the end of one\n"
        "subject to near the start of the next.\n",
        kOptionsIntro,
        "Input:  a vantor hit file, one hit per line, 13 fields separated by blanks\n"
        "        or tabs, column 2 an integer (see hitfile(5)); a regular file,\n"
        "        plain, gzip or BGZF, read once (twice when no temporary file can be\n"
        "        made in $TMPDIR for the merge lines); with -o it may also be a pipe\n"
        "        or \"-\" (standard input). Memory: at most\n"
        "        64 MiB + 1 bit per line + what the largest read group needs.\n"
        "Output: on standard output the start-up listing (ps aux | grep; date;\n"
        "        left out with SIEVES_NO_LISTING=1),\n"
        "        \"reads: <records> <hit_file>\", one \"merge-<N>: ...\" line per\n"
        "        junction, and \"Job finished for <lines> reads!\".\n"
        "        With -o the data lines go to FILE, the other lines stay.\n"
        "\n"
        "Exit status: 0 when the run completed and every line was written;\n"
        "             1 on any failure, after a one-line message.\n"},

    // hitsieve_rc
    {
        "Lists the reads more than half of whose hit lines lie on the strand chosen\n"
        "by -rc.\n",
        kOptionsIntro,
        "Input:  a vantor hit file, one hit per line, 13 fields separated by blanks\n"
        "        or tabs (see hitfile(5)); a regular file, plain, gzip or BGZF, read\n"
        "        once (twice when no temporary file can be made in $TMPDIR\n"
        "        for the read names); with -o read once, and may also be a pipe or\n"
        "        \"-\" (standard input). Memory: at most 64 MiB + 1 bit per line + what\n"
        "        the largest read group needs.\n"
        "Output: on standard output the start-up listing (ps aux | grep; date;\n"
        "        left out with SIEVES_NO_LISTING=1),\n"
        "        \"www: <lines> <hit_file>\", \"reads: <records> <hit_file>\", one read\n"
        "        name per line, and \"Job finished for <lines> reads!\".\n"
        "        With -o the data lines go to FILE, the other lines stay.\n"
        "\n"
        "Exit status: 0 when the run completed and every line was written;\n"
        "             1 on any failure, after a one-line message.\n"},
};

}  // namespace hitsieve_help
