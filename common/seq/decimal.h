// The unsigned decimal numbers of sequence files' side files: AGP
// coordinates and the columns of a FASTA/FASTQ index.
#pragma once

#include <cstdint>
#include <string_view>

namespace seq {

// `word` as a decimal number of 1 to 18 digits and nothing else (so sums of a
// few stay in range). False, with `value` unspecified, on anything else.
bool parse_decimal(std::string_view word, int64_t& value);

}  // namespace seq
