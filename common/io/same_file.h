// Whether two paths name one file, for refusing an output that would
// overwrite an input.
#pragma once

namespace io {

// True when the two paths name one file: the same device and inode when both
// exist, otherwise the same path once normalised.
bool same_file(const char* a, const char* b);

}  // namespace io
