#include "io/bgzf_output.h"

#include <htslib/bgzf.h>

#include <cstring>
#include <system_error>
#include <thread>

namespace io {

namespace {

// Below this, a second thread costs more than it saves.
constexpr size_t kParallelBlocks = 4;

// Compresses `count` blocks of BGZF_BLOCK_SIZE (the last may be shorter) into
// consecutive BGZF_MAX_BLOCK_SIZE slots of `out`, recording each size.
bool compress_slots(const char* bytes, size_t n, size_t first, size_t step, char* out, size_t* sizes, int level) {
  const size_t count = (n + BGZF_BLOCK_SIZE - 1) / BGZF_BLOCK_SIZE;
  for (size_t k = first; k < count; k += step) {
    const size_t at = k * BGZF_BLOCK_SIZE;
    const size_t len = n - at < BGZF_BLOCK_SIZE ? n - at : BGZF_BLOCK_SIZE;
    sizes[k] = BGZF_MAX_BLOCK_SIZE;
    if (bgzf_compress(out + k * BGZF_MAX_BLOCK_SIZE, &sizes[k], bytes + at, len, level) != 0) return false;
  }
  return true;
}

}  // namespace

bool BgzfOutput::wanted_for(const char* path) {
  const size_t n = std::strlen(path);
  return n >= 3 && std::strcmp(path + n - 3, ".gz") == 0;
}

bool BgzfOutput::compress(const char* bytes, size_t n, std::vector<char>& blocks) {
  const size_t count = (n + BGZF_BLOCK_SIZE - 1) / BGZF_BLOCK_SIZE;
  std::vector<char> slots(count * BGZF_MAX_BLOCK_SIZE);
  std::vector<size_t> sizes(count);
  bool ok = true;
  std::thread helper;
  bool helperOk = true;
  if (count >= kParallelBlocks) {
    try {
      helper = std::thread([&] { helperOk = compress_slots(bytes, n, 1, 2, slots.data(), sizes.data(), level_); });
    } catch (const std::system_error&) {
      // No thread to be had: this one compresses every block.
    }
  }
  if (helper.joinable()) {
    // Two threads take every other block: the output is the same bytes.
    ok = compress_slots(bytes, n, 0, 2, slots.data(), sizes.data(), level_);
    helper.join();
    ok = ok && helperOk;
  } else {
    ok = compress_slots(bytes, n, 0, 1, slots.data(), sizes.data(), level_);
  }
  if (!ok) return false;
  for (size_t k = 0; k < count; ++k) {
    const char* block = slots.data() + k * BGZF_MAX_BLOCK_SIZE;
    blocks.insert(blocks.end(), block, block + sizes[k]);
  }
  return true;
}

bool BgzfOutput::add(const char* bytes, size_t n, std::vector<char>& blocks) {
  if (!pending_.empty()) {
    const size_t take = std::min(n, BGZF_BLOCK_SIZE - pending_.size());
    pending_.append(bytes, take);
    bytes += take;
    n -= take;
    if (pending_.size() < BGZF_BLOCK_SIZE) return true;
    if (!compress(pending_.data(), pending_.size(), blocks)) return false;
    pending_.clear();
  }
  const size_t whole = n - n % BGZF_BLOCK_SIZE;
  if (whole > 0 && !compress(bytes, whole, blocks)) return false;
  pending_.assign(bytes + whole, n - whole);
  return true;
}

bool BgzfOutput::finish(std::vector<char>& blocks) {
  if (!pending_.empty() && !compress(pending_.data(), pending_.size(), blocks)) return false;
  pending_.clear();
  // The end-of-file marker is a block of nothing.
  static const unsigned char kEof[28] = {0x1f, 0x8b, 0x08, 0x04, 0, 0, 0, 0, 0, 0xff, 0x06, 0, 0x42, 0x43,
                                         0x02, 0,    0x1b, 0,    0x03, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  blocks.insert(blocks.end(), kEof, kEof + sizeof kEof);
  return true;
}

}  // namespace io
