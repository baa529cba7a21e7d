// One libFuzzer target per filter id (WG2_FUZZ_FILTER_ID): each input is a whole document,
// read straight and with stops by the in-process host, which aborts with a message on a broken
// calling contract, a runaway reading or content that differs from the straight reading's.
#include "inproc_host.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string failure =
        wg2fuzz::CheckDocument({data, size}, WG2_FUZZ_FILTER_ID, /*abortOnFailure=*/true);
    if (!failure.empty()) {
        std::fprintf(stderr, "wg2 fuzz host: %s\n", failure.c_str());
        std::abort();
    }
    return 0;
}
