// Writes the benchmark worksheet of N mixed cells:  wg2-bench-data OUT.wg2 N
#include "bench_data.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: wg2-bench-data OUT.wg2 CELLS\n");
        return 2;
    }
    const auto bytes = wg2bench::MixedWorksheet(std::atoi(argv[2]));
    std::ofstream out(argv[1], std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return out ? 0 : 1;
}
