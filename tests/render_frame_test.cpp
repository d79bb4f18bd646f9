// The frame render pass, the screen-space helpers, the grid, axis marker and overlay, and the
// text queue, through the recording device.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/overlay.h"
#include "app/application.h"
#include "render/text.h"
#include "model/library.h"
#include "base/text_catalogue.h"
#include "render/frame_pass.h"
#include "render/recording_device.h"
#include "recording_desktop.h"

namespace zt {
namespace {

// A rasteriser that draws a box one pixel wide per byte and keeps the cell heights asked for.
class BoxFont : public FontRasteriser {
public:
    // The height asked for is recorded even when the text is empty, in which case the zero width
    // makes the call report failure. Coverage 255 makes each pixel opaque.
    bool renderLine(const std::string& utf8, int cellHeight, TextBitmap& out) override {
        heights.push_back(cellHeight);
        texts.push_back(utf8);
        out.width = int(utf8.size());
        out.height = cellHeight;
        out.coverage.assign(size_t(out.width) * size_t(out.height), 255);
        return out.width > 0;
    }
    std::vector<int> heights;
    std::vector<std::string> texts;
};

// Returns the index of the first call of that kind from `from` on, or calls.size() when there is
// none, so comparing with the size tests for absence.
size_t indexOf(const RecordingDevice& d, CallKind kind, size_t from = 0) {
    for (size_t i = from; i < d.calls.size(); ++i)
        if (d.calls[i].kind == kind) return i;
    return d.calls.size();
}

// The checks inside the hooks see the device state in the middle of the frame; those after
// renderFrame see the recorded calls and the final state.
TEST(FramePass, ClearLightMaterialAndOrder) {
    Library lib;
    FrameRenderer r;
    RecordingDevice d;
    setClearColour(r, 128, 128, 128);
    setLightPosition(r, 1, 2, 3);
    setAmbientColour(r, 0.15f, 0.15f, 0.15f);
    // Level 1 means no fading, so the draw list can be checked for emptiness at the end.
    r.settings.fadeLevel = 1;
    std::vector<std::string> order;
    FrameHooks hooks;
    // The scene hook must find a neutral device: no texture, lighting and blending on, solid fill
    // and an identity world matrix, so whatever it draws need not set these first.
    hooks.drawScene = [&] {
        order.push_back("scene");
        EXPECT_EQ(d.texture, nullptr);
        EXPECT_EQ(d.renderStates[size_t(RenderState::lighting)], 1u);
        EXPECT_EQ(d.renderStates[size_t(RenderState::fillMode)], kFillSolid);
        EXPECT_EQ(d.renderStates[size_t(RenderState::alphaBlendEnable)], 1u);
        Matrix4 id = Matrix4::identity();
        EXPECT_EQ(std::memcmp(d.world.data(), id.data(), sizeof id), 0);
    };
    hooks.drawOverlay = [&] {
        order.push_back("overlay");
        // Filtering is off by the time the overlay runs, so text pixels are not blended with their
        // neighbours.
        EXPECT_EQ(d.samplerStates[size_t(SamplerState::minFilter)], kFilterNone);
        EXPECT_EQ(d.samplerStates[size_t(SamplerState::magFilter)], kFilterNone);
    };
    EXPECT_EQ(renderFrame(r, d, lib, hooks), 0);
    EXPECT_EQ(order, (std::vector<std::string>{"scene", "overlay"}));

    // The clear comes before anything else and covers both colour and depth. Grey 128 is 80 in
    // hex, packed behind an alpha of FF.
    ASSERT_EQ(d.calls.front().kind, CallKind::clear);
    EXPECT_EQ(d.calls.front().a, kClearTarget | kClearDepth);
    EXPECT_EQ(d.calls.front().b, 0xFF808080u);
    // The light has to be set before the scene begins, and endScene closes the log, so nothing is
    // sent to the device after it.
    EXPECT_LT(indexOf(d, CallKind::setLight), indexOf(d, CallKind::beginScene));
    EXPECT_EQ(d.calls.back().kind, CallKind::endScene);

    // The frame's light sits at index 1, and index 0 stays off.
    EXPECT_TRUE(d.lightEnabled[1]);
    EXPECT_FALSE(d.lightEnabled[0]);
    const DeviceLight& l = d.lights[1];
    EXPECT_EQ(l.type, LightType::point);
    EXPECT_EQ(l.diffuse, (ColourF{1, 1, 1, 0}));
    EXPECT_EQ(l.specular, (ColourF{1, 1, 1, 0}));
    // The ambient colour given to the renderer ends up in the light, while the material's ambient
    // is plain white and lets it through unchanged.
    EXPECT_EQ(l.ambient, (ColourF{0.15f, 0.15f, 0.15f, 0}));
    EXPECT_FLOAT_EQ(l.position.z, 3);
    EXPECT_FLOAT_EQ(l.range, 65000);
    EXPECT_FLOAT_EQ(l.attenuation0, 1);
    EXPECT_EQ(d.material.diffuse, (ColourF{1, 1, 1, 1}));
    EXPECT_EQ(d.material.ambient, (ColourF{1, 1, 1, 1}));
    EXPECT_EQ(d.material.specular, (ColourF{0, 0, 0, 0}));
    EXPECT_FLOAT_EQ(d.material.power, 20);

    // Frame defaults in effect at the end of the frame.
    EXPECT_EQ(d.renderStates[size_t(RenderState::alphaTestEnable)], 1u);
    EXPECT_EQ(d.renderStates[size_t(RenderState::alphaRef)], 1u);
    EXPECT_EQ(d.renderStates[size_t(RenderState::alphaFunc)], kCmpGreaterEqual);
    EXPECT_EQ(d.renderStates[size_t(RenderState::srcBlend)], kBlendSrcAlpha);
    EXPECT_EQ(d.renderStates[size_t(RenderState::destBlend)], kBlendInvSrcAlpha);
    EXPECT_EQ(d.renderStates[size_t(RenderState::normalizeNormals)], 1u);
    EXPECT_EQ(d.renderStates[size_t(RenderState::cullMode)], kCullCounterClockwise);
    EXPECT_EQ(d.stageStates[size_t(TextureStageState::alphaOp)], kOpModulate);
    EXPECT_EQ(d.stageStates[size_t(TextureStageState::colourArg2)], kArgDiffuse);
    // At fade level 1 no veil.
    EXPECT_TRUE(d.draws.empty());
}

// The veil is one black quad over the whole picture, more opaque the lower the fade level. The
// expected alphas fit 255 less the whole part of fade x 255: 0.03 gives 7.65, so 255 - 7 = 248,
// and 0.5 gives 127.5, so 255 - 127 = 128.
TEST(FramePass, FadeVeil) {
    struct Case {
        float fade;
        int alpha;  // 0: no veil
    };
    for (const Case c : {Case{0.03f, 248}, Case{0.0f, 255}, Case{1.0f, 0}, Case{0.5f, 128}}) {
        Library lib;
        FrameRenderer r;
        // Scale 2 on a 1280 x 960 target matches a layout of 640 x 480, so the veil has to be
        // scaled to reach the far edges.
        RecordingDevice d(1280, 960);
        r.settings.fadeLevel = c.fade;
        r.settings.screenScaleX = 2;
        r.settings.screenScaleY = 2;
        renderFrame(r, d, lib, {});
        if (c.alpha == 0) {
            EXPECT_TRUE(d.draws.empty());
            continue;
        }
        ASSERT_EQ(d.draws.size(), 1u);
        const RecordedDraw& veil = d.draws[0];
        EXPECT_EQ(veil.type, PrimitiveType::triangleFan);
        EXPECT_EQ(veil.primitiveCount, 2u);
        EXPECT_EQ(veil.texture, nullptr);
        // The corners run top left, top right, bottom right, bottom left, the order a two-triangle
        // fan needs to fill the rectangle.
        const float xs[4] = {0, 1280, 1280, 0}, ys[4] = {0, 0, 960, 960};
        for (size_t i = 0; i < 4; ++i) {
            // The colour part is zero, so the constant holds nothing but the alpha in its top
            // byte.
            EXPECT_EQ(veil.screenVertices[i].colour, uint32_t(c.alpha) << 24);
            EXPECT_FLOAT_EQ(veil.screenVertices[i].x, xs[i]);
            EXPECT_FLOAT_EQ(veil.screenVertices[i].y, ys[i]);
        }
        EXPECT_FLOAT_EQ(veil.screenVertices[1].u, 0.99f);
        EXPECT_FLOAT_EQ(veil.screenVertices[1].v, 0.01f);
    }
}

TEST(FramePass, FailedBeginSceneEndsTheFrame) {
    Library lib;
    // With a record in slot 0 there is a model in the library, so an empty draw list is not just
    // the result of an empty library.
    resetSlot(lib.table, 0, SlotCapacity::grown);
    FrameRenderer r;
    RecordingDevice d;
    // A lost device makes beginScene fail. The frame must then skip the hooks and the drawing, and
    // must not call endScene for a scene that was not begun.
    d.lost = true;
    bool hooked = false;
    FrameHooks hooks;
    hooks.drawScene = [&] { hooked = true; };
    renderFrame(r, d, lib, hooks);
    EXPECT_FALSE(hooked);
    EXPECT_TRUE(d.draws.empty());
    EXPECT_EQ(indexOf(d, CallKind::endScene), d.calls.size());
}

TEST(FramePass, ProjectionAndView) {
    FrameRenderer r;
    // 800 x 400 gives the aspect 2 used below: cot(pi/8) is about 2.414, halved to about 1.207.
    RecordingDevice d(800, 400);
    setProjection(r, d);
    // x scale = cot(pi/8) / aspect 2; depth maps 1 -> 0 and 65000 -> 1.
    EXPECT_NEAR(d.projection(0, 0), 1.0f / std::tan(0.7853982f / 2) / 2.0f, 1e-5);
    EXPECT_NEAR(d.projection(2, 2), 65000.0f / 64999.0f, 1e-6);
    EXPECT_FLOAT_EQ(d.projection(2, 3), 1.0f);
    setEye(r, d, 0, 0, -15);
    setLookAt(r, d, 0, 0, 0);
    // The eye 15 in front of the origin: the origin lies 15 along view z.
    EXPECT_FLOAT_EQ(d.view(3, 2), 15.0f);
    // An eye nearer than 16 moves both planes closer by its distance / 16.
    EXPECT_FLOAT_EQ(r.settings.nearPlane, 15.0f / 16.0f);
    // At distance 15 the planes are 0.9375 and 60937.5. Their ratio is still 65000, so this entry,
    // far / (far - near), stays the same, and only the next one shrinks with the near plane.
    EXPECT_NEAR(d.projection(2, 2), 65000.0f / 64999.0f, 1e-6);
    EXPECT_NEAR(d.projection(3, 2), -65000.0f / 64999.0f * (15.0f / 16.0f), 1e-5);
    // Far away (a model of tens of thousands of units) both planes move out with the eye.
    for (const float far : {4096.0f, 80000.0f, 1e7f}) {
        // Up to a distance of 4096 the near plane stays at 1; beyond it grows in proportion. 80000
        // / 4096 is 19.53, which puts the far plane near 1.27 million, well behind the model.
        const float expected = far > 4096.0f ? far / 4096.0f : 1.0f;
        setEye(r, d, 0, 0, -far);
        EXPECT_FLOAT_EQ(r.settings.nearPlane, expected) << far;
        EXPECT_GT(65000.0f * r.settings.nearPlane, far) << far;
    }
    // The loop left the eye at 1e7, so it goes back before the projection check. The world matrix
    // is set to identity so that the point is taken as it stands.
    setEye(r, d, 0, 0, -15);
    d.setTransform(TransformKind::world, Matrix4::identity());
    const auto p = projectToScreen(d, {0, 0, 0});
    // The result is in the 640 x 480 layout and not in the device's 800 x 400 pixels: the middle
    // of the view is (320, 240).
    EXPECT_NEAR(p[0], 320, 1e-3);
    EXPECT_NEAR(p[1], 240, 1e-3);
}

TEST(FramePass, LibraryStepAdvancesEveryModelOneFrameAndPlacesIt) {
    Library lib;
    // Slots 0 and 7 leave a gap between them, so the step has to pass over empty slots and go on
    // to later ones.
    Model3& a = *resetSlot(lib.table, 0, SlotCapacity::grown);
    Model3& b = *resetSlot(lib.table, 7, SlotCapacity::grown);
    b.frame = 59;  // motion length 60: wraps
    b.position = {1, 2, 3};
    updateLibraryFrame(lib);
    EXPECT_EQ(a.frame, 1);
    // Frame 59 + 1 reaches the length 60, so the motion starts again at 0 and the ended flag is
    // raised in the same step.
    EXPECT_EQ(b.frame, 0);
    EXPECT_EQ(b.motionEnded, 1);
    // The pose update placed the model.
    EXPECT_FLOAT_EQ(lib.table.resources(7)->worldMatrix(3, 1), 2.0f);
}

TEST(FramePass, TheApplicationsLibraryStepAdvancesOneFrame) {
    RecordingDesktop desktop;
    Application app(desktop, nullptr);
    Model3& m = *resetSlot(app.lib.table, 0, SlotCapacity::grown);
    // The step is called through the hook the application installed, which shows that it is
    // connected and moves the frame by one and not two.
    app.hooks.updateLibraryFrame(app);
    EXPECT_EQ(m.frame, 1);
}

TEST(ScreenHelpers, ScaledCornersAndBlend) {
    RecordingDevice d;
    RenderSettings s;
    s.screenScaleX = 2;
    s.screenScaleY = 1.5f;
    // The fields after x and y are red, green, blue and alpha: 10, 20, 30 and 40 are 0A, 14, 1E
    // and 28 in hex, packed with alpha first as 280A141E. The position (1, 2) becomes (2, 3) after
    // scaling.
    drawScreenQuad(d, s, {1, 2, 10, 20, 30, 40, 0, 0}, {3, 2}, {3, 4}, {1, 4});
    ASSERT_EQ(d.draws.size(), 1u);
    EXPECT_FLOAT_EQ(d.draws[0].screenVertices[0].x, 2);
    EXPECT_FLOAT_EQ(d.draws[0].screenVertices[0].y, 3);
    EXPECT_FLOAT_EQ(d.draws[0].screenVertices[0].z, 0);
    EXPECT_FLOAT_EQ(d.draws[0].screenVertices[0].rhw, 1);
    EXPECT_EQ(d.draws[0].screenVertices[0].colour, 0x280A141Eu);
    // The last call puts the destination blend back to inverse source alpha, so a special blend
    // for one quad does not leak into later drawing.
    EXPECT_EQ(d.calls.back().kind, CallKind::setRenderState);
    EXPECT_EQ(d.calls.back().a, uint32_t(RenderState::destBlend));
    EXPECT_EQ(d.calls.back().b, kBlendInvSrcAlpha);

    d.clearLog();
    drawScreenRectangle(d, s, 0, 0, 10, 20, 1, 2, 3, 4);
    // A rectangle is an outline of four separate lines. The second runs from (10, 0) to (10, 20),
    // which scales to (20, 0) and (20, 30).
    ASSERT_EQ(d.draws.size(), 4u);
    EXPECT_EQ(d.draws[1].type, PrimitiveType::lineList);
    EXPECT_FLOAT_EQ(d.draws[1].screenVertices[0].x, 20);  // right edge from (x1, y0)
    EXPECT_FLOAT_EQ(d.draws[1].screenVertices[1].y, 30);
}

TEST(Grid, LinesColoursAndSwitch) {
    RecordingDevice d;
    OverlayInput in;
    drawGrid(d, in);
    // 82 lines in the lighter grey come first, then 2 in the darker grey. Their order matters to
    // the colour check, which goes by index.
    ASSERT_EQ(d.draws.size(), 84u);
    for (size_t i = 0; i < 84; ++i) {
        const RecordedDraw& line = d.draws[i];
        EXPECT_EQ(line.type, PrimitiveType::lineList);
        // Lighting is off while the lines are drawn, so they keep their exact grey, and it is on
        // again afterwards for the models.
        EXPECT_EQ(line.state(RenderState::lighting), 0u);
        EXPECT_EQ(line.modelVertices[0].diffuse, i < 82 ? 0xFF707070u : 0xFF505050u);
        for (const ModelVertex& v : line.modelVertices) EXPECT_FLOAT_EQ(v.y, 0);
    }
    EXPECT_FLOAT_EQ(d.draws[0].modelVertices[0].x, -20);
    EXPECT_FLOAT_EQ(d.draws[0].modelVertices[0].z, 20);
    EXPECT_FLOAT_EQ(d.draws[83].modelVertices[1].z, -20);
    EXPECT_EQ(d.renderStates[size_t(RenderState::lighting)], 1u);

    d.clearLog();
    in.gridVisible = 0;
    // With the grid hidden and no button held, neither the grid nor the marker may draw. The
    // temporary marker lives until the end of this statement, long enough for the call.
    drawConverterScene(d, RenderSettings{}, in, *std::make_unique<AxisMarker>());
    EXPECT_TRUE(d.draws.empty());
}

TEST(AxisMarker, ShownWhileAButtonIsHeldAndKeptWhileLeftIsDown) {
    FrameRenderer r;
    RecordingDevice d;
    setProjection(r, d);
    // Eye and target share the height 7, so the view is level and the target falls on the centre
    // of the screen, (320, 240).
    setEye(r, d, 0, 7, -42);
    setLookAt(r, d, 0, 7, 0);
    OverlayInput in;
    // The grid is hidden so that the draws counted below belong to the marker alone.
    in.gridVisible = 0;
    AxisMarker marker;
    drawConverterScene(d, r.settings, in, marker);
    EXPECT_TRUE(d.draws.empty());

    in.rightDown = 1;
    drawConverterScene(d, r.settings, in, marker);
    ASSERT_EQ(d.draws.size(), 3u);
    EXPECT_EQ(marker.points[0][0], 320);
    EXPECT_EQ(marker.points[0][1], 240);
    const uint32_t tips[3] = {0x80FF0000u, 0x8000FF00u, 0x800000FFu};
    for (size_t i = 0; i < 3; ++i) {
        // Each axis starts with alpha 0 at the centre and reaches 80 at the tip, both in the axis
        // colour, so the line fades in outwards.
        EXPECT_EQ(d.draws[i].screenVertices[0].colour, tips[i] & 0x00FFFFFFu);
        EXPECT_EQ(d.draws[i].screenVertices[1].colour, tips[i]);
    }
    EXPECT_GT(marker.points[1][0], 320);  // X tip to the right
    EXPECT_LT(marker.points[2][1], 240);  // Y tip up

    // While the left button is held the kept points are used even if the target moves.
    const AxisMarker kept = marker;
    in.rightDown = 0;
    in.leftDown = 1;
    in.target = {5, 5, 5};
    drawConverterScene(d, r.settings, in, marker);
    EXPECT_EQ(marker.points, kept.points);
}

TEST(Overlay, FileNameAndPolygonCountOfSlotZero) {
    Library lib;
    BoxFont font;
    TextLayer text(&font);
    // An empty slot 0 gives no lines at all, not lines with empty values.
    drawOverlay(lib, text);
    EXPECT_EQ(text.queuedCount(), 0);

    resetSlot(lib.table, 0, SlotCapacity::grown);
    drawOverlay(lib, text);
    // The queued text is Shift-JIS bytes. The literal below is split in front of the C because C
    // is also a hex digit and would otherwise be taken into the escape.
    ASSERT_EQ(text.queuedCount(), 2);
    // "ファイル名 : 新規.ZTP", "ポリゴン数 : 0"
    EXPECT_STREQ(text.item(0).text.data(),
                 "\x83t\x83@\x83"
                 "C\x83\x8b\x96\xbc : \x90V\x8bK.ZTP");
    EXPECT_STREQ(text.item(1).text.data(), "\x83|\x83\x8a\x83S\x83\x93\x90\x94 : 0");
    // The count stands at (10, 30) in layout units; scaling to pixels waits until the text is
    // drawn.
    EXPECT_EQ(text.item(1).x, 10);
    EXPECT_EQ(text.item(1).y, 30);
    EXPECT_EQ(text.item(0).a, 255);

    RecordingDevice d;
    RenderSettings s;
    // The rasteriser takes UTF-8, so the queue converts each text from Shift-JIS just before it is
    // rendered.
    text.drawQueuedText(d, s);
    ASSERT_EQ(font.texts.size(), 2u);
    EXPECT_EQ(font.texts[0], "ファイル名 : 新規.ZTP");  // converted for display
}

TEST(TextLayer, ScaledPositionAndCellHeight) {
    Library lib;
    BoxFont font;
    TextLayer text(&font);
    RecordingDevice d(1280, 960);
    RenderSettings s;
    // Creating the font also works out the screen scale from the device size and stores it in the
    // settings: 1280 / 640 = 2 and 960 / 480 = 2.
    text.createTextFont(d, s, 1.0f);
    EXPECT_FLOAT_EQ(s.screenScaleX, 2);
    EXPECT_FLOAT_EQ(s.screenScaleY, 2);
    text.setTextColour(1, 2, 3, 4);
    text.queueText(lib, 10, 30, "a&b %d", 7);
    text.drawQueuedText(d, s);
    // The cell is 16 high at scale 1 on a 640 x 480 screen, so the vertical scale of 2 makes it
    // 32.
    ASSERT_EQ(font.heights, std::vector<int>{32});
    // The ampersand must come through as an ordinary character, next to a number filled in as
    // printf would do it.
    EXPECT_EQ(font.texts[0], "a&b 7");
    ASSERT_EQ(d.draws.size(), 1u);
    const RecordedDraw& quad = d.draws[0];
    EXPECT_NE(quad.texture, nullptr);
    EXPECT_FLOAT_EQ(quad.screenVertices[0].x, 19.5f);  // pixel (20, 60), centres on integers
    EXPECT_FLOAT_EQ(quad.screenVertices[0].y, 59.5f);
    // The quad is as tall as the bitmap, 32 pixels, so each text pixel lands on exactly one screen
    // pixel.
    EXPECT_FLOAT_EQ(quad.screenVertices[2].y, 59.5f + 32);
    EXPECT_EQ(quad.screenVertices[0].colour, 0x04010203u);
    // Drawing empties the queue, so each frame has to queue its texts again. It also takes the
    // texture off the device.
    EXPECT_EQ(text.queuedCount(), 0);
    EXPECT_EQ(d.texture, nullptr);

    // The same text next frame reuses its texture.
    text.queueText(lib, 10, 30, "a&b %d", 7);
    text.drawQueuedText(d, s);
    EXPECT_EQ(d.texturesCreated, 1);
}

TEST(TextLayer, QueueRulesAndScales) {
    Library lib;
    BoxFont font;
    TextLayer text(&font);
    // While lastStep is false, queued text is dropped, so nothing from such a step reaches the
    // screen.
    lib.lastStep = false;
    text.queueText(lib, 0, 0, "x");
    EXPECT_EQ(text.queuedCount(), 0);
    lib.lastStep = true;
    // Queueing more than the limit is harmless: the surplus is ignored and the count stops at
    // kMaxTextItems.
    for (int i = 0; i < 130; ++i) text.queueText(lib, 0, 0, "%d", i);
    EXPECT_EQ(text.queuedCount(), kMaxTextItems);

    const std::string longText(300, 'a');
    RecordingDevice d;
    RenderSettings s;
    // This draw is only here to empty the full queue; otherwise the long text would not be
    // accepted.
    text.drawQueuedText(d, s);
    text.queueText(lib, 0, 0, "%s", longText.c_str());
    // An item holds 255 characters and the closing zero, so the 300 characters are cut and not
    // written past the end.
    EXPECT_EQ(std::strlen(text.item(0).text.data()), 255u);

    // An item of scale 0 is skipped; the next one at 1.0 gets a font rebuilt at 1.0.
    text.drawQueuedText(d, s);
    // Earlier draws have left heights in the list; it is cleared so that only the fonts made for
    // the next two items count.
    font.heights.clear();
    // The scale belongs to an item from the moment it is queued, so changing it afterwards affects
    // only later items.
    text.setItemScale(0);
    text.queueText(lib, 0, 0, "zero");
    text.setItemScale(1);
    text.queueText(lib, 0, 0, "one");
    d.clearLog();
    text.drawQueuedText(d, s);
    EXPECT_EQ(font.texts.back(), "one");
    EXPECT_EQ(font.heights, std::vector<int>{16});
    EXPECT_EQ(d.draws.size(), 1u);
    EXPECT_FLOAT_EQ(text.fontScale(), 1.0f);
}

}  // namespace
}  // namespace zt
