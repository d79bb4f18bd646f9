// Feeds arbitrary bytes to the X text tokeniser and parser (the header forced to text).
#include "x_fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    xfuzz::run(data, size, "xof 0303txt 0032");
    return 0;
}
