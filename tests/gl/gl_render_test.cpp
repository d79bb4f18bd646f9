// The OpenGL device headless (EGL surfaceless on Mesa): pixels of real frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "app/overlay.h"
#include "base/encoding.h"
#include "image/image_pool.h"
#include "image_fixtures.h"
#include "render/text.h"
#include "model/library.h"
#include "render/frame_pass.h"
#include "render/gl/egl_headless.h"
#include "render/gl/freetype_font.h"
#include "cli/headless_preview.h"
#include "model/transform.h"

namespace zt {
namespace {

struct Rgb {
    int r, g, b;
};

class GlFrame : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        gl = HeadlessGl::create(640, 480, error);
        if (!gl) GTEST_SKIP() << "headless OpenGL unavailable: " << error;
    }

    // A square of side 6 centred on (0, 7, 0) in the plane z = 0, facing -z (towards the
    // start camera), in one group of grey 200.
    Model3& addSquare(bool clockwiseFromCamera = true, int shading = 4) {
        Model3& m = *resetSlot(lib.table, 0, SlotCapacity::full);
        m.positionCount = m.normalCount = m.colourCount = m.uvCount = 4;
        m.positions[0] = {-3, 10, 0};
        m.positions[1] = {3, 10, 0};
        m.positions[2] = {3, 4, 0};
        m.positions[3] = {-3, 4, 0};
        for (int i = 0; i < 4; ++i) {
            m.normals[size_t(i)] = {0, 0, -1};
            m.colours[size_t(i)] = {255, 255, 255, 255};
        }
        m.faceCount = 1;
        Face& f = m.faces[0];
        f.kind = 1;
        f.cornerCount = 4;
        for (int i = 0; i < 4; ++i) {
            const uint16_t k = uint16_t(clockwiseFromCamera ? i : 3 - i);
            f.corners[size_t(i)] = {k, k, k, k};
        }
        f.faceNormal = {0, 0, -1};
        m.groups[0].shading = shading;
        m.deformEnabled = 0;
        buildTransform(lib.table.resources(0)->worldMatrix, m.position, m.rotation, m.scale);
        return m;
    }

    // A side x side grid of quads in one mirrored, double-sided group, facing -z, each point
    // (i, j) placed by `point(i, j, position, normal, colour)`.
    template <class Point>
    Model3& addSheet(int side, Point&& point) {
        Model3& m = *resetSlot(lib.table, 0, SlotCapacity::full);
        const int points = side + 1;
        m.positionCount = m.normalCount = m.colourCount = m.uvCount = uint16_t(points * points);
        for (int j = 0; j < points; ++j)
            for (int i = 0; i < points; ++i) {
                const size_t k = size_t(j * points + i);
                point(i, j, m.positions[k], m.normals[k], m.colours[k]);
            }
        m.faceCount = side * side;
        for (int f = 0; f < side * side; ++f) {
            const uint16_t a = uint16_t((f / side) * points + f % side), b = uint16_t(a + 1);
            const uint16_t c = uint16_t(a + points + 1), d = uint16_t(a + points);
            Face& face = m.faces[size_t(f)];
            face.kind = 1;
            face.cornerCount = 4;
            const uint16_t order[4] = {d, c, b, a};
            for (int k = 0; k < 4; ++k)
                face.corners[size_t(k)] = {order[k], order[k], order[k], order[k]};
            face.faceNormal = {0, 0, -1};
        }
        m.groups[0].mirrorX = 1;
        m.groups[0].doubleSided = 1;
        m.deformEnabled = 0;
        buildTransform(lib.table.resources(0)->worldMatrix, m.position, m.rotation, m.scale);
        return m;
    }

    void render(bool grid = true, bool overlay = true, float yaw = -20, float pitch = 20,
                float distance = 2.8f) {
        GraphicsDevice& device = gl->device();
        setClearColour(renderer, 128, 128, 128);
        buildCurveTables(renderer.curves);
        setProjection(renderer, device);
        font = createFreetypeFont();
        text.setFont(font.get());
        text.createTextFont(device, renderer.settings, 1.0f);
        Matrix4 orbit;
        buildTransform(orbit, {0, 0, 0}, {yaw, pitch, 0}, {1, 1, 1});
        const Vec3 o = transformPoint({0, 0, -15.0f * distance}, orbit);
        eye = {o.x, 7 + o.y, o.z};
        setEye(renderer, device, eye.x, eye.y, eye.z);
        setLookAt(renderer, device, 0, 7, 0);
        setLightPosition(renderer, eye.x, eye.y, eye.z);
        setAmbientColour(renderer, 0.15f, 0.15f, 0.15f);
        renderer.settings.fadeLevel = 1;
        input.gridVisible = grid ? 1 : 0;
        FrameHooks hooks;
        hooks.drawScene = [&] { drawConverterScene(device, renderer.settings, input, marker); };
        if (overlay) hooks.drawOverlay = [&] { drawOverlay(lib, text); };
        hooks.text = &text;
        renderFrame(renderer, device, lib, hooks);
        ASSERT_TRUE(device.readBackBuffer(pixels));
        dump();
    }

    // With ZT_GL_DUMP set to a folder, each frame is saved there as a PPM for inspection.
    void dump() const {
        const char* folder = std::getenv("ZT_GL_DUMP");
        if (!folder) return;
        const std::string path = std::string(folder) + "/" +
                                 ::testing::UnitTest::GetInstance()->current_test_info()->name() +
                                 ".ppm";
        if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
            std::fprintf(f, "P6 640 480 255\n");
            for (size_t i = 0; i < pixels.size(); i += 4) std::fwrite(&pixels[i], 1, 3, f);
            std::fclose(f);
        }
    }

    Rgb at(int x, int y) const {
        const size_t i = (size_t(y) * 640 + size_t(x)) * 4;
        return {pixels[i], pixels[i + 1], pixels[i + 2]};
    }

    // Design coordinates of a world point equal pixels at 640 x 480.
    std::array<int, 2> pixelOf(Vec3 p) {
        const auto s = projectToScreen(gl->device(), p);
        return {int(std::lround(s[0])), int(std::lround(s[1]))};
    }

    std::unique_ptr<HeadlessGl> gl;
    Library lib;
    FrameRenderer renderer;
    std::unique_ptr<FontRasteriser> font;
    TextLayer text;
    OverlayInput input;
    AxisMarker marker;
    Vec3 eye;
    std::vector<uint8_t> pixels;
};

bool near(Rgb c, int r, int g, int b, int tolerance) {
    return std::abs(c.r - r) <= tolerance && std::abs(c.g - g) <= tolerance &&
           std::abs(c.b - b) <= tolerance;
}

TEST_F(GlFrame, BackgroundGridModelAndOverlay) {
    addSquare();
    render();

    // Grey background above the floor.
    EXPECT_TRUE(near(at(630, 5), 128, 128, 128, 0));

    // A grid line point in front of the model: some pixel next to it has the grid grey.
    const auto g = pixelOf({-15, 0, -5});
    bool gridFound = false;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            if (near(at(g[0] + dx, g[1] + dy), 112, 112, 112, 0)) gridFound = true;
    EXPECT_TRUE(gridFound) << "at " << g[0] << "," << g[1];

    // The square's centre, lit from the eye: ambient 0.15 plus diffuse 200/255 x (N . L).
    const Vec3 toEye{eye.x, eye.y - 7, eye.z};
    const float len = std::sqrt(toEye.x * toEye.x + toEye.y * toEye.y + toEye.z * toEye.z);
    const float nl = -toEye.z / len * -1.0f * -1.0f;
    const int lit = int(std::lround((0.15f + 200.0f / 255.0f * std::fabs(nl)) * 255.0f));
    const auto c = pixelOf({0, 7, 0});
    EXPECT_TRUE(near(at(c[0], c[1]), lit, lit, lit, 2)) << at(c[0], c[1]).r << " expected " << lit;

    // The overlay's white text inside its two lines' rectangle.
    int white = 0;
    for (int y = 10; y < 46; ++y)
        for (int x = 10; x < 320; ++x)
            if (near(at(x, y), 255, 255, 255, 0)) ++white;
    EXPECT_GT(white, 50);
}

// Lit grey of a surface facing the eye: ambient 0.15 plus diffuse colour x (N . L).
int litGrey(Vec3 eye, Vec3 point, Vec3 normal, float colour) {
    Vec3 l{eye.x - point.x, eye.y - point.y, eye.z - point.z};
    const float len = std::sqrt(l.x * l.x + l.y * l.y + l.z * l.z);
    const float nl = std::max(0.0f, (l.x * normal.x + l.y * normal.y + l.z * normal.z) / len);
    return int(std::lround(std::min(1.0f, 0.15f + colour / 255.0f * nl) * 255.0f));
}

TEST_F(GlFrame, MirroredDoubleSidedSheetFromBothSides) {
    Model3& m = addSquare();
    for (int i = 0; i < 4; ++i) m.positions[size_t(i)].x += 3.5f;  // x from 0.5 to 6.5
    m.groups[0].mirrorX = 1;
    m.groups[0].doubleSided = 1;
    render(false, false);
    for (float x : {3.5f, -3.5f}) {
        const auto c = pixelOf({x, 7, 0});
        const int expected = litGrey(eye, {x, 7, 0}, {0, 0, -1}, 200);
        EXPECT_TRUE(near(at(c[0], c[1]), expected, expected, expected, 2))
            << "front at x " << x << ": " << at(c[0], c[1]).r << " expected " << expected;
    }
    // From behind, the back faces show the colour table's white, lit along the negated normal;
    // the mirrored copy has no back faces and is culled.
    render(false, false, 180, 0);
    const auto back = pixelOf({3.5f, 7, 0});
    const int white = litGrey(eye, {3.5f, 7, 0}, {0, 0, 1}, 255);
    EXPECT_TRUE(near(at(back[0], back[1]), white, white, white, 2)) << at(back[0], back[1]).r;
    const auto mirrored = pixelOf({-3.5f, 7, 0});
    EXPECT_TRUE(near(at(mirrored[0], mirrored[1]), 128, 128, 128, 0));
}

// A still picture is drawn from buffers the device keeps (from the second frame on); it must be
// the first frame pixel for pixel, and a change to the record shows in the next frame.
TEST_F(GlFrame, StillFramesRepeatTheFirstAndChangesShowAtOnce) {
    Model3& m = addSheet(8, [](int i, int j, Vec3& position, Vec3& normal, auto& colour) {
        position = {0.5f + float(i) * 0.75f, 4.0f + float(j) * 0.75f, 0};
        normal = {0, 0, -1};
        colour = {255, 255, 255, 255};
    });
    const Group plain = m.groups[0];

    // Smooth, and curved (whose patches are evaluated once and kept while the record is still).
    for (int shading : {4, 5}) {
        SCOPED_TRACE(shading == 4 ? "smooth" : "curved");
        m.groups[0] = plain;
        m.groups[0].shading = shading;
        for (float yaw : {-20.0f, 180.0f}) {
            render(false, false, yaw, 20);
            const std::vector<uint8_t> first = pixels;
            for (int frame = 0; frame < 3; ++frame) {
                render(false, false, yaw, 20);
                EXPECT_TRUE(pixels == first) << "yaw " << yaw << ", frame " << frame + 2;
            }
        }
        // From behind the back faces show white; the mirrored copy (no back faces) stays culled.
        const auto back = pixelOf({3.5f, 7, 0});
        EXPECT_TRUE(near(at(back[0], back[1]), 255, 255, 255, 60)) << at(back[0], back[1]).r;
        const auto mirrored = pixelOf({-3.5f, 7, 0});
        EXPECT_TRUE(near(at(mirrored[0], mirrored[1]), 128, 128, 128, 0));

        // The group turns red: the very next frame shows it, and so do the still frames after it.
        m.groups[0].colour = {255, 0, 0, 255};
        for (int frame = 0; frame < 3; ++frame) {
            render(false, false);
            const auto c = pixelOf({3.5f, 7, 0});
            const Rgb red = at(c[0], c[1]);
            EXPECT_TRUE(red.r > 150 && red.g < 60 && red.b < 60)
                << "frame " << frame << ": " << red.r << "," << red.g << "," << red.b;
        }
    }
}

// Kept lists leave out triangles that cover no pixel centre; a dense sheet seen from afar (most
// of its triangles, and all of its patches, smaller than a pixel) and near must still give the
// pixels of its first frame, which draws every triangle. Lines and points of such triangles do
// show.
TEST_F(GlFrame, KeptListsGiveThePixelsOfEveryTriangleDrawn) {
    // A wavy sheet with tilted normals, so that the patches bulge.
    Model3& m = addSheet(40, [](int i, int j, Vec3& position, Vec3& normal, auto& colour) {
        const float x = float(i) * 0.2f, y = float(j) * 0.2f;
        position = {0.5f + x, 3.0f + y, 0.3f * std::sin(x * 2.1f) * std::cos(y * 1.7f)};
        normal = {0.4f * std::cos(x * 2.1f), 0.3f * std::sin(y * 1.7f), -1};
        colour = {255, float(120 + i * 3), float(250 - j * 5), 255};
    });

    m.drawMode = kDrawSolid;
    for (int shading : {kShadingCurved, kShadingSmooth, kShadingWireframe, kShadingPoints})
        for (float distance : {8.0f, 2.8f, 0.5f})
            for (float yaw : {-20.0f, 150.0f}) {
                SCOPED_TRACE(::testing::Message() << "shading " << shading << ", distance "
                                                  << distance << ", yaw " << yaw);
                m.groups[0].shading = shading;
                m.groups[0].colour[1] = m.groups[0].colour[1] == 200 ? 199 : 200;  // re-evaluated
                render(false, false, yaw, 25, distance);
                const std::vector<uint8_t> first = pixels;
                render(false, false, yaw, 25, distance);
                EXPECT_TRUE(pixels == first);
                EXPECT_TRUE(std::any_of(first.begin(), first.end(),
                                        [](uint8_t v) { return v != 128 && v != 255; }));
            }
}

TEST_F(GlFrame, TextureModulatesTheLitColourAndAlphaZeroIsDiscarded) {
    Model3& m = addSquare();
    const uint8_t red[4 * 4] = {255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255};
    lib.table.resources(0)->textureHandles[1] = gl->device().createTexture(2, 2, red);
    m.groups[0].texture = 1;
    render(false, false);
    const auto c = pixelOf({0, 7, 0});
    const int lit = litGrey(eye, {0, 7, 0}, {0, 0, -1}, 200);
    EXPECT_TRUE(near(at(c[0], c[1]), lit, 0, 0, 2)) << at(c[0], c[1]).r << "," << at(c[0], c[1]).g;

    // Group alpha 0 (and untextured): the alpha test drops every pixel.
    m.groups[0].texture = 0;
    m.groups[0].colour[3] = 0;
    render(false, false);
    EXPECT_TRUE(near(at(c[0], c[1]), 128, 128, 128, 0));
}

// A texture loaded from a file the model names the Windows way (a memory texture, which the
// device uploads when it is first bound) shows on the square: red on the left, blue on the right.
TEST_F(GlFrame, ModelTextureFromAFileShowsOnItsGroup) {
    fixture::ScratchFolder folder("gltex");
    fixture::Bytes rgb;
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) rgb.insert(rgb.end(), {uint8_t(x < 2 ? 255 : 0), 0, uint8_t(x < 2 ? 0 : 255)});
    folder.write("Maps/Halves.bmp", fixture::bmp(4, 2, rgb));
    Model3& m = addSquare();
    m.fileName.assign(pathToSjis(folder.str() + "/square.ztp"));
    m.uvs[0] = {0, 0};
    m.uvs[1] = {1, 0};
    m.uvs[2] = {1, 1};
    m.uvs[3] = {0, 1};
    m.textures[1].kind = 1;
    m.textures[1].name.assign("maps\\halves.BMP");
    m.textureCount = 2;
    ASSERT_TRUE(registerModelTexture(lib, 0, 1, std::string(m.textures[1].name.view())));
    m.groups[0].texture = 1;
    m.groups[0].colour = {255, 255, 255, 255};
    render(false, false);
    const auto left = pixelOf({-1.5f, 7, 0});
    const auto right = pixelOf({1.5f, 7, 0});
    const Rgb l = at(left[0], left[1]), r = at(right[0], right[1]);
    EXPECT_GT(l.r, 150) << l.r << "," << l.g << "," << l.b;
    EXPECT_LT(l.b, 60);
    EXPECT_GT(r.b, 150) << r.r << "," << r.g << "," << r.b;
    EXPECT_LT(r.r, 60);
}

TEST_F(GlFrame, FlatShadingTakesEachTrianglesFirstVertex) {
    Model3& m = addSquare(true, 3);
    m.useVertexColours = 1;
    m.colours[0] = {255, 0, 0, 255};
    m.colours[1] = {0, 255, 0, 255};
    m.colours[2] = {0, 0, 255, 255};
    m.colours[3] = {0, 0, 255, 255};
    render(false, false);
    // Both fan triangles start at corner 0: the whole square has corner 0's lit red.
    const Vec3 samples[] = {{-2, 9, 0}, {2, 9, 0}, {2, 5, 0}, {-2, 5, 0}, {0, 7, 0}};
    const auto first = pixelOf(samples[0]);
    const Rgb reference = at(first[0], first[1]);
    EXPECT_GT(reference.r, 200);
    EXPECT_NEAR(reference.g, 38, 1);
    for (const Vec3& p : samples) {
        const auto c = pixelOf(p);
        EXPECT_TRUE(near(at(c[0], c[1]), reference.r, reference.g, reference.b, 0));
    }

    // Smooth shading blends the corners.
    m.groups[0].shading = 4;
    render(false, false);
    const auto c = pixelOf({0, 7, 0});
    EXPECT_GT(at(c[0], c[1]).b, 80);
    EXPECT_GT(at(c[0], c[1]).r, 80);
}

TEST_F(GlFrame, CounterClockwiseFacesAreCulled) {
    addSquare(false);
    render(false, false);
    const auto c = pixelOf({0, 7, 0});
    EXPECT_TRUE(near(at(c[0], c[1]), 128, 128, 128, 0));
}

// The grid is the floor, drawn with the depth test: a face standing through it hides the floor
// behind it, and where the face is under the floor the floor's lines in front of it show.
TEST_F(GlFrame, GridIsHiddenBehindAFaceAndShownInFrontOfIt) {
    Model3& m = addSquare();
    for (int i = 0; i < 4; ++i) m.positions[size_t(i)].y -= 7;  // y from -3 to 3, through the floor
    render(true, false, 0, 20);
    const auto centreLineAt = [&](Vec3 p) {
        const auto c = pixelOf(p);
        bool found = false;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) found = found || near(at(c[0] + dx, c[1] + dy), 80, 80, 80, 0);
        return found;
    };
    EXPECT_FALSE(centreLineAt({0, 0, 2}));  // behind the square's upper half
    EXPECT_TRUE(centreLineAt({0, 0, -2}));  // in front of its lower half
    // Both points do fall on the square.
    for (float z : {2.0f, -2.0f}) {
        const auto c = pixelOf({0, 0, z});
        EXPECT_FALSE(near(at(c[0] + 5, c[1]), 128, 128, 128, 0)) << "z " << z;
    }
}

TEST_F(GlFrame, FadeVeilDarkens) {
    addSquare();
    renderer.settings.fadeLevel = 0;
    render(false, false);
    // render() sets the fade to 1; a second frame at 0.5 halves the background.
    renderer.settings.fadeLevel = 0.5f;
    FrameHooks hooks;
    renderFrame(renderer, gl->device(), lib, hooks);
    ASSERT_TRUE(gl->device().readBackBuffer(pixels));
    const int veil = 255 - int(0.5f * 255.0f);
    const int expected = int(std::lround(128.0 * (255 - veil) / 255.0));
    EXPECT_TRUE(near(at(630, 5), expected, expected, expected, 1)) << at(630, 5).r;
}

// What `ztpconv render` saves: the same frame through one call, at any size.
TEST(HeadlessPreview, RendersTheModelAtTheRequestedSize) {
    Library lib;
    Model3& m = *resetSlot(lib.table, 0, SlotCapacity::grown);
    m.positionCount = m.normalCount = m.colourCount = m.uvCount = 3;
    m.positions = {{-3, 10, 0}, {3, 4, 0}, {-3, 4, 0}};
    m.normals.assign(3, {0, 0, -1});
    m.colours.assign(3, {255, 255, 255, 255});
    m.uvs.assign(3, {});
    m.skinWeights.assign(3, {});
    m.skinnedPositions.assign(3, {});
    m.vertexNormals.assign(3, {});
    m.faceCount = 1;
    m.faces.resize(1);
    m.faces[0].kind = 1;
    m.faces[0].cornerCount = 3;
    for (uint16_t k = 0; k < 3; ++k) m.faces[0].corners[k] = {k, k, k, k};
    m.groupCount = 1;
    m.groups[0].colour = {255, 0, 0, 255};
    m.groups[0].shading = 4;
    m.deformEnabled = 1;  // the preview shows slot 0 undeformed

    PreviewOptions o;
    o.width = 320;
    o.height = 240;
    o.yaw = 0;
    o.pitch = 0;
    std::vector<uint8_t> rgba;
    std::string error;
    if (!renderPreview(lib, o, rgba, error))
        GTEST_SKIP() << "headless OpenGL unavailable: " << error;
    ASSERT_EQ(rgba.size(), 320u * 240 * 4);
    // Looking straight at (0, 7, 0): the triangle's lower-left part covers the centre-left.
    const size_t centre = (size_t(120 + 10) * 320 + 160 - 10) * 4;
    // Red lit; green and blue only get the light's ambient 0.15 on the white material ambient.
    EXPECT_GT(rgba[centre], 200);
    EXPECT_NEAR(rgba[centre + 1], 38, 1);
    EXPECT_NEAR(rgba[centre + 2], 38, 1);
    EXPECT_EQ(rgba[centre + 3], 255);
    const size_t corner = (size_t(230) * 320 + 310) * 4;
    EXPECT_EQ(rgba[corner], 128);
}

// An octahedron whose corner normals point away from its centre: as curved patches (shading 5)
// it bulges into a rounded body that covers clearly more of the picture than the flat one.
TEST(HeadlessPreview, CurvedPatchesRoundAnOctahedron) {
    int covered[2] = {0, 0};
    for (int pass = 0; pass < 2; ++pass) {
        Library lib;
        Model3& m = *resetSlot(lib.table, 0, SlotCapacity::full);
        const Vec3 p[6] = {{5, 0, 0}, {-5, 0, 0}, {0, 5, 0}, {0, -5, 0}, {0, 0, 5}, {0, 0, -5}};
        for (size_t i = 0; i < 6; ++i) {
            m.positions[i] = {p[i].x, p[i].y + 7, p[i].z};
            m.normals[i] = {p[i].x / 5, p[i].y / 5, p[i].z / 5};
        }
        m.positionCount = m.normalCount = 6;
        m.colourCount = m.uvCount = 1;
        const uint16_t tris[8][3] = {{5, 2, 0}, {5, 0, 3}, {5, 3, 1}, {5, 1, 2},
                                     {4, 0, 2}, {4, 3, 0}, {4, 1, 3}, {4, 2, 1}};
        m.faceCount = 8;
        for (size_t f = 0; f < 8; ++f) {
            m.faces[f].kind = 1;
            m.faces[f].cornerCount = 3;
            for (size_t k = 0; k < 3; ++k) m.faces[f].corners[k] = {tris[f][k], tris[f][k], 0, 0};
        }
        m.groups[0].shading = pass == 0 ? 4 : 5;
        PreviewOptions o;
        o.zoom = 1;
        o.grid = false;
        o.overlay = false;
        std::vector<uint8_t> rgba;
        std::string error;
        if (!renderPreview(lib, o, rgba, error))
            GTEST_SKIP() << "headless OpenGL unavailable: " << error;
        for (size_t i = 0; i < rgba.size(); i += 4)
            if (rgba[i] != 128 || rgba[i + 1] != 128 || rgba[i + 2] != 128) ++covered[pass];
    }
    EXPECT_GT(covered[0], 10000);
    EXPECT_GT(covered[1], covered[0] * 11 / 10)
        << covered[0] << " flat, " << covered[1] << " curved";
}

}  // namespace
}  // namespace zt
