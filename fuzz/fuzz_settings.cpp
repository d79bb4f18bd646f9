// Any bytes read as the settings file: reading takes them or falls back to the defaults, and
// what is written again reads back to the same settings.
#include <cstdint>
#include <cstring>
#include <vector>

#include "app/settings.h"
#include "fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    zt::Settings s;
    zt::applySettingsDefaults(s);
    const std::vector<uint8_t> bytes(data, data + size);
    // As reading the file does after the read.
    if (zt::decodeSettings(s, bytes) != zt::kSettingsVersion || !zt::windowRectangleValid(s))
        zt::applySettingsDefaults(s);
    const std::vector<uint8_t> again = zt::encodeSettings(s);
    zt::Settings back;
    if (zt::decodeSettings(back, again) != zt::kSettingsVersion)
        zt::fuzz::fail("settings", "the written file has another version");
    if (zt::encodeSettings(back) != again) zt::fuzz::fail("settings", "the written file reads back different");
    return 0;
}
