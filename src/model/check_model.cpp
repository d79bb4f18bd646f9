/*
 * Checks a model record's counts, indices and names against the tables they refer to and reports
 * the first mismatch as text, an empty string meaning none. Counts are compared with table sizes
 * and limits first, since the later loops over faces and bones run up to those counts and index
 * the tables by them.
 */
#include <string>

#include "model/model3.h"

namespace zt {

namespace {
// A name that fills all kNameSize bytes without a zero fails, since reading it as a C string would
// run past its end.
bool terminated(const Name& n) { return std::memchr(n.bytes.data(), 0, kNameSize) != nullptr; }
}

std::string checkModel(const Model3& m) {
    auto fail = [](const std::string& s) { return s; };
    if (m.positions.size() < m.positionCount) return fail("positions shorter than positionCount");
    if (m.positionCount && (m.skinWeights.size() < m.positionCount ||
                            m.skinnedPositions.size() < m.positionCount ||
                            m.vertexNormals.size() < m.positionCount))
        return fail("vertex tables shorter than positionCount");
    if (m.normals.size() < m.normalCount) return fail("normals shorter than normalCount");
    if (m.colours.size() < m.colourCount) return fail("colours shorter than colourCount");
    if (m.uvs.size() < m.uvCount) return fail("uvs shorter than uvCount");
    if (m.faceCount < 0 || m.faces.size() < size_t(m.faceCount)) return fail("faces shorter than faceCount");
    if (m.textureCount < 0 || m.textureCount > kMaxTextures) return fail("textureCount out of range");
    if (m.groupCount < 0 || m.groupCount > kMaxGroups) return fail("groupCount out of range");
    if (m.motionCount < 0 || m.motionCount > kMaxMotions) return fail("motionCount out of range");
    if (m.soundCount < 0 || m.soundCount > kMaxSounds) return fail("soundCount out of range");
    if (m.boneCount < 0 || m.boneCount > kMaxBones) return fail("boneCount out of range");
    for (int f = 0; f < m.faceCount; ++f) {
        const Face& face = m.faces[size_t(f)];
        // This limit holds for faces of any kind; the group and corner tests below are for
        // polygons only.
        if (face.cornerCount > kMaxCorners) return fail("face " + std::to_string(f) + " has more than 4 corners");
        if (face.kind != kFacePolygon) continue;
        if (face.group < 0 || face.group >= m.groupCount)
            return fail("face " + std::to_string(f) + " group outside the groups");
        for (int c = 0; c < face.cornerCount; ++c) {
            const Corner& k = face.corners[size_t(c)];
            // Corner indices are held against the counts, which were shown above to be no larger
            // than the tables.
            if (k.position >= m.positionCount || k.normal >= m.normalCount ||
                k.colour >= m.colourCount || k.uv >= m.uvCount)
                return fail("face " + std::to_string(f) + " corner index outside its table");
        }
    }
    for (int b = 0; b < m.boneCount; ++b) {
        const Bone& bone = m.bones[size_t(b)];
        // A bone without key lists is valid; it has no keys for any motion.
        if (bone.keyLists.empty()) continue;
        // The order wanted is motionCount <= keyListCapacity <= number of lists: 5 motions with
        // capacity 8 and 8 lists pass, while capacity 4 fails.
        if (int(bone.keyLists.size()) < m.motionCount || m.keyListCapacity < m.motionCount ||
            int(bone.keyLists.size()) < m.keyListCapacity)
            return fail("bone " + std::to_string(b) + " has fewer key lists than motions");
        for (const KeyList& list : bone.keyLists) {
            // The same kind of chain: 0 <= count <= capacity <= keys allocated, tested for spare
            // lists past motionCount too.
            if (list.count < 0 || list.count > list.capacity || size_t(list.capacity) > list.keys.size())
                return fail("bone " + std::to_string(b) + " key list count above capacity");
        }
    }
    if (m.slot != m.slotShort) return fail("slot and slotShort differ");
    if (!terminated(m.fileName)) return fail("fileName not terminated");
    // From here the whole tables are walked, whatever the counts say, so an unused entry with an
    // unterminated name fails as well.
    for (const auto& t : m.textures) if (!terminated(t.name)) return fail("texture name not terminated");
    for (const auto& g : m.groups) if (!terminated(g.name)) return fail("group name not terminated");
    for (const auto& mo : m.motions) if (!terminated(mo.name)) return fail("motion name not terminated");
    for (const auto& s : m.soundNames) if (!terminated(s)) return fail("sound name not terminated");
    for (const auto& b : m.bones) if (!terminated(b.name)) return fail("bone name not terminated");
    return {};
}

}  // namespace zt
