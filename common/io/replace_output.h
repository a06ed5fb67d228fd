// Output files that are replaced whole or not at all.
//
// A regular file (or a name not yet taken) is written through a temporary
// file ".<name>.XXXXXX" in the destination's own folder, which a rename puts
// in place of the final name only when the run commits. A run that ends
// without committing, by a failure, by std::exit or by a termination signal,
// removes its temporaries and leaves whatever stood under the final name as
// it was. Only SIGKILL (or a crash) can leave a temporary behind, never a
// partial file under the final name.
//
// Anything that is not a regular file (a device such as /dev/null, a FIFO, a
// terminal, /dev/stdout and other /proc/self/fd names) is written directly.
// A final name that is a symbolic link replaces the file the link points to
// and keeps the link. A replaced file keeps its permission bits (and, where
// the process may, its owner); a new one gets 0666 less the umask.
//
// No fsync: this guards against failed and killed runs, not power loss.
#pragma once

#include <string>

namespace io {

struct OpenedReplacement {
  int fd = -1;    // -1 when the output could not be opened (errno says why)
  int slot = -1;  // the pending replacement, or -1 when written directly
};

// Opens `path` for writing as described above.
OpenedReplacement open_replacement(const char* path);

// Renames one pending temporary onto its final name. False with errno set
// when the rename fails; the temporary is then removed.
bool commit_replacement(int slot);

// Renames every pending temporary, with the termination signals held off
// until all are done, so a signal cannot leave one output new and another
// old. On failure stores the name (as given) of the output that could not
// be locked or replaced in `failedName`, removes the temporaries not yet
// renamed, puts back the old files of those outputs and returns false with
// errno set; lock_failure() then says whether it was the lock.
//
// The renames are made short and kept apart from other runs: an exclusive
// lock on each final name (a hidden ".<name>.lock" beside it, removed
// again) makes a second run committing to the same names wait until this
// one ends. A lock that cannot be had (a lock file another user's run left
// unreadable, a file system without lock service: ENOLCK, a lock name that
// is a symbolic link or not a regular file) fails the commit rather than
// renaming unguarded. Each old file is kept under ".<temporary name>.old"
// until every rename is done: a hard link, so that no rename has to free an
// old file's blocks (for a large file a good part of a second), or where no
// link can be made the file itself, moved there (the final name is then
// free for the moment between that move and the rename). The renames run
// in the order the outputs were opened.
//
// With `Hold::toExit` the signals stay held after the renames until the
// process ends: a signal that arrives then is dropped and the run ends as
// it would have, so only a run that exits early can report a signal. For the
// very end of a run.
enum class ReplacementHold { duringRenames, toExit };
bool commit_replacements(std::string& failedName, ReplacementHold hold = ReplacementHold::duringRenames);

// After commit_all() failed for want of a lock, the reason as
// "cannot lock <name>: <lock file> is a symbolic link" or
// "cannot lock <name>: <lock file>: <system reason>"; empty otherwise.
const std::string& replacement_lock_failure();

// Removes the temporary of one slot, or of every pending slot. Also done at
// exit and on a termination signal for whatever was not committed.
void abandon_replacement(int slot);
void abandon_replacements();

// The temporary's path of a pending slot (empty otherwise), for tests.
std::string replacement_path(int slot);

}  // namespace io
