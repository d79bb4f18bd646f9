// Runs a fuzz target without libFuzzer: over files as they are, over every prefix of each file
// (--prefixes), or over N seeded random mutations of each file (--mutate N).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

// Hands each input to the target's entry point in one process, so state the target keeps carries
// over between inputs. Arguments are taken left to right, and an option affects just the files
// named after it. One generator serves the whole run, so a file's mutations depend on the files
// mutated before it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

std::vector<uint8_t> mutate(std::vector<uint8_t> v, std::mt19937& rng) {
    std::uniform_int_distribution<int> op(0, 5);
    int edits = 1 + int(rng() % 8);
    for (int e = 0; e < edits; ++e) {
        // Drawn again for each edit because the last one may have changed the length; on an
        // emptied buffer only the insertion has an effect.
        size_t at = v.empty() ? 0 : rng() % v.size();
        switch (op(rng)) {
            case 0: if (!v.empty()) v[at] ^= uint8_t(1u << (rng() % 8)); break;
            case 1: if (!v.empty()) v[at] = uint8_t(rng()); break;
            case 2: v.resize(at); break;  // truncate
            case 3: v.insert(v.begin() + long(at), uint8_t(rng())); break;
            // All four bytes must fit: with 10 bytes, offset 6 is overwritten and offset 7 changes
            // nothing.
            case 4: if (v.size() >= at + 4) {  // a large or negative 32-bit value
                        uint32_t big = (rng() & 1) ? 0xFFFFFFFFu : 0x7FFFFFF0u;
                        std::memcpy(&v[at], &big, 4);
                    }
                    break;
            case 5: if (!v.empty()) v.erase(v.begin() + long(at)); break;
        }
    }
    return v;
}

}  // namespace

int main(int argc, char** argv) {
    bool prefixes = false;
    long mutations = 0;
    long runs = 0;
    std::mt19937 rng(12345);
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--prefixes") == 0) { prefixes = true; continue; }
        if (std::strcmp(argv[i], "--mutate") == 0 && i + 1 < argc) { mutations = std::atol(argv[++i]); continue; }
        std::ifstream in(argv[i], std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
        if (prefixes) {
            // Goes from the empty input to the whole file, so 3 bytes give 4 runs.
            for (size_t n = 0; n <= bytes.size(); ++n, ++runs) {
                std::vector<uint8_t> part(bytes.begin(), bytes.begin() + long(n));
                LLVMFuzzerTestOneInput(part.data(), part.size());
            }
        }
        for (long k = 0; k < mutations; ++k, ++runs) {
            std::vector<uint8_t> m = mutate(bytes, rng);
            LLVMFuzzerTestOneInput(m.data(), m.size());
        }
        // With mutations alone, the unchanged file is not run.
        if (!prefixes && mutations == 0) {
            LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
            ++runs;
        }
    }
    std::printf("ran %ld inputs\n", runs);
    return 0;
}
