// The .x loader: header, optional MSZIP inflation, then one pass over the data objects.
// Frames are walked depth first with their FrameTransformMatrix and the Meshes inside them or
// named by reference; other top-level Meshes sit in no frame; named top-level Materials serve
// references from material lists; AnimationSets, their Animations and AnimTicksPerSecond are
// kept as they stand.
// Templates and every other object are skipped whole.
#include <bit>
#include <cmath>
#include <cstring>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "formats/x/x_mesh.h"
#include "base/text_catalogue.h"
#include "formats/x/x_tokens.h"
#include "model/messages.h"

namespace zt {

namespace {

using xtok::Tok;

// Folds A to Z by hand, so the match does not depend on the locale and other bytes must be equal.
// Used for type names; object names go through the string maps, where case counts.
bool sameName(std::string_view a, const char* b) {
    const size_t n = std::strlen(b);
    if (a.size() != n) return false;
    for (size_t i = 0; i < n; ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = char(x + 32);
        if (y >= 'A' && y <= 'Z') y = char(y + 32);
        if (x != y) return false;
    }
    return true;
}

// Stands in for a reference that names no known material, see parseMaterialList.
XMaterial defaultMaterial() {
    XMaterial m;
    m.diffuse[0] = m.diffuse[1] = m.diffuse[2] = 0.5f;
    m.diffuse[3] = 1.0f;
    m.specular[0] = m.specular[1] = m.specular[2] = 0.5f;
    return m;
}

// Bounds the recursion of parseFrame through children. A top-level frame has depth 1, so 128
// levels are read and a frame at level 129 fails the file as damaged.
constexpr int kMaxNesting = 128;
// The widest value a key may carry (a matrix).
constexpr uint32_t kMaxKeyWidth = 16;

// Recursive descent over one token source, text or binary. Each parse method starts just after an
// object's opening brace and must consume its closing brace before it returns true. On failure a
// reason is recorded and false passes up through the callers to run, which returns it.
template <class Src>
class Parser {
public:
    Parser(Src& in, XMesh& out, TextLanguage language) : in_(in), out_(out), language_(language) {}

    // Reads object after object until the data ends. References from frames to meshes are settled
    // after the loop, while references to materials are looked up as they are met.
    XLoadResult run() {
        for (;;) {
            const Tok t = in_.next();
            if (t == Tok::End) break;
            if (t == Tok::Template) {
                if (!in_.skipTemplate()) return truncatedOr(text::kXWhatTemplate);
                continue;
            }
            if (t == Tok::OBrace) {  // a reference at the top level
                if (!in_.skipBody()) return truncatedOr(text::kXWhatReference);
                continue;
            }
            // Stray values and separators between objects are passed over; a token the source
            // cannot read ends the load.
            if (t != Tok::Name) {
                if (t == Tok::Error) return damaged(text::kXUnknownToken);
                continue;
            }
            // Copied before openObject reads on, because the object's own name comes through the
            // same in_.name().
            const std::string type(in_.name());
            std::string objectName;
            if (!openObject(&objectName)) return result();
            bool ok;
            if (sameName(type, "Mesh")) {
                ok = parseMesh(-1, objectName);
            } else if (sameName(type, "Frame")) {
                ok = parseFrame(-1, objectName, 1);
            } else if (sameName(type, "Material")) {
                XMaterial m;
                ok = parseMaterial(m);
                // A material without a name is read and dropped, as no reference could find it.
                // When two share a name, the later one replaces the earlier for the material lists
                // that follow it.
                if (ok && !objectName.empty()) {
                    m.name = objectName;
                    m.referenced = true;
                    named_[objectName] = std::move(m);
                }
            } else if (sameName(type, "AnimationSet")) {
                ok = parseAnimationSet(objectName);
            } else if (sameName(type, "AnimTicksPerSecond")) {
                uint32_t ticks = 0;
                ok = in_.readUInt(ticks) ? skipChild() : ended(text::kXWhatTicks);
                // A stated rate of 0 is stored as 1 and counted as mended, so a file cannot set a
                // rate of zero.
                if (ok) out_.ticksPerSecond = ticks > 0 ? ticks : 1;
                if (ok && ticks == 0) ++out_.mended;
            } else {
                ok = in_.skipBody();
                if (!ok) truncatedOr(text::kXWhatObject);
            }
            if (!ok) return result();
        }
        // Has to wait for the end of the data, since a frame may name a mesh that stands later in
        // the file. It also comes before the test for an empty list, though it adds copies only of
        // meshes already there.
        placeReferencedMeshes();
        if (out_.meshes.empty()) return {XError::NoMesh, inLanguage(text::kXNoMesh)};
        return {};
    }

private:
    // With no failure recorded this is the successful result, as error_ is still None.
    XLoadResult result() const { return {error_, detail_}; }
    // A catalogue text in the language of the reasons.
    const char* inLanguage(const char* text) const { return localText(text, language_); }
    XLoadResult damaged(const char* why) {
        fail(XError::Damaged, why);
        return result();
    }
    // Keeps the first reason and ignores later ones, so a caller that reports again while the
    // failure passes upward does not hide the cause. The result is false in both cases, which lets
    // callers write `return fail(...)`.
    bool fail(XError e, std::string why) {
        if (error_ == XError::None) {
            error_ = e;
            detail_ = inLanguage(why.c_str());
        }
        return false;
    }
    // A failed skip: the data ended (truncated) or held a token no encoding has.
    XLoadResult truncatedOr(const char* what) {
        fail(in_.remaining() == 0 ? XError::Truncated : XError::Damaged, formatText(inLanguage(text::kXEndsInside), inLanguage(what)));
        return result();
    }
    // Names a failed read by what is left: nothing remaining means the file was cut short,
    // anything remaining means the value there could not be read. The source's read methods report
    // only false, so the caller supplies `what`.
    bool ended(const char* what) {
        if (in_.remaining() == 0) return fail(XError::Truncated, formatText(inLanguage(text::kXEndsInside), inLanguage(what)));
        return fail(XError::Damaged, formatText(inLanguage(text::kXCannotRead), inLanguage(what)));
    }

    // After an object's type name: the optional object name, "{" and an optional GUID.
    bool openObject(std::string* name) {
        // One token decides the form: a name must be followed by the brace, otherwise this token
        // must be the brace itself. `name` stays untouched when the object has none.
        Tok t = in_.next();
        if (t == Tok::Name) {
            if (name) name->assign(in_.name());
            t = in_.next();
        }
        if (t != Tok::OBrace) {
            if (t == Tok::End) return fail(XError::Truncated, formatText(inLanguage(text::kXEndsInside), inLanguage(text::kXWhatObject)));
            return fail(XError::Damaged, text::kXNoBrace);
        }
        in_.skipGuid();
        return true;
    }

    // Reads a count and refuses it before the caller sizes an array from it. 1000 vertices of 3
    // values need at least 3000 times Src::kMinValueBytes bytes still unread. The product is
    // formed in 64 bits, because a count of 0x60000000 times 3 would wrap in 32.
    bool readCount(uint32_t& n, size_t valuesPerItem, const char* what) {
        if (!in_.readUInt(n)) return ended(what);
        if (uint64_t(n) * valuesPerItem * Src::kMinValueBytes > in_.remaining())
            return fail(XError::Damaged, formatText(inLanguage(text::kXCountTooLarge), inLanguage(what), unsigned(n)));
        return true;
    }

    // Floats with NaN and infinities read as 0 (counted).
    bool readFloats(float* dst, size_t n) {
        // No reason is recorded here; the caller knows which table it was reading and names it
        // through ended.
        if (!in_.readFloats(dst, n)) return false;
        // Whether any is not finite (all exponent bits set), in one pass without branches.
        uint32_t special = 0;
        // Infinity (0x7F800000) and NaN (such as 0x7FC00000) both have the whole exponent set,
        // while 1.0 (0x3F800000) does not. The slower loop below runs only when this pass found
        // one.
        for (size_t i = 0; i < n; ++i) special |= uint32_t((std::bit_cast<uint32_t>(dst[i]) & 0x7F800000u) == 0x7F800000u);
        if (!special) return true;
        for (size_t i = 0; i < n; ++i)
            if (!std::isfinite(dst[i])) {
                dst[i] = 0;
                ++out_.mended;
            }
        return true;
    }
    bool readMatrix(XMatrix& m) { return readFloats(m.data(), 16); }

    // Fills a flat corner list with running offsets: face f owns corners[start[f]] up to, but not
    // including, corners[start[f + 1]]. A triangle followed by a quad gives start 0, 3, 7.
    // Position faces and normal faces both come through here, so normalsFit can compare their
    // offsets directly.
    bool readFaces(std::vector<uint32_t>& start, std::vector<uint32_t>& corners, const char* what) {
        uint32_t n = 0;
        if (!readCount(n, 1, what)) return false;
        start.resize(size_t(n) + 1);
        start[0] = 0;
        // Room for triangles; grown by doubling for larger faces.
        if (corners.size() < size_t(n) * 3) corners.resize(size_t(n) * 3);
        size_t used = 0;
        for (uint32_t f = 0; f < n; ++f) {
            uint32_t k = 0;
            // Compiled in only for a source that offers readPlainFace. When it returns false the
            // general path below begins again at the corner count, so a refused face must leave
            // the input where it was.
            if constexpr (requires { in_.readPlainFace(k, corners.data(), size_t(0)); }) {
                if (in_.readPlainFace(k, corners.data() + used, corners.size() - used)) {
                    used += k;
                    // The offsets are stored in 32 bits, so a total past 0xFFFFFFFF could not be
                    // written to `start` without wrapping.
                    if (used > 0xFFFFFFFFu) return fail(XError::TooLarge, text::kXTooManyVertices);
                    start[f + 1] = uint32_t(used);
                    continue;
                }
            }
            if (!readCount(k, 1, text::kXWhatCornerCount)) return false;
            // Two faces start with room for 6 corners. If they have 5 and 4, the second needs 9,
            // the list grows to 12, and the final resize cuts it to the 9 in use.
            if (used + k > corners.size()) corners.resize(std::max(corners.size() * 2, used + k));
            if (!in_.readUInts(corners.data() + used, k)) return ended(text::kXWhatCorners);
            used += k;
            if (used > 0xFFFFFFFFu) return fail(XError::TooLarge, text::kXTooManyVertices);
            start[f + 1] = uint32_t(used);
        }
        // Drops the spare room, so the size is the true corner total and the checks over the whole
        // list see no filler.
        corners.resize(used);
        return true;
    }

    // The children of an object after its members, up to its closing brace. `child` is called
    // with each child's type and name after its opening brace; `ref` with each reference's
    // name. Each returns false on failure.
    template <class Child, class Ref>
    bool children(Child&& child, Ref&& ref) {
        for (;;) {
            const Tok t = in_.next();
            switch (t) {
                case Tok::CBrace: return true;
                case Tok::End: return fail(XError::Truncated, formatText(inLanguage(text::kXEndsInside), inLanguage(text::kXWhatObject)));
                case Tok::Error: return fail(XError::Damaged, text::kXUnknownToken);
                case Tok::OBrace: {
                    const Tok r = in_.next();
                    // The name is copied before skipBody moves the input on to the closing brace.
                    // An empty pair of braces is ignored; a reference that starts with something
                    // other than a name reaches `ref` as an empty string.
                    std::string name(r == Tok::Name ? in_.name() : std::string_view());
                    if (r == Tok::CBrace) break;
                    if (!in_.skipBody())
                        return fail(XError::Truncated, formatText(inLanguage(text::kXEndsInside), inLanguage(text::kXWhatReference)));
                    if (!ref(name)) return false;
                    break;
                }
                case Tok::Template:
                    if (!in_.skipTemplate())
                        return fail(XError::Truncated, formatText(inLanguage(text::kXEndsInside), inLanguage(text::kXWhatTemplate)));
                    break;
                case Tok::Name: {
                    const std::string type(in_.name());
                    std::string name;
                    if (!openObject(&name)) return false;
                    if (!child(std::string_view(type), name)) return false;
                    break;
                }
                default: break;  // stray values and separators
            }
        }
    }
    template <class Child>
    bool children(Child&& child) {
        return children(child, [](const std::string&) { return true; });
    }

    // Passes over what is left of the current object, including its closing brace. Handlers that
    // have read the members they want end with it.
    bool skipChild() {
        return in_.skipBody() || fail(XError::Truncated, formatText(inLanguage(text::kXEndsInside), inLanguage(text::kXWhatObject)));
    }

    bool parseFrame(int32_t parent, const std::string& name, int depth) {
        if (depth > kMaxNesting) return fail(XError::Damaged, text::kXNestedTooDeep);
        // The frame is kept by index, not by reference, because nested frames append to the same
        // vector and may move it. It is added before its children are read, so a parent's index is
        // lower than those of its children.
        const int32_t self = int32_t(out_.frames.size());
        out_.frames.push_back(XFrame{name, parent, kXIdentity});
        bool haveMatrix = false;
        return children(
            [&](std::string_view type, const std::string& childName) {
                // The first matrix counts and a further one is skipped. A frame without one keeps
                // the identity.
                if (sameName(type, "FrameTransformMatrix") && !haveMatrix) {
                    XMatrix local;
                    if (!readMatrix(local)) return ended(text::kXWhatFrameMatrix);
                    out_.frames[size_t(self)].matrix = local;
                    haveMatrix = true;
                    return skipChild();
                }
                if (sameName(type, "Mesh")) return parseMesh(self, childName);
                if (sameName(type, "Frame")) return parseFrame(self, childName, depth + 1);
                return skipChild();
            },
            [&](const std::string& name) {
                // Only noted with the frame's index; the mesh named may not have been read yet.
                meshRefs_.push_back({self, name});
                return true;
            });
    }

    // Meshes a frame names by reference ("{ name }"), placed by that frame: a top-level mesh
    // moves into the first frame that names it, and each further frame draws a copy (within
    // a budget of copied values). Names that are no mesh are counted as passed over.
    void placeReferencedMeshes() {
        constexpr size_t kMaxCopiedValues = size_t(16) << 20;
        size_t copied = 0;
        // Covers the meshes read from the file. Copies are appended behind them and are not in
        // byName, so the indices stored there stay valid and no copy becomes the source of
        // another.
        std::vector<bool> placed(out_.meshes.size(), false);
        std::unordered_map<std::string, size_t> byName;  // the first mesh of each name
        // emplace leaves an existing entry alone, so the first mesh of a name wins, unlike named
        // materials, where the last does.
        for (size_t m = 0; m < out_.meshes.size(); ++m)
            if (!out_.meshes[m].name.empty()) byName.emplace(out_.meshes[m].name, m);
        for (const auto& [frame, name] : meshRefs_) {
            const auto found = byName.find(name);
            if (found == byName.end()) {
                ++out_.skipped;
                continue;
            }
            const size_t m = found->second;
            // If frames 2 and 5 both name a top-level mesh, it takes frame 2 and a copy is made
            // for frame 5. A mesh that was written inside a frame already has its place, so each
            // reference to it makes a copy.
            if (out_.meshes[m].frame < 0 && !placed[m]) {
                out_.meshes[m].frame = frame;
                placed[m] = true;
                continue;
            }
            const XMeshPart& source = out_.meshes[m];
            const size_t values = source.positions.size() + source.corners.size() + source.normals.size() +
                                  source.normalCorners.size() + source.uvs.size() + source.colours.size() +
                                  source.faceMaterials.size();
            // The budget of 16777216 values is shared by all the copies, so a short file with many
            // references to one large mesh cannot multiply it without limit. A copy that would
            // pass it is counted as skipped, and a smaller one later may still fit.
            if (copied + values > kMaxCopiedValues) {
                ++out_.skipped;
                continue;
            }
            copied += values;
            // Copied in full before push_back, which may move the vector and leave `source`
            // dangling.
            XMeshPart copy = source;
            copy.frame = frame;
            out_.meshes.push_back(std::move(copy));
        }
    }

    bool parseMaterial(XMaterial& m) {
        // The eleven floats in file order: v[0] to v[3] diffuse with alpha, v[4] power, v[5] to
        // v[7] specular, v[8] to v[10] emissive.
        float v[11];
        if (!readFloats(v, 11)) return ended(text::kXWhatMaterialColours);
        std::memcpy(m.diffuse, v, 4 * sizeof(float));
        m.power = v[4];
        std::memcpy(m.specular, v + 5, 3 * sizeof(float));
        std::memcpy(m.emissive, v + 8, 3 * sizeof(float));
        return children([&](std::string_view type, const std::string&) {
            // The first texture name is kept; further ones are skipped.
            if (sameName(type, "TextureFilename") && !m.hasTexture) {
                if (!in_.readString(m.textureFile)) return ended(text::kXWhatTextureName);
                m.hasTexture = true;
            }
            return skipChild();
        });
    }

    bool parseMaterialList(XMeshPart& mesh) {
        uint32_t stated = 0, count = 0;
        // Read to move past it. The material list takes its length from the inline materials and
        // references that follow.
        if (!in_.readUInt(stated)) return ended(text::kXWhatMaterialCount);
        if (!readCount(count, 1, text::kXWhatFaceMaterials)) return false;
        mesh.faceMaterials.resize(count);
        if (!in_.readUInts(mesh.faceMaterials.data(), count)) return ended(text::kXWhatFaceMaterials);
        return children(
            [&](std::string_view type, const std::string& name) {
                if (!sameName(type, "Material")) return skipChild();
                XMaterial m;
                if (!parseMaterial(m)) return false;
                m.name = name;
                mesh.materials.push_back(std::move(m));
                return true;
            },
            [&](const std::string& name) {
                // Finds only named materials that stand earlier in the file, because named_ is
                // filled as the top level is read.
                auto it = named_.find(name);
                if (it != named_.end()) {
                    mesh.materials.push_back(it->second);
                } else {
                    // The place must be filled, since faces pick materials by position. With
                    // references A, an unknown one and C, face index 2 still means C; leaving the
                    // gap out would shift it.
                    mesh.materials.push_back(defaultMaterial());
                    ++out_.skipped;
                }
                return true;
            });
    }

    // The layout is the frame name, a count, all the vertex indices, then all the weights, then
    // the offset matrix. The indices are not checked here, as the vertex count is not at hand;
    // parseMesh filters them once the children are read.
    bool parseSkin(XMeshPart& mesh) {
        XSkin skin;
        if (!in_.readString(skin.frame)) return ended(text::kXWhatSkinFrame);
        uint32_t n = 0;
        if (!readCount(n, 2, text::kXWhatSkinCount)) return false;
        skin.vertices.resize(n);
        skin.weights.resize(n);
        if (!in_.readUInts(skin.vertices.data(), n) || !readFloats(skin.weights.data(), n))
            return ended(text::kXWhatSkin);
        if (!readMatrix(skin.offset)) return ended(text::kXWhatOffset);
        mesh.skins.push_back(std::move(skin));
        return skipChild();
    }

    bool parseMesh(int32_t frame, const std::string& name) {
        // This reference stays valid while the children are read, because none of their handlers
        // adds a mesh; a Mesh nested in a mesh is skipped. A handler that appended to out_.meshes
        // would break that.
        XMeshPart& mesh = out_.meshes.emplace_back();
        mesh.name = name;
        mesh.frame = frame;
        uint32_t vertexCount = 0;
        if (!readCount(vertexCount, 3, text::kXWhatVertexCount)) return false;
        mesh.positions.resize(size_t(vertexCount) * 3);
        if (!readFloats(mesh.positions.data(), mesh.positions.size())) return ended(text::kXWhatVertices);
        if (!readFaces(mesh.faceStart, mesh.corners, text::kXWhatFaceCount)) return false;
        // A bad corner fails the whole file, while the optional tables below are mended or
        // dropped, because without valid corners there are no faces to keep.
        for (uint32_t c : mesh.corners)
            if (c >= vertexCount)
                return fail(XError::Damaged, formatText(inLanguage(text::kXFaceVertex), unsigned(c), unsigned(vertexCount)));

        bool hasNormals = false, hasUvs = false, hasList = false, hasColours = false;
        // Needed only to compare the normals' faces with the mesh's own, so it is not stored.
        std::vector<uint32_t> normalStart;
        const bool ok = children([&](std::string_view type, const std::string&) {
            if (sameName(type, "MeshNormals") && !hasNormals) {
                uint32_t n = 0;
                if (!readCount(n, 3, text::kXWhatNormalCount)) return false;
                mesh.normals.resize(size_t(n) * 3);
                if (!readFloats(mesh.normals.data(), mesh.normals.size())) return ended(text::kXWhatNormals);
                if (!readFaces(normalStart, mesh.normalCorners, text::kXWhatNormalFaceCount)) return false;
                hasNormals = true;
                return skipChild();
            }
            if (sameName(type, "MeshTextureCoords") && !hasUvs) {
                uint32_t n = 0;
                if (!readCount(n, 2, text::kXWhatUvCount)) return false;
                mesh.uvs.resize(size_t(n) * 2);
                if (!readFloats(mesh.uvs.data(), mesh.uvs.size())) return ended(text::kXWhatUvs);
                hasUvs = true;
                return skipChild();
            }
            if (sameName(type, "MeshVertexColors") && !hasColours) {
                uint32_t n = 0;
                // Five values an item: a vertex index and four colour components.
                if (!readCount(n, 5, text::kXWhatColourCount)) return false;
                // Opaque white for the vertices the table does not name. The array always has four
                // floats per vertex, whatever the number of entries.
                mesh.colours.assign(size_t(vertexCount) * 4, 1.0f);
                for (uint32_t i = 0; i < n; ++i) {
                    uint32_t v = 0;
                    float c[4];
                    if (!in_.readUInt(v) || !readFloats(c, 4)) return ended(text::kXWhatColours);
                    // Tested after the colour is read, so passing over the entry leaves the input
                    // at the next one.
                    if (v >= vertexCount) {
                        ++out_.skipped;
                        continue;
                    }
                    std::memcpy(&mesh.colours[size_t(v) * 4], c, sizeof c);
                }
                hasColours = true;
                return skipChild();
            }
            if (sameName(type, "MeshMaterialList") && !hasList) {
                hasList = true;
                return parseMaterialList(mesh);
            }
            if (sameName(type, "SkinWeights")) return parseSkin(mesh);
            return skipChild();
        });
        if (!ok) return false;

        // Tables that do not fit the mesh are left out (counted), as the faces still draw.
        if (hasUvs && mesh.uvs.size() / 2 != vertexCount) {
            // Texture coordinates are fitted, not dropped. With 8 vertices and 6 pairs, the 12
            // floats grow to 16 and the last two vertices get 0, 0; with too many pairs the line
            // after cuts the surplus.
            if (mesh.uvs.size() / 2 < vertexCount) mesh.uvs.resize(size_t(vertexCount) * 2, 0.0f);
            mesh.uvs.resize(size_t(vertexCount) * 2);
            ++out_.skipped;
        }
        if (hasNormals && !normalsFit(mesh, normalStart)) {
            mesh.normals.clear();
            mesh.normalCorners.clear();
            ++out_.skipped;
        }
        // Compacts each skin in place, keeping index and weight paired. `kept` is never ahead of
        // `i`, so no unread entry is overwritten. For 4 vertices, indices 0, 9, 3 become 0, 3. The
        // skin counts once as skipped, however many entries it loses.
        for (XSkin& s : mesh.skins) {
            size_t kept = 0;
            for (size_t i = 0; i < s.vertices.size(); ++i) {
                if (s.vertices[i] >= vertexCount) continue;
                s.vertices[kept] = s.vertices[i];
                s.weights[kept] = s.weights[i];
                ++kept;
            }
            if (kept != s.vertices.size()) ++out_.skipped;
            s.vertices.resize(kept);
            s.weights.resize(kept);
        }
        return true;
    }

    // The normal table must give every face as many normals as it has corners.
    static bool normalsFit(const XMeshPart& mesh, const std::vector<uint32_t>& normalStart) {
        // Comparing the offsets checks the face count and each face's corner count together: 0, 3,
        // 7 against 0, 4, 7 is refused though both end at 7. Once they match, entry i of
        // normalCorners belongs to entry i of corners.
        if (normalStart != mesh.faceStart) return false;
        const size_t normalCount = mesh.normals.size() / 3;
        for (uint32_t n : mesh.normalCorners)
            if (n >= normalCount) return false;
        return true;
    }

    bool parseAnimationSet(const std::string& name) {
        XAnimationSet& set = out_.animationSets.emplace_back();
        set.name = name;
        const size_t index = out_.animationSets.size() - 1;
        return children([&](std::string_view type, const std::string&) {
            if (sameName(type, "Animation")) return parseAnimation(out_.animationSets[index]);
            return skipChild();
        });
    }

    // Built in a local and added to the set only when it names a frame and holds at least one key
    // table; otherwise it is counted as skipped. Several AnimationKey objects each add their own
    // table.
    bool parseAnimation(XAnimationSet& set) {
        XAnimation a;
        const bool ok = children(
            [&](std::string_view type, const std::string& childName) {
                if (sameName(type, "AnimationKey")) return parseKey(a);
                if (sameName(type, "AnimationOptions")) {
                    uint32_t openClosed = 0, quality = 0;
                    // Both numbers must be present, but only the first is used: 1 marks the
                    // animation open, other values do not.
                    if (!in_.readUInt(openClosed) || !in_.readUInt(quality)) return ended(text::kXWhatOptions);
                    a.open = openClosed == 1;
                    return skipChild();
                }
                // An inline frame: the animation moves it (its members are not needed).
                if (sameName(type, "Frame") && a.frame.empty()) a.frame = childName;
                return skipChild();
            },
            [&](const std::string& ref) {
                // The same rule as for an inline frame: the first one named is kept, in whichever
                // form it comes.
                if (a.frame.empty()) a.frame = ref;
                return true;
            });
        if (!ok) return false;
        if (!a.frame.empty() && !a.keys.empty()) set.animations.push_back(std::move(a));
        else ++out_.skipped;
        return true;
    }

    bool parseKey(XAnimation& a) {
        XAnimationKey key;
        uint32_t n = 0;
        if (!in_.readUInt(key.type)) return ended(text::kXWhatKeyType);
        // Three is the least a usable key takes: its tick, its value count and one value.
        if (!readCount(n, 3, text::kXWhatKeyCount)) return false;
        // Values per key for each type. Other types get width 0, which makes the loop reject their
        // keys while still reading past them.
        const uint32_t width = key.type == 0 ? 4 : key.type == 1 || key.type == 2 ? 3 : key.type == 4 ? 16 : 0;
        key.width = width;
        key.ticks.reserve(n);
        key.values.reserve(size_t(n) * width);
        bool bad = false;
        for (uint32_t i = 0; i < n; ++i) {
            uint32_t tick = 0, count = 0;
            if (!in_.readUInt(tick) || !in_.readUInt(count)) return ended(text::kXWhatKeys);
            // Must come before the read, as `v` has room for only 16 floats and `count` comes from
            // the file.
            if (count > kMaxKeyWidth) return fail(XError::Damaged, formatText(inLanguage(text::kXCannotRead), inLanguage(text::kXWhatKeys)));
            float v[kMaxKeyWidth];
            if (!readFloats(v, count)) return ended(text::kXWhatKeys);
            // The key has been read in full by now, so dropping it keeps the input in step. Ticks
            // may repeat but not fall: of 0, 10, 5, 20 the 5 is dropped, and 20 is then compared
            // with 10 and kept.
            if (width == 0 || count != width || (!key.ticks.empty() && tick < key.ticks.back())) {
                bad = true;
                continue;
            }
            key.ticks.push_back(tick);
            key.values.insert(key.values.end(), v, v + width);
        }
        // Counts once for the table, not once for each bad key. A table left without keys is not
        // stored.
        if (bad) ++out_.skipped;
        if (!key.ticks.empty()) a.keys.push_back(std::move(key));
        return skipChild();
    }

    Src& in_;
    XMesh& out_;
    const TextLanguage language_;
    XError error_ = XError::None;
    std::string detail_;
    std::unordered_map<std::string, XMaterial> named_;
    std::vector<std::pair<int32_t, std::string>> meshRefs_;  // (frame, mesh name) in file order
};

// Called with a temporary, so Src is the plain source type, and the named `in` can bind to the
// reference Parser holds. The temporary lives until the call ends, which covers the whole parse.
template <class Src>
XLoadResult parseBody(Src&& in, XMesh& mesh, TextLanguage language) {
    return Parser<Src>(in, mesh, language).run();
}

}  // namespace

// Checks the 16-byte header, inflates a packed body and runs the parser for its encoding. `mesh`
// is emptied first and again if parsing fails, so a caller sees either a complete result or an
// empty one. Bytes 4 to 7 of the header are not examined.
XLoadResult loadXMesh(std::span<const uint8_t> bytes, XMesh& mesh, TextLanguage language) {
    mesh = XMesh{};
    auto inLanguage = [language](const char* text) { return localText(text, language); };
    const bool magic = bytes.size() >= 4 && std::memcmp(bytes.data(), "xof ", 4) == 0;
    if (!magic) return {XError::NotXFile, inLanguage(text::kXNoHeader)};
    if (bytes.size() < 16) return {XError::Truncated, inLanguage(text::kXHeaderCut)};
    const std::string format(reinterpret_cast<const char*>(bytes.data()) + 8, 4);
    const std::string floatSize(reinterpret_cast<const char*>(bytes.data()) + 12, 4);
    const bool isText = format == "txt " || format == "tzip";
    const bool packed = format == "tzip" || format == "bzip";
    // The field goes into the message text, so bytes outside printable ASCII are shown as question
    // marks.
    auto printable = [](std::string s) {
        for (char& c : s)
            if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F) c = '?';
        return s;
    };
    if (!isText && format != "bin " && format != "bzip")
        return {XError::NotXFile, formatText(inLanguage(text::kXFormat), printable(format).c_str())};
    if (floatSize != "0032" && floatSize != "0064")
        return {XError::NotXFile, formatText(inLanguage(text::kXFloatSize), printable(floatSize).c_str())};

    std::span<const uint8_t> body = bytes.subspan(16);
    // Declared outside the branch because `body` views it until the parse is over.
    std::vector<uint8_t> inflated;
    if (packed) {
        if (body.size() < 4) return {XError::Truncated, inLanguage(text::kXHeaderCut)};
        // Little-endian, so the bytes 00 10 00 00 read as 4096. The MSZIP blocks start right after
        // these four bytes.
        const uint32_t total = uint32_t(body[0]) | uint32_t(body[1]) << 8 | uint32_t(body[2]) << 16 | uint32_t(body[3]) << 24;
        XLoadResult r = inflateMszip(body.subspan(4), total, inflated, language);
        if (!r.ok()) return r;
        body = inflated;
    }
    XLoadResult r = isText ? parseBody(xtok::TextSource(body.data(), body.data() + body.size()), mesh, language)
                         : parseBody(xtok::BinarySource(body.data(), body.data() + body.size(), floatSize == "0064"), mesh, language);
    // Drops the frames, meshes and counters gathered before the failure.
    if (!r.ok()) mesh = XMesh{};
    return r;
}

}  // namespace zt
