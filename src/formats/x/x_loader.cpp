// The .x mesh loader: header, optional MSZIP inflation, then one pass over the data objects.
// Top-level Meshes are taken as they are; Frames are walked depth first, their
// FrameTransformMatrix placing the Meshes that follow it; named top-level Materials serve
// references from material lists. Templates and every other object are skipped whole.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "formats/x/x_mesh.h"
#include "formats/x/x_tokens.h"

namespace zt {

namespace {

using xtok::Tok;

// Row-vector 4x4 matrix (p' = p x M, translation in elements 12..14).
struct Mat4 {
    float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    bool identity() const {
        static const Mat4 one;
        return std::memcmp(m, one.m, sizeof m) == 0;
    }
};

Mat4 multiply(const Mat4& a, const Mat4& b) {
    Mat4 r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            float s = 0;
            for (int k = 0; k < 4; ++k) s += a.m[i * 4 + k] * b.m[k * 4 + j];
            r.m[i * 4 + j] = s;
        }
    return r;
}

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

XMaterial defaultMaterial() {
    XMaterial m;
    m.diffuse[0] = m.diffuse[1] = m.diffuse[2] = 0.5f;
    m.specular[0] = m.specular[1] = m.specular[2] = 0.5f;
    return m;
}

// Faces as a flat list of corner indices with a start per face.
struct FaceList {
    std::vector<uint32_t> start;  // count + 1 entries
    std::vector<uint32_t> corners;
    size_t count() const { return start.empty() ? 0 : start.size() - 1; }
    uint32_t size(size_t f) const { return start[f + 1] - start[f]; }
};

constexpr int kMaxNesting = 128;

template <class Src>
class Parser {
public:
    Parser(Src& in, XMesh& out) : in_(in), out_(out) {}

    XLoadResult run() {
        for (;;) {
            const Tok t = in_.next();
            if (t == Tok::End) break;
            if (t == Tok::Template) {
                if (!in_.skipTemplate()) return truncatedOr("a template declaration");
                continue;
            }
            if (t == Tok::OBrace) {  // a reference at the top level
                if (!in_.skipBody()) return truncatedOr("a reference");
                continue;
            }
            if (t != Tok::Name) {
                if (t == Tok::Error) return damaged("an unknown token at the top level");
                continue;
            }
            const std::string_view type = in_.name();
            std::string objectName;
            if (!openObject(&objectName)) return result();
            bool ok;
            if (sameName(type, "Mesh")) {
                ok = parseMesh(Mat4{});
            } else if (sameName(type, "Frame")) {
                ok = parseFrame(Mat4{}, 1);
            } else if (sameName(type, "Material")) {
                XMaterial m;
                ok = parseMaterial(m);
                if (ok && !objectName.empty()) named_[objectName] = std::move(m);
            } else {
                ok = in_.skipBody();
                if (!ok) truncatedOr("an object");
            }
            if (!ok) return result();
        }
        if (out_.meshCount == 0) return {XError::NoMesh, "the file holds no mesh"};
        if (!anyMaterials_) {
            out_.materials.assign(1, defaultMaterial());
            std::fill(out_.attributes.begin(), out_.attributes.end(), 0u);
        }
        // A mesh without a material list takes the next mesh's first material; after the last
        // list there is none, so those triangles take the last material.
        const uint32_t last = uint32_t(out_.materials.size() - 1);
        for (uint32_t& a : out_.attributes)
            if (a > last) a = last;
        return {};
    }

private:
    XLoadResult result() const { return {error_, detail_}; }
    XLoadResult damaged(std::string why) {
        fail(XError::Damaged, std::move(why));
        return result();
    }
    bool fail(XError e, std::string why) {
        if (error_ == XError::None) {
            error_ = e;
            detail_ = std::move(why);
        }
        return false;
    }
    // A failed skip: the data ended (truncated) or held a token no encoding has.
    XLoadResult truncatedOr(const char* what) {
        fail(in_.remaining() == 0 ? XError::Truncated : XError::Damaged, std::string("the file ends inside ") + what);
        return result();
    }
    bool ended(const char* what) {
        return fail(in_.remaining() == 0 ? XError::Truncated : XError::Damaged,
                    std::string("cannot read ") + what);
    }

    // After an object's type name: the optional object name, "{" and an optional GUID.
    bool openObject(std::string* name) {
        Tok t = in_.next();
        if (t == Tok::Name) {
            if (name) name->assign(in_.name());
            t = in_.next();
        }
        if (t != Tok::OBrace) {
            if (t == Tok::End) return fail(XError::Truncated, "the file ends before an object's brace");
            return fail(XError::Damaged, "an object without its opening brace");
        }
        in_.skipGuid();
        return true;
    }

    bool readCount(uint32_t& n, size_t valuesPerItem, const char* what) {
        if (!in_.readUInt(n)) return ended(what);
        if (uint64_t(n) * valuesPerItem * Src::kMinValueBytes > in_.remaining())
            return fail(XError::Damaged, std::string(what) + " " + std::to_string(n) + " exceeds what the file holds");
        return true;
    }

    bool readFaces(FaceList& faces, const char* what) {
        uint32_t n;
        if (!readCount(n, 1, what)) return false;
        faces.start.resize(size_t(n) + 1);
        faces.start[0] = 0;
        // Room for triangles; grown by doubling for larger faces.
        std::vector<uint32_t>& corners = faces.corners;
        if (corners.size() < size_t(n) * 3) corners.resize(size_t(n) * 3);
        size_t used = 0;
        for (uint32_t f = 0; f < n; ++f) {
            uint32_t k;
            if (!readCount(k, 1, "a face's corner count")) return false;
            if (used + k > corners.size()) corners.resize(std::max(corners.size() * 2, used + k));
            if (!in_.readUInts(corners.data() + used, k)) return ended("a face's corners");
            used += k;
            faces.start[f + 1] = uint32_t(used);
        }
        corners.resize(used);
        return true;
    }

    // The children of an object after its members, up to its closing brace. `child` is called
    // with each child's type name after its opening brace; it returns false on failure.
    template <class Child>
    bool children(Child&& child) {
        for (;;) {
            const Tok t = in_.next();
            switch (t) {
                case Tok::CBrace: return true;
                case Tok::End: return fail(XError::Truncated, "the file ends inside an object");
                case Tok::Error: return fail(XError::Damaged, "an unknown token inside an object");
                case Tok::OBrace: {
                    const Tok r = in_.next();
                    std::string ref(r == Tok::Name ? in_.name() : std::string_view());
                    if (r == Tok::CBrace) break;
                    if (!in_.skipBody()) return fail(XError::Truncated, "the file ends inside a reference");
                    if (!reference(ref)) return false;
                    break;
                }
                case Tok::Template:
                    if (!in_.skipTemplate()) return fail(XError::Truncated, "the file ends inside a template");
                    break;
                case Tok::Name: {
                    const std::string type(in_.name());
                    if (!openObject(nullptr)) return false;
                    if (!child(std::string_view(type))) return false;
                    break;
                }
                default: break;  // stray values and separators
            }
        }
    }

    bool skipChild() { return in_.skipBody() || fail(XError::Truncated, "the file ends inside an object"); }

    bool reference(const std::string& name) {
        if (collectingMaterials_) {
            auto it = named_.find(name);
            currentMaterials_->push_back(it != named_.end() ? it->second : defaultMaterial());
            if (it == named_.end()) ++out_.skipped;
        }
        return true;
    }

    bool parseFrame(Mat4 world, int depth) {
        if (depth > kMaxNesting) return fail(XError::Damaged, "frames nested too deeply");
        return children([&](std::string_view type) {
            if (sameName(type, "FrameTransformMatrix")) {
                Mat4 local;
                if (!in_.readFloats(local.m, 16)) return ended("a frame matrix");
                world = multiply(local, world);
                return skipChild();
            }
            if (sameName(type, "Mesh")) return parseMesh(world);
            if (sameName(type, "Frame")) return parseFrame(world, depth + 1);
            return skipChild();
        });
    }

    bool parseMaterial(XMaterial& m) {
        float v[11];
        if (!in_.readFloats(v, 11)) return ended("a material's colours");
        std::memcpy(m.diffuse, v, 4 * sizeof(float));
        m.power = v[4];
        std::memcpy(m.specular, v + 5, 3 * sizeof(float));
        std::memcpy(m.emissive, v + 8, 3 * sizeof(float));
        const bool collecting = collectingMaterials_;
        collectingMaterials_ = false;  // references inside a material name no material
        const bool ok = children([&](std::string_view type) {
            if (sameName(type, "TextureFilename") && !m.hasTexture) {
                if (!in_.readString(m.textureFile)) return ended("a texture file name");
                m.hasTexture = true;
            }
            return skipChild();
        });
        collectingMaterials_ = collecting;
        return ok;
    }

    bool parseMaterialList(std::vector<uint32_t>& faceMaterials, std::vector<XMaterial>& materials, uint32_t& stated) {
        uint32_t count;
        if (!in_.readUInt(stated)) return ended("a material count");
        if (!readCount(count, 1, "the material index count")) return false;
        faceMaterials.resize(count);
        for (uint32_t i = 0; i < count; ++i)
            if (!in_.readUInt(faceMaterials[i])) return ended("a face's material");
        std::vector<XMaterial>* outer = currentMaterials_;
        const bool collecting = collectingMaterials_;
        currentMaterials_ = &materials;
        collectingMaterials_ = true;
        const bool ok = children([&](std::string_view type) {
            if (!sameName(type, "Material")) return skipChild();
            XMaterial m;
            if (!parseMaterial(m)) return false;
            materials.push_back(std::move(m));
            return true;
        });
        currentMaterials_ = outer;
        collectingMaterials_ = collecting;
        return ok;
    }

    bool parseMesh(const Mat4& world) {
        uint32_t vertexCount;
        if (!readCount(vertexCount, 3, "the vertex count")) return false;
        positions_.resize(size_t(vertexCount) * 3);
        if (!in_.readFloats(positions_.data(), positions_.size())) return ended("the vertices");
        if (!readFaces(faces_, "the face count")) return false;

        bool hasNormals = false, hasUvs = false, hasList = false;
        uint32_t statedMaterials = 0;
        normals_.clear();
        uvs_.clear();
        faceMaterials_.clear();
        std::vector<XMaterial> materials;
        const bool ok = children([&](std::string_view type) {
            if (sameName(type, "MeshNormals") && !hasNormals) {
                uint32_t n;
                if (!readCount(n, 3, "the normal count")) return false;
                normals_.resize(size_t(n) * 3);
                if (!in_.readFloats(normals_.data(), normals_.size())) return ended("the normals");
                if (!readFaces(normalFaces_, "the face normal count")) return false;
                hasNormals = true;
                return skipChild();
            }
            if (sameName(type, "MeshTextureCoords") && !hasUvs) {
                uint32_t n;
                if (!readCount(n, 2, "the texture coordinate count")) return false;
                uvs_.resize(size_t(n) * 2);
                if (!in_.readFloats(uvs_.data(), uvs_.size())) return ended("the texture coordinates");
                hasUvs = true;
                return skipChild();
            }
            if (sameName(type, "MeshMaterialList") && !hasList) {
                if (!parseMaterialList(faceMaterials_, materials, statedMaterials)) return false;
                hasList = true;
                return true;
            }
            return skipChild();
        });
        if (!ok) return false;
        return buildMesh(world, vertexCount, hasNormals, hasUvs, hasList, materials);
    }

    bool buildMesh(const Mat4& world, uint32_t vertexCount, bool hasNormals, bool hasUvs, bool hasList,
                   std::vector<XMaterial>& materials) {
        std::vector<XVertex>& vs = out_.vertices;
        const size_t base = vs.size();
        if (base + vertexCount > 0xFFFFFFFFu) return fail(XError::TooLarge, "more vertices than 32-bit indices reach");
        // Room for the duplicates the normals may need (at most one per corner), grown by
        // doubling so several meshes do not copy the vertices each time.
        const size_t most = base + vertexCount + (hasNormals ? faces_.corners.size() : 0);
        if (most > vs.capacity()) vs.reserve(std::max(most, 2 * vs.capacity()));
        vs.resize(base + vertexCount);
        const bool move = !world.identity();
        const float* w = world.m;
        const bool affine = w[3] == 0 && w[7] == 0 && w[11] == 0 && w[15] == 1;
        for (uint32_t i = 0; i < vertexCount; ++i) {
            const float x = positions_[3 * i], y = positions_[3 * i + 1], z = positions_[3 * i + 2];
            XVertex& v = vs[base + i];
            if (move && affine) {
                v.x = x * w[0] + y * w[4] + z * w[8] + w[12];
                v.y = x * w[1] + y * w[5] + z * w[9] + w[13];
                v.z = x * w[2] + y * w[6] + z * w[10] + w[14];
            } else if (move) {
                float h = x * w[3] + y * w[7] + z * w[11] + w[15];
                if (h == 0) h = 1;
                v.x = (x * w[0] + y * w[4] + z * w[8] + w[12]) / h;
                v.y = (x * w[1] + y * w[5] + z * w[9] + w[13]) / h;
                v.z = (x * w[2] + y * w[6] + z * w[10] + w[14]) / h;
            } else {
                v.x = x;
                v.y = y;
                v.z = z;
            }
        }
        if (hasUvs) {
            const size_t n = std::min<size_t>(uvs_.size() / 2, vertexCount);
            if (n != vertexCount || uvs_.size() / 2 != vertexCount) ++out_.skipped;
            for (size_t i = 0; i < n; ++i) {
                vs[base + i].u = uvs_[2 * i];
                vs[base + i].v = uvs_[2 * i + 1];
            }
        }

        const size_t faceCount = faces_.count();
        for (uint32_t c : faces_.corners)
            if (c >= vertexCount)
                return fail(XError::Damaged, "a face names vertex " + std::to_string(c) + " of " + std::to_string(vertexCount));

        // Each corner's vertex; a corner whose normal differs from the one its vertex already
        // has goes to a duplicate of the vertex with that normal.
        remap_.assign(faces_.corners.begin(), faces_.corners.end());
        if (hasNormals && !normalsFit(faceCount)) {
            hasNormals = false;
            ++out_.skipped;
        }
        if (hasNormals) splitByNormals(world, base, vertexCount);

        // Fans around each face's first corner, materials per face.
        const uint32_t materialBase = uint32_t(out_.materials.size());
        const uint32_t materialCount = uint32_t(materials.size());
        const size_t firstTriangle = out_.attributes.size();
        const size_t newTriangles = faces_.corners.size() >= 2 * faceCount ? faces_.corners.size() - 2 * faceCount : 0;
        out_.indices.reserve(out_.indices.size() + 3 * newTriangles);
        out_.attributes.reserve(out_.attributes.size() + newTriangles);
        for (size_t f = 0; f < faceCount; ++f) {
            const uint32_t n = faces_.size(f);
            if (n < 3) {
                ++out_.skipped;
                continue;
            }
            uint32_t material = 0;
            if (hasList && !faceMaterials_.empty())
                material = faceMaterials_[std::min(f, faceMaterials_.size() - 1)];
            if (materialCount > 0 && material >= materialCount) material = materialCount - 1;
            const uint32_t* k = remap_.data() + faces_.start[f];
            for (uint32_t t = 1; t + 1 < n; ++t) {
                out_.indices.push_back(uint32_t(base) + k[0]);
                out_.indices.push_back(uint32_t(base) + k[t]);
                out_.indices.push_back(uint32_t(base) + k[t + 1]);
                out_.attributes.push_back(materialBase + material);
            }
        }
        if (hasList && materialCount > 1) sortByMaterial(firstTriangle);
        if (hasList) {
            if (materials.empty()) materials.push_back(defaultMaterial());
            anyMaterials_ = true;
            for (XMaterial& m : materials) out_.materials.push_back(std::move(m));
        }
        ++out_.meshCount;
        return true;
    }

    // The normal table must give every face as many normals as it has corners.
    bool normalsFit(size_t faceCount) const {
        if (normalFaces_.count() != faceCount) return false;
        const size_t normalCount = normals_.size() / 3;
        for (size_t f = 0; f < faceCount; ++f)
            if (normalFaces_.size(f) != faces_.size(f)) return false;
        for (uint32_t n : normalFaces_.corners)
            if (n >= normalCount) return false;
        return true;
    }

    void splitByNormals(const Mat4& world, size_t base, uint32_t vertexCount) {
        // Normals turn with the inverse transpose of the matrix's 3x3 part: the cofactor
        // matrix, signed by the determinant (the length does not matter, they are made unit).
        const float* w = world.m;
        const float a = w[0], b = w[1], c = w[2], d = w[4], e = w[5], f = w[6], g = w[8], h = w[9], i = w[10];
        float cof[9] = {e * i - f * h, f * g - d * i, d * h - e * g,
                        c * h - b * i, a * i - c * g, b * g - a * h,
                        b * f - c * e, c * d - a * f, a * e - b * d};
        if (a * cof[0] + b * cof[1] + c * cof[2] < 0)
            for (float& x : cof) x = -x;
        const bool turn = !world.identity();
        const size_t normalCount = normals_.size() / 3;
        for (size_t k = 0; k < normalCount; ++k) {
            float x = normals_[3 * k], y = normals_[3 * k + 1], z = normals_[3 * k + 2];
            if (turn) {
                // n' = n C for the row vector n.
                const float tx = x * cof[0] + y * cof[3] + z * cof[6];
                const float ty = x * cof[1] + y * cof[4] + z * cof[7];
                const float tz = x * cof[2] + y * cof[5] + z * cof[8];
                x = tx, y = ty, z = tz;
            }
            const float len = std::sqrt(x * x + y * y + z * z);
            if (len > 0) x /= len, y /= len, z /= len;
            normals_[3 * k] = x, normals_[3 * k + 1] = y, normals_[3 * k + 2] = z;
        }
        std::vector<XVertex>& vs = out_.vertices;
        // The normal entry that first set each vertex's normal: a later corner naming the same
        // entry has the same normal without a comparison.
        firstNormal_.assign(vertexCount, UINT32_MAX);
        nextCopy_.assign(vertexCount, UINT32_MAX);
        for (size_t k = 0; k < remap_.size(); ++k) {
            const uint32_t v = remap_[k];
            const uint32_t entry = normalFaces_.corners[k];
            if (firstNormal_[v] == entry) continue;
            const float* n = &normals_[3 * size_t(entry)];
            if (firstNormal_[v] == UINT32_MAX) {
                firstNormal_[v] = entry;
                XVertex& x = vs[base + v];
                x.nx = n[0], x.ny = n[1], x.nz = n[2];
                continue;
            }
            uint32_t at = v, last = v;
            for (; at != UINT32_MAX; last = at, at = nextCopy_[at]) {
                const XVertex& x = vs[base + at];
                if (x.nx == n[0] && x.ny == n[1] && x.nz == n[2]) break;
            }
            if (at == UINT32_MAX) {
                at = uint32_t(vs.size() - base);
                XVertex copy = vs[base + v];
                copy.nx = n[0], copy.ny = n[1], copy.nz = n[2];
                vs.push_back(copy);
                nextCopy_[last] = at;
                nextCopy_.push_back(UINT32_MAX);
            }
            remap_[k] = at;
        }
    }

    // Stable sort of this mesh's triangles by material.
    void sortByMaterial(size_t firstTriangle) {
        const size_t n = out_.attributes.size() - firstTriangle;
        std::vector<size_t> order(n);
        for (size_t t = 0; t < n; ++t) order[t] = t;
        const uint32_t* attr = out_.attributes.data() + firstTriangle;
        std::stable_sort(order.begin(), order.end(), [&](size_t x, size_t y) { return attr[x] < attr[y]; });
        std::vector<uint32_t> idx(3 * n), at(n);
        const uint32_t* src = out_.indices.data() + 3 * firstTriangle;
        for (size_t t = 0; t < n; ++t) {
            std::memcpy(&idx[3 * t], src + 3 * order[t], 3 * sizeof(uint32_t));
            at[t] = attr[order[t]];
        }
        std::copy(idx.begin(), idx.end(), out_.indices.begin() + long(3 * firstTriangle));
        std::copy(at.begin(), at.end(), out_.attributes.begin() + long(firstTriangle));
    }

    Src& in_;
    XMesh& out_;
    XError error_ = XError::None;
    std::string detail_;
    std::unordered_map<std::string, XMaterial> named_;
    bool anyMaterials_ = false;
    bool collectingMaterials_ = false;
    std::vector<XMaterial>* currentMaterials_ = nullptr;
    // Scratch of the mesh being read, kept between meshes.
    std::vector<float> positions_, normals_, uvs_;
    std::vector<uint32_t> faceMaterials_, remap_, nextCopy_;
    std::vector<uint32_t> firstNormal_;
    FaceList faces_, normalFaces_;
};

template <class Src>
XLoadResult parseBody(Src&& in, XMesh& mesh) {
    return Parser<Src>(in, mesh).run();
}

// Empties the mesh but keeps its memory for the next load.
void clearMesh(XMesh& mesh) {
    mesh.vertices.clear();
    mesh.indices.clear();
    mesh.attributes.clear();
    mesh.materials.clear();
    mesh.meshCount = 0;
    mesh.skipped = 0;
}

}  // namespace

XLoadResult loadXMesh(std::span<const uint8_t> bytes, XMesh& mesh) {
    clearMesh(mesh);
    const bool magic = bytes.size() >= 4 && std::memcmp(bytes.data(), "xof ", 4) == 0;
    if (!magic) return {XError::NotXFile, "no xof header"};
    if (bytes.size() < 16) return {XError::Truncated, "the file ends inside its header"};
    const std::string_view format(reinterpret_cast<const char*>(bytes.data()) + 8, 4);
    const std::string_view floatSize(reinterpret_cast<const char*>(bytes.data()) + 12, 4);
    const bool text = format == "txt " || format == "tzip";
    const bool packed = format == "tzip" || format == "bzip";
    if (!text && format != "bin " && format != "bzip")
        return {XError::NotXFile, "the format " + std::string(format) + " is not read"};
    if (floatSize != "0032" && floatSize != "0064")
        return {XError::NotXFile, "the float size " + std::string(floatSize) + " is not read"};

    std::span<const uint8_t> body = bytes.subspan(16);
    std::vector<uint8_t> inflated;
    if (packed) {
        if (body.size() < 4) return {XError::Truncated, "the file ends before its unpacked size"};
        const uint32_t total = uint32_t(body[0]) | uint32_t(body[1]) << 8 | uint32_t(body[2]) << 16 | uint32_t(body[3]) << 24;
        XLoadResult r = inflateMszip(body.subspan(4), total, inflated);
        if (!r.ok()) return r;
        body = inflated;
    }
    XLoadResult r = text ? parseBody(xtok::TextSource(body.data(), body.data() + body.size()), mesh)
                         : parseBody(xtok::BinarySource(body.data(), body.data() + body.size(), floatSize == "0064"), mesh);
    if (!r.ok()) clearMesh(mesh);
    return r;
}

}  // namespace zt
