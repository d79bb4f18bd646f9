/*
 * Turns a model into the bytes of an LWO2 object and writes them to disk. Faces are first resolved
 * into one list of polygons whose corners carry a point index and their own texture coordinate and
 * colour; mirrored groups add reversed polygons and reflected points to the same lists. Chunks are
 * then built from the inside out, each body in its own ByteWriter, because a chunk's length stands
 * before its contents. Surfaces, polygons and points are referred to by their position in these
 * lists, so the lists must be complete before the first chunk is written and must keep their order
 * afterwards.
 */
#include "formats/lwo2_writer.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <string_view>

#include "base/byte_cursor.h"
#include "base/file_io.h"
#include "base/paths.h"
#include "formats/write_checks.h"
#include "base/text_catalogue.h"
#include "model/library.h"
#include "model/messages.h"

namespace zt {

namespace {

// Points are in metres: the reader takes ten units to the metre.
constexpr float kMetres = 0.1f;
// The name of the texture-coordinate and colour maps.
constexpr std::string_view kUvMap = "UVMap";
constexpr std::string_view kColourMap = "Colour";

// The stored face count may be negative or larger than the table; clamping it lets the loops below
// index the faces without further checks.
int usedFaces(const Model3& m) { return std::clamp<int>(m.faceCount, 0, int(m.faces.size())); }

// An index past the end of the table gives a default entry instead of reading outside it, so a
// corner with a bad texture coordinate or colour index is still written.
template <class Table>
typename Table::value_type entryOf(const Table& t, size_t i) {
    return i < t.size() ? t[i] : typename Table::value_type{};
}

// A name (S0): bytes, a NUL, padded to even length.
void name(ByteWriter& w, std::string_view s) {
    w.text(s);
    w.u8(0);
    // The NUL counts towards the length: "ab" takes 3 bytes and gets a pad byte, "abc" takes 4 and
    // gets none, and an empty name is two zero bytes.
    if ((s.size() + 1) & 1) w.u8(0);
}
// A VX index: two bytes below 0xFF00, else four with 0xFF in the first.
void vx(ByteWriter& w, uint32_t i) {
    // 0xFEFF is written as FE FF, while 0xFF00 becomes FF 00 FF 00. A first byte of 0xFF is what
    // tells a reader that four bytes follow, which leaves 24 bits for the index.
    if (i < 0xFF00) w.u16be(uint16_t(i));
    else w.u32be(0xFF000000u | i);
}
// The length is that of the body alone. The pad byte after an odd body is left out of it, but does
// count in the enclosing chunk, since it is written to that chunk's writer.
void chunk(ByteWriter& w, const char* id, const ByteWriter& body) {
    w.text(std::string_view(id, 4));
    w.u32be(uint32_t(body.size()));
    w.raw(body.data(), body.size());
    if (body.size() & 1) w.u8(0);
}
// Like chunk(), but with a two-byte length, as the parts inside SURF, CLIP and BLOK have; the body
// must therefore stay below 65536 bytes.
void sub(ByteWriter& w, const char* id, const ByteWriter& body) {
    w.text(std::string_view(id, 4));
    w.u16be(uint16_t(body.size()));
    w.raw(body.data(), body.size());
    if (body.size() & 1) w.u8(0);
}
void subU16(ByteWriter& w, const char* id, uint16_t v) {
    ByteWriter b;
    b.u16be(v);
    sub(w, id, b);
}
// A value with an envelope index of 0 (none).
void subValue(ByteWriter& w, const char* id, float v) {
    ByteWriter b;
    b.f32be(v);
    vx(b, 0);
    sub(w, id, b);
}

// A corner with its values looked up already. Texture coordinates and colours are held by value,
// so two corners naming different table entries of equal content count as the same when the maps
// are written.
struct Corner2 {
    uint32_t point;
    Uv uv;
    Colour4 colour;
};

}  // namespace

// Collects surfaces, then polygons and points, then the first use of each point, then images, and
// writes the chunks last. `out` is replaced only at the end.
bool buildLwo2(const Model3& m, std::vector<uint8_t>& out) {
    const int faceCount = usedFaces(m);
    const size_t positionCount = std::min<size_t>(m.positionCount, m.positions.size());
    const bool vertexColours = m.useVertexColours == 1;
    const int groupCount = std::clamp(m.groupCount, 0, kMaxGroups);
    // Gives -1 for a group outside the model's range; callers must test for that before using the
    // result as an index.
    auto groupOf = [&](const Face& f) { return f.group >= 0 && f.group < groupCount ? f.group : -1; };

    // Surfaces: each drawn group that some face uses, named after it (unique, never empty).
    std::vector<int> surfaceOfGroup(kMaxGroups, -1);
    std::vector<int> groupOfSurface;
    for (int fi = 0; fi < faceCount; ++fi) {
        const Face& f = m.faces[size_t(fi)];
        const int g = groupOf(f);
        if (f.kind != kFacePolygon || g < 0 || m.groups[size_t(g)].shading == kShadingHidden || surfaceOfGroup[size_t(g)] >= 0) continue;
        // This number only marks the group as seen. Once the list is sorted the numbers are given
        // again in group order: groups first met as 5, 2 get 0 and 1 here, and end as 2 -> 0, 5 ->
        // 1.
        surfaceOfGroup[size_t(g)] = int(groupOfSurface.size());
        groupOfSurface.push_back(g);
    }
    std::sort(groupOfSurface.begin(), groupOfSurface.end());
    for (size_t s = 0; s < groupOfSurface.size(); ++s) surfaceOfGroup[size_t(groupOfSurface[s])] = int(s);
    std::vector<std::string> surfaceNames;
    for (const int g : groupOfSurface) {
        std::string n(m.groups[size_t(g)].name.view());
        if (n.empty()) n = "ZT" + std::to_string(g);
        // A repeated name gets the first free suffix, counting from 2: three groups named Body
        // become Body, Body_2 and Body_3. Surfaces are tied to polygons by name through TAGS, so
        // two equal names would merge.
        for (int k = 2; std::find(surfaceNames.begin(), surfaceNames.end(), n) != surfaceNames.end(); ++k)
            n = std::string(m.groups[size_t(g)].name.view()) + "_" + std::to_string(k);
        surfaceNames.push_back(n);
    }

    // Points: the model's own, then the mirror image of each point mirrored faces use.
    std::vector<Vec3> points(m.positions.data(), m.positions.data() + positionCount);
    // Index of each original point's mirror image, -1 while it has none. The table is sized at the
    // first mirrored corner, and the signed 64-bit type holds -1 beside every 32-bit index.
    std::vector<int64_t> imageOf;
    struct Polygon {
        int surface;
        std::vector<Corner2> corners;
    };
    std::vector<Polygon> polygons;
    polygons.reserve(size_t(faceCount));
    // Appends one polygon for the face. The face's group must have a surface, which both loops
    // below check first.
    auto addFace = [&](const Face& f, bool mirror) {
        const int g = groupOf(f);
        Polygon p{surfaceOfGroup[size_t(g)], {}};
        const int n = std::min<int>(f.cornerCount, kMaxCorners);
        for (int k = 0; k < n; ++k) {
            // Reflection turns a polygon's winding round, so the corners are taken backwards, 0 1
            // 2 becoming 2 1 0, to keep the mirrored face looking outwards. Each corner keeps its
            // own texture coordinate and colour.
            const ::zt::Corner& c = f.corners[size_t(mirror ? n - 1 - k : k)];
            // A corner naming a missing point falls back to point 0. With no points at all the
            // polygon is dropped at the end, so that 0 is never written.
            uint32_t point = c.position < positionCount ? c.position : 0;
            if (mirror && positionCount) {
                if (imageOf.empty()) imageOf.assign(positionCount, -1);
                if (imageOf[point] < 0) {
                    const Vec3 q = points[point];
                    // A point on the mirror plane is its own image, so both halves share it and
                    // the seam stays joined. Any other point is reflected once and reused: with 10
                    // points, the first one reflected, at x = 2, gets index 10 at x = -2.
                    if (q.x == 0.0f) {
                        imageOf[point] = point;
                    } else {
                        imageOf[point] = int64_t(points.size());
                        points.push_back({-q.x, q.y, q.z});
                    }
                }
                point = uint32_t(imageOf[point]);
            }
            Colour4 colour = entryOf(m.colours, c.colour);
            p.corners.push_back({point, entryOf(m.uvs, c.uv), colour});
        }
        if (!p.corners.empty() && positionCount) polygons.push_back(std::move(p));
    };
    // All unmirrored polygons come first. A seam point is therefore first used by an original
    // polygon, and its point map value comes from there.
    for (int fi = 0; fi < faceCount; ++fi) {
        const Face& f = m.faces[size_t(fi)];
        const int g = groupOf(f);
        if (f.kind == kFacePolygon && g >= 0 && surfaceOfGroup[size_t(g)] >= 0) addFace(f, false);
    }
    // The same faces again for groups with mirroring on; hidden groups were given no surface and
    // are skipped in both loops.
    for (int fi = 0; fi < faceCount; ++fi) {
        const Face& f = m.faces[size_t(fi)];
        const int g = groupOf(f);
        if (f.kind == kFacePolygon && g >= 0 && surfaceOfGroup[size_t(g)] >= 0 && m.groups[size_t(g)].mirrorX == 1)
            addFace(f, true);
    }

    // A point's map value is that of its first corner; corners that differ get per-polygon entries.
    std::vector<int64_t> firstUse(points.size(), -1);
    // Polygon and corner number of each point's first use, meaningful only where firstUse is not
    // -1.
    std::vector<std::pair<uint32_t, uint32_t>> firstCorner(points.size());
    for (uint32_t p = 0; p < polygons.size(); ++p)
        for (uint32_t k = 0; k < polygons[p].corners.size(); ++k) {
            const uint32_t point = polygons[p].corners[k].point;
            if (firstUse[point] < 0) {
                firstUse[point] = p;
                firstCorner[point] = {p, k};
            }
        }
    // Call this only for a point some polygon uses: the map loops test firstUse first, and the
    // per-polygon loops take the point from a polygon's corner.
    auto cornerAt = [&](uint32_t point) -> const Corner2& {
        return polygons[firstCorner[point].first].corners[firstCorner[point].second];
    };
    // The comparison is exact, so even a tiny difference gets its own per-polygon entry.
    auto sameUv = [](const Uv& a, const Uv& b) { return a.u == b.u && a.v == b.v; };
    auto sameColour = [](const Colour4& a, const Colour4& b) {
        return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a;
    };
    // Brings 0..255 to 0..1: 127.5 gives 0.5, 300 gives 1 and -5 gives 0. Infinities and NaN give
    // 0, which clamping alone would not ensure.
    auto channel = [](float v) { return std::isfinite(v) ? std::clamp(v / 255.0f, 0.0f, 1.0f) : 0.0f; };

    // Images: one clip per texture file name that a written surface uses.
    std::vector<int> clipOfSurface(groupOfSurface.size(), 0);
    std::vector<std::string> clipNames;
    bool anyTexture = false;
    for (size_t s = 0; s < groupOfSurface.size(); ++s) {
        const int t = m.groups[size_t(groupOfSurface[s])].texture;
        // Surfaces without a file texture keep clip 0, which means no image and later leaves out
        // their BLOK.
        if (t <= 0 || t >= kMaxTextures || m.textures[size_t(t)].kind != kTextureFile) continue;
        const std::string file(sjisFileNameOf(m.textures[size_t(t)].name.view()));
        if (file.empty()) continue;
        auto at = std::find(clipNames.begin(), clipNames.end(), file);
        if (at == clipNames.end()) {
            clipNames.push_back(file);
            // push_back may move the strings and invalidate the iterator, so it is set anew.
            at = clipNames.end() - 1;
        }
        // Clip numbers start at 1, leaving 0 for none: the third distinct file name has index 2
        // and becomes clip 3. The CLIP loop below must number them the same way.
        clipOfSurface[s] = int(at - clipNames.begin()) + 1;
        anyTexture = true;
    }

    ByteWriter form;
    form.text("LWO2");
    {
        // The tags are the surface names in surface order, so a polygon's surface number serves
        // directly as its tag index in PTAG.
        ByteWriter b;
        for (const std::string& n : surfaceNames) name(b, n);
        chunk(form, "TAGS", b);
    }
    {
        ByteWriter b;
        b.u16be(0);  // layer number
        b.u16be(0);  // flags
        for (int i = 0; i < 3; ++i) b.f32be(0);  // pivot
        name(b, "");
        chunk(form, "LAYR", b);
    }
    {
        ByteWriter b;
        b.reserve(points.size() * 12);
        for (const Vec3& p : points) {
            b.f32be(p.x * kMetres);
            b.f32be(p.y * kMetres);
            b.f32be(p.z * kMetres);
        }
        chunk(form, "PNTS", b);
    }
    // LightWave's v runs upwards, the record's downwards.
    if (anyTexture) {
        ByteWriter b;
        b.text("TXUV");
        b.u16be(2);
        name(b, kUvMap);
        for (uint32_t p = 0; p < points.size(); ++p) {
            // Points that no polygon uses have no corner to take a value from and get no entry.
            if (firstUse[p] < 0) continue;
            vx(b, p);
            b.f32be(cornerAt(p).uv.u);
            b.f32be(1.0f - cornerAt(p).uv.v);
        }
        chunk(form, "VMAP", b);
    }
    if (vertexColours) {
        ByteWriter b;
        b.text("RGBA");
        b.u16be(4);
        name(b, kColourMap);
        for (uint32_t p = 0; p < points.size(); ++p) {
            if (firstUse[p] < 0) continue;
            const Colour4 c = cornerAt(p).colour;
            vx(b, p);
            for (float v : {c.r, c.g, c.b, c.a}) b.f32be(channel(v));
        }
        chunk(form, "VMAP", b);
    }
    {
        ByteWriter b;
        b.text("FACE");
        // A polygon's place in this list is the index that PTAG and VMAD use, so those loops must
        // run over the same unchanged vector.
        for (const Polygon& p : polygons) {
            b.u16be(uint16_t(p.corners.size()));
            for (const Corner2& c : p.corners) vx(b, c.point);
        }
        chunk(form, "POLS", b);
    }
    {
        ByteWriter b;
        b.text("SURF");
        for (uint32_t p = 0; p < polygons.size(); ++p) {
            vx(b, p);
            b.u16be(uint16_t(polygons[p].surface));
        }
        chunk(form, "PTAG", b);
    }
    if (anyTexture) {
        ByteWriter b;
        b.text("TXUV");
        b.u16be(2);
        name(b, kUvMap);
        // VMAD is written only if some corner differs. If polygons 0 and 4 share a point with u of
        // 0 and 1, the point map holds 0 and an entry here gives polygon 4 its 1.
        bool any = false;
        for (uint32_t p = 0; p < polygons.size(); ++p)
            for (const Corner2& c : polygons[p].corners)
                if (!sameUv(c.uv, cornerAt(c.point).uv)) {
                    vx(b, c.point);
                    vx(b, p);
                    b.f32be(c.uv.u);
                    b.f32be(1.0f - c.uv.v);
                    any = true;
                }
        if (any) chunk(form, "VMAD", b);
    }
    if (vertexColours) {
        ByteWriter b;
        b.text("RGBA");
        b.u16be(4);
        name(b, kColourMap);
        bool any = false;
        for (uint32_t p = 0; p < polygons.size(); ++p)
            for (const Corner2& c : polygons[p].corners)
                if (!sameColour(c.colour, cornerAt(c.point).colour)) {
                    vx(b, c.point);
                    vx(b, p);
                    for (float v : {c.colour.r, c.colour.g, c.colour.b, c.colour.a}) b.f32be(channel(v));
                    any = true;
                }
        if (any) chunk(form, "VMAD", b);
    }
    for (size_t i = 0; i < clipNames.size(); ++i) {
        ByteWriter b;
        b.u32be(uint32_t(i + 1));
        ByteWriter still;
        name(still, clipNames[i]);
        sub(b, "STIL", still);
        chunk(form, "CLIP", b);
    }
    for (size_t s = 0; s < groupOfSurface.size(); ++s) {
        const Group& g = m.groups[size_t(groupOfSurface[s])];
        ByteWriter b;
        // This must be the same string as in TAGS, as the name is what joins the surface to its
        // polygons.
        name(b, surfaceNames[s]);
        name(b, "");
        {
            // Colour as drawn: the group's colour, white under vertex colours (their map colours).
            ByteWriter c;
            for (int i = 0; i < 3; ++i) c.f32be(vertexColours ? 1.0f : channel(g.colour[size_t(i)]));
            vx(c, 0);
            sub(b, "COLR", c);
        }
        subValue(b, "DIFF", 1.0f);
        // With the model's lighting off the surface is made fully luminous, so its colour does not
        // depend on lights in the scene.
        subValue(b, "LUMI", m.lightingEnabled == 1 ? 0.0f : 1.0f);
        subValue(b, "SPEC", g.specularEnabled == 1 ? 0.5f : 0.0f);
        // Transparency is the opposite of alpha: a group alpha of 191.25 is 0.75 and gives 0.25.
        // Under vertex colours the surface stays opaque and alpha goes only into the colour map.
        const float alpha = vertexColours ? 1.0f : channel(g.colour[3]);
        subValue(b, "TRAN", 1.0f - alpha);
        {
            // Flat groups have no smoothing; the others smooth up to 89.5 degrees.
            ByteWriter a;
            a.f32be(g.shading == kShadingFlat ? 0.0f : 1.5620697f);
            sub(b, "SMAN", a);
        }
        subU16(b, "SIDE", g.doubleSided == 1 ? 3 : 1);
        if (vertexColours) {
            ByteWriter c;
            c.f32be(1.0f);
            vx(c, 0);
            c.text("RGBA");
            // The map is found by its type and name, so both must match those written in the RGBA
            // VMAP above.
            name(c, kColourMap);
            sub(b, "VCOL", c);
        }
        if (clipOfSurface[s] > 0) {
            ByteWriter block;
            {
                ByteWriter header;
                name(header, "\x80");
                {
                    ByteWriter c;
                    c.text("COLR");
                    sub(header, "CHAN", c);
                }
                {
                    ByteWriter o;
                    o.u16be(0);
                    o.f32be(1.0f);
                    vx(o, 0);
                    sub(header, "OPAC", o);
                }
                subU16(header, "ENAB", 1);
                subU16(header, "NEGA", 0);
                sub(block, "IMAP", header);
            }
            {
                ByteWriter t;
                for (const char* id : {"CNTR", "SIZE", "ROTA"}) {
                    ByteWriter v;
                    // Only SIZE begins with S: it gets 1 on each axis, while centre and rotation
                    // get 0, leaving the mapping unchanged.
                    const float f = id[0] == 'S' ? 1.0f : 0.0f;
                    for (int i = 0; i < 3; ++i) v.f32be(f);
                    vx(v, 0);
                    sub(t, id, v);
                }
                {
                    ByteWriter o;
                    name(o, "(none)");
                    sub(t, "OREF", o);
                }
                {
                    ByteWriter f;
                    f.u16be(0);
                    for (int i = 0; i < 3; ++i) f.f32be(0);
                    vx(f, 0);
                    sub(t, "FALL", f);
                }
                subU16(t, "CSYS", 0);
                sub(block, "TMAP", t);
            }
            subU16(block, "PROJ", 5);  // UV
            subU16(block, "AXIS", 2);
            {
                ByteWriter i;
                vx(i, uint32_t(clipOfSurface[s]));
                sub(block, "IMAG", i);
            }
            {
                ByteWriter w;
                w.u16be(1);  // repeat
                w.u16be(1);
                sub(block, "WRAP", w);
            }
            subValue(block, "WRPW", 1.0f);
            subValue(block, "WRPH", 1.0f);
            {
                ByteWriter v;
                // Names the TXUV map written above; anyTexture is set whenever a surface has a
                // clip, so that map is present here.
                name(v, kUvMap);
                sub(block, "VMAP", v);
            }
            {
                ByteWriter a;
                a.u16be(1);
                a.f32be(1.0f);
                sub(block, "AAST", a);
            }
            subU16(block, "PIXB", 1);
            sub(b, "BLOK", block);
        }
        chunk(form, "SURF", b);
    }

    ByteWriter w;
    // The 8 bytes are the FORM id and its length. No pad is needed, since the form is built of a
    // four-byte id and chunks padded to even length.
    w.reserve(form.size() + 8);
    chunk(w, "FORM", form);
    out = w.take();
    return true;
}

bool writeLwo2(Library& lib, int slot, const std::string& path) {
    const Model3* m = lib.table.model(slot);
    if (!m) return false;
    std::vector<uint8_t> bytes;
    if (!buildLwo2(*m, bytes) || !writeFileAtomic(path, bytes)) return false;
    // errno is kept as the write left it, because reportLosses may change it. Losses are reported
    // only after a successful write; an empty slot or a failed write returns before this.
    const int saved = errno;
    reportLosses(lib, *m, {.name = text::kFormatLwo2, .mirror = SettingKept::asGeometry});
    errno = saved;
    return true;
}

}  // namespace zt
