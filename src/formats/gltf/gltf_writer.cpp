/*
 * Turns a library model into glTF 2.0 bytes and puts them on disk. A slot becomes an ExportScene,
 * toGltf turns that into a tinygltf model with one binary buffer, documentText makes the JSON, and
 * the result is packed as a single GLB or as JSON with files beside it. BufferBuilder is the
 * shared state of the conversion: geometry, skin and motion data, and in the binary form the
 * images, are appended through it, and the indices it returns link the model together. The JSON is
 * written with the buffer taken out, and its entry is added afterwards with the length and name
 * the container needs.
 */
#include "formats/gltf/gltf_writer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sstream>

#include "base/paths.h"
#include "model/messages.h"
#include "base/file_io.h"
#include "base/encoding.h"
#include "formats/write_checks.h"
#include "base/text_catalogue.h"
#include "model/library.h"

#define TINYGLTF_IMPLEMENTATION
#define TINYGLTF_NO_STB_IMAGE
#define TINYGLTF_NO_STB_IMAGE_WRITE
#define TINYGLTF_NO_EXTERNAL_IMAGE
#include <tiny_gltf.h>

namespace zt {

namespace {

constexpr char kUnlit[] = "KHR_materials_unlit";

// The preview's colours are display values; glTF colour factors and vertex colours are linear.
double linearFromByte(uint8_t c) {
    // This is the sRGB decoding curve: 10 gives 0.0392 and takes the straight part, 11 gives
    // 0.0431 and takes the power part. 128 becomes about 0.216 and 255 becomes 1. Alpha is not
    // encoded this way and must not pass through here.
    const double s = c / 255.0;
    return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
}

// A relative URI for a file name: bytes outside the unreserved set percent-encoded.
std::string uriOf(const std::string& name) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    // The loop variable is unsigned so that bytes from 128 up shift and mask to 0..15 and stay
    // inside the digit table. "a b.png" becomes "a%20b.png"; a multi-byte character becomes one
    // escape per byte.
    for (unsigned char c : name) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
            c == '_' || c == '.' || c == '~') {
            out += char(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// Accumulates the one buffer and its views; every view starts on a four-byte boundary.
struct BufferBuilder {
    tinygltf::Model& model;
    // Refers to the bytes of buffer 0, so the model needs that buffer before the builder is made,
    // and its buffer list must not be resized while the builder is in use.
    std::vector<unsigned char>& data;

    explicit BufferBuilder(tinygltf::Model& m) : model(m), data(m.buffers[0].data) {}

    // Appends a copy of the bytes and returns the index of the new view. With 5 bytes already
    // stored, three zeros are added and the view starts at 8; the padding belongs to no view.
    // Target 0 is passed for data that is neither vertices nor indices: images, matrices and
    // motion keys.
    int view(const void* bytes, size_t length, int target) {
        while (data.size() % 4) data.push_back(0);
        tinygltf::BufferView v;
        v.buffer = 0;
        v.byteOffset = data.size();
        v.byteLength = length;
        v.target = target;
        const auto* b = static_cast<const unsigned char*>(bytes);
        data.insert(data.end(), b, b + length);
        model.bufferViews.push_back(v);
        return int(model.bufferViews.size() - 1);
    }

    // The count is in elements, not bytes, and elementBytes must be the tightly packed size of one
    // element, since the view gets exactly count * elementBytes bytes. The data is copied before
    // the return, so callers may reuse their array for the next accessor.
    int accessor(const void* bytes, size_t count, int componentType, int type, size_t elementBytes,
                 int target, bool normalized = false) {
        tinygltf::Accessor a;
        a.bufferView = view(bytes, count * elementBytes, target);
        a.byteOffset = 0;
        a.componentType = componentType;
        a.count = count;
        a.type = type;
        a.normalized = normalized;
        model.accessors.push_back(a);
        return int(model.accessors.size() - 1);
    }

    // Float accessor of `components` per element, with its bounds when asked.
    int floats(const std::vector<float>& values, int components, int type, int target, bool bounds) {
        const size_t count = values.size() / size_t(components);
        const int index = accessor(values.data(), count, TINYGLTF_COMPONENT_TYPE_FLOAT, type,
                                   sizeof(float) * size_t(components), target);
        // An empty array gets no bounds, because the scan below starts from the first element.
        if (bounds && count) {
            tinygltf::Accessor& a = model.accessors[size_t(index)];
            a.minValues.assign(size_t(components), 0.0);
            a.maxValues.assign(size_t(components), 0.0);
            for (int c = 0; c < components; ++c) {
                // Bounds are taken per component over the interleaved values: with 3 components,
                // component 1 reads values 1, 4, 7 and so on. They are kept in float so that they
                // equal stored values exactly.
                float lo = values[size_t(c)], hi = lo;
                for (size_t i = 1; i < count; ++i) {
                    const float v = values[i * size_t(components) + size_t(c)];
                    lo = std::min(lo, v);
                    hi = std::max(hi, v);
                }
                a.minValues[size_t(c)] = lo;
                a.maxValues[size_t(c)] = hi;
            }
        }
        return index;
    }
};

// Appends one primitive to the mesh. Each attribute is written for all n vertices in the same
// order, since glTF requires equal counts and one index addresses all of them.
void addPrimitive(BufferBuilder& buf, tinygltf::Mesh& mesh, const ExportPrimitive& p, int material,
                  bool vertexColours, bool skinned) {
    const size_t n = p.vertices.size();
    tinygltf::Primitive prim;
    prim.material = material;
    prim.mode = p.mode == PrimitiveMode::points ? TINYGLTF_MODE_POINTS
              : p.mode == PrimitiveMode::lines  ? TINYGLTF_MODE_LINE
                                                : TINYGLTF_MODE_TRIANGLES;
    // One float array per attribute, filled in place.
    std::vector<float> f;
    // The getter must write exactly `components` floats for each vertex. The resize matters even
    // when the array shrinks, because floats() derives the element count from the array's size.
    const auto fill = [&](int components, auto&& get) {
        f.resize(n * size_t(components));
        float* out = f.data();
        for (const ExportVertex& v : p.vertices) {
            get(v, out);
            out += components;
        }
    };
    fill(3, [](const ExportVertex& v, float* o) { std::memcpy(o, v.position.data(), 12); });
    // glTF requires min and max on POSITION, so this is the one vertex attribute that asks for
    // bounds.
    prim.attributes["POSITION"] =
        buf.floats(f, 3, TINYGLTF_TYPE_VEC3, TINYGLTF_TARGET_ARRAY_BUFFER, true);
    if (p.hasNormals) {
        fill(3, [](const ExportVertex& v, float* o) { std::memcpy(o, v.normal.data(), 12); });
        prim.attributes["NORMAL"] =
            buf.floats(f, 3, TINYGLTF_TYPE_VEC3, TINYGLTF_TARGET_ARRAY_BUFFER, false);
    }
    fill(2, [](const ExportVertex& v, float* o) { std::memcpy(o, v.uv.data(), 8); });
    prim.attributes["TEXCOORD_0"] =
        buf.floats(f, 2, TINYGLTF_TYPE_VEC2, TINYGLTF_TARGET_ARRAY_BUFFER, false);
    if (vertexColours) {
        // Sixteen bits keep the dark steps apart once the colours are linear: byte 1 becomes 20 of
        // 65535, but would round to 0 in eight bits.
        std::vector<uint16_t> c;
        c.reserve(n * 4);
        for (const ExportVertex& v : p.vertices) {
            for (int i = 0; i < 3; ++i)
                c.push_back(uint16_t(std::lround(linearFromByte(v.colour[size_t(i)]) * 65535.0)));
            // Alpha is already linear and is only widened: 255 * 257 = 65535 and 128 * 257 =
            // 32896.
            c.push_back(uint16_t(v.colour[3] * 257u));
        }
        prim.attributes["COLOR_0"] =
            buf.accessor(c.data(), n, TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT, TINYGLTF_TYPE_VEC4, 8,
                         TINYGLTF_TARGET_ARRAY_BUFFER, true);
    }
    if (skinned) {
        // glTF wants four joints per vertex and the scene gives two, so the last two slots stay at
        // joint 0 with weight 0. The numbers are bone indices and work unchanged because the skin
        // lists its joints in bone order.
        std::vector<uint8_t> j(n * 4, 0);
        for (size_t i = 0; i < n; ++i) {
            j[4 * i] = uint8_t(p.vertices[i].joints[0]);
            j[4 * i + 1] = uint8_t(p.vertices[i].joints[1]);
        }
        fill(4, [](const ExportVertex& v, float* o) {
            o[0] = v.weights[0], o[1] = v.weights[1], o[2] = 0, o[3] = 0;
        });
        prim.attributes["JOINTS_0"] =
            buf.accessor(j.data(), n, TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE, TINYGLTF_TYPE_VEC4, 4,
                         TINYGLTF_TARGET_ARRAY_BUFFER);
        prim.attributes["WEIGHTS_0"] =
            buf.floats(f, 4, TINYGLTF_TYPE_VEC4, TINYGLTF_TARGET_ARRAY_BUFFER, false);
    }
    // With 65535 vertices the highest index is 65534, which leaves out 65535, a value glTF does
    // not allow as a 16-bit index. One vertex more needs 32-bit indices.
    if (n <= 65535) {
        std::vector<uint16_t> idx(p.indices.begin(), p.indices.end());
        prim.indices = buf.accessor(idx.data(), idx.size(), TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT,
                                    TINYGLTF_TYPE_SCALAR, 2, TINYGLTF_TARGET_ELEMENT_ARRAY_BUFFER);
    } else {
        prim.indices = buf.accessor(p.indices.data(), p.indices.size(),
                                    TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT, TINYGLTF_TYPE_SCALAR, 4,
                                    TINYGLTF_TARGET_ELEMENT_ARRAY_BUFFER);
    }
    mesh.primitives.push_back(std::move(prim));
}

std::string imageFileName(const std::string& baseName, const ExportImage& image) {
    // Both the URI in the JSON and the file on disk take their name from here, so they agree; the
    // URI is then percent-encoded and the file name is not. Base name "ship" and image "wood" give
    // "ship_wood.png", and any type other than JPEG gets the .png ending.
    return baseName + "_" + image.name + (image.mimeType == "image/jpeg" ? ".jpg" : ".png");
}

// The whole scene as a tinygltf model. Images go into the buffer (binary) or are named as
// files beside the .gltf.
tinygltf::Model toGltf(const ExportScene& scene, bool binary, const std::string& baseName) {
    tinygltf::Model g;
    g.asset.version = "2.0";
    g.asset.generator = "ZTP Converter 2005";
    // The buffer must exist before the builder below binds to its data.
    g.buffers.resize(1);
    BufferBuilder buf(g);
    const bool skinned = !scene.bones.empty();

    for (size_t i = 0; i < scene.images.size(); ++i) {
        const ExportImage& im = scene.images[i];
        tinygltf::Image image;
        image.name = im.name;
        image.mimeType = im.mimeType;
        if (binary) image.bufferView = buf.view(im.png.data(), im.png.size(), 0);
        else image.uri = uriOf(imageFileName(baseName, im));
        g.images.push_back(std::move(image));
        tinygltf::Texture t;
        // Each image gets one texture at the same index, so a material's image number also serves
        // as its texture number. All textures share sampler 0, which is added after the loop when
        // there is at least one texture.
        t.sampler = 0;
        t.source = int(i);
        g.textures.push_back(t);
    }
    if (!g.textures.empty()) {
        tinygltf::Sampler s;
        s.magFilter = TINYGLTF_TEXTURE_FILTER_LINEAR;
        s.minFilter = TINYGLTF_TEXTURE_FILTER_LINEAR_MIPMAP_LINEAR;
        g.samplers.push_back(s);
    }

    // glTF requires an extension used by a material to be listed in extensionsUsed too, so the
    // loop remembers whether one was.
    bool anyUnlit = false;
    for (const ExportMaterial& m : scene.materials) {
        tinygltf::Material mat;
        mat.name = m.name;
        auto& pbr = mat.pbrMetallicRoughness;
        pbr.baseColorFactor = {linearFromByte(m.colour[0]), linearFromByte(m.colour[1]),
                               linearFromByte(m.colour[2]), m.colour[3] / 255.0};
        // The glTF default for metallic is 1, so 0 has to be set explicitly for the surface not to
        // be read as metal.
        pbr.metallicFactor = 0.0;
        pbr.roughnessFactor = m.specular ? 0.4 : 1.0;
        if (m.image >= 0) pbr.baseColorTexture.index = m.image;
        mat.doubleSided = m.doubleSided;
        mat.alphaMode = m.alphaMode == AlphaMode::blend ? "BLEND"
                      : m.alphaMode == AlphaMode::mask  ? "MASK"
                                                        : "OPAQUE";
        // The cutoff has a meaning only in MASK mode and is left alone otherwise.
        if (m.alphaMode == AlphaMode::mask) mat.alphaCutoff = m.alphaCutoff;
        if (m.unlit) {
            mat.extensions[kUnlit] = tinygltf::Value(tinygltf::Value::Object());
            anyUnlit = true;
        }
        g.materials.push_back(std::move(mat));
    }
    if (anyUnlit) g.extensionsUsed.push_back(kUnlit);

    tinygltf::Scene root;
    root.name = scene.name;
    for (const ExportMesh& m : scene.meshes) {
        tinygltf::Mesh mesh;
        mesh.name = m.name;
        // The material index must be valid here: it is used without a check, unlike a material's
        // image, where a negative number means none.
        const bool vertexColours = scene.materials[size_t(m.material)].vertexColours;
        for (const ExportPrimitive& p : m.primitives)
            addPrimitive(buf, mesh, p, m.material, vertexColours, skinned);
        g.meshes.push_back(std::move(mesh));
        tinygltf::Node node;
        node.name = m.name;
        node.mesh = int(g.meshes.size() - 1);
        // Skin 0 is the single skin added further down; it is named here before it exists, which
        // is fine because glTF links by index.
        if (skinned) node.skin = 0;
        g.nodes.push_back(std::move(node));
        root.nodes.push_back(int(g.nodes.size() - 1));
    }

    if (skinned) {
        // Bone nodes follow the mesh nodes without gaps, so bone b is node firstBone + b: with
        // three meshes, bone 2 is node 5. Nothing else may add nodes inside the loop.
        const int firstBone = int(g.nodes.size());
        tinygltf::Skin skin;
        std::vector<float> inverseBind;
        for (size_t b = 0; b < scene.bones.size(); ++b) {
            const ExportBone& bone = scene.bones[b];
            tinygltf::Node node;
            node.name = bone.name;
            // Bone 0 keeps an identity transform; the others stand at their rest offset from the
            // parent. No node gets a rotation or scale, so the rest pose has neither.
            if (b > 0)
                node.translation = {bone.restTranslation.x, bone.restTranslation.y,
                                    bone.restTranslation.z};
            g.nodes.push_back(std::move(node));
            // The parent's node is looked up in the list built so far, so a parent must come
            // before its children in the bone list.
            if (bone.parent >= 0) g.nodes[size_t(firstBone + bone.parent)].children.push_back(firstBone + int(b));
            skin.joints.push_back(firstBone + int(b));
            // Column-major inverse of the rest placement: a translation by minus the rest origin.
            inverseBind.insert(inverseBind.end(), {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0,
                                                   -bone.restOrigin.x, -bone.restOrigin.y,
                                                   -bone.restOrigin.z, 1});
        }
        skin.skeleton = firstBone;
        // One matrix per bone, in the order of skin.joints, as glTF pairs the two lists by
        // position.
        skin.inverseBindMatrices = buf.floats(inverseBind, 16, TINYGLTF_TYPE_MAT4, 0, false);
        g.skins.push_back(std::move(skin));
        // Only bone 0 becomes a root of the scene; other bones are reached through their parents.
        root.nodes.push_back(firstBone);

        // A bone path at rest in every motion gets no channels (players keep the rest pose);
        // one that moves in any motion gets a channel in every motion, so that switching motions
        // never leaves a bone where another motion put it.
        const size_t bones = scene.bones.size();
        // For each bone: whether translation, rotation and scale, in that order, leave the rest
        // pose in any motion. This has to be complete over all motions before the first channel is
        // written.
        std::vector<std::array<bool, 3>> moves(bones, {false, false, false});
        const auto near = [](float a, float b) { return std::fabs(a - b) <= 1e-6f; };
        for (const ExportAnimation& a : scene.animations)
            for (const ExportTrack& t : a.tracks) {
                // Tracks of bone 0 and of bones outside the list are skipped, here and in the
                // writing loop below, which keeps both within the bounds of `moves`.
                if (t.bone <= 0 || size_t(t.bone) >= bones) continue;
                const Vec3 rest = scene.bones[size_t(t.bone)].restTranslation;
                std::array<bool, 3>& m = moves[size_t(t.bone)];
                for (const Vec3& v : t.translations)
                    m[0] = m[0] || !near(v.x, rest.x) || !near(v.y, rest.y) || !near(v.z, rest.z);
                // The rest rotation is the identity, and q and -q are the same rotation, so the
                // absolute value of w is compared with 1. For unit quaternions the tolerance
                // amounts to a turn of about 0.16 degrees.
                for (const Quat& q : t.rotations)
                    m[1] = m[1] || !near(std::fabs(q.w), 1.0f);
                for (const Vec3& v : t.scales)
                    m[2] = m[2] || !near(v.x, 1) || !near(v.y, 1) || !near(v.z, 1);
            }
        for (const ExportAnimation& a : scene.animations) {
            tinygltf::Animation anim;
            anim.name = a.name;
            // All channels of a motion share this one time array, so each track must hold as many
            // keys as there are times. Bounds are asked for because glTF requires min and max on
            // animation input.
            const int input = buf.floats(a.times, 1, TINYGLTF_TYPE_SCALAR, 0, true);
            auto channel = [&](int output, int node, const char* path) {
                tinygltf::AnimationSampler s;
                s.input = input;
                s.output = output;
                s.interpolation = "LINEAR";
                anim.samplers.push_back(s);
                tinygltf::AnimationChannel c;
                // Each channel gets a sampler of its own, so the index is that of the sampler just
                // added.
                c.sampler = int(anim.samplers.size() - 1);
                c.target_node = node;
                c.target_path = path;
                anim.channels.push_back(c);
            };
            std::vector<float> f;
            for (const ExportTrack& t : a.tracks) {
                if (t.bone <= 0 || size_t(t.bone) >= bones) continue;
                const int node = firstBone + t.bone;
                const std::array<bool, 3>& m = moves[size_t(t.bone)];
                if (m[0]) {
                    f.clear();
                    for (const Vec3& v : t.translations) f.insert(f.end(), {v.x, v.y, v.z});
                    channel(buf.floats(f, 3, TINYGLTF_TYPE_VEC3, 0, false), node, "translation");
                }
                if (m[1]) {
                    f.clear();
                    // glTF stores quaternions as x, y, z, w.
                    for (const Quat& q : t.rotations) f.insert(f.end(), {q.x, q.y, q.z, q.w});
                    channel(buf.floats(f, 4, TINYGLTF_TYPE_VEC4, 0, false), node, "rotation");
                }
                if (m[2]) {
                    f.clear();
                    for (const Vec3& v : t.scales) f.insert(f.end(), {v.x, v.y, v.z});
                    channel(buf.floats(f, 3, TINYGLTF_TYPE_VEC3, 0, false), node, "scale");
                }
            }
            // glTF does not allow an animation without channels, so such a motion is dropped and
            // the file may hold fewer animations than the scene.
            if (!anim.channels.empty()) g.animations.push_back(std::move(anim));
        }
    }
    g.scenes.push_back(std::move(root));
    g.defaultScene = 0;
    return g;
}

// The JSON of the model without its buffers (they are added by the callers).
std::string serialiseWithoutBuffers(tinygltf::Model& g, bool pretty) {
    tinygltf::TinyGLTF writer;
    writer.SetImageWriter(nullptr, nullptr);
    std::vector<tinygltf::Buffer> buffers;
    // With its buffers in place tinygltf would write their bytes into the JSON as base64. They are
    // swapped out for the call and swapped back whether or not it succeeded, since the GLB path
    // still needs the bytes.
    buffers.swap(g.buffers);
    std::ostringstream out;
    const bool ok = writer.WriteGltfSceneToStream(&g, out, pretty, false);
    buffers.swap(g.buffers);
    return ok ? out.str() : std::string();
}

nlohmann::json bufferEntry(size_t byteLength, const std::string& uri) {
    nlohmann::json buffer = {{"byteLength", byteLength}};
    // A buffer without a URI is how glTF refers to the GLB's own BIN chunk.
    if (!uri.empty()) buffer["uri"] = uri;
    return nlohmann::json::array({buffer});
}

// The JSON text with its one buffer entry: the .bin file's name, or none for the GLB chunk;
// with no buffer, the text as tinygltf writes it to a stream (ending in a line break). A model
// without images is serialised once, straight into the document; with images (which tinygltf's
// stream writer serialises) that writer's text is read back and the entry added to it. Both
// give the same text.
std::string documentText(tinygltf::Model& g, size_t byteLength, const std::string& uri, int indent) {
    // An indent of -1 gives compact text on one line, and 0 or more gives line breaks. An empty
    // result means failure, which both callers test for.
    if (g.images.empty()) {
        std::vector<tinygltf::Buffer> buffers;
        buffers.swap(g.buffers);
        nlohmann::json doc;
        tinygltf::SerializeGltfModel(&g, doc);
        buffers.swap(g.buffers);
        // glTF does not allow a buffer of length 0, so the entry is left out altogether.
        if (byteLength == 0) return doc.dump(indent) + "\n";
        doc["buffers"] = bufferEntry(byteLength, uri);
        return doc.dump(indent);
    }
    const std::string text = serialiseWithoutBuffers(g, indent >= 0);
    if (byteLength == 0) return text;
    // Parsing is told not to throw. A failed serialisation arrives as empty text, is discarded
    // here, and so ends as an empty result as well.
    nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
    if (doc.is_discarded()) return {};
    doc["buffers"] = bufferEntry(byteLength, uri);
    return doc.dump(indent);
}

void appendU32(std::vector<uint8_t>& out, uint32_t v) {
    // GLB numbers are little-endian whatever the host: 12 is written as 0C 00 00 00.
    const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    out.insert(out.end(), b, b + 4);
}

// Builds the scene and adds the warnings about missing textures and about what the format cannot
// keep. They are added before any file is written, so they stand in the report even if the writing
// then fails. An empty slot gives false and no warnings.
bool exportSlot(Library& lib, int slot, ExportScene& scene) {
    const Model3* m = lib.table.model(slot);
    if (!m) return false;
    LibraryTextureSource textures(lib, slot);
    scene = buildExportScene(*m, &textures);
    reportMissingTextures(lib, scene);
    reportLosses(lib, *m, {.name = text::kFormatGltf, .bones = true, .mirror = SettingKept::asGeometry,
                           .pointsAndLines = true});
    return true;
}

}  // namespace

bool buildGlb(const ExportScene& scene, std::vector<uint8_t>& out) {
    tinygltf::Model g = toGltf(scene, true, {});
    // This reference stays valid through documentText, because swapping vectors exchanges their
    // storage without moving the elements.
    const std::vector<unsigned char>& bin = g.buffers[0].data;
    const std::string json = documentText(g, bin.size(), {}, -1);
    if (json.empty()) return false;
    // Header, the JSON chunk padded with spaces, the BIN chunk padded with zeros.
    const size_t jsonLength = (json.size() + 3) & ~size_t(3);
    // Rounds up to a multiple of four: 30 becomes 32. The buffer entry in the JSON keeps the exact
    // 30, since GLB allows the chunk to be up to three bytes longer than the buffer.
    const size_t binLength = (bin.size() + 3) & ~size_t(3);
    // The file header takes 12 bytes and each chunk header 8. JSON of 101 bytes with 30 binary
    // bytes gives 12 + 8 + 104 + 8 + 32 = 164; without binary data the second chunk is absent.
    const size_t total = 12 + 8 + jsonLength + (bin.empty() ? 0 : 8 + binLength);
    // GLB stores its lengths in 32 bits. The test comes before `out` is touched, so a refused
    // scene leaves the caller's bytes as they were.
    if (total > size_t(UINT32_MAX)) return false;
    out.clear();
    out.reserve(total);
    out.insert(out.end(), {'g', 'l', 'T', 'F'});
    appendU32(out, 2);
    appendU32(out, uint32_t(total));
    appendU32(out, uint32_t(jsonLength));
    appendU32(out, 0x4E4F534Au);  // "JSON"
    out.insert(out.end(), json.begin(), json.end());
    // The JSON starts at byte 20, after the file header and its chunk header, so this adds the
    // zero to three spaces already counted in the chunk length.
    out.resize(20 + jsonLength, ' ');
    if (!bin.empty()) {
        appendU32(out, uint32_t(binLength));
        appendU32(out, 0x004E4942u);  // "BIN"
        out.insert(out.end(), bin.begin(), bin.end());
        out.resize(total, 0);
    }
    return true;
}

bool buildGltf(const ExportScene& scene, const std::string& baseName, GltfFiles& out) {
    tinygltf::Model g = toGltf(scene, false, baseName);
    // The bytes are moved out first, so that they can go on into the side file without a copy;
    // documentText needs only their length.
    std::vector<unsigned char> bin = std::move(g.buffers[0].data);
    const std::string text =
        documentText(g, bin.size(), uriOf(baseName + ".bin"), 2);
    if (text.empty()) return false;
    out.beside.clear();
    // Without binary data there is no .bin file, matching the JSON, which then has no buffer
    // entry.
    if (!bin.empty()) out.beside.emplace_back(baseName + ".bin", std::move(bin));
    for (const ExportImage& im : scene.images) out.beside.emplace_back(imageFileName(baseName, im), im.png);
    out.json.assign(text.begin(), text.end());
    return true;
}

bool writeGlb(Library& lib, int slot, const std::string& path) {
    ExportScene scene;
    if (!exportSlot(lib, slot, scene)) return false;
    std::vector<uint8_t> bytes;
    // The file is written only once the whole GLB has been built, so a scene that cannot be built
    // leaves an existing file untouched.
    return buildGlb(scene, bytes) && writeFileAtomic(path, bytes);
}

bool writeGltf(Library& lib, int slot, const std::string& path) {
    ExportScene scene;
    if (!exportSlot(lib, slot, scene)) return false;
    GltfFiles files;
    // The side files take their base name from the target: saving "ship.gltf" writes "ship.bin"
    // into the same folder.
    if (!buildGltf(scene, stemOf(path), files)) return false;
    // The files the .gltf names first, so that a .gltf on disk never names a missing file.
    const std::string folder = folderOf(path);
    // The first failure ends the save before the .gltf is written; side files already written
    // stay.
    for (const auto& [name, bytes] : files.beside)
        if (!writeFileAtomic(joinPath(folder, name), bytes)) return false;
    return writeFileAtomic(path, files.json);
}

void reportMissingTextures(Library& lib, const ExportScene& scene) {
    // The scene holds names in UTF-8, and they are converted to Shift-JIS before they go into the
    // message.
    for (const std::string& name : scene.missingTextures)
        lib.saveReport.warn(formatText(lib.saveReport.text(text::kTextureNotExported), utf8ToSjis(name).c_str()));
}

}  // namespace zt
