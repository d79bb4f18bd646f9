// Feeds arbitrary bytes to the X binary tokeniser and parser (the header forced to binary;
// a seed's 64-bit float size is kept).
#include "x_fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    xfuzz::run(data, size, "xof 0303bin 0032");
    return 0;
}
