/*
 * Turns an ExportScene into OBJ text, an MTL library and image files, and saves them in one
 * folder. buildObj works in memory only: vertex data goes through three WeldTables while groups
 * and elements collect in a separate body. The tables are joined ahead of the body at the end, so
 * every index refers to a line already above it. writeObj builds the scene from a slot, calls
 * buildObj and writes the results, stopping at the first file that fails.
 */
#include "formats/obj_writer.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <array>
#include <set>
#include <unordered_map>

#include "base/file_io.h"
#include "base/paths.h"
#include "formats/gltf/gltf_writer.h"
#include "formats/write_checks.h"
#include "base/text_catalogue.h"
#include "model/library.h"

namespace zt {

namespace {

// snprintf returns the length the whole text would have had, so it is capped at the 255 characters
// the buffer can hold. Text of unbounded length, such as names, goes through appendText instead.
void append(std::vector<uint8_t>& out, const char* fmt, auto... args) {
    char line[256];
    const int n = std::snprintf(line, sizeof line, fmt, args...);
    if (n > 0) out.insert(out.end(), line, line + std::min<int>(n, int(sizeof line) - 1));
}
void appendText(std::vector<uint8_t>& out, const std::string& s) { out.insert(out.end(), s.begin(), s.end()); }

// " <value>" in the shortest form that reads back as the same float.
void appendFloat(std::vector<uint8_t>& out, float v) {
    char buf[32];
    buf[0] = ' ';
    // to_chars ignores the locale, so the decimal point is always '.', and it writes no
    // terminator; r.ptr marks the end.
    const auto r = std::to_chars(buf + 1, buf + sizeof buf, v);
    out.insert(out.end(), buf, r.ptr);
}
void appendIndex(std::vector<uint8_t>& out, char lead, unsigned long long v) {
    // Room for the lead character and the 20 digits of the largest 64-bit number.
    char buf[24];
    buf[0] = lead;
    const auto r = std::to_chars(buf + 1, buf + sizeof buf, v);
    out.insert(out.end(), buf, r.ptr);
}
// OBJ and MTL names end at white space: it becomes '_'; an empty name gets a placeholder.
std::string objName(const std::string& name, const char* fallback) {
    std::string out;
    for (char c : name) out += (c == ' ' || c == '\t' || c == '\r' || c == '\n') ? '_' : c;
    return out.empty() ? std::string(fallback) : out;
}

// Names the image both in the map lines of the MTL and in the list of side files, so the two must
// keep using this one function.
std::string imageFile(const std::string& baseName, const ExportImage& im) {
    return baseName + "_" + im.name + (im.mimeType == "image/jpeg" ? ".jpg" : ".png");
}

// A table of statements ("v", "vt", "vn") whose equal values are written once, in a text of
// its own. Values are compared by their bits, with -0 written and compared as 0.
class WeldTable {
public:
    // The 1-based index of `values`, its line written when it is new.
    uint32_t add(const char* keyword, std::initializer_list<float> values) {
        Key key{};
        std::array<float, 6> v{};
        size_t n = 0;
        for (float f : values) {
            // Adding 0 turns -0 into +0 and leaves other numbers as they are.
            v[n] = f + 0.0f;
            std::memcpy(&key.bits[n], &v[n], 4);
            ++n;
        }
        // The size is read before the insertion, so the first value gets 1. Since a line is
        // written exactly when an entry is new, the index equals the line's place in `text`.
        const auto [at, fresh] = index_.try_emplace(key, uint32_t(index_.size() + 1));
        if (fresh) {
            text.insert(text.end(), keyword, keyword + std::strlen(keyword));
            for (size_t i = 0; i < n; ++i) appendFloat(text, v[i]);
            text.push_back('\n');
        }
        return at->second;
    }

    std::vector<uint8_t> text;

private:
    struct Key {
        // Unlike a comparison of floats, a comparison of bits lets a NaN match itself, so it is
        // found again in the table.
        std::array<uint32_t, 6> bits;
        bool operator==(const Key& o) const { return bits == o.bits; }
    };
    struct Hash {
        size_t operator()(const Key& k) const {
            uint64_t h = 1469598103934665603ull;
            for (uint32_t b : k.bits) h = (h ^ b) * 1099511628211ull;
            // Multiplying carries a change only towards the higher bits; the shift folds these
            // back into the low ones.
            return size_t(h ^ (h >> 29));
        }
    };
    std::unordered_map<Key, uint32_t, Hash> index_;
};

}  // namespace

// Each mesh's material must be a valid index into scene.materials, and an image number of 0 or
// more a valid index into scene.images. A negative image number means no texture.
bool buildObj(const ExportScene& scene, const std::string& baseName, ObjFiles& out) {
    out.obj.clear();
    out.beside.clear();
    std::vector<uint8_t>& o = out.obj;
    std::vector<uint8_t> mtl;
    appendText(o, "# ZTP Converter 2005: right-handed, y up, metres\n");
    appendText(o, "mtllib " + baseName + ".mtl\n");

    // Material names, unique.
    std::vector<std::string> names;
    std::set<std::string> used;
    for (size_t i = 0; i < scene.materials.size(); ++i) {
        std::string n = objName(scene.materials[i].name, "material");
        // When materials 0 and 3 are both called "skin", the second becomes "skin_3".
        if (!used.insert(n).second) {
            n += "_" + std::to_string(i);
            used.insert(n);
        }
        names.push_back(n);
    }

    for (size_t i = 0; i < scene.materials.size(); ++i) {
        const ExportMaterial& m = scene.materials[i];
        appendText(mtl, "newmtl " + names[i] + "\n");
        // Colours run from 0 to 255 in the scene and from 0 to 1 in the file: 128 is written as
        // 0.501961.
        const float r = m.colour[0] / 255.0f, g = m.colour[1] / 255.0f, b = m.colour[2] / 255.0f;
        append(mtl, "Ka %.6g %.6g %.6g\nKd %.6g %.6g %.6g\n", r, g, b, r, g, b);
        appendText(mtl, m.specular ? "Ks 1 1 1\nNs 20\n" : "Ks 0 0 0\n");
        append(mtl, "d %.6g\n", m.colour[3] / 255.0f);
        // Unlit wins over specular. readObjScene takes illum 0 back as unlit, so the setting
        // survives a round trip.
        append(mtl, "illum %d\n", m.unlit ? 0 : m.specular ? 2 : 1);
        if (m.image >= 0) {
            const ExportImage& im = scene.images[size_t(m.image)];
            appendText(mtl, "map_Kd " + imageFile(baseName, im) + "\n");
            if (im.hasTransparent || im.hasPartialAlpha) appendText(mtl, "map_d " + imageFile(baseName, im) + "\n");
        }
        appendText(mtl, "\n");
    }

    // Positions, texture coordinates and normals each in a table of their own, equal values
    // written once: every corner names its three entries (counted from 1 across the file).
    WeldTable positions, coords, normals;
    std::vector<uint8_t> body;
    for (const ExportMesh& mesh : scene.meshes) {
        const ExportMaterial& m = scene.materials[size_t(mesh.material)];
        const bool textured = m.image >= 0;
        appendText(body, "g " + objName(mesh.name, "group") + "\n");
        appendText(body, "usemtl " + names[size_t(mesh.material)] + "\n");
        for (const ExportPrimitive& p : mesh.primitives) {
            // These map the primitive's own vertex numbers to file-wide indices. Entries of t and
            // n stay 0 where nothing was added, and the conditions below keep those from being
            // written.
            std::vector<uint32_t> v(p.vertices.size()), t(p.vertices.size()), n(p.vertices.size());
            for (size_t i = 0; i < p.vertices.size(); ++i) {
                const ExportVertex& x = p.vertices[i];
                if (m.vertexColours)
                    v[i] = positions.add("v", {x.position[0], x.position[1], x.position[2], x.colour[0] / 255.0f,
                                                  x.colour[1] / 255.0f, x.colour[2] / 255.0f});
                else
                    v[i] = positions.add("v", {x.position[0], x.position[1], x.position[2]});
                // OBJ counts texture rows from the bottom.
                if (textured) t[i] = coords.add("vt", {x.uv[0], 1.0f - x.uv[1]});
                if (p.hasNormals) n[i] = normals.add("vn", {x.normal[0], x.normal[1], x.normal[2]});
            }
            // f v/vt/vn (v//vn untextured), l v/vt (l v), p v.
            const size_t per = p.mode == PrimitiveMode::triangles ? 3 : p.mode == PrimitiveMode::lines ? 2 : 1;
            const char lead = per == 3 ? 'f' : per == 2 ? 'l' : 'p';
            // Leftover indices that do not fill an element are ignored: 7 indices of a triangle
            // list give 2 faces. Adding on the left also keeps the test right for an empty list.
            for (size_t c0 = 0; c0 + per <= p.indices.size(); c0 += per) {
                body.push_back(uint8_t(lead));
                for (size_t c = 0; c < per; ++c) {
                    const uint32_t k = p.indices[c0 + c];
                    if (k >= p.vertices.size()) continue;
                    appendIndex(body, ' ', v[k]);
                    if (per == 1) continue;
                    if (textured) appendIndex(body, '/', t[k]);
                    if (per == 3 && p.hasNormals) {
                        // The extra slash holds the empty texture place: "5//7" without a texture,
                        // "5/3/7" with one.
                        if (!textured) body.push_back('/');
                        appendIndex(body, '/', n[k]);
                    }
                }
                body.push_back('\n');
            }
        }
    }
    for (const WeldTable* table : {&positions, &coords, &normals}) o.insert(o.end(), table->text.begin(), table->text.end());
    o.insert(o.end(), body.begin(), body.end());
    out.beside.emplace_back(baseName + ".mtl", std::move(mtl));
    for (const ExportImage& im : scene.images) out.beside.emplace_back(imageFile(baseName, im), im.png);
    return true;
}

bool writeObj(Library& lib, int slot, const std::string& path) {
    const Model3* m = lib.table.model(slot);
    if (!m) return false;
    LibraryTextureSource textures(lib, slot);
    const ExportScene scene = buildExportScene(*m, &textures);
    reportMissingTextures(lib, scene);
    const std::string folder = folderOf(path);
    ObjFiles files;
    if (!buildObj(scene, stemOf(path), files)) return false;
    // The side files go first and the .obj last, so a failure here leaves no new .obj naming files
    // that were not written. Side files already saved stay in place.
    for (const auto& [name, bytes] : files.beside)
        if (!writeFileAtomic(joinPath(folder, name), bytes)) return false;
    if (!writeFileAtomic(path, files.obj)) return false;
    // Reached only once every file is written, so a failed save reports no losses.
    reportLosses(lib, *m, {.name = text::kFormatObj, .mirror = SettingKept::asGeometry,
                           .doubleSided = SettingKept::lost, .pointsAndLines = true});
    return true;
}

}  // namespace zt
