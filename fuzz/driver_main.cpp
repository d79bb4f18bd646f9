// Runs a fuzz target over files (or, with --prefixes, over every prefix of each file) when
// libFuzzer is not available.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int main(int argc, char** argv) {
    bool prefixes = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--prefixes") == 0) { prefixes = true; continue; }
        std::ifstream in(argv[i], std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
        if (prefixes) {
            for (size_t n = 0; n <= bytes.size(); ++n) {
                std::vector<uint8_t> part(bytes.begin(), bytes.begin() + long(n));
                LLVMFuzzerTestOneInput(part.data(), part.size());
            }
        } else {
            LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
        }
    }
    std::printf("ran %d inputs\n", argc - 1);
    return 0;
}
