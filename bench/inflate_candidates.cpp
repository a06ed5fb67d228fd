// Inflates one gzip or BGZF file with each candidate library, streaming
// through a 1 MiB output buffer as a reader would, and prints the time and
// the bytes produced. libdeflate has no streaming interface: it gets the whole
// compressed file and an output buffer of the decompressed size, member by
// member, which is the best case for it.
//
// Usage: inflate_candidates <file.gz>
#include <fcntl.h>
#include <htslib/bgzf.h>
#include <isa-l/igzip_lib.h>
#include <libdeflate.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr size_t kOut = size_t{1} << 20;
// Input goes in by pieces of at most this size, which also keeps each count within the 32-bit
// `avail_in` fields of zlib and ISA-L, however large the file is.
constexpr size_t kIn = size_t{1} << 20;

// A view of the mapped file that owns nothing: `main` keeps the mapping in place while the
// candidates run.
struct Input {
  const unsigned char* bytes;
  size_t size;
};

uint64_t with_zlib(const Input& in) {
  z_stream z{};
  // 15 selects the largest window, 32 KiB; adding 16 makes zlib expect a gzip header and trailer
  // instead of its own format.
  inflateInit2(&z, 15 + 16);
  std::vector<unsigned char> out(kOut);
  uint64_t total = 0;
  size_t at = 0;
  for (;;) {
    // Refilled only once the previous piece is used up, so no unread input is skipped.
    if (z.avail_in == 0 && at < in.size) {
      const size_t n = in.size - at < kIn ? in.size - at : kIn;
      z.next_in = const_cast<unsigned char*>(in.bytes + at);
      z.avail_in = static_cast<unsigned>(n);
      at += n;
    }
    z.next_out = out.data();
    z.avail_out = kOut;
    const int r = inflate(&z, Z_NO_FLUSH);
    // `avail_out` now holds the space left over: with 48576 bytes unused, this call made 1048576 -
    // 48576 = 1000000. The next turn overwrites them; only the count is kept.
    total += kOut - z.avail_out;
    if (r == Z_STREAM_END) {
      // The end of a member is the end of the file only when both the current piece and the file
      // are used up. A BGZF file is many members in a row, so otherwise decoding restarts at the
      // next one, often in the middle of a piece.
      if (z.avail_in == 0 && at == in.size) break;
      inflateReset(&z);
    } else if (r != Z_OK && r != Z_BUF_ERROR) {
      std::fprintf(stderr, "zlib error %d\n", r);
      std::exit(1);
    }
  }
  inflateEnd(&z);
  return total;
}

uint64_t with_isal(const Input& in) {
  inflate_state s;
  isal_inflate_init(&s);
  s.crc_flag = ISAL_GZIP;
  std::vector<unsigned char> out(kOut);
  uint64_t total = 0;
  size_t at = 0;
  for (;;) {
    if (s.avail_in == 0 && at < in.size) {
      const size_t n = in.size - at < kIn ? in.size - at : kIn;
      s.next_in = const_cast<unsigned char*>(in.bytes + at);
      s.avail_in = static_cast<uint32_t>(n);
      at += n;
    }
    s.next_out = out.data();
    s.avail_out = kOut;
    const int r = isal_inflate(&s);
    total += kOut - s.avail_out;
    if (r != ISAL_DECOMP_OK) {
      std::fprintf(stderr, "isal error %d\n", r);
      std::exit(1);
    }
    if (s.block_state == ISAL_BLOCK_FINISH) {
      if (s.avail_in == 0 && at == in.size) break;
      // The position in the piece is taken before the reset and put back after it, so the next
      // member starts at the first unread byte.
      unsigned char* next = s.next_in;
      uint32_t left = s.avail_in;
      isal_inflate_reset(&s);
      s.crc_flag = ISAL_GZIP;
      s.next_in = next;
      s.avail_in = left;
    }
  }
  return total;
}

// `outSize` must be the decompressed size of all members together, since they land one behind
// another in a single buffer; too small a value ends the run with an error. The extra byte keeps
// the allocation from being empty when the output is.
uint64_t with_libdeflate(const Input& in, uint64_t outSize) {
  libdeflate_decompressor* d = libdeflate_alloc_decompressor();
  auto* out = static_cast<unsigned char*>(std::malloc(outSize + 1));
  uint64_t total = 0;
  size_t at = 0;
  while (at < in.size) {
    size_t used = 0;
    size_t made = 0;
    const auto r = libdeflate_gzip_decompress_ex(d, in.bytes + at, in.size - at, out + total,
                                                 outSize + 1 - total, &used, &made);
    if (r != LIBDEFLATE_SUCCESS) {
      std::fprintf(stderr, "libdeflate error %d\n", static_cast<int>(r));
      std::exit(1);
    }
    // Two members of 300 and 200 compressed bytes that yield 1000 and 500 move `at` to 300, then
    // 500, and `total` to 1000, then 1500.
    at += used;
    total += made;
  }
  std::free(out);
  libdeflate_free_decompressor(d);
  return total;
}

// Takes the path, not the mapping: htslib opens and reads the file itself, so its time includes
// that reading.
uint64_t with_htslib(const char* path) {
  BGZF* f = bgzf_open(path, "r");
  std::vector<unsigned char> out(kOut);
  uint64_t total = 0;
  ssize_t got;
  while ((got = bgzf_read(f, out.data(), kOut)) > 0) total += static_cast<uint64_t>(got);
  if (got < 0) {
    std::fprintf(stderr, "htslib error\n");
    std::exit(1);
  }
  bgzf_close(f);
  return total;
}

// The rate counts decompressed bytes in units of 10^6: 500000000 bytes in 2 s show as 250.0 MB/s.
template <typename Run>
void timed(const char* name, Run run) {
  const auto t0 = std::chrono::steady_clock::now();
  const uint64_t bytes = run();
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::printf("  %-22s %7.3f s  %7.1f MB/s out  (%llu bytes)\n", name, s, static_cast<double>(bytes) / s / 1e6,
              static_cast<unsigned long long>(bytes));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: inflate_candidates <file.gz>\n");
    return 1;
  }
  const int fd = open(argv[1], O_RDONLY);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0) return 1;
  const size_t size = static_cast<size_t>(st.st_size);
  // MAP_POPULATE reads the pages in before any clock starts, so the first candidate doesn't pay
  // for loading the file. An empty file can't be mapped and ends the run with status 1.
  void* map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
  if (map == MAP_FAILED) return 1;
  const Input in{static_cast<const unsigned char*>(map), size};
  uint64_t plain = 0;
  // Must run before libdeflate, whose output buffer is sized from the count stored here.
  timed("zlib inflate", [&] { return plain = with_zlib(in); });
  timed("ISA-L isal_inflate", [&] { return with_isal(in); });
  timed("libdeflate (whole)", [&] { return with_libdeflate(in, plain); });
  timed("htslib bgzf_read", [&] { return with_htslib(argv[1]); });
  return 0;
}
