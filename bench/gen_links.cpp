// Writes a merge-link file of about the requested size to standard output:
// 13 columns, chains of links on one scaffold, a few percent of links that
// break a chain. Usage: gen_links <bytes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  const int64_t target = argc > 1 ? std::atoll(argv[1]) : (int64_t{1} << 30);
  uint64_t state = 88172645463325252ull;
  auto next = [&state] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  static char buf[1 << 16];
  std::setvbuf(stdout, buf, _IOFBF, sizeof buf);
  int64_t written = 0;
  int scaffold = 1, prev6 = 0;
  for (int64_t k = 0; written < target; ++k) {
    if (next() % 20 == 0) ++scaffold;
    const int c5 = next() % 2 ? prev6 : static_cast<int>(next() % 100000);
    const int c6 = static_cast<int>(next() % 100000);
    const int n = std::printf("mlink contig_%08d read_%010lld %d %d %d %d %d %d %d %d %d %d\n",
                              static_cast<int>(next() % 5000000), static_cast<long long>(k), scaffold, c5,
                              c6, static_cast<int>(next() % 2), static_cast<int>(next() % 50000),
                              static_cast<int>(next() % 50000), static_cast<int>(next() % 1000),
                              static_cast<int>(next() % 200), static_cast<int>(next() % 100),
                              static_cast<int>(next() % 60), static_cast<int>(next() % 9));
    written += n;
    prev6 = c6;
  }
  return 0;
}
