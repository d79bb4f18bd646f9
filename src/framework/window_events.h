// Events of the main window as the converter and the framework receive them, whichever desktop
// delivers them. Positions and wheel deltas are packed the way the window system reports them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zt {

enum class MouseButton { Left, Middle, Right };

enum class EventType {
    ButtonDown,    // button, position
    ButtonUp,      // button, position
    MouseMove,     // position
    Wheel,         // value: high 16 bits the signed wheel delta
    KeyUp,         // value = virtual-key code
    Command,       // value = command id
    Size,          // the window was resized, minimised, maximised or restored (sizeKind)
    Activate,      // activated or deactivated
    Close,         // the close button, Esc or the exit command
    Destroy,       // the window is being destroyed
    MenuEntered,   // a menu of the window opened
    MenuLeft,      // the menu closed
    FilesDropped,  // files, native paths
    Paint,         // the window needs repainting
};

enum class SizeKind { Restored, Minimised, Maximised };

struct WindowEvent {
    EventType type = EventType::Paint;
    MouseButton button = MouseButton::Left;
    uint32_t position = 0;  // packed client position (packPosition)
    uint32_t value = 0;     // wheel delta, key code or command id, as the type says
    SizeKind sizeKind = SizeKind::Restored;
    std::vector<std::string> files;
};

// Virtual-key codes the converter reacts to.
inline constexpr uint32_t kKeyEscape = 27;
inline constexpr uint32_t kKeyF2 = 113;
inline constexpr uint32_t kKeyEnter = 13;
inline constexpr uint32_t kKeySpace = 32;
inline constexpr uint32_t kKeyF = 'F';
inline constexpr uint32_t kKeyOpenBracket = 219;   // [ (VK_OEM_4)
inline constexpr uint32_t kKeyCloseBracket = 221;  // ] (VK_OEM_6)

// A client position as 16-bit x in the low and 16-bit y in the high half (negative positions
// wrap to values near 65535, as captured drags report them).
inline uint32_t packPosition(int x, int y) {
    return (uint32_t(x) & 0xFFFFu) | (uint32_t(y) & 0xFFFFu) << 16;
}
// A wheel delta in the high 16 bits.
inline uint32_t packWheelDelta(int delta) { return (uint32_t(delta) & 0xFFFFu) << 16; }

inline WindowEvent buttonEvent(EventType type, MouseButton button, int x, int y) {
    WindowEvent e;
    e.type = type;
    e.button = button;
    e.position = packPosition(x, y);
    return e;
}
inline WindowEvent simpleEvent(EventType type, uint32_t value = 0) {
    WindowEvent e;
    e.type = type;
    e.value = value;
    return e;
}

}  // namespace zt
