// Measures what the tools pay for fresh table memory on this machine: makes
// a zero-filled table the way the tools do and touches every page of it.
// Usage: fresh_memory <MiB>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "tables/table_alloc.h"

int main(int argc, char** argv) {
  const size_t bytes = static_cast<size_t>(argc > 1 ? std::atol(argv[1]) : 1024) << 20;
  const auto t0 = std::chrono::steady_clock::now();
  auto* table = static_cast<volatile char*>(tables::calloc_table(bytes, 1));
  if (table == nullptr) return 1;
  for (size_t i = 0; i < bytes; i += 4096) table[i] = 1;
  const auto t1 = std::chrono::steady_clock::now();
  std::printf("%.3f\n", std::chrono::duration<double>(t1 - t0).count());
  return 0;
}
