// The graphics layer's error table and the once-only fatal message.
#pragma once

#include <cstdint>
#include <string>

namespace zt {

struct Framework;

enum class ErrorKind { Fatal, SwitchedToReference, Warning };

inline constexpr uint32_t kErrNoDirect3D = 0x82000001;
inline constexpr uint32_t kErrNoCompatibleDevices = 0x82000003;
inline constexpr uint32_t kErrNoWindowableDevices = 0x82000004;
inline constexpr uint32_t kErrNoHardwareDevice = 0x82000005;
inline constexpr uint32_t kErrHalNotCompatible = 0x82000006;
inline constexpr uint32_t kErrNoWindowedHal = 0x82000007;
inline constexpr uint32_t kErrNoDesktopHal = 0x82000008;
inline constexpr uint32_t kErrNoHalThisMode = 0x82000009;
inline constexpr uint32_t kErrNonZeroRefCount = 0x8200000A;
inline constexpr uint32_t kErrMediaNotFound = 0x8200000B;
inline constexpr uint32_t kErrResetFailed = 0x8200000C;
inline constexpr uint32_t kErrNullRefDevice = 0x8200000D;
inline constexpr uint32_t kErrFileNotFound = 0x80070002;
inline constexpr uint32_t kErrOutOfMemory = 0x8007000E;
inline constexpr uint32_t kErrOutOfVideoMemory = 0x8876017C;
inline constexpr uint32_t kErrDriverInternal = 0x88760827;

// The text for a code (Shift-JIS; "Generic application error…" for unknown codes).
const char* errorText(uint32_t code);

// Shows the code's message unless a fatal one was shown before; a fatal error (and the
// driver-internal error whatever the kind) also closes the window. Returns the code.
uint32_t reportError(Framework& app, uint32_t code, ErrorKind kind);

}  // namespace zt
