/*
 * Draws the grid, the axis marker and the text lines laid over the model view. Grid lines go to
 * the device as world-space vertices, while the marker is first projected to 640 x 480 coordinates
 * and then drawn as screen lines. The marker's points live in the caller's AxisMarker and outlast
 * a frame, because a held left button reuses them. Text is queued on the text layer from slot 0's
 * record and the optional extra lines.
 */
#include "app/overlay.h"

#include <algorithm>

#include <cmath>

#include "base/encoding.h"
#include "base/text_catalogue.h"
#include "model/messages.h"
#include "render/text.h"
#include "model/library.h"
#include "render/frame_pass.h"
#include "render/graphics_device.h"
#include "model/transform.h"

namespace zt {

namespace {

constexpr int kGridHalfSize = 20;
constexpr uint32_t kGridGrey = 112;
constexpr uint32_t kCentreGrey = 80;
constexpr float kMarkerLength = 1.75f * 2.0f;
constexpr int32_t kMarkerTipAlpha = 128;

// Lighting is off for the draw so that the vertex grey is used as given, and it is on afterwards
// whatever it was before. The world transform is not set here; the one the device holds applies.
void drawWorldLine(GraphicsDevice& device, Vec3 a, Vec3 b, uint32_t grey) {
    ModelVertex v[2];
    v[0].x = a.x, v[0].y = a.y, v[0].z = a.z;
    v[1].x = b.x, v[1].y = b.y, v[1].z = b.z;
    v[0].diffuse = v[1].diffuse = packArgb(255, grey, grey, grey);
    device.setRenderState(RenderState::lighting, 0);
    device.drawModelVertices(PrimitiveType::lineList, 1, v);
    device.setRenderState(RenderState::lighting, 1);
}

// NaN, infinities and values outside the int32 range become 0, since casting them would be
// undefined. 2147483520 is the largest float below 2^31.
int32_t truncCoordinate(float f) {
    if (!(f == f) || f >= 2147483520.0f || f <= -2147483648.0f) return 0;
    return int32_t(f);
}

}  // namespace

// Uses row vectors: the point times view times projection, then the division by w. The back
// buffer's size cancels out, so the view's centre (0, 0) gives (320, 240) and its top left corner
// (-1, 1) gives (0, 0) at any resolution. A w of 0 gives infinity or NaN, which drawAxisGizmo
// passes through truncCoordinate.
std::array<float, 2> projectToScreen(GraphicsDevice& device, Vec3 point, float* depth) {
    Matrix4 world;
    identityMatrix(world);
    device.setTransform(TransformKind::world, world);
    Matrix4 m;
    multiplyMatrix(m, world, device.transform(TransformKind::view));
    multiplyMatrix(m, m, device.transform(TransformKind::projection));
    const float x = point.x * m(0, 0) + point.y * m(1, 0) + point.z * m(2, 0) + m(3, 0);
    const float y = point.x * m(0, 1) + point.y * m(1, 1) + point.z * m(2, 1) + m(3, 1);
    const float z = point.x * m(0, 2) + point.y * m(1, 2) + point.z * m(2, 2) + m(3, 2);
    const float w = point.x * m(0, 3) + point.y * m(1, 3) + point.z * m(2, 3) + m(3, 3);
    const float width = float(device.backBufferWidth());
    const float height = float(device.backBufferHeight());
    const float sx = x / w, sy = y / w;
    if (depth) *depth = z / w;
    return {(sx + 1.0f) * (width / 2.0f) * (640.0f / width),
            (1.0f - sy) * (height / 2.0f) * (480.0f / height)};
}

void drawGrid(GraphicsDevice& device, const OverlayInput& in) {
    if (in.gridVisible == 0) return;
    const float h = float(kGridHalfSize);
    for (int r = -kGridHalfSize; r <= kGridHalfSize; ++r) {
        const float f = float(r);
        drawWorldLine(device, {f, 0, h}, {f, 0, -h}, kGridGrey);
        drawWorldLine(device, {-h, 0, f}, {h, 0, f}, kGridGrey);
    }
    // The loop has already drawn both centre lines at r = 0 in the lighter grey; these repeat them
    // in the darker one.
    drawWorldLine(device, {-h, 0, 0}, {h, 0, 0}, kCentreGrey);
    drawWorldLine(device, {0, 0, h}, {0, 0, -h}, kCentreGrey);
}

void drawAxisGizmo(GraphicsDevice& device, const RenderSettings& s, const OverlayInput& in,
                   AxisMarker& marker) {
    // Projected only while the left button is up; during a left drag the stored points keep the
    // marker still on the screen. The length grows with zoom, as the eye distance does, so the
    // marker looks about equally large: zoom 2.8 gives 9.8 units.
    if (in.leftDown == 0) {
        const float len = kMarkerLength * in.zoom;
        const Vec3 t = in.target;
        const Vec3 points[4] = {
            t, {t.x + len, t.y, t.z}, {t.x, t.y + len, t.z}, {t.x, t.y, t.z - len}};
        for (int i = 0; i < 4; ++i) {
            const auto p = projectToScreen(device, points[i]);
            marker.points[size_t(i)] = {truncCoordinate(p[0]), truncCoordinate(p[1])};
        }
    }
    const auto& o = marker.points[0];
    const int32_t colours[3][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    for (int axis = 0; axis < 3; ++axis) {
        const auto& tip = marker.points[size_t(axis + 1)];
        const int32_t* c = colours[axis];
        // Alpha runs from 0 at the target to 128 at the tip.
        drawScreenLine(device, s, {o[0], o[1], c[0], c[1], c[2], 0, 0, 0},
                       {tip[0], tip[1], c[0], c[1], c[2], kMarkerTipAlpha, 0, 0});
    }
}

void drawConverterScene(GraphicsDevice& device, const RenderSettings& s, const OverlayInput& in,
                        AxisMarker& marker) {
    drawGrid(device, in);
    if (in.leftDown == 1 || in.middleDown == 1 || in.rightDown == 1)
        drawAxisGizmo(device, s, in, marker);
}

void drawOverlay(Library& lib, TextLayer& text, const OverlayLines* extra) {
    const Model3* m = lib.table.model(0);
    const TextLanguage language = lib.desktop ? lib.desktop->language : TextLanguage::Japanese;
    const char* kFileNameLine = localText(text::kFileNameLine, language);
    const char* kPolygonCountLine = localText(text::kPolygonCountLine, language);
    const char* kMotionLine = localText(text::kMotionLine, language);
    // Without a record in slot 0 the message lines are not shown either.
    if (!m) return;
    // The format is filled with an empty name and converted to UTF-8 before the real name is
    // appended, so that name never passes through Shift-JIS.
    if (extra && !extra->fileNameUtf8.empty())
        text.queueUtf8Text(lib, 10, 10, sjisToUtf8(formatText(kFileNameLine, "")) + extra->fileNameUtf8);
    else
        text.queueText(lib, 10, 10, kFileNameLine, m->fileName.c_str());
    text.queueText(lib, 10, 30, kPolygonCountLine, int(m->faceCount));
    // The range check must come before currentMotion indexes the motions.
    if (extra && extra->motionShown && m->currentMotion >= 0 && m->currentMotion < kMaxMotions) {
        const Motion& motion = m->motions[size_t(m->currentMotion)];
        text.queueText(lib, 10, 50, kMotionLine, int(m->currentMotion), motion.name.c_str(),
                       int(m->frame), int(motion.length));
    }
    // The message line sits at the foot of the view, the lines after it below it.
    if (extra && !extra->messageUtf8.empty()) {
        // Only the first eight lines are shown. The last one sits at y = 460 and each earlier one
        // 20 higher, so three lines stand at 420, 440 and 460.
        const int32_t lines = int32_t(std::min<size_t>(extra->messageUtf8.size(), 8));
        for (int32_t i = 0; i < lines; ++i)
            text.queueUtf8Text(lib, 10, 460 - 20 * (lines - 1 - i), extra->messageUtf8[size_t(i)]);
    }
}

}  // namespace zt
