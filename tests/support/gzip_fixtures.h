// Compressed test inputs made on the spot with zlib and htslib, and a reader
// that restores any gzip file through zlib: the tests never judge the tools'
// own reader and writer by themselves.
#pragma once

#include <htslib/bgzf.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace gzfix {

// One gzip member holding `text`.
inline std::string gzip_member(const std::string& text, int level = 6) {
  z_stream z{};
  if (deflateInit2(&z, level, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) throw std::runtime_error("zlib");
  std::string out(deflateBound(&z, text.size()) + 32, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  if (deflate(&z, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("zlib");
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// `text` cut into `parts` members one after another, as `cat a.gz b.gz` makes.
inline std::string gzip_members(const std::string& text, size_t parts) {
  std::string out;
  const size_t step = text.size() / parts + 1;
  for (size_t at = 0; at < text.size(); at += step) out += gzip_member(text.substr(at, step));
  return out + gzip_member("");  // an empty member is a member too
}

// `text` in BGZF blocks with the end-of-file block, as `bgzip` writes it.
inline std::string bgzf(const std::string& text, const std::string& scratchPath) {
  BGZF* f = bgzf_open(scratchPath.c_str(), "w");
  if (f == nullptr || bgzf_write(f, text.data(), text.size()) != static_cast<ssize_t>(text.size()) ||
      bgzf_close(f) != 0) {
    throw std::runtime_error("htslib");
  }
  std::FILE* in = std::fopen(scratchPath.c_str(), "rb");
  std::string out;
  char buf[65536];
  size_t got;
  while ((got = std::fread(buf, 1, sizeof buf, in)) > 0) out.append(buf, got);
  std::fclose(in);
  std::remove(scratchPath.c_str());
  return out;
}

// The content of a gzip file (any number of members), through zlib.
inline std::string gunzip_file(const std::string& path) {
  gzFile f = gzopen(path.c_str(), "rb");
  if (f == nullptr) throw std::runtime_error("cannot open " + path);
  std::string out;
  char buf[65536];
  int got;
  while ((got = gzread(f, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(got));
  gzclose(f);
  return out;
}

// True when the file is BGZF (blocks a BGZF index can address) and ends in
// the end-of-file block.
inline bool is_bgzf(const std::string& path) {
  BGZF* f = bgzf_open(path.c_str(), "r");
  if (f == nullptr) return false;
  const bool yes = bgzf_compression(f) == 2 && bgzf_check_EOF(f) == 1;
  bgzf_close(f);
  return yes;
}

}  // namespace gzfix
