/*
 * Turns the bytes of a glTF 2 model, as a .glb or as JSON text, into a Scene of groups, faces,
 * bones and motions. readGltfScene splits off the GLB chunks, parses the JSON once by itself so
 * that precheck can refuse it early, then has tinygltf load the model and hands that to a
 * GltfReader. The reader works in a fixed order: node tree, mesh instances, bones, vertices and
 * faces, motions, and last the shading of the groups. Bones come before vertices because a
 * position is stored together with its bone influences, and the keys of the motions need the
 * bones' rest places. Points are computed in double precision in glTF's own space and change to
 * the record's space as they are stored. A failure at any stage is put in the report and leaves
 * the scene empty.
 */
#include "formats/gltf/gltf_reader.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <tuple>
#include <new>
#include <unordered_map>

#include <unistd.h>

#include <nlohmann/json.hpp>

#include "base/encoding.h"
#include "base/file_io.h"
#include "base/paths.h"
#include "formats/import_scene.h"
#include "formats/scene_keys.h"
#include "base/text_catalogue.h"
#include "image/texture_file.h"
#include "model/transform.h"

// The implementation is compiled with the writer (gltf_writer.cpp), with these same options.
#define TINYGLTF_NO_STB_IMAGE
#define TINYGLTF_NO_STB_IMAGE_WRITE
#define TINYGLTF_NO_EXTERNAL_IMAGE
#include <tiny_gltf.h>

namespace zt {

namespace {

using Json = nlohmann::json;

// Lengths alone take this factor, in recordPoint; directions, rotations and scales have no unit.
// The point (1, 2, 3) in metres is stored as (10, 20, -30).
constexpr double kUnitsPerMetre = 10.0;
// Key times in seconds become frame numbers at this rate, so a last key at 2.5 s gives a motion of
// 150 frames.
constexpr double kFramesPerSecond = 60.0;
// The cap on a motion's length in frames, low enough that the length still fits the int32_t it is
// stored in.
constexpr int64_t kMaxMotionFrames = 100000000;

// ---------------------------------------------------------------------------------------------
// Column-major 4x4 matrices of column vectors, glTF's own layout, in double precision.

struct Mat {
    // A new Mat is the identity, and much of the code relies on it: an unskinned placement, a
    // joint without a bind matrix and the bottom row 0 0 0 1 of the matrices built below all start
    // from this value.
    std::array<double, 16> a{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // Columns lie one after the other, so the translation (0,3), (1,3), (2,3) is a[12], a[13],
    // a[14]. This is the order of glTF's own matrix arrays, which can therefore be copied in
    // element by element.
    double& operator()(int r, int c) { return a[size_t(4 * c + r)]; }
    double operator()(int r, int c) const { return a[size_t(4 * c + r)]; }
};

struct D3 {
    double x = 0, y = 0, z = 0;
};
// The members follow glTF's order x, y, z, w, and the default is the rotation that turns nothing.
struct DQ {
    double x = 0, y = 0, z = 0, w = 1;
};

// The product applies q first and p second, so a node's world matrix is mul(world of its parent,
// its local matrix).
Mat mul(const Mat& p, const Mat& q) {
    Mat r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            double s = 0;
            for (int k = 0; k < 4; ++k) s += p(i, k) * q(k, j);
            r(i, j) = s;
        }
    return r;
}

// A quaternion too short to have a direction, or with a length that is not finite, becomes the
// identity. The test is written as a negated comparison so that a NaN length fails it too.
DQ normalised(DQ q) {
    const double n = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    if (!(n > 1e-12) || !std::isfinite(n)) return {};
    return {q.x / n, q.y / n, q.z / n, q.w / n};
}

// Builds translation * rotation * scale: each column of the rotation is multiplied by one scale,
// and the bottom row stays that of the identity. The formula holds for unit quaternions, hence the
// normalising first. A quarter turn about z, (0, 0, 0.7071, 0.7071), gives m(0,0) = 1 - 2 * 0.5 =
// 0 and m(1,0) = 2 * 0.5 = 1, so the x axis goes to the y axis.
Mat fromTrs(D3 t, DQ q, D3 s) {
    q = normalised(q);
    const double x = q.x, y = q.y, z = q.z, w = q.w;
    Mat m;
    m(0, 0) = (1 - 2 * (y * y + z * z)) * s.x;
    m(1, 0) = (2 * (x * y + z * w)) * s.x;
    m(2, 0) = (2 * (x * z - y * w)) * s.x;
    m(0, 1) = (2 * (x * y - z * w)) * s.y;
    m(1, 1) = (1 - 2 * (x * x + z * z)) * s.y;
    m(2, 1) = (2 * (y * z + x * w)) * s.y;
    m(0, 2) = (2 * (x * z + y * w)) * s.z;
    m(1, 2) = (2 * (y * z - x * w)) * s.z;
    m(2, 2) = (1 - 2 * (x * x + y * y)) * s.z;
    m(0, 3) = t.x;
    m(1, 3) = t.y;
    m(2, 3) = t.z;
    return m;
}

// The determinant of the upper left 3x3 part. Its sign is what matters most here: negative means
// that the matrix mirrors, which normalMatrix, decompose and the corner order of faces each have
// to undo.
double det3(const Mat& m) {
    return m(0, 0) * (m(1, 1) * m(2, 2) - m(1, 2) * m(2, 1)) -
           m(0, 1) * (m(1, 0) * m(2, 2) - m(1, 2) * m(2, 0)) +
           m(0, 2) * (m(1, 0) * m(2, 1) - m(1, 1) * m(2, 0));
}

// Treats p as a point, so the translation is added. Directions may go through it too when the
// matrix is one from normalMatrix, whose translation is zero.
D3 apply(const Mat& m, D3 p) {
    return {m(0, 0) * p.x + m(0, 1) * p.y + m(0, 2) * p.z + m(0, 3),
            m(1, 0) * p.x + m(1, 1) * p.y + m(1, 2) * p.z + m(1, 3),
            m(2, 0) * p.x + m(2, 1) * p.y + m(2, 2) * p.z + m(2, 3)};
}

// The inverse of an affine matrix; false when its linear part is singular.
bool inverseAffine(const Mat& m, Mat& out) {
    const double d = det3(m);
    // The negated comparison refuses a NaN determinant as well as a zero one. The bound is tiny on
    // purpose: a very small but real scale, such as 0.001 on each axis with determinant 1e-9, is
    // still inverted.
    if (!(std::fabs(d) > 1e-300) || !std::isfinite(d)) return false;
    Mat r;
    // The linear part is the adjugate (the transposed cofactors) divided by the determinant.
    r(0, 0) = (m(1, 1) * m(2, 2) - m(1, 2) * m(2, 1)) / d;
    r(0, 1) = (m(0, 2) * m(2, 1) - m(0, 1) * m(2, 2)) / d;
    r(0, 2) = (m(0, 1) * m(1, 2) - m(0, 2) * m(1, 1)) / d;
    r(1, 0) = (m(1, 2) * m(2, 0) - m(1, 0) * m(2, 2)) / d;
    r(1, 1) = (m(0, 0) * m(2, 2) - m(0, 2) * m(2, 0)) / d;
    r(1, 2) = (m(0, 2) * m(1, 0) - m(0, 0) * m(1, 2)) / d;
    r(2, 0) = (m(1, 0) * m(2, 1) - m(1, 1) * m(2, 0)) / d;
    r(2, 1) = (m(0, 1) * m(2, 0) - m(0, 0) * m(2, 1)) / d;
    r(2, 2) = (m(0, 0) * m(1, 1) - m(0, 1) * m(1, 0)) / d;
    // The inverse moves by the old translation turned back and negated. For a scale of 2 with a
    // shift of 6 along x, the inverse has 0.5 and -(0.5 * 6) = -3, which takes x = 6 back to 0.
    for (int i = 0; i < 3; ++i)
        r(i, 3) = -(r(i, 0) * m(0, 3) + r(i, 1) * m(1, 3) + r(i, 2) * m(2, 3));
    // Written last, so on failure the caller's matrix is as it was.
    out = r;
    return true;
}

// The matrix that turns normals: the cofactors of the linear part, signed so that a mirroring
// matrix keeps outward normals outward.
Mat normalMatrix(const Mat& m) {
    // Cofactors are the inverse transpose times the determinant, but need no division, so they
    // exist for a singular matrix as well. The lengths they give are not kept; recordDirection
    // makes the result a unit vector.
    Mat c;
    c(0, 0) = m(1, 1) * m(2, 2) - m(1, 2) * m(2, 1);
    c(0, 1) = m(1, 2) * m(2, 0) - m(1, 0) * m(2, 2);
    c(0, 2) = m(1, 0) * m(2, 1) - m(1, 1) * m(2, 0);
    c(1, 0) = m(0, 2) * m(2, 1) - m(0, 1) * m(2, 2);
    c(1, 1) = m(0, 0) * m(2, 2) - m(0, 2) * m(2, 0);
    c(1, 2) = m(0, 1) * m(2, 0) - m(0, 0) * m(2, 1);
    c(2, 0) = m(0, 1) * m(1, 2) - m(0, 2) * m(1, 1);
    c(2, 1) = m(0, 2) * m(1, 0) - m(0, 0) * m(1, 2);
    c(2, 2) = m(0, 0) * m(1, 1) - m(0, 1) * m(1, 0);
    // A mirror along x, with diagonal (-1, 1, 1), has the cofactors (1, -1, -1); negated they are
    // (-1, 1, 1), which turns normals the way the surface is turned. The loop also negates the
    // corner element, which is why (3,3) is set after it.
    if (det3(m) < 0)
        for (double& v : c.a) v = -v;
    c(3, 3) = 1;
    return c;
}

// Rotation (quaternion) and scale of an affine matrix's linear part, without shear: scales are
// the column lengths (one negated for a mirroring matrix), the rotation the orthonormalised rest.
void decompose(const Mat& m, DQ& rotation, D3& scale) {
    D3 c[3];
    for (int i = 0; i < 3; ++i) c[i] = {m(0, i), m(1, i), m(2, i)};
    auto len = [](D3 v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); };
    auto scaled = [](D3 v, double f) { return D3{v.x * f, v.y * f, v.z * f}; };
    auto dot = [](D3 a, D3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; };
    auto sub = [](D3 a, D3 b) { return D3{a.x - b.x, a.y - b.y, a.z - b.z}; };
    double s[3] = {len(c[0]), len(c[1]), len(c[2])};
    // A rotation cannot mirror, so the mirroring has to go into a scale. It goes to x by choice,
    // whichever axis the model was mirrored along; the rotation found below takes up the
    // difference.
    if (det3(m) < 0) s[0] = -s[0];
    // Dividing by the negated s[0] also turns the first column round, which makes the three axes
    // right-handed. A column of length zero stays zero instead of dividing by it.
    for (int i = 0; i < 3; ++i) c[i] = s[i] != 0 ? scaled(c[i], 1 / s[i]) : D3{};
    // Gram-Schmidt, so that a little shear still gives a rotation.
    c[1] = sub(c[1], scaled(c[0], dot(c[0], c[1])));
    if (len(c[1]) > 1e-12) c[1] = scaled(c[1], 1 / len(c[1]));
    // The third axis is computed from the first two, not read from the matrix, so the result is
    // right-handed and square to both; any shear in the third column is dropped.
    c[2] = {c[0].y * c[1].z - c[0].z * c[1].y, c[0].z * c[1].x - c[0].x * c[1].z,
            c[0].x * c[1].y - c[0].y * c[1].x};
    scale = {s[0], s[1], s[2]};
    const double r00 = c[0].x, r10 = c[0].y, r20 = c[0].z;
    const double r01 = c[1].x, r11 = c[1].y, r21 = c[1].z;
    const double r02 = c[2].x, r12 = c[2].y, r22 = c[2].z;
    const double trace = r00 + r11 + r22;
    DQ q;
    // The quaternion is read from the matrix by way of its largest component, so that the divisor
    // does not come near zero. For the identity the trace is 3, k = 0.5 / 2 = 0.25, and w = 0.25 /
    // 0.25 = 1. The other three branches do the same around x, y or z when the trace is not
    // positive.
    if (trace > 0) {
        const double k = 0.5 / std::sqrt(trace + 1.0);
        q = {(r21 - r12) * k, (r02 - r20) * k, (r10 - r01) * k, 0.25 / k};
    } else if (r00 > r11 && r00 > r22) {
        // The lower bound keeps rounding from putting a negative number under the root and from
        // dividing by zero.
        const double k = 2.0 * std::sqrt(std::max(1.0 + r00 - r11 - r22, 1e-300));
        q = {0.25 * k, (r01 + r10) / k, (r02 + r20) / k, (r21 - r12) / k};
    } else if (r11 > r22) {
        const double k = 2.0 * std::sqrt(std::max(1.0 + r11 - r00 - r22, 1e-300));
        q = {(r01 + r10) / k, 0.25 * k, (r12 + r21) / k, (r02 - r20) / k};
    } else {
        const double k = 2.0 * std::sqrt(std::max(1.0 + r22 - r00 - r11, 1e-300));
        q = {(r02 + r20) / k, (r12 + r21) / k, 0.25 * k, (r10 - r01) / k};
    }
    rotation = normalised(q);
}

// glTF's space into the record's: z negated, metres to model units.
Vec3 recordPoint(D3 p) {
    return {float(p.x * kUnitsPerMetre), float(p.y * kUnitsPerMetre), float(-p.z * kUnitsPerMetre)};
}
// The z axis is negated as for points, but without the metre scale. A vector with no usable length
// gives (0, 0, 0), the same value that vertices without normals get.
Vec3 recordDirection(D3 n) {
    const double l = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    if (!(l > 1e-30) || !std::isfinite(l)) return {0, 0, 0};
    return {float(n.x / l), float(n.y / l), float(-n.z / l)};
}
// A rotation of glTF's space as the record's key rotation (the inverse of the export's).
Quat recordRotation(DQ q) {
    // Mirroring z turns a rotation (x, y, z, w) into (-x, -y, z, w), which is the same as (x, y,
    // -z, -w). What is stored is the conjugate of that, the same turn counted in the other sense,
    // so a change of sign here has to be matched by the export.
    Quat r{float(q.x), float(q.y), float(-q.z), float(q.w)};
    normaliseQuat(r);
    return r;
}

// Encodes a linear colour value with the sRGB curve as 0 to 255: 0.5 gives about 0.7354, that is
// 188. Values outside 0 to 1 are clamped and ones that are not finite count as 0. Alpha has no
// such curve and must not pass through here.
uint8_t srgbByte(double linear) {
    linear = std::clamp(std::isfinite(linear) ? linear : 0.0, 0.0, 1.0);
    const double s = linear <= 0.0031308 ? linear * 12.92 : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
    return uint8_t(std::lround(std::clamp(s, 0.0, 1.0) * 255.0));
}

// tinygltf hands out UTF-8, while the scene's names are kept in Shift-JIS.
std::string sjis(const std::string& utf8) { return utf8ToSjis(utf8); }

// Decodes %XX once, from left to right: "%20" becomes 2 * 16 + 0 = 32, a space. A percent sign
// without two hex digits after it stays as it is, and decoded text is not decoded again, so
// "%2541" gives "%41".
std::string percentDecoded(const std::string& uri) {
    std::string out;
    for (size_t i = 0; i < uri.size(); ++i) {
        const auto hex = [](char c) {
            return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        };
        if (uri[i] == '%' && i + 2 < uri.size() && hex(uri[i + 1]) >= 0 && hex(uri[i + 2]) >= 0) {
            out += char(hex(uri[i + 1]) * 16 + hex(uri[i + 2]));
            i += 2;
        } else {
            out += uri[i];
        }
    }
    return out;
}

// With a start position of 0, rfind can match at the very beginning only, so this is a test for
// the prefix.
bool isDataUri(const std::string& uri) { return uri.rfind("data:", 0) == 0; }

// A URI the reader follows: relative, without a scheme.
bool isRelativeFileUri(const std::string& uri) {
    if (uri.empty() || uri[0] == '/' || uri[0] == '\\') return false;
    const size_t colon = uri.find(':');
    const size_t slash = uri.find('/');
    // A colon marks a scheme only if no slash comes before it: "file:a.bin" is refused, while
    // "parts/a:b.bin" is a plain relative path.
    return colon == std::string::npos || (slash != std::string::npos && slash < colon);
}

// The result is cut at 1023 characters. The arguments go straight to snprintf, so their types must
// fit the pattern's conversions, and strings have to be passed as c_str().
std::string formatted(const char* pattern, auto... args) {
    char line[1024];
    std::snprintf(line, sizeof line, pattern, args...);
    return line;
}

// ---------------------------------------------------------------------------------------------
// The checks made on the JSON before tinygltf reads it: every view inside its buffer, at most
// one buffer on the GLB's binary chunk, buffers only from data URIs and relative files,
// extensions that the geometry needs.

struct Refusal {
    // Carries the reason out of precheck, which does not know the report; readGltfScene passes
    // both fields on.
    ReadStatus status = ReadStatus::Damaged;
    std::string why;  // Shift-JIS
};

// True when the field can be used. A missing optional field counts as usable and leaves `out` at
// the caller's default, but one that is present with the wrong type fails even when it is
// optional. Negative numbers and ones written with a fraction are not unsigned for the JSON
// library, so they fail too.
bool unsignedField(const Json& o, const char* key, uint64_t& out, bool required) {
    auto it = o.find(key);
    if (it == o.end()) return !required;
    if (!it->is_number_unsigned()) return false;
    out = it->get<uint64_t>();
    return true;
}

// Stops at the first fault and describes it in `refusal`. Parts that are absent or are not of the
// expected kind are mostly passed over here and left to tinygltf; sizes are strict, because the
// arithmetic on views depends on them.
bool precheck(const Json& doc, bool binary, uint64_t binBytes, Refusal& refusal) {
    if (!doc.is_object()) {
        refusal = {ReadStatus::NotThisFormat, text::kGltfNotJson};
        return false;
    }
    auto asset = doc.find("asset");
    if (asset != doc.end() && asset->is_object()) {
        auto version = asset->find("version");
        if (version != asset->end() && version->is_string()) {
            const std::string v = version->get<std::string>();
            // "2.0" and "2.1" pass, "1.0" does not. A file without a version string is let
            // through.
            if (v.rfind("2.", 0) != 0) {
                refusal = {ReadStatus::UnsupportedVersion, formatted(text::kGltfVersion, v.substr(0, 32).c_str())};
                return false;
            }
        }
    }
    auto required = doc.find("extensionsRequired");
    if (required != doc.end() && required->is_array()) {
        for (const Json& e : *required) {
            if (!e.is_string()) continue;
            const std::string name = e.get<std::string>();
            // These may be required without stopping the read. Quantised positions, for one, need
            // nothing special, since floats() converts 8- and 16-bit components of any attribute.
            // Any other required extension refuses the file.
            if (name == "KHR_mesh_quantization" || name == "KHR_materials_unlit" ||
                name == "KHR_texture_transform" || name == "KHR_materials_emissive_strength")
                continue;
            // Compressed geometry gets a message of its own, because the user can then export the
            // model again without it.
            const bool compression = name == "KHR_draco_mesh_compression" || name == "EXT_meshopt_compression" ||
                                     name == "KHR_meshopt_compression";
            refusal = {ReadStatus::Damaged,
                       formatted(compression ? text::kGltfCompressed : text::kGltfRequired, name.substr(0, 64).c_str())};
            return false;
        }
    }
    // The declared length of each buffer, by its index. Each pass of the loop below either adds
    // one entry or refuses the file, so the indices of the views match this list.
    std::vector<uint64_t> bufferBytes;
    auto buffers = doc.find("buffers");
    if (buffers != doc.end() && buffers->is_array()) {
        int onBin = 0;
        for (size_t i = 0; i < buffers->size(); ++i) {
            const Json& b = (*buffers)[i];
            uint64_t length = 0;
            if (!b.is_object() || !unsignedField(b, "byteLength", length, true)) {
                refusal = {ReadStatus::Damaged, formatted(text::kGltfBufferFile, int(i), "byteLength")};
                return false;
            }
            auto uri = b.find("uri");
            if (uri == b.end()) {
                // A buffer without a URI means the binary chunk, which only a .glb has, and has
                // once. In a text file the first test already decides, onBin stays 0, and the
                // message below is then the one about the missing chunk and not the one about two
                // buffers.
                if (!binary || ++onBin > 1 || length > binBytes) {
                    refusal = {ReadStatus::Damaged, onBin > 1 ? std::string(text::kGltfTwoBinBuffers)
                                                              : formatted(text::kGltfBufferFile, int(i), "BIN")};
                    return false;
                }
            } else if (!uri->is_string() ||
                       (!isDataUri(uri->get<std::string>()) && !isRelativeFileUri(uri->get<std::string>()))) {
                refusal = {ReadStatus::Damaged, formatted(text::kGltfBufferUri, int(i))};
                return false;
            }
            bufferBytes.push_back(length);
        }
    }
    auto views = doc.find("bufferViews");
    if (views != doc.end() && views->is_array()) {
        for (size_t i = 0; i < views->size(); ++i) {
            const Json& v = (*views)[i];
            uint64_t buffer = 0, offset = 0, length = 0;
            // The length is compared with the buffer first, so that the subtraction after it
            // cannot wrap below zero. In a buffer of 100 bytes, a view of 40 may start at 60 but
            // not at 61. A missing byteOffset counts as 0.
            const bool ok = v.is_object() && unsignedField(v, "buffer", buffer, true) &&
                            unsignedField(v, "byteOffset", offset, false) &&
                            unsignedField(v, "byteLength", length, true) && buffer < bufferBytes.size() &&
                            length <= bufferBytes[buffer] && offset <= bufferBytes[buffer] - length;
            if (!ok) {
                refusal = {ReadStatus::Damaged, formatted(text::kGltfViewOutside, int(i))};
                return false;
            }
        }
    }
    auto meshes = doc.find("meshes");
    if (meshes != doc.end() && meshes->is_array())
        for (const Json& m : *meshes) {
            auto prims = m.is_object() ? m.find("primitives") : m.end();
            if (!m.is_object() || prims == m.end() || !prims->is_array()) continue;
            // Draco can also be named on a primitive without being listed as required, so the
            // primitives themselves are looked at as well.
            for (const Json& p : *prims) {
                auto ext = p.is_object() ? p.find("extensions") : p.end();
                if (p.is_object() && ext != p.end() && ext->is_object() && ext->contains("KHR_draco_mesh_compression")) {
                    refusal = {ReadStatus::Damaged, formatted(text::kGltfCompressed, "KHR_draco_mesh_compression")};
                    return false;
                }
            }
        }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Files beside the .gltf: regular files only, relative to its folder, within a byte budget.

struct SideFiles {
    // `budget` is what all side files together may still take and shrinks with each one read.
    // `error` keeps the code of a failed read, so that readGltfScene can tell a missing buffer
    // file from a damaged model after tinygltf has given up.
    size_t budget = 0;
    int error = 0;
};

// Opening the file tests exactly what the later read needs, that it is there and is a regular
// file; the descriptor is closed again at once.
bool sideFileExists(const std::string& path, void*) {
    int error = 0;
    const int fd = openRegularFile(path, &error);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

// This fills tinygltf's slot for expanding paths. Nothing is expanded, so a name with ~ or a
// variable in it is taken literally.
std::string sideFilePath(const std::string& path, void*) { return path; }

bool readSideFile(std::vector<unsigned char>* out, std::string* err, const std::string& path, void* user) {
    auto* files = static_cast<SideFiles*>(user);
    std::vector<uint8_t> bytes;
    int error = 0;
    // The remaining budget is passed as the size limit. The subtraction below depends on that: a
    // read that returned more would wrap the budget round to a huge value.
    if (!readWholeFile(path, bytes, files->budget, &error)) {
        files->error = error;
        if (err) *err = "cannot read";
        return false;
    }
    files->budget -= bytes.size();
    out->assign(bytes.begin(), bytes.end());
    return true;
}

// tinygltf wants a full set of callbacks; refusing here means that loading a model never writes a
// file.
bool refuseWrite(std::string*, const std::string&, const std::vector<unsigned char>&, void*) { return false; }

// Images are kept as the file holds them; the texture loading decodes them.
bool keepImageBytes(tinygltf::Image* image, const int, std::string*, std::string*, int, int,
                    const unsigned char* bytes, int size, void*) {
    // An image without bytes stays empty, and textureOf takes that as the sign to look at its URI.
    if (size > 0) image->image.assign(bytes, bytes + size);
    // Marks the data as encoded file bytes and not as pixels. Success is returned whatever the
    // bytes are, so a picture that cannot be decoded does not cost the user the model.
    image->as_is = true;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Reading the model into the scene.

size_t componentBytes(int type) {
    // 0 stands for a type this reader does not know. Callers must test for it before dividing by
    // an element's size or calling componentValue.
    switch (type) {
        case TINYGLTF_COMPONENT_TYPE_BYTE:
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: return 1;
        case TINYGLTF_COMPONENT_TYPE_SHORT:
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: return 2;
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT:
        case TINYGLTF_COMPONENT_TYPE_FLOAT: return 4;
        default: return 0;
    }
}

// As with componentBytes, 0 means unknown and makes floats() refuse the accessor.
int componentsOf(int type) {
    switch (type) {
        case TINYGLTF_TYPE_SCALAR: return 1;
        case TINYGLTF_TYPE_VEC2: return 2;
        case TINYGLTF_TYPE_VEC3: return 3;
        case TINYGLTF_TYPE_VEC4: return 4;
        case TINYGLTF_TYPE_MAT2: return 4;
        case TINYGLTF_TYPE_MAT3: return 9;
        case TINYGLTF_TYPE_MAT4: return 16;
        default: return 0;
    }
}

// Reads through memcpy because accessor data need not be aligned for its type. The default branch
// reads four bytes as a float, so an unknown type must have been refused before. Normalized values
// are mapped to 0..1 or -1..1.
float componentValue(const unsigned char* p, int type, bool normalized) {
    switch (type) {
        case TINYGLTF_COMPONENT_TYPE_BYTE: {
            const int8_t v = int8_t(p[0]);
            // The signed range has one value more below zero than above: -128 / 127 is about
            // -1.008, hence the clamp to -1.
            return normalized ? std::max(float(v) / 127.0f, -1.0f) : float(v);
        }
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: return normalized ? float(p[0]) / 255.0f : float(p[0]);
        case TINYGLTF_COMPONENT_TYPE_SHORT: {
            int16_t v;
            std::memcpy(&v, p, 2);
            return normalized ? std::max(float(v) / 32767.0f, -1.0f) : float(v);
        }
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: {
            uint16_t v;
            std::memcpy(&v, p, 2);
            return normalized ? float(v) / 65535.0f : float(v);
        }
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT: {
            uint32_t v;
            std::memcpy(&v, p, 4);
            // Divided in double, because a float has too few digits for a 32-bit integer.
            return normalized ? float(double(v) / 4294967295.0) : float(v);
        }
        default: {
            float v;
            std::memcpy(&v, p, 4);
            return v;
        }
    }
}

// One drawing of a mesh: the node that carries it and that node's world matrix in glTF's space. A
// mesh used by three nodes gives three of these.
struct Instance {
    int node = 0;
    Mat world;
};

// Primitives that share both mesh and material fall into one group of the scene. A material of -1,
// a primitive without one, is a key like any other.
struct GroupKey {
    int mesh, material;
    bool operator<(const GroupKey& o) const { return mesh != o.mesh ? mesh < o.mesh : material < o.material; }
};

// Skin bits of a position's key: the influences' fields, without the struct's padding; all
// zero without influences.
using SkinBits = std::array<uint32_t, 9>;
// Word 0 holds the count, words 1 to 4 the bones and words 5 to 8 the weights. The order of the
// influences matters: the same two bones listed the other way round make another key.
SkinBits skinBits(const SceneSkinVertex& sv) {
    SkinBits k{};
    if (sv.count > 0) {
        k[0] = sv.count;
        std::memcpy(&k[1], sv.bones.data(), 16);
        std::memcpy(&k[5], sv.weights.data(), 16);
    }
    return k;
}

// Indices of equal values into one table, found by the values' bits (and, for positions, the
// bits of their skin): an open-addressed table of indices into `table`, kept at most half full.
// Each slot keeps the upper half of its key's hash, so a probe past another entry rarely reads
// that entry.
template <class T, size_t W>
struct Welder {
    // A value has to be made of whole 32-bit words and fit in the key, since it is copied there
    // bit by bit.
    static_assert(sizeof(T) % 4 == 0 && sizeof(T) <= 4 * W);
    using KeyBits = std::array<uint32_t, W>;
    // Marks a free slot, so this number can never be the index of an entry.
    static constexpr uint32_t kEmpty = UINT32_MAX;
    struct Slot {
        uint32_t index = kEmpty;
        uint32_t tag = 0;
    };
    // The welder does not own the table. Its slots are found by the contents of the entries, so
    // entries must not be changed, removed or added past the welder while it is in use.
    std::vector<T>& table;
    // The skin of each entry, when the key holds one (positions of a model with bones).
    const std::vector<SceneSkinVertex>* skins = nullptr;
    // The power of two lets `& (size - 1)` take the place of a division when a hash is turned into
    // a slot.
    std::vector<Slot> slots;  // a power of two long
    explicit Welder(std::vector<T>& t) : table(t) {}

    // Values are equal when their bits are: 0.0 and -0.0 stay two entries. Words not filled by the
    // value or the skin remain zero, so that equal values give equal keys.
    static KeyBits keyOf(const T& value, const SkinBits* skin = nullptr) {
        KeyBits k{};
        std::memcpy(k.data(), &value, sizeof(T));
        // Decided at compile time: a key too short for the skin's nine words, such as the three
        // words of a normal, never gets the copy that would run past its end.
        if constexpr (W >= sizeof(T) / 4 + std::tuple_size_v<SkinBits>)
            if (skin) std::memcpy(&k[sizeof(T) / 4], skin->data(), sizeof(SkinBits));
        return k;
    }
    // Keys are rebuilt from the table when needed and not stored. With `skins` set, each entry of
    // the table must therefore already have its skin at the same index.
    KeyBits keyAt(size_t index) const {
        if (!skins) return keyOf(table[index]);
        const SkinBits skin = skinBits((*skins)[index]);
        return keyOf(table[index], &skin);
    }
    // Takes the key in two words at a time, then the last one if the count is odd. The shifts and
    // multiplications at the end spread each word over the whole result, because the low bits
    // choose the slot and the upper 32 bits serve as the tag.
    static uint64_t hash(const KeyBits& k) {
        uint64_t h = 0x9E3779B97F4A7C15ull;
        size_t i = 0;
        for (; i + 1 < W; i += 2) h = (h ^ (uint64_t(k[i]) | uint64_t(k[i + 1]) << 32)) * 0xFF51AFD7ED558CCDull;
        if constexpr (W % 2) h = (h ^ k[W - 1]) * 0xFF51AFD7ED558CCDull;
        h ^= h >> 33;
        h *= 0xC4CEB9FE1A85EC53ull;
        return h ^ (h >> 29);
    }
    // Collects all differences and tests once, without leaving the loop early; the keys are short,
    // and this keeps branches out of the lookup.
    static bool same(const KeyBits& a, const KeyBits& b) {
        uint32_t d = 0;
        for (size_t i = 0; i < W; ++i) d |= a[i] ^ b[i];
        return d == 0;
    }
    // Loads the slot where a key of hash `h` is looked for first.
    void prefetch(uint64_t h) const {
        // An index table not yet made has no slot to load, and its size minus one would wrap
        // round.
        if (!slots.empty()) __builtin_prefetch(slots.data() + (size_t(h) & (slots.size() - 1)));
    }
    // Puts in an entry known to be absent, so nothing is compared. There has to be a free slot, or
    // the search would go round for ever; reserve() sees to that.
    void place(uint32_t index, uint64_t h) {
        const size_t mask = slots.size() - 1;
        size_t i = size_t(h) & mask;
        while (slots[i].index != kEmpty) i = (i + 1) & mask;
        slots[i] = {index, uint32_t(h >> 32)};
    }
    // Room for `more` new values without growing the index table.
    void reserve(size_t more) {
        const size_t count = table.size();
        const size_t want = count + more;
        // At most half the slots are ever used. With 100 entries and 50 more to come, 300 slots
        // are needed, and doubling from 64 gives 512.
        if (want * 2 <= slots.size()) return;
        size_t n = std::max<size_t>(slots.size(), 64);
        while (n < want * 2) n *= 2;
        // The old slots are thrown away, as a new size changes the place of each entry; all
        // entries of the table are then put in again from their own values.
        slots.assign(n, Slot{});
        constexpr size_t kAhead = 16;
        for (size_t i = 0; i < count; ++i) {
            // The key is hashed twice, once here to load its slot ahead of time and once when it
            // is placed. That costs less than waiting for memory on a large table.
            if (i + kAhead < count) prefetch(hash(keyAt(i + kAhead)));
            place(uint32_t(i), hash(keyAt(i)));
        }
        table.reserve(want);
    }
    uint32_t add(const T& value) {
        // Grows for as many values again as there are, so that single additions stay cheap on
        // average. With 32 entries in 64 slots, the next one asks for room for 64 and gets 128
        // slots.
        if ((table.size() + 1) * 2 > slots.size()) reserve(std::max<size_t>(table.size(), 1));
        const KeyBits k = keyOf(value);
        return add(value, k, hash(k));
    }
    // A value with its key and the key's hash, with room reserved for it.
    uint32_t add(const T& value, const KeyBits& k, uint64_t h) {
        // Needs an earlier reserve(): without slots the mask would wrap, and without a free one
        // the loop would not end. A new value gets the old size of the table as its index, which
        // is how addPrimitive notices that it is new.
        const uint32_t tag = uint32_t(h >> 32);
        const size_t mask = slots.size() - 1;
        for (size_t i = size_t(h) & mask;; i = (i + 1) & mask) {
            Slot& s = slots[i];
            if (s.index == kEmpty) {
                s = {uint32_t(table.size()), tag};
                table.push_back(value);
                return s.index;
            }
            // The tag is compared first since it lies in the slot itself. Equal tags prove nothing
            // by themselves, so the whole key is compared before two values count as one.
            if (s.tag == tag && same(keyAt(s.index), k)) return s.index;
        }
    }
};

// The vector whose bits a key begins with.
Vec3 vec3Of(const uint32_t* bits) {
    // Works for keys of positions and of normals alike, because keyOf puts the value before the
    // skin. Taking the vector back from the key avoids storing it twice.
    float f[3];
    std::memcpy(f, bits, sizeof f);
    return {f[0], f[1], f[2]};
}

// The numbers in a JOINTS attribute count within a skin's own joint list; this turns them into
// bones of the scene.
struct JointSet {
    std::vector<int> bones;  // scene bone of each joint of the skin
};

// Serves for a single read(). It holds references to the model, the path and the scene, and its
// welders refer to the scene's own vectors, so all of these must outlive it and the scene must not
// be replaced while it works.
class GltfReader {
public:
    GltfReader(const tinygltf::Model& g, const std::string& path, Scene& scene, ReadReport& report,
               const GltfLimits& limits)
        : g_(g), path_(path), scene_(scene), report_(report), limits_(limits),
          positions_(scene.positions), normals_(scene.normals), colours_(scene.colours), uvs_(scene.uvs) {
        // The size of all loaded buffers bounds what a bare count in the JSON may make the reader
        // allocate.
        for (const tinygltf::Buffer& b : g.buffers) totalBytes_ += b.data.size();
    }

    bool read();

private:
    // The false it returns lets callers report and leave in one statement. read() passes it up,
    // and readGltfScene then empties the scene.
    bool fail(const std::string& why) {
        report_.fail(ReadStatus::Damaged, why);
        return false;
    }
    bool floats(int index, std::vector<float>& out, int& components, size_t& count);
    bool indices(int index, std::vector<uint32_t>& out);
    bool nodeTree();
    Mat localMatrix(int node) const;
    int groupOf(int mesh, int material);
    int textureOf(int textureIndex, const TextureAlpha& alpha);
    bool addPrimitive(int meshIndex, const tinygltf::Primitive& p, const Mat& world, int skin, int rigidBone);
    bool addSkins();
    bool addAnimations();
    void finishGroups();

    const tinygltf::Model& g_;
    const std::string& path_;
    Scene& scene_;
    ReadReport& report_;
    GltfLimits limits_;
    size_t totalBytes_ = 0;
    std::string refusal_;

    // The parent of each node, or -1 for a root.
    std::vector<int> parent_;
    std::vector<int> order_;  // every node, parents before children
    std::vector<Instance> instances_;
    std::map<GroupKey, int> groups_;
    std::map<std::tuple<int, AlphaUse, float>, int> textureOfImage_;  // by image and alpha
    // One entry per scene group, in step with scene_.groups as unlitGroup_ is. Groups start out as
    // flat, and finishGroups clears the mark at the first corner that speaks against it.
    std::vector<bool> groupFlat_;
    std::vector<bool> unlitGroup_;
    bool anyVertexColours_ = false;

    using PositionWelder = Welder<Vec3, 3 + 9>;
    using NormalWelder = Welder<Vec3, 3>;
    PositionWelder positions_;
    NormalWelder normals_;
    Welder<Colour4, 4> colours_;
    Welder<Uv, 2> uvs_;
    // The influences of each stored position, at the same index as scene_.positions. Filled when
    // the scene has bones and moved into the scene at the end of read().
    std::vector<SceneSkinVertex> skinOfPosition_;
    // One primitive's vertices, kept between primitives for their storage.
    std::vector<PositionWelder::KeyBits> positionKeys_;
    std::vector<NormalWelder::KeyBits> normalKeys_;
    std::vector<uint64_t> positionHashes_, normalHashes_;
    std::vector<SceneSkinVertex> skinOfVertex_;
    // For each vertex of the primitive, the stored position, normal, colour and texture coordinate
    // it was welded to. Faces copy their corners from here.
    std::vector<SceneCorner> corners_;

    // Skins: the scene bone of each joint node (-1 none), their inverse bind matrices.
    std::vector<int> boneOfNode_;
    std::vector<int> nodeOfBone_;  // -1 for a made root
    std::vector<bool> rigidNode_;  // a node whose mesh moves whole, made a bone of its own
    // One per bone, in glTF's space. A made root has the identity, so indices agree with
    // scene_.bones.
    std::vector<Mat> inverseBind_;
    std::vector<JointSet> skins_;
    std::vector<Vec3> restOrigin_;  // record space, per bone
    // The same rest origins before the change of space, because the joints' matrices have to be
    // applied in metres and unmirrored.
    std::vector<D3> restOriginGltf_;
    // The first face of the primitive being read: triangles are not joined into a quad with a face
    // of an earlier primitive.
    size_t mergeFrom_ = 0;
    // Faces kept and faces over the limit. Two triangles joined into a quad count as one face.
    int64_t faces_ = 0, facesDropped_ = 0;
    int64_t badFaces_ = 0;
    int64_t uvSets_ = 0;
    int64_t morphs_ = 0;
};

// Decodes any accessor into tightly packed floats, `count` elements of `components` values each.
// Integers are converted, strides are removed and sparse replacements are put in. The bounds are
// tested here against the data really loaded, while precheck compared only the lengths that the
// JSON declares.
bool GltfReader::floats(int index, std::vector<float>& out, int& components, size_t& count) {
    if (index < 0 || size_t(index) >= g_.accessors.size()) return fail(formatted(text::kGltfAccessorType, index));
    const tinygltf::Accessor& a = g_.accessors[size_t(index)];
    const size_t cb = componentBytes(a.componentType);
    components = componentsOf(a.type);
    count = a.count;
    if (!cb || !components) return fail(formatted(text::kGltfAccessorType, index));
    const size_t elementBytes = cb * size_t(components);
    // Such an accessor points at no data, so nothing else would limit its count, and a few
    // characters of JSON could ask for gigabytes.
    if (a.bufferView < 0) {
        // All zeros (but for sparse values): no larger than the file's own bytes.
        if (count > (totalBytes_ + 4096) / elementBytes) return fail(formatted(text::kGltfAccessorOutside, index));
        out.assign(count * size_t(components), 0.0f);
    } else {
        if (size_t(a.bufferView) >= g_.bufferViews.size()) return fail(formatted(text::kGltfAccessorOutside, index));
        const tinygltf::BufferView& v = g_.bufferViews[size_t(a.bufferView)];
        if (v.buffer < 0 || size_t(v.buffer) >= g_.buffers.size()) return fail(formatted(text::kGltfViewOutside, a.bufferView));
        const std::vector<unsigned char>& data = g_.buffers[size_t(v.buffer)].data;
        // The first comparison guards the subtraction in the second from wrapping.
        if (v.byteLength > data.size() || v.byteOffset > data.size() - v.byteLength)
            return fail(formatted(text::kGltfViewOutside, a.bufferView));
        // A stride of 0 means that the elements lie next to each other.
        const size_t stride = v.byteStride ? v.byteStride : elementBytes;
        if (stride < elementBytes) return fail(formatted(text::kGltfAccessorType, index));
        if (count) {
            // The last element needs only its own bytes, not a full stride. In a view of 100 bytes
            // with offset 4, elements of 12 and a stride of 24, (100 - 4 - 12) / 24 = 3, so up to
            // 4 elements fit and the last ends at byte 88. Dividing avoids a product of count and
            // stride that might overflow.
            if (a.byteOffset > v.byteLength || v.byteLength - a.byteOffset < elementBytes ||
                (count - 1) > (v.byteLength - a.byteOffset - elementBytes) / stride)
                return fail(formatted(text::kGltfAccessorOutside, index));
        }
        out.resize(count * size_t(components));
        const unsigned char* base = data.data() + v.byteOffset + a.byteOffset;
        float* o = out.data();
        if (a.componentType == TINYGLTF_COMPONENT_TYPE_FLOAT) {
            if (stride == elementBytes) {
                // The test of the count keeps memcpy away from the null pointer that an empty
                // buffer may give.
                if (count) std::memcpy(o, base, count * elementBytes);
            } else {
                for (size_t i = 0; i < count; ++i, o += components) std::memcpy(o, base + i * stride, elementBytes);
            }
        } else {
            for (size_t i = 0; i < count; ++i) {
                const unsigned char* e = base + i * stride;
                for (int c = 0; c < components; ++c) *o++ = componentValue(e + size_t(c) * cb, a.componentType, a.normalized);
            }
        }
    }
    if (a.sparse.isSparse && a.sparse.count > 0) {
        // The replaced elements: indices and values, each a view of its own.
        const auto view = [&](int viewIndex, size_t offset, size_t bytes, const unsigned char*& p) {
            // Returns false for the caller to report, and otherwise sets `p` to the first byte,
            // having made sure that `bytes` bytes can be read there.
            if (viewIndex < 0 || size_t(viewIndex) >= g_.bufferViews.size()) return false;
            const tinygltf::BufferView& v = g_.bufferViews[size_t(viewIndex)];
            if (v.buffer < 0 || size_t(v.buffer) >= g_.buffers.size()) return false;
            const std::vector<unsigned char>& data = g_.buffers[size_t(v.buffer)].data;
            if (v.byteLength > data.size() || v.byteOffset > data.size() - v.byteLength) return false;
            if (offset > v.byteLength || bytes > v.byteLength - offset) return false;
            p = data.data() + v.byteOffset + offset;
            return true;
        };
        const size_t n = size_t(a.sparse.count);
        const size_t ib = componentBytes(a.sparse.indices.componentType);
        const unsigned char* ip = nullptr;
        const unsigned char* vp = nullptr;
        // The order of the tests matters: once n is no greater than count, which was bounded
        // above, the products of n and the sizes cannot overflow. A float is no valid type for an
        // index.
        if (n > count || !ib || a.sparse.indices.componentType == TINYGLTF_COMPONENT_TYPE_FLOAT ||
            !view(a.sparse.indices.bufferView, size_t(a.sparse.indices.byteOffset), n * ib, ip) ||
            !view(a.sparse.values.bufferView, size_t(a.sparse.values.byteOffset), n * elementBytes, vp))
            return fail(formatted(text::kGltfAccessorOutside, index));
        for (size_t i = 0; i < n; ++i) {
            const size_t at = size_t(componentValue(ip + i * ib, a.sparse.indices.componentType, false));
            if (at >= count) return fail(formatted(text::kGltfAccessorOutside, index));
            for (int c = 0; c < components; ++c)
                out[at * size_t(components) + size_t(c)] =
                    componentValue(vp + i * elementBytes + size_t(c) * cb, a.componentType, a.normalized);
        }
    }
    // Tested after the sparse values are in, so a bad base value that was replaced does no harm.
    // Code that works on the result can take each number as finite.
    for (float f : out)
        if (!std::isfinite(f)) return fail(formatted(text::kGltfNotFinite, index));
    return true;
}

// 32-bit indices are read here or refused, plain 8- and 16-bit ones are read here as well, and the
// rest goes through floats(). The indices are not compared with the number of vertices, which the
// caller has to do.
bool GltfReader::indices(int index, std::vector<uint32_t>& out) {
    std::vector<float> f;
    int components = 0;
    size_t count = 0;
    if (index >= 0 && size_t(index) < g_.accessors.size()) {
        const tinygltf::Accessor& a = g_.accessors[size_t(index)];
        // Read directly: 32-bit indices do not fit a float, and plain 8- and 16-bit ones need
        // no conversion (the float path reads the others, sparse ones too).
        const bool wide = a.componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT;
        const bool narrow = (a.componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE ||
                             a.componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT) &&
                            !a.normalized && a.type == TINYGLTF_TYPE_SCALAR && !a.sparse.isSparse &&
                            a.bufferView >= 0 && size_t(a.bufferView) < g_.bufferViews.size();
        if (wide || narrow) {
            // An odd 32-bit accessor must fail here and not fall through to floats(): a float
            // holds whole numbers exactly up to 16777216 only, so index 16777217 would quietly
            // become its neighbour.
            if (wide && (a.type != TINYGLTF_TYPE_SCALAR || a.sparse.isSparse || a.bufferView < 0 ||
                         size_t(a.bufferView) >= g_.bufferViews.size()))
                return fail(formatted(text::kGltfAccessorType, index));
            const size_t cb = componentBytes(a.componentType);
            const tinygltf::BufferView& v = g_.bufferViews[size_t(a.bufferView)];
            if (v.buffer < 0 || size_t(v.buffer) >= g_.buffers.size()) return fail(formatted(text::kGltfViewOutside, a.bufferView));
            const std::vector<unsigned char>& data = g_.buffers[size_t(v.buffer)].data;
            if (v.byteLength > data.size() || v.byteOffset > data.size() - v.byteLength)
                return fail(formatted(text::kGltfViewOutside, a.bufferView));
            // The same stride and range arithmetic as in floats(), with one component as the
            // element.
            const size_t stride = v.byteStride ? v.byteStride : cb;
            if (stride < cb) return fail(formatted(text::kGltfAccessorType, index));
            if (a.count && (a.byteOffset > v.byteLength || v.byteLength - a.byteOffset < cb ||
                            (a.count - 1) > (v.byteLength - a.byteOffset - cb) / stride))
                return fail(formatted(text::kGltfAccessorOutside, index));
            out.resize(a.count);
            const unsigned char* base = data.data() + v.byteOffset + a.byteOffset;
            if (cb == 4) {
                for (size_t i = 0; i < a.count; ++i) std::memcpy(&out[i], base + i * stride, 4);
            } else if (cb == 2) {
                for (size_t i = 0; i < a.count; ++i) {
                    uint16_t x;
                    std::memcpy(&x, base + i * stride, 2);
                    out[i] = x;
                }
            } else {
                for (size_t i = 0; i < a.count; ++i) out[i] = base[i * stride];
            }
            return true;
        }
    }
    if (!floats(index, f, components, count)) return false;
    if (components != 1) return fail(formatted(text::kGltfAccessorType, index));
    out.resize(count);
    // A negative, huge or NaN index becomes one past every table, refused where it is used.
    for (size_t i = 0; i < count; ++i)
        out[i] = f[i] >= 0.0f && f[i] < 4294967296.0f ? uint32_t(f[i]) : std::numeric_limits<uint32_t>::max();
    return true;
}

// Parents of every node, checked to form trees: no node is a child twice or its own ancestor.
bool GltfReader::nodeTree() {
    const size_t n = g_.nodes.size();
    parent_.assign(n, -1);
    for (size_t i = 0; i < n; ++i)
        for (int c : g_.nodes[i].children) {
            // Refusing a second parent here means that each node has at most one way up, which the
            // walk below depends on.
            if (c < 0 || size_t(c) >= n || parent_[size_t(c)] != -1 || size_t(c) == i) return fail(text::kGltfNodeCycle);
            parent_[size_t(c)] = int(i);
        }
    // Depth of each node by walking up; a walk longer than the node count is a cycle.
    std::vector<int64_t> depth(n, -1);
    // The nodes met on the way up from one node whose depth is not yet known.
    std::vector<int> chain;
    for (size_t i = 0; i < n; ++i) {
        chain.clear();
        int at = int(i);
        // Stops above a root or at a node whose depth an earlier walk has found, so each node is
        // put in a chain once. In a cycle no depth is ever set, and the chain outgrows the number
        // of nodes.
        while (at >= 0 && depth[size_t(at)] < 0) {
            chain.push_back(at);
            if (chain.size() > n) return fail(text::kGltfNodeCycle);
            at = parent_[size_t(at)];
        }
        // Starting from -1 above a root gives the root depth 0. For a new chain 2, 1, 0, taken
        // from its end, node 0 gets 0, node 1 gets 1 and node 2 gets 2.
        int64_t d = at >= 0 ? depth[size_t(at)] : -1;
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) depth[size_t(*it)] = ++d;
    }
    order_.resize(n);
    for (size_t i = 0; i < n; ++i) order_[i] = int(i);
    // The file's order where every parent comes before its children (so bones keep the order
    // they were written in), else by depth.
    bool parentsFirst = true;
    // A root passes as well, since its parent -1 is less than any index.
    for (size_t i = 0; i < n; ++i) parentsFirst = parentsFirst && parent_[i] < int(i);
    if (!parentsFirst)
        std::stable_sort(order_.begin(), order_.end(), [&](int a, int b) { return depth[size_t(a)] < depth[size_t(b)]; });
    return true;
}

// A node's matrix, when it has one, wins over its separate parts. Parts that are absent keep their
// neutral values, and elements that are not finite become 0, so that they do not spread down the
// tree.
Mat GltfReader::localMatrix(int node) const {
    const tinygltf::Node& nd = g_.nodes[size_t(node)];
    if (nd.matrix.size() == 16) {
        Mat m;
        for (size_t i = 0; i < 16; ++i) m.a[i] = std::isfinite(nd.matrix[i]) ? nd.matrix[i] : 0.0;
        return m;
    }
    D3 t;
    DQ r;
    D3 s{1, 1, 1};
    if (nd.translation.size() == 3) t = {nd.translation[0], nd.translation[1], nd.translation[2]};
    if (nd.rotation.size() == 4) r = {nd.rotation[0], nd.rotation[1], nd.rotation[2], nd.rotation[3]};
    if (nd.scale.size() == 3) s = {nd.scale[0], nd.scale[1], nd.scale[2]};
    Mat m = fromTrs(t, r, s);
    for (double& v : m.a)
        if (!std::isfinite(v)) v = 0;
    return m;
}

// The scene texture of a material's texture; one image drawn with two alpha rules is two.
int GltfReader::textureOf(int textureIndex, const TextureAlpha& alpha) {
    if (textureIndex < 0 || size_t(textureIndex) >= g_.textures.size()) return -1;
    const int image = g_.textures[size_t(textureIndex)].source;
    if (image < 0 || size_t(image) >= g_.images.size()) return -1;
    // The entry is made with -1 before anything is tried, so an image that turns out to be
    // unusable is remembered and not looked for again.
    auto [at, fresh] = textureOfImage_.try_emplace({image, alpha.use, alpha.cutoff}, -1);
    // A reference into the map, which stays valid; the assignment near the end is what records the
    // new texture.
    int& t = at->second;
    if (!fresh) return t;
    const tinygltf::Image& im = g_.images[size_t(image)];
    SceneTexture tex;
    const std::string base = stemOf(path_);
    const std::string folder = folderOf(path_);
    if (!im.image.empty()) {
        // Embedded: named after the model and the image, with the extension of its kind.
        const bool jpeg = im.image.size() > 2 && im.image[0] == 0xFF && im.image[1] == 0xD8;
        std::string name = im.name.empty() ? std::to_string(image) : im.name;
        // Replaces characters that file names cannot hold on common systems. The cast to unsigned
        // keeps the bytes of UTF-8 letters, which are negative as plain char on many platforms,
        // from being taken for control characters.
        for (char& c : name)
            if (c == '/' || c == '\\' || c == ':' || c == ' ' || c == '*' || c == '?' || c == '"' || c == '<' ||
                c == '>' || c == '|' || (unsigned char)c < 0x20)
                c = '_';
        tex.name = sjis(base + "_" + name + (jpeg ? ".jpg" : ".png"));
        tex.bytes.assign(im.image.begin(), im.image.end());
    } else if (!im.uri.empty() && !isDataUri(im.uri)) {
        // TINYGLTF_NO_EXTERNAL_IMAGE leaves images in files of their own unread, so the file is
        // found here. The texture is added even if no file turns up, and then keeps its name
        // alone.
        const std::string file = percentDecoded(im.uri);
        tex.name = sjis(file);
        if (isRelativeFileUri(im.uri)) {
            int error = 0;
            // Opened just to learn whether the file is there; if not, findImageFile is asked with
            // the name and the model's folder.
            const int fd = openRegularFile(joinPath(folder, file), &error);
            if (fd >= 0) {
                ::close(fd);
                tex.file = joinPath(folder, file);
            } else {
                tex.file = findImageFile(tex.name, folder);
            }
        }
    } else {
        // Neither bytes nor a URI to follow: the material goes without a texture, and -1 stays in
        // the map.
        return t;
    }
    tex.alpha = alpha;
    t = int(scene_.textures.size());
    scene_.textures.push_back(std::move(tex));
    return t;
}

int GltfReader::groupOf(int mesh, int material) {
    // The index is taken before the group exists. That holds because exactly one group is pushed
    // below, before anything else can add one.
    auto [it, fresh] = groups_.try_emplace(GroupKey{mesh, material}, int(scene_.groups.size()));
    if (!fresh) return it->second;
    SceneGroup group;
    std::string name;
    bool unlit = false;
    if (material >= 0 && size_t(material) < g_.materials.size()) {
        const tinygltf::Material& m = g_.materials[size_t(material)];
        name = m.name;
        const std::vector<double>& f = m.pbrMetallicRoughness.baseColorFactor;
        if (f.size() == 4) {
            // The factor is linear, so its colour goes through the sRGB curve, while alpha is
            // scaled to 0..255 directly. Alpha counts for BLEND alone; other modes are stored as
            // opaque.
            for (int c = 0; c < 3; ++c) group.colour[size_t(c)] = srgbByte(f[size_t(c)]);
            group.colour[3] = m.alphaMode == "BLEND"
                                  ? float(std::lround(std::clamp(std::isfinite(f[3]) ? f[3] : 1.0, 0.0, 1.0) * 255.0))
                                  : 255.0f;
        } else {
            group.colour = {255, 255, 255, 255};
        }
        // The texels' alpha: kept for BLEND (without the colour key: glTF has none), ignored for
        // OPAQUE, cut for MASK, where the factor's alpha multiplies the texel's before the cut.
        TextureAlpha alpha;
        const double factorAlpha = f.size() == 4 && std::isfinite(f[3]) ? std::clamp(f[3], 0.0, 1.0) : 1.0;
        const double cutoff = std::isfinite(m.alphaCutoff) ? std::max(m.alphaCutoff, 0.0) : 0.5;
        if (m.alphaMode == "MASK") {
            alpha.use = AlphaUse::cutout;
            // glTF cuts where texel * factor < cutoff, so the cutoff for the texel alone is cutoff
            // / factor. With a factor of 0.5 and a cutoff of 0.4 it is 0.8. A factor of 0 gives 2,
            // which no texel's alpha reaches.
            alpha.cutoff = factorAlpha > 0 ? float(std::min(cutoff / factorAlpha, 2.0)) : 2.0f;
        } else if (m.alphaMode == "BLEND") {
            alpha.use = AlphaUse::texels;
        } else {
            alpha.use = AlphaUse::opaque;
        }
        group.texture = textureOf(m.pbrMetallicRoughness.baseColorTexture.index, alpha);
        // Without a texture the factor's alpha alone decides the cut, for the whole group at once,
        // so a group that is cut becomes fully transparent.
        if (m.alphaMode == "MASK" && group.texture < 0 && factorAlpha < cutoff) group.colour[3] = 0;
        if (group.texture >= 0 && m.pbrMetallicRoughness.baseColorTexture.texCoord != 0) ++uvSets_;
        group.doubleSided = m.doubleSided ? 1 : 0;
        group.specularEnabled = m.pbrMetallicRoughness.roughnessFactor < 0.5 ? 1 : 0;
        // The presence of the extension is enough; it has no settings that are read.
        unlit = m.extensions.count("KHR_materials_unlit") > 0;
    } else {
        group.colour = {255, 255, 255, 255};
    }
    // A group takes its material's name, or the mesh's when the material has none.
    if (name.empty() && mesh >= 0 && size_t(mesh) < g_.meshes.size()) name = g_.meshes[size_t(mesh)].name;
    group.name = sjis(name);
    scene_.groups.push_back(std::move(group));
    // Pushed together with the group, as both lists are indexed by group number.
    groupFlat_.push_back(true);
    unlitGroup_.push_back(unlit);
    return it->second;
}

// `world` places the vertices of a mesh without a skin; with bones in the scene they move whole
// with `rigidBone`.
bool GltfReader::addPrimitive(int meshIndex, const tinygltf::Primitive& p, const Mat& world, int skin,
                              int rigidBone) {
    // Morph targets are counted for the report; the mesh is read in its base shape.
    morphs_ += int64_t(p.targets.size());
    auto attribute = [&](const char* name) {
        auto it = p.attributes.find(name);
        return it == p.attributes.end() ? -1 : it->second;
    };
    const int posAccessor = attribute("POSITION");
    if (posAccessor < 0) return true;  // nothing to draw
    std::vector<float> pos, nrm, uv, col, joints, weights, joints1, weights1;
    int pc = 0, nc = 0, uc = 0, cc = 0, jc = 0, wc = 0;
    size_t n = 0, count = 0;
    if (!floats(posAccessor, pos, pc, n)) return false;
    if (pc != 3) return fail(formatted(text::kGltfAccessorType, posAccessor));
    // Reads an attribute the mesh can do without. One that is absent, has another count than the
    // positions or a width that does not fit is treated as missing, but data that cannot be read
    // fails the whole file.
    const auto optional = [&](const char* name, std::vector<float>& out, int& comps, int minComps, int maxComps) {
        const int a = attribute(name);
        if (a < 0) return true;
        if (!floats(a, out, comps, count)) return false;
        if (count != n || comps < minComps || comps > maxComps) out.clear();
        return true;
    };
    const tinygltf::Material* material =
        p.material >= 0 && size_t(p.material) < g_.materials.size() ? &g_.materials[size_t(p.material)] : nullptr;
    // The set that the base colour texture asks for is the one read. The clamp to 0..15 keeps an
    // odd number from the file out of the attribute's name.
    const int texCoord = material ? std::max(0, material->pbrMetallicRoughness.baseColorTexture.texCoord) : 0;
    const std::string uvName = "TEXCOORD_" + std::to_string(std::min(texCoord, 15));
    if (!optional("NORMAL", nrm, nc, 3, 3) || !optional(uvName.c_str(), uv, uc, 2, 2) ||
        !optional("COLOR_0", col, cc, 3, 4))
        return false;
    if (attribute("TEXCOORD_1") >= 0) ++uvSets_;
    if (skin >= 0) {
        int jc1 = 0, wc1 = 0;
        if (!optional("JOINTS_0", joints, jc, 4, 4) || !optional("WEIGHTS_0", weights, wc, 4, 4) ||
            !optional("JOINTS_1", joints1, jc1, 4, 4) || !optional("WEIGHTS_1", weights1, wc1, 4, 4))
            return false;
        // Joints are of no use without weights, nor weights without joints. The mesh then counts
        // as unskinned and is placed by `world`.
        if (joints.empty() || weights.empty()) skin = -1;
        // The second set of four influences is used only if both of its halves are there.
        if (joints1.empty() || weights1.empty()) joints1.clear(), weights1.clear();
    }

    const int group = groupOf(meshIndex, p.material);
    if (!col.empty()) anyVertexColours_ = true;
    // The material colour multiplies the vertex colours (both linear).
    std::array<double, 4> factor{1, 1, 1, 1};
    if (material && material->pbrMetallicRoughness.baseColorFactor.size() == 4)
        for (size_t c = 0; c < 4; ++c) factor[c] = material->pbrMetallicRoughness.baseColorFactor[c];
    const bool blend = material && material->alphaMode == "BLEND";

    // A skinned mesh is placed by its joints, not by its node.
    const Mat placement = skin >= 0 ? Mat{} : world;
    // For a skinned mesh the placement is the identity, and so is this.
    const Mat turn = normalMatrix(placement);
    // First the keys of every vertex, then their lookups, each loading the slots of a vertex
    // some way ahead: the tables of a large model are far larger than the caches.
    positions_.reserve(n);
    normals_.reserve(n);
    positionKeys_.resize(n);
    normalKeys_.resize(n);
    positionHashes_.resize(n);
    normalHashes_.resize(n);
    // In a scene without bones the influences would be empty for each vertex, so they are neither
    // kept nor stored.
    const bool keepSkin = !scene_.bones.empty();
    if (keepSkin) skinOfVertex_.resize(n);
    for (size_t v = 0; v < n; ++v) {
        const Vec3 rp = recordPoint(apply(placement, {pos[3 * v], pos[3 * v + 1], pos[3 * v + 2]}));
        SceneSkinVertex sv;
        // A mesh without a skin still needs an influence in a scene with bones, so each vertex
        // hangs wholly on one bone.
        if (skin < 0 && rigidBone >= 0) sv = wholeOnBone(rigidBone);
        if (skin >= 0) {
            // Joints the skin does not have are passed over.
            const std::vector<int>& bones = skins_[size_t(skin)].bones;
            const auto add = [&](const std::vector<float>& j, const std::vector<float>& w) {
                // Vertex v owns the values 4 * v to 4 * v + 3 of both lists.
                for (size_t i = 4 * v; i < 4 * v + 4; ++i)
                    if (j[i] >= 0 && j[i] < float(bones.size())) addInfluence(sv, bones[size_t(j[i])], w[i]);
            };
            add(joints, weights);
            if (!joints1.empty()) add(joints1, weights1);
        }
        // The skin is part of the key: two vertices at one place that follow different bones must
        // stay two positions, or the mesh would tear or stick when it moves.
        const SkinBits skinKey = skinBits(sv);
        positionKeys_[v] = PositionWelder::keyOf(rp, &skinKey);
        positionHashes_[v] = PositionWelder::hash(positionKeys_[v]);
        if (keepSkin) skinOfVertex_[v] = sv;
        Vec3 rn{};
        // Without normals the zero vector is stored, which welds to one single entry.
        if (!nrm.empty()) rn = recordDirection(apply(turn, {nrm[3 * v], nrm[3 * v + 1], nrm[3 * v + 2]}) );
        normalKeys_[v] = NormalWelder::keyOf(rn);
        normalHashes_[v] = NormalWelder::hash(normalKeys_[v]);
    }
    constexpr size_t kAhead = 16;
    // The main loop loads the slots of the vertex 16 places ahead, so the first 16 have to be
    // loaded before it starts.
    for (size_t v = 0; v < std::min(n, kAhead); ++v) {
        positions_.prefetch(positionHashes_[v]);
        normals_.prefetch(normalHashes_[v]);
    }
    corners_.resize(n);
    std::vector<SceneCorner>& corners = corners_;
    const SceneGroup& sg = scene_.groups[size_t(group)];
    for (size_t v = 0; v < n; ++v) {
        if (v + kAhead < n) {
            positions_.prefetch(positionHashes_[v + kAhead]);
            normals_.prefetch(normalHashes_[v + kAhead]);
        }
        const auto& pk = positionKeys_[v];
        corners[v].position = positions_.add(vec3Of(pk.data()), pk, positionHashes_[v]);
        // An index equal to the length of the skin list means that the position is new. Its skin
        // has to be stored before the next lookup, because the welder rebuilds an entry's key from
        // this list.
        if (keepSkin && corners[v].position == skinOfPosition_.size()) skinOfPosition_.push_back(skinOfVertex_[v]);
        corners[v].normal = normals_.add(vec3Of(normalKeys_[v].data()), normalKeys_[v], normalHashes_[v]);
        Uv t{};
        if (!uv.empty()) t = {uv[2 * v], uv[2 * v + 1]};
        corners[v].uv = uvs_.add(t);
        // Without vertex colours the corners carry the group's colour, so the colour of a face can
        // be read from its corners in either case.
        Colour4 c{sg.colour[0], sg.colour[1], sg.colour[2], sg.colour[3]};
        if (!col.empty()) {
            const size_t b = size_t(cc) * v;
            // The product is formed in linear light and encoded after that. A vertex value of 0.5
            // with a factor of 0.5 is 0.25, which encodes to 137; multiplying the encoded bytes
            // would give 139.
            c = {float(srgbByte(col[b] * factor[0])), float(srgbByte(col[b + 1] * factor[1])),
                 float(srgbByte(col[b + 2] * factor[2])),
                 blend ? float(std::lround(std::clamp((cc == 4 ? col[b + 3] : 1.0f) * factor[3], 0.0, 1.0) * 255.0)) : 255.0f};
        }
        corners[v].colour = colours_.add(c);
    }
    std::vector<uint32_t> idx;
    if (p.indices >= 0) {
        if (!indices(p.indices, idx)) return false;
        // All indices are compared with the vertex count before any face is made, so a bad one
        // refuses the file instead of leaving a half-built mesh.
        for (uint32_t i : idx)
            if (i >= n) return fail(formatted(text::kGltfIndexOutside, p.indices, unsigned(i), n));
    } else {
        // A primitive without indices uses its vertices in their order.
        idx.resize(n);
        for (size_t i = 0; i < n; ++i) idx[i] = uint32_t(i);
    }
    // glTF's fronts are counter-clockwise in a right-handed space; with z negated the record's
    // order is turned, unless the node mirrors the model, which turns it back.
    const bool keepOrder = det3(placement) < 0;
    // Adds one face of one to three corners, given by vertex indices in glTF's order. Triangles
    // are turned to the record's order, ones with a repeated vertex are dropped without being
    // counted, and a triangle that completes a quad is joined to the face before it.
    auto face = [&](std::initializer_list<uint32_t> list) {
        SceneFace f;
        f.group = uint32_t(group);
        for (uint32_t i : list) {
            if (i >= n) {
                ++badFaces_;
                return;
            }
        }
        if (faces_ >= limits_.faces) {
            ++facesDropped_;
            return;
        }
        std::array<uint32_t, 3> tri{};
        size_t k = 0;
        for (uint32_t i : list) tri[k++] = i;
        if (k == 3) {
            if (tri[0] == tri[1] || tri[1] == tri[2] || tri[0] == tri[2]) return;  // strips' joints
            if (!keepOrder) std::swap(tri[1], tri[2]);
        }
        f.cornerCount = uint8_t(k);
        for (size_t c = 0; c < k; ++c) f.corners[c] = corners[tri[c]];
        // Two triangles (a, b, c), (a, c, d) of one plane, as quads are written, become a quad.
        if (k == 3 && !scene_.faces.empty()) {
            SceneFace& last = scene_.faces.back();
            const auto same = [](const SceneCorner& x, const SceneCorner& y) {
                return x.position == y.position && x.normal == y.normal && x.colour == y.colour && x.uv == y.uv;
            };
            // File indices 0, 2, 1 and 0, 3, 2 are stored, after the turn, as (0, 1, 2) and (0, 2,
            // 3). The first corners agree, and the third of the one is the second of the other, so
            // they become the quad 0, 1, 2, 3. Corners are compared with normal, colour and
            // texture coordinate, so a seam along the diagonal keeps the triangles apart.
            if (last.cornerCount == 3 && last.group == f.group && &last >= &scene_.faces[mergeFrom_] &&
                same(last.corners[0], f.corners[0]) && same(last.corners[2], f.corners[1])) {
                const auto normal = [&](const SceneFace& x) {
                    const Vec3 a = scene_.positions[x.corners[0].position], b = scene_.positions[x.corners[1].position],
                               c = scene_.positions[x.corners[2].position];
                    const double ux = b.x - a.x, uy = b.y - a.y, uz = b.z - a.z;
                    const double vx = c.x - b.x, vy = c.y - b.y, vz = c.z - b.z;
                    D3 r{uy * vz - uz * vy, uz * vx - ux * vz, ux * vy - uy * vx};
                    const double l = std::sqrt(r.x * r.x + r.y * r.y + r.z * r.z);
                    // A triangle without area has no normal. The zero vector makes the dot product
                    // 0, so it is not joined.
                    return l > 0 ? D3{r.x / l, r.y / l, r.z / l} : D3{};
                };
                const D3 n0 = normal(last), n1 = normal(f);
                // The bound allows the two planes an angle of about 0.08 degrees, enough for
                // rounding but not for a real fold.
                if (n0.x * n1.x + n0.y * n1.y + n0.z * n1.z > 0.999999) {
                    // With four corners the face no longer passes the test for three, so a third
                    // triangle starts a new face. faces_ is left alone, as no face was added.
                    last.corners[3] = f.corners[2];
                    last.cornerCount = 4;
                    return;
                }
            }
        }
        scene_.faces.push_back(f);
        ++faces_;
    };
    // Must be set before the first call of face(), which compares the last face with it.
    mergeFrom_ = scene_.faces.size();
    const size_t m = idx.size();
    switch (p.mode) {
        case TINYGLTF_MODE_POINTS:
            // Points and lines are kept as faces of one and two corners.
            for (size_t i = 0; i < m; ++i) face({idx[i]});
            break;
        case TINYGLTF_MODE_LINE:
            for (size_t i = 0; i + 1 < m; i += 2) face({idx[i], idx[i + 1]});
            break;
        case TINYGLTF_MODE_LINE_LOOP:
        case TINYGLTF_MODE_LINE_STRIP:
            for (size_t i = 0; i + 1 < m; ++i) face({idx[i], idx[i + 1]});
            // The closing line is left out for two points, where it would draw the same line
            // again.
            if (p.mode == TINYGLTF_MODE_LINE_LOOP && m > 2) face({idx[m - 1], idx[0]});
            break;
        case TINYGLTF_MODE_TRIANGLE_STRIP:
            // Each second triangle of a strip runs the other way round, so its last two indices
            // are swapped: i = 0 gives 0, 1, 2 and i = 1 gives 1, 3, 2.
            for (size_t i = 0; i + 2 < m; ++i)
                face({idx[i], idx[i + 1 + (i & 1)], idx[i + 2 - (i & 1)]});
            break;
        case TINYGLTF_MODE_TRIANGLE_FAN:
            for (size_t i = 0; i + 2 < m; ++i) face({idx[i + 1], idx[i + 2], idx[0]});
            break;
        default:  // triangles (and unknown modes read as such)
            // One or two indices left over at the end make no triangle and are ignored.
            for (size_t i = 0; i + 2 < m; i += 3) face({idx[i], idx[i + 1], idx[i + 2]});
            break;
    }
    return true;
}


// ---------------------------------------------------------------------------------------------
// Skins: every joint of the skins the drawn meshes use becomes a bone, parents first, and so does
// every node with a mesh but no skin that an animation moves (itself or from above): its mesh
// moves whole. The record's bone 0 is a root that never moves: a single root joint resting at
// the origin that no animation moves takes it (as the export writes it), else a root is made.

bool GltfReader::addSkins() {
    const size_t nodes = g_.nodes.size();
    // A skin that no drawn mesh uses gives no bones.
    std::vector<bool> usedSkin(g_.skins.size(), false);
    for (const Instance& in : instances_) {
        const int s = g_.nodes[size_t(in.node)].skin;
        if (s >= 0 && size_t(s) < g_.skins.size()) usedSkin[size_t(s)] = true;
    }
    std::vector<int> jointOrder;  // node -> position in order_
    // The place of each node in order_, where parents come first; sorting by it puts parents first
    // among the joints too.
    std::vector<int> rank(nodes, 0);
    for (size_t i = 0; i < order_.size(); ++i) rank[size_t(order_[i])] = int(i);
    boneOfNode_.assign(nodes, -1);
    std::vector<bool> isJoint(nodes, false);
    std::vector<Mat> bindOfNode(nodes);
    skins_.resize(g_.skins.size());
    for (size_t s = 0; s < g_.skins.size(); ++s) {
        if (!usedSkin[s]) continue;
        const tinygltf::Skin& skin = g_.skins[s];
        std::vector<float> ibm;
        int comps = 0;
        size_t count = 0;
        if (skin.inverseBindMatrices >= 0) {
            if (!floats(skin.inverseBindMatrices, ibm, comps, count)) return false;
            // There must be a matrix for each joint. More than that is allowed, and the rest is
            // ignored.
            if (comps != 16 || count < skin.joints.size()) return fail(formatted(text::kGltfAccessorType, skin.inverseBindMatrices));
        }
        for (size_t j = 0; j < skin.joints.size(); ++j) {
            const int node = skin.joints[j];
            if (node < 0 || size_t(node) >= nodes) return fail(text::kGltfNodeCycle);
            // A node that is a joint of several skins becomes one bone, with the inverse bind
            // matrix of the first skin that names it.
            if (isJoint[size_t(node)]) continue;
            isJoint[size_t(node)] = true;
            // Without matrices in the file the inverse bind stays the identity, as glTF defines
            // it.
            Mat m;
            if (!ibm.empty())
                for (size_t k = 0; k < 16; ++k) m.a[k] = ibm[16 * j + k];
            bindOfNode[size_t(node)] = m;
            jointOrder.push_back(node);
        }
    }
    // Nodes some animation moves.
    std::vector<bool> animated(nodes, false);
    // A channel for "weights" drives morph targets and moves no node, so it does not count.
    for (const tinygltf::Animation& a : g_.animations)
        for (const tinygltf::AnimationChannel& c : a.channels)
            if (c.target_node >= 0 && size_t(c.target_node) < nodes && c.target_path != "weights")
                animated[size_t(c.target_node)] = true;
    // Looks at the node itself first and then at each node above it, since any of them carries the
    // mesh along.
    const auto movedFromAbove = [&](int node) {
        for (int p = node; p >= 0; p = parent_[size_t(p)])
            if (animated[size_t(p)]) return true;
        return false;
    };
    // Moved meshes without a skin: bound whole to their node, resting where it places them.
    rigidNode_.assign(nodes, false);
    for (const Instance& in : instances_) {
        const int s = g_.nodes[size_t(in.node)].skin;
        const bool skinned = s >= 0 && size_t(s) < g_.skins.size() && !g_.skins[size_t(s)].joints.empty();
        Mat bind;
        // The bind is the inverse of the node's world matrix, so at rest the two cancel and the
        // vertices stay where `world` put them. A node whose matrix has no inverse gets no bone.
        if (skinned || isJoint[size_t(in.node)] || !movedFromAbove(in.node) || !inverseAffine(in.world, bind)) continue;
        isJoint[size_t(in.node)] = true;
        rigidNode_[size_t(in.node)] = true;
        bindOfNode[size_t(in.node)] = bind;
        jointOrder.push_back(in.node);
    }
    // Without joints the scene has no bones, and the meshes are simply placed by their nodes.
    if (jointOrder.empty()) return true;
    // A bone looks up the number of its parent as it is made, so the parent must have been
    // numbered before it.
    std::stable_sort(jointOrder.begin(), jointOrder.end(), [&](int a, int b) { return rank[size_t(a)] < rank[size_t(b)]; });

    // Each node's nearest joint above it.
    const auto jointAbove = [&](int node) {
        // Passes over nodes that are no joints. Their transforms are not lost, since rest places
        // and keys are worked out from whole world matrices.
        for (int p = parent_[size_t(node)]; p >= 0; p = parent_[size_t(p)])
            if (isJoint[size_t(p)]) return p;
        return -1;
    };
    // The tolerance allows for matrices stored as floats.
    const auto nearIdentity = [](const Mat& m) {
        const Mat id;
        for (size_t k = 0; k < 16; ++k)
            if (std::fabs(m.a[k] - id.a[k]) > 1e-6) return false;
        return true;
    };
    int roots = 0;
    for (int node : jointOrder) roots += jointAbove(node) < 0;
    Mat world;  // rest world of the first joint
    // Walks up from the joint and multiplies each ancestor on the left, which gives the same
    // matrix as going down from the root.
    for (int p = jointOrder[0]; p >= 0; p = parent_[size_t(p)]) world = mul(localMatrix(p), world);
    // All four conditions are needed for the joint to stand in for a root that never moves: no
    // other root joint, no offset in its bind, no offset at rest and no animation on it or above
    // it.
    const bool rootIsBoneZero = roots == 1 && nearIdentity(bindOfNode[size_t(jointOrder[0])]) &&
                                nearIdentity(world) && !movedFromAbove(jointOrder[0]);

    scene_.bones.clear();
    nodeOfBone_.clear();
    if (!rootIsBoneZero) {
        // The made root has no node and the identity as its bind. It is pushed to the three lists
        // together, so that they stay in step.
        scene_.bones.emplace_back();
        nodeOfBone_.push_back(-1);
        inverseBind_.emplace_back();
    }
    for (int node : jointOrder) {
        boneOfNode_[size_t(node)] = int(scene_.bones.size());
        SceneBone bone;
        bone.name = sjis(g_.nodes[size_t(node)].name);
        const int above = jointAbove(node);
        // A joint with no joint above it hangs from bone 0.
        bone.parent = above >= 0 ? boneOfNode_[size_t(above)] : 0;
        scene_.bones.push_back(std::move(bone));
        nodeOfBone_.push_back(node);
        inverseBind_.push_back(bindOfNode[size_t(node)]);
    }
    if (rootIsBoneZero) scene_.bones[0].parent = 0;
    // Rest origins: where each bone's inverse bind matrix takes the origin from.
    for (size_t b = 0; b < scene_.bones.size(); ++b) {
        // Undoing the inverse bind gives the joint's matrix at bind time, and its translation is
        // where the joint sits. With a matrix that cannot be undone the origin stays at zero.
        D3 origin;
        Mat bind;
        if (nodeOfBone_[b] >= 0 && inverseAffine(inverseBind_[b], bind)) origin = {bind(0, 3), bind(1, 3), bind(2, 3)};
        restOriginGltf_.push_back(origin);
        restOrigin_.push_back(b == 0 ? Vec3{} : recordPoint(origin));
    }
    // The rest position is stored relative to the parent: a bone at y = 30 under one at y = 20
    // gets 10. Both origins are already in the record's space.
    for (size_t b = 1; b < scene_.bones.size(); ++b) {
        const Vec3 p = restOrigin_[size_t(scene_.bones[b].parent)], o = restOrigin_[b];
        scene_.bones[b].rest.position = {o.x - p.x, o.y - p.y, o.z - p.z};
    }
    for (size_t s = 0; s < g_.skins.size(); ++s) {
        if (!usedSkin[s]) continue;
        // One entry for each joint in the skin's own order, repeated joints included, because the
        // vertices refer to joints by that position.
        for (int node : g_.skins[s].joints) skins_[s].bones.push_back(boneOfNode_[size_t(node)]);
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Animations on the joints (and the nodes above them), sampled at every frame of 60 a second
// (coarser where the key budget asks) into keys of the record's bones.

struct Track {
    // One channel of an animation: the keys that drive one part of one node's transform.
    int node = 0;
    int path = 0;  // 0 translation, 1 rotation, 2 scale
    int interpolation = 0;  // 0 linear, 1 step, 2 cubic spline
    std::vector<float> times;
    // One value per key, except for cubic splines, which have three: the tangent coming in, the
    // value and the tangent going out.
    std::vector<float> values;
    int components = 0;

    // The value at `t` seconds, held at the first or last key outside their range. Needs at least
    // one key and times in rising order. A rotation may come out not quite of unit length; fromTrs
    // normalises it.
    std::array<double, 4> at(double t) const {
        std::array<double, 4> out{};
        const size_t k = times.size();
        const size_t stride = interpolation == 2 ? 3 : 1;
        const auto value = [&](size_t key, size_t part) {
            std::array<double, 4> v{};
            for (int c = 0; c < components; ++c)
                v[size_t(c)] = values[(key * stride + part) * size_t(components) + size_t(c)];
            return v;
        };
        const size_t mid = interpolation == 2 ? 1 : 0;
        if (k == 1 || t <= times[0]) return value(0, mid);
        if (t >= times[k - 1]) return value(k - 1, mid);
        // The first time after t, less one, is the key at or before it.
        const size_t i = size_t(std::upper_bound(times.begin(), times.end(), float(t)) - times.begin()) - 1;
        // The search uses t rounded to float, which may reach the last key although t itself lies
        // just before it; there is then no next key to blend with.
        if (i + 1 >= k) return value(k - 1, mid);
        const double t0 = times[i], t1 = times[i + 1];
        const double span = t1 - t0;
        // Two keys at the same time would divide by zero, so the earlier one is taken.
        const double u = span > 0 ? std::clamp((t - t0) / span, 0.0, 1.0) : 0.0;
        if (interpolation == 1) return value(i, 0);
        if (interpolation == 2) {
            // A Hermite curve uses the outgoing tangent of the key before and the incoming one of
            // the key after. Tangents are given per second, hence the factor `span` below.
            const auto p0 = value(i, 1), m0 = value(i, 2), p1 = value(i + 1, 1), m1 = value(i + 1, 0);
            const double u2 = u * u, u3 = u2 * u;
            for (size_t c = 0; c < 4; ++c)
                out[c] = (2 * u3 - 3 * u2 + 1) * p0[c] + (u3 - 2 * u2 + u) * span * m0[c] +
                         (-2 * u3 + 3 * u2) * p1[c] + (u3 - u2) * span * m1[c];
            return out;
        }
        const auto a = value(i, 0);
        auto b = value(i + 1, 0);
        if (path == 1) {
            // Spherical, along the shorter arc.
            double d = a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
            // A quaternion and its negative are the same rotation, so one is turned round when
            // they point apart; otherwise the joint would go the long way.
            if (d < 0) {
                for (double& x : b) x = -x;
                d = -d;
            }
            double wa = 1 - u, wb = u;
            // For nearly equal rotations sin(th) comes close to zero, and a plain blend is as
            // good.
            if (d < 0.9995) {
                const double th = std::acos(std::min(d, 1.0));
                wa = std::sin((1 - u) * th) / std::sin(th);
                wb = std::sin(u * th) / std::sin(th);
            }
            for (size_t c = 0; c < 4; ++c) out[c] = wa * a[c] + wb * b[c];
            return out;
        }
        for (size_t c = 0; c < 4; ++c) out[c] = a[c] + (b[c] - a[c]) * u;
        return out;
    }
};

bool GltfReader::addAnimations() {
    const size_t nodes = g_.nodes.size();
    int64_t nodeMotions = 0;
    // Without bones there is nothing to hold keys, so the animations are only counted as left out.
    if (scene_.bones.empty()) {
        for (const tinygltf::Animation& a : g_.animations) nodeMotions += !a.channels.empty();
        report_.leave(LeftOut::NodeMotions, nodeMotions);
        return true;
    }
    // The nodes whose transforms place a joint, parents first.
    std::vector<bool> needed(nodes, false);
    // Marks each bone's node and all nodes above it. A walk can stop at a marked node, because
    // whatever lies above that was marked with it.
    for (int node : nodeOfBone_)
        for (int p = node; p >= 0 && !needed[size_t(p)]; p = parent_[size_t(p)]) needed[size_t(p)] = true;
    std::vector<int> placed;
    for (int node : order_)
        if (needed[size_t(node)]) placed.push_back(node);
    // Each node's rest transform in parts (a matrix node keeps its matrix: it cannot be animated).
    struct Rest {
        // `matrix` tells that `m` holds the whole transform; otherwise the three parts do, so that
        // a track can replace one and leave the others at rest.
        bool matrix = false;
        Mat m;
        D3 t;
        DQ r;
        D3 s{1, 1, 1};
    };
    std::vector<Rest> rest(nodes);
    for (int node : placed) {
        const tinygltf::Node& nd = g_.nodes[size_t(node)];
        Rest& r = rest[size_t(node)];
        if (nd.matrix.size() == 16) {
            r.matrix = true;
            r.m = localMatrix(node);
            continue;
        }
        if (nd.translation.size() == 3) r.t = {nd.translation[0], nd.translation[1], nd.translation[2]};
        if (nd.rotation.size() == 4) r.r = {nd.rotation[0], nd.rotation[1], nd.rotation[2], nd.rotation[3]};
        if (nd.scale.size() == 3) r.s = {nd.scale[0], nd.scale[1], nd.scale[2]};
    }

    std::vector<std::vector<Track>> motions;
    std::vector<const tinygltf::Animation*> sources;
    for (const tinygltf::Animation& a : g_.animations) {
        std::vector<Track> tracks;
        for (const tinygltf::AnimationChannel& c : a.channels) {
            if (c.target_node < 0 || size_t(c.target_node) >= nodes || !needed[size_t(c.target_node)]) continue;
            // glTF does not allow a node given by a matrix to be animated, so such channels are
            // skipped.
            if (rest[size_t(c.target_node)].matrix) continue;
            Track t;
            t.node = c.target_node;
            if (c.target_path == "translation") t.path = 0;
            else if (c.target_path == "rotation") t.path = 1;
            else if (c.target_path == "scale") t.path = 2;
            else continue;
            if (c.sampler < 0 || size_t(c.sampler) >= a.samplers.size()) continue;
            const tinygltf::AnimationSampler& s = a.samplers[size_t(c.sampler)];
            t.interpolation = s.interpolation == "STEP" ? 1 : s.interpolation == "CUBICSPLINE" ? 2 : 0;
            int tc = 0;
            size_t keys = 0, outputs = 0;
            if (!floats(s.input, t.times, tc, keys) || !floats(s.output, t.values, t.components, outputs)) return false;
            const int want = t.path == 1 ? 4 : 3;
            // Rotations need four components, the others three, and a cubic spline three outputs
            // per key. Data that breaks this fails the file, since Track::at would read past its
            // values; a channel with an unknown path or sampler is just skipped.
            if (tc != 1 || keys == 0 || t.components != want || outputs != keys * (t.interpolation == 2 ? 3 : 1))
                return fail(formatted(text::kGltfAccessorType, s.output));
            tracks.push_back(std::move(t));
        }
        // An animation that moves none of the needed nodes becomes no motion and is counted as
        // left out, unless it had no channels at all.
        if (tracks.empty()) {
            nodeMotions += !a.channels.empty();
            continue;
        }
        motions.push_back(std::move(tracks));
        // In step with `motions`, for the names; the pointers go into the model, which is not
        // changed.
        sources.push_back(&a);
    }
    report_.leave(LeftOut::NodeMotions, nodeMotions);
    if (motions.empty()) return true;

    const size_t boneCount = scene_.bones.size();
    // Each bone gets one list of keys per motion, which must be there before the loops below refer
    // to it.
    for (SceneBone& b : scene_.bones) b.keys.assign(motions.size(), {});
    std::vector<Mat> world(nodes);
    std::vector<PosedBone> posed(boneCount);
    std::vector<Rest> pose;  // the rest, but for the nodes the motion's tracks move
    for (size_t mo = 0; mo < motions.size(); ++mo) {
        const std::vector<Track>& tracks = motions[mo];
        pose = rest;
        double end = 0;
        // The longest track sets the length; shorter ones hold their last value until then.
        for (const Track& t : tracks) end = std::max(end, double(t.times.back()));
        const int64_t length = std::clamp<int64_t>(int64_t(std::llround(end * kFramesPerSecond)), 1, kMaxMotionFrames);
        const int64_t perMotion = std::max<int64_t>(limits_.keys, 0) / int64_t(motions.size()) / int64_t(boneCount);
        const int64_t maxFrames = std::max<int64_t>(2, perMotion);
        // The key budget is shared equally between motions and bones, and the step is rounded up
        // so that a share is not exceeded. With room for 2000 keys and 6000 frames, (6000 + 1999)
        // / 2000 = 3, so each third frame is sampled. At least two keys are allowed, however small
        // the budget.
        const int64_t step = std::max<int64_t>(1, (length + maxFrames - 1) / maxFrames);
        SceneMotion motion;
        motion.name = sjis(sources[mo]->name.empty() ? "motion " + std::to_string(mo) : sources[mo]->name);
        motion.length = int32_t(length);
        scene_.motions.push_back(motion);
        for (int64_t f = 0; f < length; f += step) {
            const double time = double(f) / kFramesPerSecond;
            // The reset has a loop of its own: within the next loop it would wipe out what an
            // earlier track had just set on the same node.
            for (const Track& t : tracks) pose[size_t(t.node)] = rest[size_t(t.node)];
            for (const Track& t : tracks) {
                const std::array<double, 4> v = t.at(time);
                Rest& r = pose[size_t(t.node)];
                if (t.path == 0) r.t = {v[0], v[1], v[2]};
                else if (t.path == 1) r.r = {v[0], v[1], v[2], v[3]};
                else r.s = {v[0], v[1], v[2]};
            }
            // Parents come first in `placed` and are always part of it, so the parent's world
            // matrix belongs to this frame already.
            for (int node : placed) {
                const Rest& r = pose[size_t(node)];
                const Mat local = r.matrix ? r.m : fromTrs(r.t, r.r, r.s);
                const int p = parent_[size_t(node)];
                world[size_t(node)] = p >= 0 ? mul(world[size_t(p)], local) : local;
            }
            // Bone 0 is left out: it never moves, and its pose keeps the default.
            for (size_t b = 1; b < boneCount; ++b) {
                // The movement of the bone away from its bind pose. At rest the two matrices of a
                // rigid node cancel to the identity.
                const Mat a = mul(world[size_t(nodeOfBone_[b])], inverseBind_[b]);
                DQ q;
                D3 s;
                decompose(a, q, s);
                // The bone's place: its rest origin moved by the joint.
                posed[b] = {recordPoint(apply(a, restOriginGltf_[b])), recordRotation(q),
                            {float(s.x), float(s.y), float(s.z)}};
                // The parent has a lower number than the bone, so its pose for this frame is
                // already done.
                const int pb = scene_.bones[b].parent;
                std::vector<Key>& list = scene_.bones[b].keys[mo];
                list.push_back(chainedKey(int32_t(f), restOrigin_[b], posed[b], restOrigin_[size_t(pb)],
                                          posed[size_t(pb)], list));
                // The pose takes over the rotation that the key holds, so that the bones below are
                // chained to what was stored and not to the value before it.
                posed[b].rotation = list.back().rotation;
            }
        }
        // Runs once the motion's keys are complete for all bones.
        keepOneKeyWhereStill(scene_, mo);
    }
    return true;
}

// Groups whose every face has the face's own normal (and one colour) at each corner are flat;
// the model is unlit
// when every group's material is.
void GltfReader::finishGroups() {
    // A group of nothing but points and lines has no surface, so it must not be marked flat merely
    // because nothing spoke against it.
    std::vector<bool> hasTriangles(scene_.groups.size(), false);
    for (const SceneFace& f : scene_.faces) {
        if (f.cornerCount < 3) continue;
        hasTriangles[f.group] = true;
        if (!groupFlat_[f.group]) continue;
        const Vec3 a = scene_.positions[f.corners[0].position], b = scene_.positions[f.corners[1].position],
                   c = scene_.positions[f.corners[2].position];
        // The face's normal comes from its first three corners, also for a quad, whose two halves
        // were joined because they lie in one plane.
        const double ux = b.x - a.x, uy = b.y - a.y, uz = b.z - a.z, vx = c.x - b.x, vy = c.y - b.y, vz = c.z - b.z;
        D3 n{uy * vz - uz * vy, uz * vx - ux * vz, ux * vy - uy * vx};
        const double l = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
        // A face without area has no normal to compare with, so its group counts as smooth.
        bool flat = l > 0;
        for (int k = 0; flat && k < f.cornerCount; ++k) {
            const Vec3 cn = scene_.normals[f.corners[size_t(k)].normal];
            // The bound allows about 0.8 degrees between the stored normal and the face's own.
            flat = (cn.x * n.x + cn.y * n.y + cn.z * n.z) / l > 0.9999;
            // Flat faces draw their first corner's colour: corners of other colours stay smooth.
            flat = flat && (!anyVertexColours_ || f.corners[size_t(k)].colour == f.corners[0].colour);
        }
        if (!flat) groupFlat_[f.group] = false;
    }
    // A model without groups counts as lit.
    bool allUnlit = !scene_.groups.empty();
    for (size_t gi = 0; gi < scene_.groups.size(); ++gi) {
        if (hasTriangles[gi] && groupFlat_[gi]) scene_.groups[gi].shading = kShadingFlat;
        allUnlit = allUnlit && unlitGroup_[gi];
    }
    scene_.lightingEnabled = allUnlit ? 0 : 1;
    scene_.useVertexColours = anyVertexColours_ ? 1 : 0;
}

// Fills the scene from the loaded model. The order is binding: instances before skins, since these
// decide which skins are used; bones before primitives, since positions are welded together with
// their influences; and the flat test last, when all faces are there.
bool GltfReader::read() {
    if (!nodeTree()) return false;
    const size_t nodes = g_.nodes.size();
    std::vector<int> roots;
    // The default scene, else the first one, else all nodes without a parent. Nodes outside the
    // chosen scene are not drawn.
    const int sceneIndex = g_.defaultScene >= 0 && size_t(g_.defaultScene) < g_.scenes.size() ? g_.defaultScene
                         : g_.scenes.empty() ? -1 : 0;
    if (sceneIndex >= 0) {
        for (int n : g_.scenes[size_t(sceneIndex)].nodes)
            if (n >= 0 && size_t(n) < nodes && parent_[size_t(n)] < 0) roots.push_back(n);
    } else {
        for (size_t n = 0; n < nodes; ++n)
            if (parent_[n] < 0) roots.push_back(int(n));
    }
    // World transforms down the trees of the scene, each node once.
    std::vector<bool> seen(nodes, false);
    std::vector<std::pair<int, Mat>> stack;
    // Pushed in reverse, as the children are below, so that the stack gives the nodes back in the
    // file's order, each before its children.
    for (auto it = roots.rbegin(); it != roots.rend(); ++it) stack.push_back({*it, Mat{}});
    while (!stack.empty()) {
        auto [node, above] = stack.back();
        stack.pop_back();
        // A root may be listed twice; drawing it twice would double its faces.
        if (seen[size_t(node)]) continue;
        seen[size_t(node)] = true;
        const Mat world = mul(above, localMatrix(node));
        const tinygltf::Node& nd = g_.nodes[size_t(node)];
        if (nd.mesh >= 0 && size_t(nd.mesh) < g_.meshes.size()) instances_.push_back({node, world});
        for (auto c = nd.children.rbegin(); c != nd.children.rend(); ++c) stack.push_back({*c, world});
    }
    if (!addSkins()) return false;
    // Set before the first position is stored, because the welder must compare entries with their
    // skins from the start.
    if (!scene_.bones.empty()) positions_.skins = &skinOfPosition_;
    // Room for the faces the primitives' index counts promise, within what the file can hold.
    size_t promised = 0;
    // Only an estimate to save the face list from growing step by step: three indices to a
    // triangle. It is capped by the limit and by the size of the buffers, since the counts come
    // unchecked from the file.
    for (const Instance& in : instances_)
        for (const tinygltf::Primitive& p : g_.meshes[size_t(g_.nodes[size_t(in.node)].mesh)].primitives) {
            const auto pos = p.attributes.find("POSITION");
            const int a = p.indices >= 0 ? p.indices : pos == p.attributes.end() ? -1 : pos->second;
            if (a >= 0 && size_t(a) < g_.accessors.size()) promised += g_.accessors[size_t(a)].count / 3;
        }
    scene_.faces.reserve(std::min({promised, size_t(std::max<int64_t>(limits_.faces, 0)), totalBytes_ / 3 + 1024}));
    for (const Instance& in : instances_) {
        const tinygltf::Node& nd = g_.nodes[size_t(in.node)];
        // A skin that gave no bones counts as none, so the mesh is placed by its node.
        const int skin = nd.skin >= 0 && size_t(nd.skin) < skins_.size() && !skins_[size_t(nd.skin)].bones.empty()
                             ? nd.skin : -1;
        // With bones in the scene a mesh without a skin moves whole: with its node's bone (placed
        // where that bone's bind puts it), else with bone 0.
        int rigidBone = -1;
        Mat placement = in.world;
        if (!scene_.bones.empty()) {
            const int bone = boneOfNode_[size_t(in.node)];
            // A node without a bone of its own hangs its mesh on bone 0, which stays still.
            rigidBone = std::max(bone, 0);
            Mat bind;
            // A mesh on a joint node is stored where the joint was at bind time. The bone later
            // moves it by world * inverse bind, and with the vertices at bind * p this comes to
            // world * p, the node's true place. For a rigid node the bind is the inverse of
            // in.world, so its placement is right already.
            if (bone >= 0 && !rigidNode_[size_t(in.node)] && inverseAffine(inverseBind_[size_t(bone)], bind))
                placement = bind;
        }
        for (const tinygltf::Primitive& p : g_.meshes[size_t(nd.mesh)].primitives)
            if (!addPrimitive(nd.mesh, p, placement, skin, rigidBone)) return false;
    }
    if (!addAnimations()) return false;
    finishGroups();
    if (!scene_.bones.empty()) {
        // Moved only after the last primitive, because the welder of the positions refers to this
        // list.
        scene_.skin = std::move(skinOfPosition_);
    }
    // The second number is the total that the dropped faces are part of.
    report_.leave(LeftOut::Faces, facesDropped_, faces_ + facesDropped_);
    report_.leave(LeftOut::BadFaces, badFaces_);
    report_.leave(LeftOut::MorphTargets, morphs_);
    report_.leave(LeftOut::Cameras, int64_t(g_.cameras.size()));
    report_.leave(LeftOut::Lights, int64_t(g_.lights.size()));
    report_.leave(LeftOut::UvSets, uvSets_);
    return true;
}

// The JSON text of a .glb (and the binary chunk), or of a .gltf.
bool splitGlb(std::span<const uint8_t> bytes, std::span<const uint8_t>& json, std::span<const uint8_t>& bin) {
    // Puts the bytes together in little-endian order on any machine. It tests nothing itself, so
    // the size has to be known before it is called.
    const auto u32 = [&](size_t at) {
        return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
               uint32_t(bytes[at + 3]) << 24;
    };
    // 20 bytes are the 12 of the file header and the 8 of the first chunk's header. The size is
    // tested first, since the fields are read after it. The file may be longer than the length it
    // states, but not shorter.
    if (bytes.size() < 20 || u32(4) != 2 || u32(8) > bytes.size() || u32(8) < 20) return false;
    const size_t total = u32(8);
    const size_t jsonLength = u32(12);
    if (u32(16) != 0x4E4F534Au || jsonLength > total - 20) return false;
    json = bytes.subspan(20, jsonLength);
    // Stays empty when there is no second chunk or it does not fit. That is no failure here:
    // precheck refuses a buffer that needs more than the chunk holds.
    bin = {};
    size_t at = 20 + jsonLength;
    // Chunks start at multiples of four. JSON of 45 bytes ends at 65, so the next chunk header is
    // read at 68.
    at = (at + 3) & ~size_t(3);
    if (at + 8 <= total) {
        const size_t binLength = u32(at);
        if (u32(at + 4) == 0x004E4942u && binLength <= total - at - 8) bin = bytes.subspan(at + 8, binLength);
    }
    return true;
}

}  // namespace

bool readGltfScene(std::span<const uint8_t> bytes, const std::string& path, Scene& scene, ReadReport& report) {
    return readGltfScene(bytes, path, scene, report, GltfLimits{});
}

bool readGltfScene(std::span<const uint8_t> bytes, const std::string& path, Scene& scene, ReadReport& report,
                   const GltfLimits& limits) {
    // Emptied first, so that each early return below leaves an empty scene and not the caller's
    // old one.
    scene = Scene{};
    // The first four bytes decide between the two kinds, not the name of the file.
    const bool binary = bytes.size() >= 4 && std::memcmp(bytes.data(), "glTF", 4) == 0;
    std::span<const uint8_t> json = bytes, bin;
    if (binary && !splitGlb(bytes, json, bin)) {
        report.fail(ReadStatus::Damaged, text::kGltfGlbHeader);
        return false;
    }
    {
        // With exceptions switched off, bad text gives a discarded value. The block frees this
        // document before tinygltf builds its own from the same text.
        const Json doc = Json::parse(json.begin(), json.end(), nullptr, false);
        if (doc.is_discarded()) {
            report.fail(ReadStatus::NotThisFormat, text::kGltfNotJson);
            return false;
        }
        Refusal refusal;
        if (!precheck(doc, binary, bin.size(), refusal)) {
            report.fail(refusal.status, refusal.why);
            return false;
        }
    }
    tinygltf::TinyGLTF loader;
    SideFiles files;
    files.budget = limits.sideFileBytes;
    // The callbacks have to be set before loading. They keep a pointer to `files`, which must
    // therefore live as long as the loader is used.
    loader.SetFsCallbacks({sideFileExists, sideFilePath, readSideFile, refuseWrite, &files});
    loader.SetImageLoader(keepImageBytes, nullptr);
    tinygltf::Model g;
    std::string err, warn;
    const std::string folder = folderOf(path);
    bool ok = false;
    try {
        // tinygltf takes apart a .glb itself, so it gets all the bytes and not the JSON found
        // above.
        ok = binary ? loader.LoadBinaryFromMemory(&g, &err, &warn, bytes.data(), unsigned(bytes.size()), folder)
                    : loader.LoadASCIIFromString(&g, &err, &warn, reinterpret_cast<const char*>(json.data()),
                                                 unsigned(json.size()), folder);
    } catch (const std::bad_alloc&) {
        // Running out of memory says nothing about the file, so it goes on to the caller; other
        // exceptions count as a failed load.
        throw;
    } catch (const std::exception&) {
        ok = false;
    }
    if (!ok) {
        // The first line of tinygltf's message, cut to 200 characters, is enough for the report.
        std::string first = err.substr(0, err.find('\n')).substr(0, 200);
        // A code left by readSideFile means that a file beside the model could not be read, which
        // gets a message of its own.
        if (files.error) {
            report.fail(ReadStatus::Damaged, formatted(text::kGltfBufferFile, 0, first.c_str()));
        } else {
            report.fail(ReadStatus::Damaged, formatted(text::kGltfDamaged, first.empty() ? "?" : first.c_str()));
        }
        return false;
    }
    GltfReader reader(g, path, scene, report, limits);
    if (!reader.read()) {
        // The reader may have stored part of the model before it failed, and none of that may be
        // left behind.
        scene = Scene{};
        return false;
    }
    return true;
}

bool readGltf(Library& lib, int slot, const std::string& path) {
    return readSceneFile(lib, slot, path, readGltfScene);
}

}  // namespace zt
