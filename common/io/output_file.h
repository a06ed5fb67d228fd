// Buffered output to a file or to standard output that remembers the first
// write error, so a full disk ends the run with a failure instead of a
// silently short result. A file is written through replace_output, so a run
// that fails never leaves a partial file under the final name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "io/bgzf_output.h"
#include "io/side_worker.h"

namespace io {

class OutputFile {
 public:
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();

  // When the written file takes the final name: at close(), or only at
  // commit_replacements(), for a run that commits several outputs
  // together once everything is written.
  enum class Replace { onClose, held };

  // Opens `path` for writing (see replace_output). False (with errno set)
  // when it cannot. A name ending in ".gz" is written BGZF-compressed.
  // `level`: the deflate level (0-9) of a compressed output.
  bool open(const char* path, Replace when = Replace::onClose, int level = BgzfOutput::kDefaultLevel);
  // Writes to file descriptor 1; stdio's buffer must be flushed by the caller
  // before the first write.
  void attach_stdout() { attach(1); }
  // Writes to the open descriptor `fd`, which stays open.
  void attach(int fd);

  // From now on a full buffer is written by a second thread while the next
  // one fills (plain output to a descriptor the run opened; compressed
  // output and standard output stay on the caller's thread). The thread is
  // started at the first full buffer, so a small output never has one; when
  // none can be started the writes stay on the caller's thread. Costs a
  // second buffer.
  void write_behind();

  // From now on counts the line feeds that leave the buffer (before any
  // compression), for a summary of what was written; flush() first.
  void count_lines() { countLines_ = true; }
  int64_t lines() const { return lines_; }
  void write(const char* bytes, size_t n);
  void write(std::string_view text) { write(text.data(), text.size()); }
  // Writes `text` and a line feed.
  void write_line(std::string_view text);
  // Room for `n` bytes (at most 1 MiB) at the end of the buffer, to be
  // filled in place and handed over with commit(n): spares a copy for
  // output that is formatted as it is written.
  char* reserve(size_t n);
  void commit(size_t n) { used_ += n; }
  void flush();
  // Flushes and closes (standard output is flushed only), then puts a file
  // opened with Replace::onClose in place. False when any write, the flush,
  // the close or the replacing failed; error_text() then says why, and the
  // file under the final name is left as it was.
  bool close();
  std::string error_text() const;

 private:
  void drain(const char* bytes, size_t n);
  void tally(const char* bytes, size_t n);
  void write_out(const char* bytes, size_t n, int& error);
  bool behind() const { return behind_ && compressor_ == nullptr && ownsFd_; }
  // Waits until the second thread has written what it was handed, and takes
  // over its error.
  void settle();

  int fd_ = -1;
  bool ownsFd_ = false;
  int slot_ = -1;  // the pending replacement, see replace_output
  Replace when_ = Replace::onClose;
  int error_ = 0;
  std::vector<char> buf_;
  size_t used_ = 0;
  // Set for compressed output: bytes pass through it on their way out.
  std::unique_ptr<BgzfOutput> compressor_;
  std::vector<char> blocks_;
  // Write-behind: the buffer being written while buf_ fills, the thread
  // that writes it, and the error of its writes (read only after settle()).
  bool behind_ = false;
  std::vector<char> spare_;
  std::unique_ptr<SideWorker> writer_;
  int writerError_ = 0;
  bool countLines_ = false;
  int64_t lines_ = 0;
};

}  // namespace io
