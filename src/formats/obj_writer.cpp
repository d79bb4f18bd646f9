#include "formats/obj_writer.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <set>

#include "base/file_io.h"
#include "formats/gltf/gltf_writer.h"
#include "model/library.h"

namespace zt {

namespace {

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
    const auto r = std::to_chars(buf + 1, buf + sizeof buf, v);
    out.insert(out.end(), buf, r.ptr);
}
void appendIndex(std::vector<uint8_t>& out, char lead, unsigned long long v) {
    char buf[24];
    buf[0] = lead;
    const auto r = std::to_chars(buf + 1, buf + sizeof buf, v);
    out.insert(out.end(), buf, r.ptr);
}
// A statement's keyword and its numbers, one line.
void appendLine(std::vector<uint8_t>& out, const char* keyword, std::initializer_list<float> values) {
    out.insert(out.end(), keyword, keyword + std::strlen(keyword));
    for (float v : values) appendFloat(out, v);
    out.push_back('\n');
}

// OBJ and MTL names end at white space: it becomes '_'; an empty name gets a placeholder.
std::string objName(const std::string& name, const char* fallback) {
    std::string out;
    for (char c : name) out += (c == ' ' || c == '\t' || c == '\r' || c == '\n') ? '_' : c;
    return out.empty() ? std::string(fallback) : out;
}

std::string imageFile(const std::string& baseName, const ExportImage& im) {
    return baseName + "_" + im.name + (im.mimeType == "image/jpeg" ? ".jpg" : ".png");
}

}  // namespace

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
        if (!used.insert(n).second) {
            n += "_" + std::to_string(i);
            used.insert(n);
        }
        names.push_back(n);
    }

    for (size_t i = 0; i < scene.materials.size(); ++i) {
        const ExportMaterial& m = scene.materials[i];
        appendText(mtl, "newmtl " + names[i] + "\n");
        const float r = m.colour[0] / 255.0f, g = m.colour[1] / 255.0f, b = m.colour[2] / 255.0f;
        append(mtl, "Ka %.6g %.6g %.6g\nKd %.6g %.6g %.6g\n", r, g, b, r, g, b);
        appendText(mtl, m.specular ? "Ks 1 1 1\nNs 20\n" : "Ks 0 0 0\n");
        append(mtl, "d %.6g\n", m.colour[3] / 255.0f);
        append(mtl, "illum %d\n", m.unlit ? 0 : m.specular ? 2 : 1);
        if (m.image >= 0) {
            const ExportImage& im = scene.images[size_t(m.image)];
            appendText(mtl, "map_Kd " + imageFile(baseName, im) + "\n");
            if (im.hasTransparent || im.hasPartialAlpha) appendText(mtl, "map_d " + imageFile(baseName, im) + "\n");
        }
        appendText(mtl, "\n");
    }

    // One group per mesh; indices count across the whole file from 1.
    size_t base = 1;
    for (const ExportMesh& mesh : scene.meshes) {
        const ExportMaterial& m = scene.materials[size_t(mesh.material)];
        appendText(o, "g " + objName(mesh.name, "group") + "\n");
        appendText(o, "usemtl " + names[size_t(mesh.material)] + "\n");
        for (const ExportPrimitive& p : mesh.primitives) {
            for (const ExportVertex& v : p.vertices) {
                if (m.vertexColours)
                    appendLine(o, "v", {v.position[0], v.position[1], v.position[2], v.colour[0] / 255.0f,
                                        v.colour[1] / 255.0f, v.colour[2] / 255.0f});
                else
                    appendLine(o, "v", {v.position[0], v.position[1], v.position[2]});
            }
            // OBJ counts texture rows from the bottom.
            for (const ExportVertex& v : p.vertices) appendLine(o, "vt", {v.uv[0], 1.0f - v.uv[1]});
            if (p.hasNormals)
                for (const ExportVertex& v : p.vertices)
                    appendLine(o, "vn", {v.normal[0], v.normal[1], v.normal[2]});
            // f v/vt/vn, l v/vt, p v.
            const size_t per = p.mode == PrimitiveMode::triangles ? 3 : p.mode == PrimitiveMode::lines ? 2 : 1;
            const char lead = per == 3 ? 'f' : per == 2 ? 'l' : 'p';
            for (size_t t = 0; t + per <= p.indices.size(); t += per) {
                o.push_back(uint8_t(lead));
                for (size_t c = 0; c < per; ++c) {
                    const unsigned long long k = base + p.indices[t + c];
                    appendIndex(o, ' ', k);
                    if (per >= 2) appendIndex(o, '/', k);
                    if (per == 3 && p.hasNormals) appendIndex(o, '/', k);
                }
                o.push_back('\n');
            }
            base += p.vertices.size();
        }
    }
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
    std::string file = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
    const std::string folder = path.substr(0, path.size() - file.size());
    const size_t dot = file.rfind('.');
    if (dot != std::string::npos && dot > 0) file = file.substr(0, dot);
    ObjFiles files;
    if (!buildObj(scene, file, files)) return false;
    for (const auto& [name, bytes] : files.beside)
        if (!writeFileAtomic(folder + name, bytes)) return false;
    return writeFileAtomic(path, files.obj);
}

}  // namespace zt
