/*
 * Feeds window events and error codes to an app wired to a scripted desktop and a recording
 * graphics device, then checks what those two and the app's own state hold. A TestWorld ties the
 * three together over a temporary folder; events go in through onWindowEvent and errors through
 * reportError. The desktop keeps messages, icons and captures, while the device keeps a list of
 * resets and a frame count. Setting up a world may already leave entries there, so several tests
 * note a count first and compare with it afterwards.
 */
#include <gtest/gtest.h>

#include "app_scripted_desktop.h"
#include "base/encoding.h"
#include "base/file_io.h"
#include "framework/errors.h"
#include "base/text_catalogue.h"

namespace zt {
namespace {

using testing::TempFolder;
using testing::TestWorld;

TEST(Window, AspectRule) {
    EXPECT_EQ(aspectOuterHeight(806, 5), 653);  // truncate(812 × 0.75 + 44)
    EXPECT_EQ(aspectOuterHeight(806, 4), 645);
    EXPECT_EQ(aspectClientHeight(640), 480);
    // 801 × 0.75 is 600.75; the fraction is dropped rather than rounded.
    EXPECT_EQ(aspectClientHeight(801), 600);

    TempFolder folder;
    TestWorld w(folder);
    // 800 by 500 is off the 4:3 shape. The size event keeps the width and sets the height to 800 ×
    // 0.75 = 600, and the device is reset once, at the corrected size.
    w.desktop.clientW = 800;
    w.desktop.clientH = 500;
    size_t resets = w.device.resets.size();
    onWindowEvent(w.app, simpleEvent(EventType::Size));
    EXPECT_EQ(w.desktop.clientH, 600);
    ASSERT_EQ(w.device.resets.size(), resets + 1);
    EXPECT_EQ(w.device.resets.back().width, 800);
    EXPECT_EQ(w.device.resets.back().height, 600);
    EXPECT_EQ(w.app.window.backBufferWidth, 800);
    EXPECT_EQ(w.app.window.backBufferHeight, 600);
    // The same size again resets nothing.
    onWindowEvent(w.app, simpleEvent(EventType::Size));
    EXPECT_EQ(w.device.resets.size(), resets + 1);
}

TEST(Window, CaptureWhileAButtonIsHeld) {
    TempFolder folder;
    TestWorld w(folder);
    onWindowEvent(w.app, buttonEvent(EventType::ButtonDown, MouseButton::Right, 10, 10));
    EXPECT_EQ(w.desktop.captures, 1);
    onWindowEvent(w.app, buttonEvent(EventType::ButtonUp, MouseButton::Right, 10, 10));
    // At least one release is asked for, so a further release on the way does not fail the test.
    EXPECT_GE(w.desktop.releases, 1);
}

TEST(Window, PaintWhilePausedDrawsWithoutStepping) {
    TempFolder folder;
    TestWorld w(folder);
    int steps = 0;
    // Replaces the library's step with a counter, so a paint that advanced the animation would
    // show as a non-zero count.
    w.app.hooks.updateLibraryFrame = [&](Framework&) { ++steps; };
    onWindowEvent(w.app, simpleEvent(EventType::MenuEntered));
    // Read after the menu event, so a frame drawn by entering the menu is not mistaken for the
    // paint's.
    int frames = w.device.frames;
    onWindowEvent(w.app, simpleEvent(EventType::Paint));
    EXPECT_EQ(w.device.frames, frames + 1);
    EXPECT_EQ(steps, 0);
}

TEST(Window, AntiAliasingToggle) {
    // The folder outlives the three worlds below, and their order matters: the settings file
    // written when the second one closes is the file the third one patches.
    TempFolder folder;
    {
        // No multisampling: F2 leaves it off; the device is still reset.
        TestWorld w(folder);
        EXPECT_EQ(w.app.settings.antiAliasing, 0);
        size_t resets = w.device.resets.size();
        onWindowEvent(w.app, simpleEvent(EventType::KeyUp, kKeyF2));
        EXPECT_EQ(w.app.settings.antiAliasing, 0);
        ASSERT_EQ(w.device.resets.size(), resets + 1);
        EXPECT_FALSE(w.device.resets.back().multisample);
    }
    {
        TestWorld w(folder, false);
        // Set before startConverter, so that the first recorded reset already sees a device that
        // can multisample.
        w.device.multisample = true;
        ASSERT_TRUE(startConverter(w.app, 0, folder.sub("peruser")));
        // Starts on; the settings file read afterwards does not change the device.
        EXPECT_TRUE(w.device.resets.front().multisample);
        onWindowEvent(w.app, simpleEvent(EventType::KeyUp, kKeyF2));
        EXPECT_EQ(w.app.settings.antiAliasing, 0);
        EXPECT_FALSE(w.device.resets.back().multisample);
        onWindowEvent(w.app, simpleEvent(EventType::KeyUp, kKeyF2));
        EXPECT_EQ(w.app.settings.antiAliasing, 1);
        EXPECT_TRUE(w.device.resets.back().multisample);
        onWindowEvent(w.app, simpleEvent(EventType::Close));  // writes antiAliasing 1
    }
    {
        // A stored 0 replaces the flag without touching the device; F2 then turns it on.
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(readWholeFile(folder.sub("Data/ZTP_Cnv_2005.dat"), bytes));
        // Field 14 of four-byte fields starts at byte 56. The value stored there is 1, so clearing
        // this one byte makes the whole field 0.
        bytes[14 * 4] = 0;
        ASSERT_TRUE(writeFileAtomic(folder.sub("Data/ZTP_Cnv_2005.dat"), bytes));
        TestWorld w(folder, false);
        w.device.multisample = true;
        ASSERT_TRUE(startConverter(w.app, 0, folder.sub("peruser")));
        EXPECT_EQ(w.app.settings.antiAliasing, 0);
        ASSERT_EQ(w.device.resets.size(), 1u);
        EXPECT_TRUE(w.device.resets.back().multisample);
        // The flag says 0 while the device is still multisampled. F2 flips the flag, not the
        // device's state, so the result is 1 and a multisampled reset.
        onWindowEvent(w.app, simpleEvent(EventType::KeyUp, kKeyF2));
        EXPECT_EQ(w.app.settings.antiAliasing, 1);
        EXPECT_TRUE(w.device.resets.back().multisample);
    }
}

TEST(Errors, TableTexts) {
    struct Case {
        uint32_t code;
        const char* utf8;
    };
    // The table's texts are Shift-JIS, hence the conversion before comparing. Two codes share the
    // media text, and the last code, which has no entry of its own, gets the generic one.
    const Case cases[] = {
        {kErrNoUsableDevice,
         "ビデオカードが、DirectX 9 に対応していない可能性があります。\n使用できる Direct3D "
         "デバイスが、見つかりませんでした。"},
        {kErrNullSoftwareDevice,
         "ビデオカードが、DirectX 9 に対応していない可能性があります。\nD3DAPPERR_NULLREFDEVICE"},
        {kErrMediaNotFound, "Could not load required media."},
        {kErrFileNotFound, "Could not load required media."},
        {kErrResetFailed, "Could not reset the Direct3D device."},
        {kErrOutOfMemory, "Not enough memory."},
        {kErrOutOfVideoMemory, "Not enough video memory."},
        {kErrDriverInternal, "A serious problem occured inside the display driver."},
        {kErrNoHardwareDevice, "No hardware-accelerated Direct3D devices\nwere found."},
        {0x12345678,
         "Generic application error. Enable\ndebug output for detailed information."},
    };
    for (const Case& c : cases) EXPECT_EQ(sjisToUtf8(errorText(c.code)), c.utf8) << std::hex << c.code;
    EXPECT_EQ(std::string(errorText(kErrNoGraphics)).substr(0, 36),
              "Could not initialize Direct3D. You m");
}

TEST(Errors, KindsAndTheFatalOnceRule) {
    TempFolder folder;
    TestWorld w(folder);
    reportError(w.app, kErrOutOfMemory, ErrorKind::Warning);
    EXPECT_EQ(w.desktop.icons.back(), MessageIcon::Warning);
    EXPECT_FALSE(w.app.window.closed);

    // This kind appends the notice about the reference rasterizer to the code's own text after a
    // blank line.
    reportError(w.app, kErrNoHardwareDevice, ErrorKind::SwitchedToReference);
    EXPECT_EQ(w.desktop.messages.back(),
              std::string(errorText(kErrNoHardwareDevice)) +
                  "\n\nSwitching to the reference rasterizer,\na software device that "
                  "implements the entire\nDirect3D feature set, but runs very slowly.");

    // The driver-internal error is fatal whatever the kind: shown once, the window closes.
    EXPECT_EQ(reportError(w.app, kErrDriverInternal, ErrorKind::Warning), kErrDriverInternal);
    EXPECT_EQ(w.desktop.icons.back(), MessageIcon::Error);
    EXPECT_EQ(w.desktop.captions.back(), text::kWindowTitle);
    EXPECT_TRUE(w.app.window.closed);
    EXPECT_TRUE(w.app.window.quit);
    // Counted after the first fatal error. Neither a second fatal one nor a warning may add a
    // message from here on.
    size_t shown = w.desktop.messages.size();
    reportError(w.app, kErrResetFailed, ErrorKind::Fatal);
    reportError(w.app, kErrOutOfMemory, ErrorKind::Warning);
    EXPECT_EQ(w.desktop.messages.size(), shown);
}

TEST(Errors, FailedResetAfterResizeIsFatal) {
    struct Case {
        uint32_t result, shown;
    };
    for (Case c : {Case{0x8876086C, kErrResetFailed}, Case{kErrOutOfVideoMemory, kErrOutOfVideoMemory}}) {
        TempFolder folder;
        TestWorld w(folder);
        // Set once the world is built, so it is the reset caused by the resize that fails and not
        // one made during setup.
        w.device.resetResult = c.result;
        w.desktop.clientW = 800;
        onWindowEvent(w.app, simpleEvent(EventType::Size));
        // Stops here if nothing was shown, because back() on an empty vector is undefined.
        ASSERT_FALSE(w.desktop.messages.empty());
        EXPECT_EQ(w.desktop.messages.back(), errorText(c.shown));
        EXPECT_TRUE(w.app.window.quit);
    }
}

}  // namespace
}  // namespace zt
