// The ZTP writer: version 2005000, built in memory and saved through a temporary file.
// Every count written is bounded by the entries the record actually holds, so even a record
// that breaks its invariants gives a file that reads back as written.
#include <algorithm>
#include <bit>

#include "base/byte_cursor.h"
#include "base/file_io.h"
#include "formats/ztp/ztp.h"

namespace zt {

namespace {

// The length is a count of bytes, not characters, and goes ahead of the text so a reader knows
// where the name ends.
void putName(ByteWriter& w, const Name& name) {
    const std::string_view s = name.view();
    w.i32(int32_t(s.size()));
    w.text(s);
}
// These overloads fix the field order of each type on file. They serve single values, padding
// entries and big-endian hosts, so their order has to match the member order that the raw table
// copy relies on.
void put(ByteWriter& w, const Vec3& v) { w.f32(v.x); w.f32(v.y); w.f32(v.z); }
void put(ByteWriter& w, const Quat& q) { w.f32(q.x); w.f32(q.y); w.f32(q.z); w.f32(q.w); }
void put(ByteWriter& w, const Colour4& c) { w.f32(c.r); w.f32(c.g); w.f32(c.b); w.f32(c.a); }
void put(ByteWriter& w, const Uv& t) { w.f32(t.u); w.f32(t.v); }
void put(ByteWriter& w, const SkinWeight& s) {
    w.i16(s.bone0); w.i16(s.bone1); w.f32(s.weight); w.i32(s.autoBind);
}
void put(ByteWriter& w, const Key& k) {
    w.i32(k.frame); put(w, k.position); put(w, k.rotation); put(w, k.scale);
}

// The in-memory layout of these types equals the file's, so a little-endian host writes a
// table in one piece.
constexpr bool kLittleEndianHost = std::endian::native == std::endian::little;
// The raw copy needs types without padding: a Key is 4 + 12 + 16 + 12 = 44 bytes. Only sizes are
// checked here, so swapping two members of equal size would compile and still change the file.
static_assert(sizeof(Vec3) == 12 && sizeof(Colour4) == 16 && sizeof(Uv) == 8);
static_assert(sizeof(SkinWeight) == 12 && sizeof(Key) == 44 && sizeof(Corner) == 8);

// The first `count` entries of a table; entries the array lacks are written as zeros.
template <class Table>
void putTable(ByteWriter& w, const Table& table, size_t count) {
    using T = typename Table::value_type;
    // Stops the copy at the end of the array. With count 5 and 3 entries, 3 are copied and the
    // last loop adds 2 default entries.
    const size_t have = std::min(count, table.size());
    if constexpr (kLittleEndianHost) {
        w.raw(table.data(), have * sizeof(T));
    } else {
        for (size_t i = 0; i < have; ++i) put(w, table[i]);
    }
    for (size_t i = have; i < count; ++i) put(w, T{});
}

// Clamps before narrowing: with limit 10, -1 gives 0 and 12 gives 10. The limit must not be
// negative.
int32_t bounded(int64_t n, int64_t limit) { return int32_t(std::clamp<int64_t>(n, 0, limit)); }

}  // namespace

// Takes the model by non-const reference because it stamps the version on it; the stamp stays even
// if saving fails afterwards.
std::vector<uint8_t> encodeZtp(Model3& m) {
    m.version = kZtpVersion;
    const uint16_t positions = uint16_t(std::min<size_t>(m.positionCount, m.positions.size()));
    const uint16_t normals = uint16_t(std::min<size_t>(m.normalCount, m.normals.size()));
    const uint16_t colours = uint16_t(std::min<size_t>(m.colourCount, m.colours.size()));
    const uint16_t uvs = uint16_t(std::min<size_t>(m.uvCount, m.uvs.size()));
    // The face count is stored in 16 bits, hence the second cap: of 70000 faces the first 65535
    // are written.
    const int32_t faces = bounded(m.faceCount, std::min<int64_t>(int64_t(m.faces.size()), 0xffff));
    const int32_t textures = bounded(m.textureCount, kMaxTextures);
    const int32_t groups = bounded(m.groupCount, kMaxGroups);
    const int32_t motions = bounded(m.motionCount, kMaxMotions);
    const int32_t bones = bounded(m.boneCount, kMaxBones);

    ByteWriter w;
    // An estimate only. A position costs 24 bytes with its skin weight, a four-cornered face 4 + 1
    // + 32 + 4 = 41, and each bone's motion 48, which is a key count plus one key.
    w.reserve(64 + size_t(positions) * 24 + size_t(normals) * 12 + size_t(colours) * 16 +
              size_t(uvs) * 8 + size_t(faces) * 41 + size_t(groups) * 330 +
              size_t(bones) * (300 + size_t(motions) * 48));
    w.text("ZTP");
    w.i32(m.version);
    w.u16(positions);
    w.u16(normals);
    w.u16(colours);
    w.u16(uvs);
    putTable(w, m.positions, positions);
    putTable(w, m.normals, normals);
    putTable(w, m.colours, colours);
    putTable(w, m.uvs, uvs);
    // Skin weights have no count of their own on file: there is one per position, so a shorter
    // table is padded to that number.
    putTable(w, m.skinWeights, positions);

    w.u16(uint16_t(faces));
    for (int32_t i = 0; i < faces; ++i) {
        const Face& f = m.faces[size_t(i)];
        // The capped number is both stored and used for the corners below, so the two agree. A
        // triangle takes 4 + 1 + 24 + 4 = 33 bytes.
        const int corners = std::min<int>(f.cornerCount, kMaxCorners);
        w.i32(f.kind);
        w.u8(uint8_t(corners));
        if constexpr (kLittleEndianHost) {
            w.raw(f.corners.data(), size_t(corners) * sizeof(Corner));
        } else {
            for (int c = 0; c < corners; ++c) {
                const Corner& k = f.corners[size_t(c)];
                w.u16(k.position);
                w.u16(k.normal);
                w.u16(k.colour);
                w.u16(k.uv);
            }
        }
        w.i32(f.group);
    }

    w.u16(uint16_t(textures));
    for (int32_t i = 0; i < textures; ++i) {
        const TextureEntry& t = m.textures[size_t(i)];
        w.i32(t.kind);
        // Other kinds store no name, not even a zero length, so a reader has to test the kind
        // first.
        if (t.kind == kTextureFile) putName(w, t.name);
    }

    w.i32(groups);
    for (int32_t i = 0; i < groups; ++i) {
        const Group& g = m.groups[size_t(i)];
        putName(w, g.name);
        w.i32(g.texture);
        for (float c : g.colour) w.f32(c);
        w.i32(g.shading);
        w.u8(g.auxByte);
        w.i32(g.auxValue1);
        w.i32(g.auxValue2);
        w.f32(g.auxValue3);
        w.f32(g.auxValue4);
        w.i32(g.doubleSided);
        w.i32(g.auxValue5);
        w.i32(g.mirrorX);
        w.i32(g.specularEnabled);
        for (int32_t s : g.specular) w.i32(s);
    }

    w.i32(m.lightingEnabled);
    w.i32(m.useVertexColours);
    w.i32(m.shellEnabled);
    w.f32(m.shellOffset);

    w.i32(motions);
    for (int32_t i = 0; i < motions; ++i) {
        const Motion& mo = m.motions[size_t(i)];
        w.i32(mo.used);
        // An unused slot stores just its flag but keeps its place, since bones refer to motions by
        // position.
        if (mo.used != 1) continue;
        putName(w, mo.name);
        w.i32(mo.length);
    }

    w.i32(bones);
    for (int32_t b = 0; b < bones; ++b) {
        const Bone& bone = m.bones[size_t(b)];
        // Rest poses are matched to bones by index.
        const BoneRest& rest = m.boneRest[size_t(b)];
        putName(w, bone.name);
        w.i32(bone.parent);
        put(w, rest.position);
        put(w, rest.rotation);
        put(w, rest.scale);
        // Each bone stores one key count per motion, unused ones included, with no motion index;
        // skipping one would shift all that follows.
        for (int32_t mo = 0; mo < motions; ++mo) {
            if (size_t(mo) >= bone.keyLists.size()) {
                w.i32(0);  // no key lists: no keys in any motion
                continue;
            }
            const KeyList& list = bone.keyLists[size_t(mo)];
            // A count of 10 over 6 stored keys is written as 6, so no padding keys arise here.
            const int32_t keys = bounded(list.count, int64_t(list.keys.size()));
            w.i32(keys);
            putTable(w, list.keys, size_t(keys));
        }
    }
    return w.take();
}

bool writeZtp(Model3* model, const std::string& path) {
    if (!model) return false;
    // The whole file is built in memory before the path is touched.
    const std::vector<uint8_t> bytes = encodeZtp(*model);
    return writeFileAtomic(path, bytes);
}

}  // namespace zt
