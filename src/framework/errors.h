// The graphics layer's error table and the once-only fatal message.
#pragma once

#include <cstdint>
#include <string>

namespace zt {

struct Framework;

enum class ErrorKind { Fatal, SwitchedToReference, Warning };

// The framework's own codes (0x82000001 to 0x8200000D), then system ones. The texts keep the
// wording of the original's graphics layer.
inline constexpr uint32_t kErrNoGraphics = 0x82000001;           // the graphics layer cannot start
inline constexpr uint32_t kErrNoUsableDevice = 0x82000003;       // no OpenGL 3.3 context to be had
inline constexpr uint32_t kErrNoWindowDevice = 0x82000004;       // none draws into a window here
inline constexpr uint32_t kErrNoHardwareDevice = 0x82000005;
inline constexpr uint32_t kErrHardwareLacksFeatures = 0x82000006;
inline constexpr uint32_t kErrHardwareNoWindow = 0x82000007;        // cannot draw into a window
inline constexpr uint32_t kErrHardwareNoWindowInMode = 0x82000008;  // not in the desktop's mode
inline constexpr uint32_t kErrHardwareLacksFeaturesInMode = 0x82000009;
inline constexpr uint32_t kErrObjectsNotReleased = 0x8200000A;  // device objects left at the end
inline constexpr uint32_t kErrMediaNotFound = 0x8200000B;
inline constexpr uint32_t kErrResetFailed = 0x8200000C;         // the device could not be reset
inline constexpr uint32_t kErrNullSoftwareDevice = 0x8200000D;  // the software device draws nothing
inline constexpr uint32_t kErrFileNotFound = 0x80070002;
inline constexpr uint32_t kErrOutOfMemory = 0x8007000E;
inline constexpr uint32_t kErrOutOfVideoMemory = 0x8876017C;
inline constexpr uint32_t kErrDriverInternal = 0x88760827;  // always fatal

// The text for a code (Shift-JIS; "Generic application error…" for unknown codes).
const char* errorText(uint32_t code);

// Shows the code's message unless a fatal one was shown before; a fatal error (and the
// driver-internal error whatever the kind) also closes the window. Returns the code.
uint32_t reportError(Framework& app, uint32_t code, ErrorKind kind);

}  // namespace zt
