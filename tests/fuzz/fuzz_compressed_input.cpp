// Fuzz target for the decompressing byte source (io::CompressedInput).
//
// The first byte picks what the file is: the rest of the input as it is, or
// the rest compressed by zlib into one or two gzip members, whole, cut short
// or with one byte changed. The source reads the file in chunks of varying
// size. Oracle: zlib, on the same file bytes.
//   - A file that zlib inflates, member after member, to the very last byte
//     is handed out exactly as zlib's bytes, then a clean end.
//   - A gzip file that zlib refuses (bad header, corrupt block, bad check
//     value or length, cut short, bytes behind the last member) ends in a
//     fault, never in a clean end (what was handed out before the fault is
//     the caller's to discard).
//   - A file without the gzip magic is plain, handed out byte for byte,
//     unless it starts with the magic of bzip2, xz or zstd, which is refused.
//
// Run: build/fuzz/bin/fuzz_compressed_input -max_total_time=60 [corpus dir]

#include <sys/mman.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "io/compressed_input.h"

namespace {

int memoryFile = -1;

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "fuzz_compressed_input: %s\n", what.c_str());
  std::abort();
}

void check(bool ok, const std::string& what) {
  if (!ok) fail(what);
}

std::string gzip_member(const std::string& data, int level) {
  z_stream z{};
  if (deflateInit2(&z, level, Z_DEFLATED, 16 + 15, 8, Z_DEFAULT_STRATEGY) != Z_OK) fail("deflateInit2");
  std::string out(deflateBound(&z, data.size()) + 64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  if (deflate(&z, Z_FINISH) != Z_STREAM_END) fail("deflate");
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// What zlib makes of the file: true with the content when every byte belongs
// to a valid gzip member.
bool zlib_inflate(const std::string& file, std::string& content) {
  z_stream z{};
  if (inflateInit2(&z, 16 + 15) != Z_OK) fail("inflateInit2");
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(file.data()));
  z.avail_in = static_cast<uInt>(file.size());
  char buf[65536];
  bool ok = false;
  for (;;) {
    z.next_out = reinterpret_cast<Bytef*>(buf);
    z.avail_out = sizeof buf;
    const int rc = inflate(&z, Z_NO_FLUSH);
    content.append(buf, sizeof buf - z.avail_out);
    if (rc == Z_STREAM_END) {
      if (z.avail_in == 0) {
        ok = true;
        break;
      }
      inflateReset(&z);  // another member must follow
      continue;
    }
    if (rc != Z_OK && !(rc == Z_BUF_ERROR && z.avail_out == 0)) break;
    if (z.avail_in == 0 && z.avail_out != 0) break;  // cut short
  }
  inflateEnd(&z);
  return ok;
}

bool starts_with(const std::string& s, const char* magic, size_t n) {
  return s.size() >= n && std::memcmp(s.data(), magic, n) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  memoryFile = memfd_create("fuzz_compressed_input", 0);
  if (memoryFile < 0) fail("memfd_create failed");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  if (size == 0) return 0;
  const uint8_t mode = bytes[0];
  const std::string data(reinterpret_cast<const char*>(bytes) + 1, size - 1);
  std::string file;
  switch (mode % 6) {
    case 0:
      file = data;
      break;
    case 1:
      file = gzip_member(data, mode / 6 % 10);
      break;
    case 2:  // two members
      file = gzip_member(data.substr(0, data.size() / 2), 6) + gzip_member(data.substr(data.size() / 2), 1);
      break;
    case 3:  // cut short
      file = gzip_member(data, 6);
      file.resize(file.size() * (mode / 6) / 43);
      break;
    case 4: {  // one byte changed
      file = gzip_member(data, 6);
      const size_t at = (static_cast<size_t>(mode) * 7919 + data.size()) % file.size();
      file[at] = static_cast<char>(file[at] ^ (1 + mode % 255));
      break;
    }
    default:  // bytes behind the member
      file = gzip_member(data, 6) + data.substr(0, 1 + data.size() % 3);
      break;
  }
  if (ftruncate(memoryFile, 0) != 0) fail("ftruncate failed");
  if (!file.empty() && pwrite(memoryFile, file.data(), file.size(), 0) != static_cast<ssize_t>(file.size())) {
    fail("pwrite failed");
  }
  if (lseek(memoryFile, 0, SEEK_SET) != 0) fail("lseek failed");

  io::CompressedInput input;
  std::string got;
  bool clean = false;
  if (input.open(memoryFile)) {
    char buf[70000];
    const size_t chunk = 1 + (mode * 131u + size) % sizeof buf;
    for (;;) {
      const ssize_t n = input.read(buf, chunk);
      if (n < 0) break;
      if (n == 0) {
        clean = true;
        break;
      }
      check(static_cast<size_t>(n) <= chunk, "read returned more than asked");
      got.append(buf, static_cast<size_t>(n));
      check(got.size() <= (size_t{1} << 30), "endless output");
    }
  }
  check(clean || input.fault() != io::CompressedFault::none, "stopped without a clean end or a fault");

  const bool gzipMagic = starts_with(file, "\x1f\x8b", 2);
  if (!gzipMagic) {
    const bool otherMagic = starts_with(file, "BZh", 3) || starts_with(file, "\xfd" "7zXZ", 5) ||
                            starts_with(file, "\x28\xb5\x2f\xfd", 4);
    if (input.fault() == io::CompressedFault::unsupported) {
      check(otherMagic, "refused as compressed a file without any magic");
      check(got.empty(), "bytes handed out from a refused file");
    } else {
      check(!otherMagic || input.form() == io::CompressedForm::plain, "form of a file with another magic");
      check(clean && got == file, "a plain file not handed out byte for byte");
    }
    return 0;
  }
  std::string expected;
  const bool valid = zlib_inflate(file, expected);
  if (valid) {
    check(clean, "a valid gzip file refused: " + input.reason());
    check(got == expected, "content differs from zlib's");
  } else {
    check(!clean, "an invalid gzip file read to a clean end");
  }
  return 0;
}
