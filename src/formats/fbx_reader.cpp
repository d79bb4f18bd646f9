/*
 * Reads a binary FBX file straight from its bytes into a Scene. The data passes through four
 * stages: Parser lays the records out in a flat Document, Graph indexes the objects and their
 * connections, Converter evaluates models, meshes, materials and curves in the file's own axes and
 * units, and Placer writes groups, bones and motions with z negated and lengths scaled. Nodes,
 * properties and many names are views into the input bytes, so the span must outlive all four
 * stages. Faults met while converting are kept as flags on Document and Converter, and they are
 * looked at before Placer runs. Bytes that isOwnFbx refuses go to the assimp reader.
 */
#include "formats/fbx_reader.h"

#include <libdeflate.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <new>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/encoding.h"
#include "base/paths.h"
#include "base/text_catalogue.h"
#include "formats/assimp_reader.h"
#include "formats/import_scene.h"
#include "formats/scene_keys.h"
#include "formats/scene_polygon.h"
#include "image/texture_file.h"
#include "model/messages.h"
#include "model/transform.h"

namespace zt {

namespace {

// The text is 20 characters long; isOwnFbx compares those 20 and then tests the three bytes after
// them one by one.
constexpr char kMagic[] = "Kaydara FBX Binary  ";  // then 0x00 0x1A 0x00 and the version
// 20 characters, 3 marker bytes and a 4-byte version: the version stands at offset 23 and the
// first record at 27.
constexpr size_t kHeaderSize = 27;
// Both ends are accepted. Inside this range the record header changes its width at 7500, see
// Parser::parse.
constexpr uint32_t kFirstVersion = 7100, kLastVersion = 7700;
// Bounds the recursion of Parser::list over nested records. Converter::convertNodes allows four
// times as much, 256 levels, for models below models.
constexpr int kMaxDepth = 64;
constexpr double kTicksPerSecond = 46186158000.0;
// Placer multiplies by metres per file unit and then by this: 100 units of a file in centimetres
// are 1 metre and become 10 model units.
constexpr double kUnitsPerMetre = 10.0;
// Frame f of a motion is sampled at f / 60 seconds, so a stack of 1.5 seconds becomes a motion of
// 90 frames.
constexpr double kFramesPerSecond = 60.0;
// Upper clamp of a motion's length; it also keeps the length well inside the int32_t it is stored
// in.
constexpr int64_t kMaxMotionFrames = 100000000;
// Rough ceiling on the keys sampled for all motions and bones together. Placer::animations widens
// the step between frames to stay near it.
constexpr int64_t kKeyBudget = 2000000;
// zlib cannot expand a stream more than about 1032 times.
constexpr uint64_t kMaxInflation = 1032;

// ---------------------------------------------------------------------------------------------
// The node records.

struct Property {
    // The type letter as stored. Lower-case letters are the array types, and both readArray and
    // Parser::property rely on that order of the letters.
    char type = 0;
    // Points into Document::bytes and owns nothing; for a deflated array it is the compressed
    // stream, which readArray expands on demand.
    const uint8_t* data = nullptr;
    uint32_t size = 0;      // bytes at data (stored: compressed for deflated arrays)
    uint32_t count = 0;     // array elements
    uint32_t encoding = 0;  // arrays: 1 deflated
};

// One record of the file. Its properties are a run in Document::properties and its children are
// indexes into Document::nodes rather than pointers, because both vectors grow while the tree is
// being read.
struct Node {
    // A view into the file's bytes, not terminated by a null.
    std::string_view name;
    uint32_t firstProperty = 0, propertyCount = 0;
    std::vector<uint32_t> children;
};

// Why reading was given up. Index is not set by the parser or by readArray: readOwnFbxScene picks
// it when Converter::badIndex is set.
enum class Fault { None, Truncated, Offset, Depth, Array, Index };

// The parsed file: flat vectors of nodes and properties over the borrowed bytes. Once parsing is
// done the vectors no longer grow, which is why Object, Props and the templates may hold pointers
// to nodes.
struct Document {
    std::span<const uint8_t> bytes;
    uint32_t version = 0;
    std::vector<Node> nodes;  // node 0: the file itself, its children the top-level records
    std::vector<Property> properties;
    // Bytes that deflated arrays may still expand to. Each call of readArray takes its share, so
    // an array read twice is charged twice.
    uint64_t inflateBudget = 0;
    Fault fault = Fault::None;
    libdeflate_decompressor* inflater = nullptr;  // made at the first deflated array

    // Copying is ruled out below because the destructor frees the decompressor: two copies would
    // free the same one twice.
    Document() = default;
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;
    ~Document() {
        if (inflater) libdeflate_free_decompressor(inflater);
    }

    // Gives null past the last property. number, integer and text accept null and return zero or
    // an empty view, so callers can chain the two without a test.
    const Property* property(const Node& n, size_t i) const {
        return i < n.propertyCount ? &properties[n.firstProperty + i] : nullptr;
    }
    // The first child of that name in file order, by a linear search; null when there is none.
    const Node* child(const Node& n, std::string_view name) const {
        for (uint32_t c : n.children)
            if (nodes[c].name == name) return &nodes[c];
        return nullptr;
    }
};

// Copies the value out with memcpy because records start at any byte and a direct cast could read
// misaligned. The bytes are taken in the machine's order, which must be little-endian as FBX is.
// The caller has to make sure that sizeof(T) bytes can be read at p.
template <class T>
T load(const uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Recursive reader of the records. Each record states where it ends, and the reader checks that
// its properties and its children fill it exactly, so a wrong offset is found at the record that
// holds it.
class Parser {
public:
    explicit Parser(Document& d) : doc(d) {}

    // Expects bytes that passed isOwnFbx: the version is read at offset 23 without a check of the
    // size.
    bool parse() {
        const auto b = doc.bytes;
        doc.version = load<uint32_t>(b.data() + 23);
        // From 7500 on, the end offset, the property count and the property length are 64-bit
        // instead of 32-bit.
        wide = doc.version >= 7500;
        // Node 0 has to exist before any record is read, so that records start at index 1. Its
        // child list is stored only after list returns, since the vector moves as it grows.
        doc.nodes.push_back(Node{});
        size_t at = kHeaderSize;
        std::vector<uint32_t> top;
        if (!list(at, b.size(), 0, top, true)) return false;
        doc.nodes[0].children = std::move(top);
        return true;
    }

private:
    Document& doc;
    bool wide = false;

    // Keeps the first fault, which is the one nearest the cause, and returns false so that callers
    // can return the call itself.
    bool fail(Fault f) {
        if (doc.fault == Fault::None) doc.fault = f;
        return false;
    }

    // Records from `at` up to `end`, ending at a null record (or, for the file, its end).
    bool list(size_t& at, size_t end, int depth, std::vector<uint32_t>& out, bool top) {
        // The top level is depth 0, so 65 levels are read and the next one is refused before the
        // stack is at risk.
        if (depth > kMaxDepth) return fail(Fault::Depth);
        // Three numbers and one byte for the name's length: 3 * 8 + 1 = 25 or 3 * 4 + 1 = 13.
        const size_t head = wide ? 25 : 13;
        const uint8_t* b = doc.bytes.data();
        while (at < end) {
            // Too few bytes for another header. After the top-level records this is taken as the
            // end of the file; inside a record it means that the closing null record is gone.
            if (end - at < head) {
                if (top) return true;  // the footer
                return fail(Fault::Truncated);
            }
            // stop is the record's end as an offset from the start of the file, count the number
            // of its properties, and length the bytes those properties take.
            uint64_t stop, count, length;
            if (wide) {
                stop = load<uint64_t>(b + at), count = load<uint64_t>(b + at + 8), length = load<uint64_t>(b + at + 16);
            } else {
                stop = load<uint32_t>(b + at), count = load<uint32_t>(b + at + 4), length = load<uint32_t>(b + at + 8);
            }
            const uint8_t nameLength = b[at + head - 1];
            // An all-zero header closes the list. The position moves past it, because the caller
            // compares it with the end of the enclosing record.
            if (stop == 0 && count == 0 && length == 0 && nameLength == 0) {
                at += head;
                return true;
            }
            // The order of these tests decides the message: an end beyond the file means the file
            // was cut short, while an end inside it but outside the parent means a bad offset.
            if (stop > doc.bytes.size()) return fail(Fault::Truncated);
            // The end must lie after the start, otherwise the loop would not move forward.
            if (stop <= at || stop > end) return fail(Fault::Offset);
            // A property takes at least its type byte, so a count above the byte length cannot be
            // right. This also keeps the count within the file's size before it is stored in 32
            // bits.
            if (head + nameLength + length > stop - at || count > length) return fail(Fault::Offset);
            // The index is fixed before the children are read, so a parent stands before its
            // children in the vector.
            const uint32_t index = uint32_t(doc.nodes.size());
            Node node;
            node.name = std::string_view(reinterpret_cast<const char*>(b + at + head), nameLength);
            // The record's properties are all read before its children, which keeps them in one
            // unbroken run from here.
            node.firstProperty = uint32_t(doc.properties.size());
            node.propertyCount = uint32_t(count);
            size_t p = at + head + nameLength;
            const size_t propertiesEnd = p + length;
            for (uint64_t i = 0; i < count; ++i)
                if (!property(p, propertiesEnd)) return false;
            // The properties have to end exactly where the header said, or the child records would
            // be read from the wrong place.
            if (p != propertiesEnd) return fail(Fault::Offset);
            doc.nodes.push_back(std::move(node));
            out.push_back(index);
            std::vector<uint32_t> children;
            // Child records exist only where bytes remain between the properties and the record's
            // end. Such a list must close with a null record, unlike the file's own.
            if (p < stop && !list(p, stop, depth + 1, children, false)) return false;
            if (p != stop) return fail(Fault::Offset);
            // Set through the index: a reference to the node taken before the recursion could
            // dangle once the vector has grown.
            doc.nodes[index].children = std::move(children);
            at = stop;
        }
        // Reaching the end without a null record is accepted for the file itself and counts as
        // truncation for a nested list.
        return top || fail(Fault::Truncated);
    }

    // Reads one property at p and moves p past it. Only the place and size of the data are noted
    // here; array contents stay as stored until readArray asks for them, so arrays nobody reads
    // cost nothing.
    bool property(size_t& p, size_t end) {
        const uint8_t* b = doc.bytes.data();
        if (p >= end) return fail(Fault::Truncated);
        Property out;
        out.type = char(b[p++]);
        size_t need = 0;
        switch (out.type) {
            case 'Y': need = 2; break;
            case 'C': need = 1; break;
            case 'I': case 'F': need = 4; break;
            case 'D': case 'L': need = 8; break;
            // Strings and raw bytes carry a 32-bit length in front. It is kept apart from the
            // fixed sizes because zero is allowed.
            case 'S': case 'R':
                if (end - p < 4) return fail(Fault::Truncated);
                out.size = load<uint32_t>(b + p);
                p += 4;
                need = out.size;
                break;
            // An array starts with 12 bytes: element count, encoding and stored size, each 32
            // bits.
            case 'f': case 'd': case 'l': case 'i': case 'b': {
                if (end - p < 12) return fail(Fault::Truncated);
                out.count = load<uint32_t>(b + p);
                out.encoding = load<uint32_t>(b + p + 4);
                out.size = load<uint32_t>(b + p + 8);
                p += 12;
                need = out.size;
                const uint64_t element = out.type == 'b' ? 1 : out.type == 'f' || out.type == 'i' ? 4 : 8;
                const uint64_t bytes = uint64_t(out.count) * element;
                // A plain array must be exactly as large as its count says. A deflated one may
                // claim at most 1032 times its stored size plus 64: 100 stored bytes allow 103264
                // bytes, or 12908 doubles. A wrong count is thus refused before memory is set
                // aside for it.
                if (out.encoding == 0 ? bytes != out.size : out.encoding != 1 || bytes > uint64_t(out.size) * kMaxInflation + 64)
                    return fail(Fault::Array);
                break;
            }
            // The length of an unknown type cannot be told, so nothing after it could be found
            // either.
            default: return fail(Fault::Offset);
        }
        if (need > end - p) return fail(Fault::Truncated);
        // Single values get their fixed width as size. Strings and raw data already have theirs,
        // and arrays keep their stored size.
        if (out.type < 'a' && out.type != 'S' && out.type != 'R') out.size = uint32_t(need);
        out.data = b + p;
        p += need;
        doc.properties.push_back(out);
        return true;
    }
};

// Null, strings and arrays give 0. A 64-bit integer is rounded to a double, which is exact only up
// to 2^53, so ids and times go through integer instead.
double number(const Property* p) {
    if (!p) return 0;
    switch (p->type) {
        case 'Y': return load<int16_t>(p->data);
        case 'C': return p->data[0] != 0;
        case 'I': return load<int32_t>(p->data);
        case 'F': return load<float>(p->data);
        case 'D': return load<double>(p->data);
        case 'L': return double(load<int64_t>(p->data));
        default: return 0;
    }
}

// Keeps 64-bit integers exact, as ids and ticks need. Floating values are cut toward zero.
int64_t integer(const Property* p) {
    if (!p) return 0;
    switch (p->type) {
        case 'Y': return load<int16_t>(p->data);
        case 'C': return p->data[0] != 0;
        case 'I': return load<int32_t>(p->data);
        case 'L': return load<int64_t>(p->data);
        case 'F': case 'D': {
            const double d = number(p);
            // Converting a double outside the int64_t range is undefined, so values from 9e18 up,
            // just below 2^63, and those not finite become 0.
            return std::isfinite(d) && std::fabs(d) < 9e18 ? int64_t(d) : 0;
        }
        default: return 0;
    }
}

// A view of the stored bytes, empty for null or another type. It may hold null bytes inside, as
// object names do, and embedded image data is fetched this way too.
std::string_view text(const Property* p) {
    if (!p || (p->type != 'S' && p->type != 'R')) return {};
    return std::string_view(reinterpret_cast<const char*>(p->data), p->size);
}

// The name part of "Name\0\1Class".
std::string_view namePart(std::string_view s) {
    // The pattern is given its length because it starts with a null, which would otherwise end it
    // at once. "Arm\0\1Model" gives "Arm", and a name without the separator is returned whole.
    const size_t cut = s.find(std::string_view("\0\1", 2));
    return cut == std::string_view::npos ? s : s.substr(0, cut);
}

// An array property's elements as T (any element type converted), inflated where deflated.
template <class T>
bool readArray(Document& doc, const Property* p, std::vector<T>& out) {
    out.clear();
    // A missing property reads as an empty array and succeeds. A single value where an array is
    // expected fails without setting a fault, so the caller merely skips that part.
    if (!p || p->type < 'a') return p == nullptr;
    const size_t element = p->type == 'b' ? 1 : p->type == 'f' || p->type == 'i' ? 4 : 8;
    const size_t bytes = size_t(p->count) * element;
    std::vector<uint8_t> inflated;
    const uint8_t* src = p->data;
    if (p->encoding == 1) {
        // Tested before the buffer is sized. The fault stays in the document, so although callers
        // just skip the array, readOwnFbxScene later refuses the whole file.
        if (bytes > doc.inflateBudget) {
            doc.fault = Fault::Array;
            return false;
        }
        doc.inflateBudget -= bytes;
        inflated.resize(bytes);
        // Made once and used for the later arrays too; Document frees it.
        if (!doc.inflater) doc.inflater = libdeflate_alloc_decompressor();
        if (!doc.inflater) throw std::bad_alloc();
        size_t made = 0;
        const libdeflate_result r =
            libdeflate_zlib_decompress(doc.inflater, p->data, p->size, inflated.data(), bytes, &made);
        // libdeflate also reports success for a stream shorter than the buffer when it is asked
        // for the size made, so the size is compared as well.
        if (r != LIBDEFLATE_SUCCESS || made != bytes) {
            doc.fault = Fault::Array;
            return false;
        }
        src = inflated.data();
    }
    // Each element is converted on its own, so callers can ask for double whether the file holds
    // floats or doubles. Elements of type b become 0 or 1.
    out.resize(p->count);
    for (size_t i = 0; i < p->count; ++i) {
        const uint8_t* e = src + i * element;
        switch (p->type) {
            case 'f': out[i] = T(load<float>(e)); break;
            case 'd': out[i] = T(load<double>(e)); break;
            case 'i': out[i] = T(load<int32_t>(e)); break;
            case 'l': out[i] = T(load<int64_t>(e)); break;
            default: out[i] = T(e[0] != 0); break;
        }
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Double matrices as assimp's: column vectors, m[r][3] the translation.

struct DVec {
    double x = 0, y = 0, z = 0;
    DVec operator+(const DVec& o) const { return {x + o.x, y + o.y, z + o.z}; }
    DVec operator-(const DVec& o) const { return {x - o.x, y - o.y, z - o.z}; }
    DVec operator*(double f) const { return {x * f, y * f, z * f}; }
    double squareLength() const { return x * x + y * y + z * z; }
};

// w comes first in a braced list here, while the Quat built in Placer::animations takes x, y, z,
// w.
struct DQuat {
    double w = 1, x = 0, y = 0, z = 0;
};

struct DMat {
    double m[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    // With column vectors the right factor acts first, so a node's world is its parent's world
    // times its local matrix.
    DMat operator*(const DMat& o) const {
        DMat r;
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                r.m[i][j] = m[i][0] * o.m[0][j] + m[i][1] * o.m[1][j] + m[i][2] * o.m[2][j] + m[i][3] * o.m[3][j];
        return r;
    }
    // Moves a point: the translation is added and the bottom row is taken as 0, 0, 0, 1.
    DVec operator*(const DVec& v) const {
        return {m[0][0] * v.x + m[0][1] * v.y + m[0][2] * v.z + m[0][3], m[1][0] * v.x + m[1][1] * v.y + m[1][2] * v.z + m[1][3],
                m[2][0] * v.x + m[2][1] * v.y + m[2][2] * v.z + m[2][3]};
    }
    // Expanded in full over all 24 products. Besides telling whether a matrix can be inverted, its
    // sign tells a mirroring one, which decompose and Placer::mesh use.
    double determinant() const {
        const auto& a = m;
        return a[0][0] * a[1][1] * a[2][2] * a[3][3] - a[0][0] * a[1][1] * a[2][3] * a[3][2] +
               a[0][0] * a[1][2] * a[2][3] * a[3][1] - a[0][0] * a[1][2] * a[2][1] * a[3][3] +
               a[0][0] * a[1][3] * a[2][1] * a[3][2] - a[0][0] * a[1][3] * a[2][2] * a[3][1] -
               a[0][1] * a[1][2] * a[2][3] * a[3][0] + a[0][1] * a[1][2] * a[2][0] * a[3][3] -
               a[0][1] * a[1][3] * a[2][0] * a[3][2] + a[0][1] * a[1][3] * a[2][2] * a[3][0] -
               a[0][1] * a[1][0] * a[2][2] * a[3][3] + a[0][1] * a[1][0] * a[2][3] * a[3][2] +
               a[0][2] * a[1][3] * a[2][0] * a[3][1] - a[0][2] * a[1][3] * a[2][1] * a[3][0] +
               a[0][2] * a[1][0] * a[2][1] * a[3][3] - a[0][2] * a[1][0] * a[2][3] * a[3][1] +
               a[0][2] * a[1][1] * a[2][3] * a[3][0] - a[0][2] * a[1][1] * a[2][0] * a[3][3] -
               a[0][3] * a[1][0] * a[2][1] * a[3][2] + a[0][3] * a[1][0] * a[2][2] * a[3][1] -
               a[0][3] * a[1][1] * a[2][2] * a[3][0] + a[0][3] * a[1][1] * a[2][0] * a[3][2] -
               a[0][3] * a[1][2] * a[2][0] * a[3][1] + a[0][3] * a[1][2] * a[2][1] * a[3][0];
    }
    static DMat translation(const DVec& v) {
        DMat r;
        r.m[0][3] = v.x, r.m[1][3] = v.y, r.m[2][3] = v.z;
        return r;
    }
    static DMat scaling(const DVec& v) {
        DMat r;
        r.m[0][0] = v.x, r.m[1][1] = v.y, r.m[2][2] = v.z;
        return r;
    }
};

// The inverse of `a`; false when it is singular or not finite.
bool inverted(const DMat& a, DMat& out) {
    // The adjugate divided by the determinant. On failure out is left as it was; callers that
    // start it as the identity rely on that or set it again.
    const double det = a.determinant();
    // The comparison is negated so that a determinant that is not a number fails too.
    if (!(std::fabs(det) > 1e-300) || !std::isfinite(det)) return false;
    // Entries are addressed flat, row by row: m[4 * row + column]. Collecting them in a separate
    // buffer first means that out may be the same matrix as a.
    double inv[16];
    const double* m = &a.m[0][0];
    inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14] + m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
    inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] - m[8] * m[7] * m[14] - m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
    inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13] + m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
    inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] - m[8] * m[6] * m[13] - m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
    inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] - m[9] * m[3] * m[14] - m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
    inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14] + m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
    inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13] - m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
    inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13] + m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
    inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] + m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
    inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14] - m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
    inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13] + m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
    inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13] - m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
    inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10] - m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
    inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] + m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
    inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] - m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
    inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] + m[8] * m[1] * m[6] - m[8] * m[2] * m[5];
    for (int i = 0; i < 16; ++i) (&out.m[0][0])[i] = inv[i] / det;
    return true;
}

// Right-handed turn about axis 0, 1 or 2, filling the plane of the two other axes. For axis 2 and
// 90 degrees, i is 0 and j is 1, and (1, 0, 0) goes to (0, 1, 0).
DMat rotationAbout(int axis, double degrees) {
    const double a = degrees * M_PI / 180.0, c = std::cos(a), s = std::sin(a);
    DMat r;
    const int i = (axis + 1) % 3, j = (axis + 2) % 3;
    r.m[i][i] = c, r.m[i][j] = -s, r.m[j][i] = s, r.m[j][j] = c;
    return r;
}

// Euler angles (degrees) in the file's rotation order: 0 XYZ, 1 XZY, 2 YZX, 3 YXZ, 4 ZXY, 5 ZYX;
// the spheric order is not supported (none).
DMat eulerMatrix(int order, const DVec& d) {
    // The axes of the factors from left to right. The rightmost turns a point first, so order 0
    // multiplies Z * Y * X and applies x, then y, then z.
    static constexpr int kOrders[6][3] = {{2, 1, 0}, {1, 2, 0}, {0, 2, 1}, {2, 0, 1}, {1, 0, 2}, {0, 1, 2}};
    if (order < 0 || order > 5) return DMat{};
    const double v[3] = {d.x, d.y, d.z};
    DMat out;
    // Angles no larger than float's epsilon add no factor, which keeps the matrix of an unturned
    // model exactly the identity.
    for (int k : kOrders[order])
        if (std::fabs(v[k]) > double(std::numeric_limits<float>::epsilon())) out = out * rotationAbout(k, v[k]);
    return out;
}

// Reads the upper 3x3 part, which must be a pure rotation with unit columns. Where the trace is
// not positive, the largest diagonal entry picks the formula so that the divisor s stays well away
// from zero. A half turn about x has trace -1, takes the second branch with s = 4 and gives x = 1
// and the rest 0.
DQuat quatOf(const DMat& r) {
    const auto& m = r.m;
    const double t = m[0][0] + m[1][1] + m[2][2];
    DQuat q;
    if (t > 0) {
        const double s = std::sqrt(1 + t) * 2;
        q = {0.25 * s, (m[2][1] - m[1][2]) / s, (m[0][2] - m[2][0]) / s, (m[1][0] - m[0][1]) / s};
    } else if (m[0][0] > m[1][1] && m[0][0] > m[2][2]) {
        const double s = std::sqrt(1 + m[0][0] - m[1][1] - m[2][2]) * 2;
        q = {(m[2][1] - m[1][2]) / s, 0.25 * s, (m[0][1] + m[1][0]) / s, (m[2][0] + m[0][2]) / s};
    } else if (m[1][1] > m[2][2]) {
        const double s = std::sqrt(1 + m[1][1] - m[0][0] - m[2][2]) * 2;
        q = {(m[0][2] - m[2][0]) / s, (m[0][1] + m[1][0]) / s, 0.25 * s, (m[1][2] + m[2][1]) / s};
    } else {
        const double s = std::sqrt(1 + m[2][2] - m[0][0] - m[1][1]) * 2;
        q = {(m[1][0] - m[0][1]) / s, (m[2][0] + m[0][2]) / s, (m[1][2] + m[2][1]) / s, 0.25 * s};
    }
    return q;
}

// Correct for unit quaternions only, so Placer::animations normalises interpolated ones before the
// call.
DMat matrixOf(const DQuat& q) {
    DMat r;
    auto& m = r.m;
    m[0][0] = 1 - 2 * (q.y * q.y + q.z * q.z), m[0][1] = 2 * (q.x * q.y - q.z * q.w), m[0][2] = 2 * (q.x * q.z + q.y * q.w);
    m[1][0] = 2 * (q.x * q.y + q.z * q.w), m[1][1] = 1 - 2 * (q.x * q.x + q.z * q.z), m[1][2] = 2 * (q.y * q.z - q.x * q.w);
    m[2][0] = 2 * (q.x * q.z - q.y * q.w), m[2][1] = 2 * (q.y * q.z + q.x * q.w), m[2][2] = 1 - 2 * (q.x * q.x + q.y * q.y);
    return r;
}

// Builds translation * rotation * scaling: scaling the columns of the rotation is the same as
// multiplying by the scaling from the right.
DMat compose(const DVec& s, const DQuat& q, const DVec& t) {
    DMat r = matrixOf(q);
    for (int i = 0; i < 3; ++i) r.m[i][0] *= s.x, r.m[i][1] *= s.y, r.m[i][2] *= s.z;
    r.m[0][3] = t.x, r.m[1][3] = t.y, r.m[2][3] = t.z;
    return r;
}

// Splits a matrix into the parts compose takes. Shear has no place among them and is lost.
void decompose(const DMat& a, DVec& s, DQuat& q, DVec& t) {
    t = {a.m[0][3], a.m[1][3], a.m[2][3]};
    DVec col[3];
    for (int c = 0; c < 3; ++c) col[c] = {a.m[0][c], a.m[1][c], a.m[2][c]};
    // The length of each column is the scale along that axis.
    s = {std::sqrt(col[0].squareLength()), std::sqrt(col[1].squareLength()), std::sqrt(col[2].squareLength())};
    // A mirroring matrix gets all three scales negated, because a quaternion cannot mirror.
    // diag(1, 1, -1) becomes scale (-1, -1, -1) with the rotation diag(-1, -1, 1), a half turn
    // about z.
    if (a.determinant() < 0) s = s * -1.0;
    DMat r;
    const double sv[3] = {s.x, s.y, s.z};
    for (int c = 0; c < 3; ++c) {
        // An axis scaled to nothing leaves a zero column instead of dividing by zero.
        const double k = sv[c] != 0 ? 1 / sv[c] : 0;
        r.m[0][c] = col[c].x * k, r.m[1][c] = col[c].y * k, r.m[2][c] = col[c].z * k;
    }
    q = quatOf(r);
}

// The result may be slightly off unit length; callers normalise it.
DQuat slerp(const DQuat& a, DQuat b, double u) {
    double c = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
    // q and -q are the same rotation, so one of them is negated to go the shorter way round.
    if (c < 0) c = -c, b = {-b.w, -b.x, -b.y, -b.z};
    double p, q;
    // Near-equal rotations are blended linearly, since sin(omega) would be close to zero. This
    // branch also catches a dot product that rounding pushed above 1, where acos has no value.
    if (1 - c > 1e-6) {
        const double omega = std::acos(c), s = std::sin(omega);
        p = std::sin((1 - u) * omega) / s, q = std::sin(u * omega) / s;
    } else {
        p = 1 - u, q = u;
    }
    return {p * a.w + q * b.w, p * a.x + q * b.x, p * a.y + q * b.y, p * a.z + q * b.z};
}

// A zero or non-finite quaternion becomes the identity, as the default w of 1 gives it.
void normalise(DQuat& q) {
    const double l = std::sqrt(q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z);
    if (l > 0 && std::isfinite(l)) q = {q.w / l, q.x / l, q.y / l, q.z / l};
    else q = {};
}

// The same in floats, multiplied in the same order, for the placement of vertices: drawn
// geometry comes out bit for bit where assimp's float matrices put it.
struct FMat {
    float m[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    FMat operator*(const FMat& o) const {
        FMat r;
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                r.m[i][j] = m[i][0] * o.m[0][j] + m[i][1] * o.m[1][j] + m[i][2] * o.m[2][j] + m[i][3] * o.m[3][j];
        return r;
    }
    // Rounds a finished double matrix. The result can differ in the last bits from multiplying in
    // floats all along, so the two ways are not interchangeable where placement must match
    // exactly.
    static FMat of(const DMat& d) {
        FMat r;
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j) r.m[i][j] = float(d.m[i][j]);
        return r;
    }
    static FMat translation(float x, float y, float z) {
        FMat r;
        r.m[0][3] = x, r.m[1][3] = y, r.m[2][3] = z;
        return r;
    }
    static FMat scaling(float x, float y, float z) {
        FMat r;
        r.m[0][0] = x, r.m[1][1] = y, r.m[2][2] = z;
        return r;
    }
};

// Uses the same axis table as eulerMatrix, but with float angles, cosines and sines, so that the
// rounding of every factor is that of a float computation.
FMat floatEuler(int order, float x, float y, float z) {
    static constexpr int kOrders[6][3] = {{2, 1, 0}, {1, 2, 0}, {0, 2, 1}, {2, 0, 1}, {1, 0, 2}, {0, 1, 2}};
    if (order < 0 || order > 5) return FMat{};
    const float v[3] = {x, y, z};
    FMat out;
    for (int k : kOrders[order]) {
        if (!(std::fabs(v[k]) > std::numeric_limits<float>::epsilon())) continue;
        const float a = v[k] * 0.0174532925f, c = std::cos(a), sn = std::sin(a);
        FMat r;
        const int i = (k + 1) % 3, j = (k + 2) % 3;
        r.m[i][i] = c, r.m[i][j] = -sn, r.m[j][i] = sn, r.m[j][j] = c;
        out = out * r;
    }
    return out;
}

double finiteOr(double v, double fallback) { return std::isfinite(v) ? v : fallback; }
float finite(float f) { return std::isfinite(f) ? f : 0.0f; }
// Takes a component from 0..1 to a whole number from 0 to 255, still held as a float: 0.8 gives
// 204, 1.5 gives 255, and a value that is not finite gives 0.
float channel(double f) { return std::round(float(std::clamp(finiteOr(f, 0), 0.0, 1.0)) * 255.0f); }

std::string sjisName(std::string_view s) {
    // The converted name is used only if converting it back gives the same text. Otherwise some
    // character has no Shift-JIS form, and the bytes stay as they are rather than losing it.
    const std::string converted = utf8ToSjis(s);
    return sjisToUtf8(converted) == s ? converted : std::string(s);
}

// ---------------------------------------------------------------------------------------------
// The file's objects and their links.

struct Object {
    // Points into Document::nodes, which no longer grows once the graph is built.
    const Node* node = nullptr;
    // The key that links refer to. Id 0 is what the top of the scene is linked to, where
    // convertNodes starts.
    int64_t id = 0;
    std::string_view kind;      // the record's name: Model, Geometry, Material, ...
    std::string_view name;      // the name part
    std::string_view subclass;  // Mesh, LimbNode, Skin, Cluster, ...
};

// One connection by the ids of its two ends. An end may name an id that no object has; sources and
// destinations leave such links out.
struct Link {
    int64_t child, parent;
    std::string_view property;  // empty for object-to-object links
};

// The objects, the links between them and the property defaults, taken from the Objects,
// Connections and Definitions records. build has to run once before any lookup, and the Object
// pointers handed out stay valid because the vector does not change afterwards.
struct Graph {
    Document& doc;
    std::vector<Object> objects;
    // Object id to its position in objects.
    std::unordered_map<int64_t, int> objectOf;
    std::vector<Link> links;
    // Both multimaps hold positions in links, not ids.
    std::unordered_multimap<int64_t, int> linksTo;    // by parent, in file order
    std::unordered_multimap<int64_t, int> linksFrom;  // by child
    // "Model.FbxNode" -> its Properties70 by name.
    std::map<std::string, std::unordered_map<std::string_view, const Node*>, std::less<>> templates;

    explicit Graph(Document& d) : doc(d) {}

    void build() {
        const Node& root = doc.nodes[0];
        if (const Node* objs = doc.child(root, "Objects")) {
            for (uint32_t c : objs->children) {
                const Node& n = doc.nodes[c];
                Object o;
                o.node = &n;
                // An object record starts with its id, then its name joined with its class, then
                // its subclass.
                o.id = integer(doc.property(n, 0));
                o.kind = n.name;
                o.name = namePart(text(doc.property(n, 1)));
                o.subclass = text(doc.property(n, 2));
                // When an id occurs twice the first object keeps it and the later one is dropped,
                // so positions and ids stay paired.
                if (objectOf.try_emplace(o.id, int(objects.size())).second) objects.push_back(o);
            }
        }
        if (const Node* conns = doc.child(root, "Connections")) {
            for (uint32_t c : conns->children) {
                const Node& n = doc.nodes[c];
                if (n.name != "C") continue;
                const std::string_view how = text(doc.property(n, 0));
                // After the kind of link come the child's id, the parent's id and, for OP, the
                // property that the child drives. An OP link from a texture to a material with
                // "DiffuseColor" makes it the diffuse texture.
                Link l{integer(doc.property(n, 1)), integer(doc.property(n, 2)), {}};
                if (how == "OP") l.property = text(doc.property(n, 3));
                else if (how != "OO") continue;
                // Other kinds of links were skipped above, so an empty property means one object
                // placed under another.
                links.push_back(l);
            }
        }
        // Multimaps hand equal keys back in reverse insertion order on this library; keep
        // the file's order by inserting backwards.
        for (size_t i = links.size(); i-- > 0;) {
            linksTo.emplace(links[i].parent, int(i));
            linksFrom.emplace(links[i].child, int(i));
        }
        if (const Node* defs = doc.child(root, "Definitions")) {
            for (uint32_t c : defs->children) {
                const Node& type = doc.nodes[c];
                if (type.name != "ObjectType") continue;
                const std::string_view typeName = text(doc.property(type, 0));
                for (uint32_t t : type.children) {
                    const Node& tpl = doc.nodes[t];
                    if (tpl.name != "PropertyTemplate") continue;
                    const Node* p = doc.child(tpl, "Properties70");
                    if (!p) continue;
                    // The object type and the template's own name make the key, as in
                    // "Model.FbxNode", by which Converter::props looks it up.
                    auto& index = templates[std::string(typeName) + "." + std::string(text(doc.property(tpl, 0)))];
                    // Where a template lists a property twice the first one counts, as it does in
                    // Props::find for an object's own table.
                    for (uint32_t e : p->children)
                        if (doc.nodes[e].name == "P") index.try_emplace(text(doc.property(doc.nodes[e], 0)), &doc.nodes[e]);
                }
            }
        }
    }

    // Null for an id that no object has.
    const Object* object(int64_t id) const {
        auto it = objectOf.find(id);
        return it == objectOf.end() ? nullptr : &objects[size_t(it->second)];
    }

    // Objects linked to `parent` (of kind `kind`, or any), in the file's order of the links.
    std::vector<std::pair<const Object*, std::string_view>> sources(int64_t parent, std::string_view kind = {}) const {
        std::vector<int> found;
        auto [a, b] = linksTo.equal_range(parent);
        for (auto it = a; it != b; ++it) found.push_back(it->second);
        // Positions in links rise in the file's order, so after sorting the result does not depend
        // on the order the multimap yields. Layers, materials and clusters need this, as their
        // order carries meaning.
        std::sort(found.begin(), found.end());
        std::vector<std::pair<const Object*, std::string_view>> out;
        for (int i : found) {
            const Object* o = object(links[size_t(i)].child);
            if (o && (kind.empty() || o->kind == kind)) out.push_back({o, links[size_t(i)].property});
        }
        return out;
    }
    // The same walk as sources, but upward from a child to what it is linked to; curve nodes find
    // the models they move this way.
    std::vector<std::pair<const Object*, std::string_view>> destinations(int64_t child, std::string_view kind = {}) const {
        std::vector<int> found;
        auto [a, b] = linksFrom.equal_range(child);
        for (auto it = a; it != b; ++it) found.push_back(it->second);
        std::sort(found.begin(), found.end());
        std::vector<std::pair<const Object*, std::string_view>> out;
        for (int i : found) {
            const Object* o = object(links[size_t(i)].parent);
            if (o && (kind.empty() || o->kind == kind)) out.push_back({o, links[size_t(i)].property});
        }
        return out;
    }
};

// A Properties70 table with its template.
struct Props {
    const Document* doc = nullptr;
    // Null when the object has no table of its own; lookups then go straight to the template.
    const Node* own = nullptr;
    const std::unordered_map<std::string_view, const Node*>* fallback = nullptr;

    // The object's own value wins over the template's default. Null means neither has the
    // property, and callers then use their fallback.
    const Node* find(std::string_view name) const {
        if (own)
            for (uint32_t c : own->children) {
                const Node& p = doc->nodes[c];
                if (p.name == "P" && text(doc->property(p, 0)) == name) return &p;
            }
        if (fallback)
            if (auto it = fallback->find(name); it != fallback->end()) return it->second;
        return nullptr;
    }
    bool has(std::string_view name) const { return find(name) != nullptr; }
    // A P record holds name, type, label and flags before its value, so the value is property 4.
    // ok tells a value that was found, in the table or the template, from the fallback.
    double number(std::string_view name, double fallbackValue, bool* ok = nullptr) const {
        const Node* p = find(name);
        if (ok) *ok = p && p->propertyCount > 4;
        // The qualified name is needed because this member hides the free function.
        return p && p->propertyCount > 4 ? zt::number(doc->property(*p, 4)) : fallbackValue;
    }
    // Three components at properties 4, 5 and 6; a record with fewer counts as absent.
    DVec vector(std::string_view name, DVec fallbackValue, bool* ok = nullptr) const {
        const Node* p = find(name);
        if (ok) *ok = p && p->propertyCount > 6;
        if (!p || p->propertyCount <= 6) return fallbackValue;
        return {zt::number(doc->property(*p, 4)), zt::number(doc->property(*p, 5)), zt::number(doc->property(*p, 6))};
    }
    std::string_view string(std::string_view name) const {
        const Node* p = find(name);
        return p && p->propertyCount > 4 ? text(doc->property(*p, 4)) : std::string_view{};
    }
};

// ---------------------------------------------------------------------------------------------
// The scene as assimp's FBX reading lays it out, before it goes into the Scene.

struct Bone {
    // Name of the scene node that moves these vertices. Placer finds the node by it, which works
    // because uniqueName keeps node names apart.
    std::string name;
    // Takes a point from the mesh's file coordinates to the bone's space in the bind pose.
    DMat offset;
    std::vector<std::pair<uint32_t, float>> weights;  // vertex of the mesh, weight
};

// The part of a geometry with one material and one kind of face. Vertices are already joined, and
// normals, uvs and colours are either empty or as long as vertices.
struct Mesh {
    std::vector<DVec> vertices;  // the file's floats
    std::vector<DVec> normals;   // empty: none
    std::vector<std::array<double, 2>> uvs;  // empty: none
    std::vector<std::array<double, 4>> colours;
    // Corners per face. The faces' entries in indices follow one another, so a face's start is the
    // sum of the sizes before it.
    std::vector<uint32_t> faceSizes;
    std::vector<uint32_t> indices;
    int material = -1;  // into Converter::materials
    DMat placement;     // the rest world of its model with the model's geometric transform
    // Places the vertices of a mesh without usable bones.
    FMat placementFloat;
    std::vector<Bone> bones;
    // Sets of texture coordinates that could be read. One is kept, and meshes with more are
    // counted in the report.
    int uvSets = 0;
    // Number of blend shapes on the geometry; they are only counted, for the report.
    int64_t shapes = 0;
};

// A node of the converted tree. Parents stand before their children, so a single forward pass can
// compute world matrices and spread what holds for a whole branch.
struct SceneNode {
    std::string name;
    int parent = -1;
    DMat local;
    FMat localFloat;
    std::vector<int> meshes;
};

// The keys of one model's transform. Plain models key the whole transform at every key time of
// any part; a model with offsets, pivots, pre- or post-rotations or a geometric transform keys
// translation, rotation and scaling each at its own times, between its fixed parts.
struct Channel {
    // -1 when the keyed model is not in the node tree; Placer then passes the channel over.
    int node = -1;
    std::vector<double> times;  // seconds from the start
    // Values beside times, or beside tTimes, sTimes and rTimes when parts is set.
    std::vector<DVec> t, s;
    std::vector<DQuat> r;

    // Chooses between the two forms: with it unset each key is a whole local transform, with it
    // set the local matrix is T afterT R afterR S afterS.
    bool parts = false;
    std::vector<double> tTimes, rTimes, sTimes;
    // The model's fixed values, used for a part that has no keys of its own.
    DVec t0, s0{1, 1, 1};
    DQuat r0;
    DMat afterT, afterR, afterS;  // Roff Rp Rpre; Rpost⁻¹ Rp⁻¹ Soff Sp; Sp⁻¹

    bool keyed() const { return parts ? !(tTimes.empty() && rTimes.empty() && sTimes.empty()) : !times.empty(); }
    // Needs a channel for which keyed is true, since the simple form reads the last entry of
    // times.
    double lastTime() const {
        if (!parts) return times.back();
        double end = 0;
        for (const auto* list : {&tTimes, &rTimes, &sTimes})
            if (!list->empty()) end = std::max(end, list->back());
        return end;
    }
};

// One animation stack with at least one channel. seconds is the stack's window, or the span of its
// keys where it has none.
struct Animation {
    std::string name;
    double seconds = 0;
    std::vector<Channel> channels;
};

struct Material {
    std::string name;
    // Red, green, blue and alpha as floats from 0 to 255, the range that channel gives.
    std::array<float, 4> colour{255, 255, 255, 255};
    bool specular = false;
    int texture = -1;  // into Converter::textureFiles
    bool isDefault = false;
};

struct TextureFile {
    std::string name;  // the file's own spelling (UTF-8 as stored)
    // Set only when the linked video holds the image's bytes; otherwise the file is looked for by
    // name.
    const Object* video = nullptr;
};

// Walks the model tree from the root, converting each model's geometry as it meets it, and then
// the animation stacks. Problems do not stop the walk at once: they set badIndex, tooDeep,
// tooLarge or the document's fault, which the caller must test before using the result.
class Converter {
public:
    Converter(Document& d, Graph& g) : doc(d), graph(g) {}

    Document& doc;
    Graph& graph;
    std::vector<SceneNode> nodes;
    std::vector<Mesh> meshes;
    std::vector<Material> materials;
    std::vector<TextureFile> textureFiles;
    std::vector<Animation> animations;
    // Material object id to its position in materials, so a material shared by several models is
    // converted once.
    std::map<int64_t, int> materialOf;
    int defaultMaterial = -1;
    std::unordered_map<std::string, unsigned> usedNames;  // name -> its last numbered copy
    // Also serves as the record of models already visited: one that is linked below two parents,
    // or below itself, is taken the first time only.
    std::unordered_map<int64_t, int> nodeOfModel;
    int64_t cameras = 0, lights = 0;
    // FBX lengths are in centimetres unless the file gives another scale.
    double metresPerUnit = 0.01;
    bool badIndex = false;
    // convertNodes sets this just before it converts a model's geometry, and convertMesh copies it
    // into each mesh.
    FMat placementFloat;  // of the meshes being converted
    bool tooDeep = false;                     // models nested past the depth taken
    bool tooLarge = false;                    // more weights than any file of its size holds
    // Must be set before run: at zero, the first vertex with a weight would count as too many.
    uint64_t weightBudget = 0;

    // Joins the object's own property table with the template of the given key. Either may be
    // missing.
    Props props(const Object& o, std::string_view templateName) const {
        Props p{&doc, doc.child(*o.node, "Properties70"), nullptr};
        auto it = graph.templates.find(templateName);
        if (it != graph.templates.end()) p.fallback = &it->second;
        return p;
    }

    // The name, or where it is taken the name numbered 001, 002, ...
    std::string uniqueName(const std::string& name) {
        // The counter kept with each name lets the search go on where it last stopped. Three nodes
        // called Arm become Arm, Arm001 and Arm002, and a number already taken by another node's
        // own name is passed over.
        auto [it, fresh] = usedNames.try_emplace(name, 0);
        std::string out = name;
        // The reference stays valid although names are added below, because a rehash of an
        // unordered_map does not move its elements.
        unsigned& i = it->second;
        while (!fresh) {
            char suffix[16];
            std::snprintf(suffix, sizeof suffix, "%03u", ++i);
            out = name + suffix;
            fresh = usedNames.try_emplace(out, 0).second;
        }
        return out;
    }

    // The root comes first so that it is node 0 and no model can take its name. Animations come
    // last because they look up the nodes made before.
    void run() {
        if (const Node* g = doc.child(doc.nodes[0], "GlobalSettings")) {
            Props p{&doc, doc.child(*g, "Properties70"), nullptr};
            // The factor is centimetres per unit: 1 gives 0.01 metres, 100 gives 1 metre and 2.54
            // gives an inch. Zero, negative or non-finite factors count as 1.
            const double factor = p.number("UnitScaleFactor", 1.0);
            metresPerUnit = factor > 0 && std::isfinite(factor) ? factor / 100.0 : 0.01;
        }
        nodes.push_back(SceneNode{uniqueName("RootNode"), -1, DMat{}, FMat{}, {}});
        convertNodes(0, 0, DMat{}, FMat{}, 0);
        convertAnimations();
    }

    // The model's transform, the file's formula: T Roff Rp Rpre R Rpost⁻¹ Rp⁻¹ Soff Sp S Sp⁻¹.
    struct Parts {
        // The factors of a model's local transform with neutral defaults: zero offsets and angles,
        // scaling one.
        DVec t, roff, rp, pre, r, post, soff, sp, s{1, 1, 1};
        int order = 0;
    };
    // The transform at rest. nodeChannel starts from the same values and replaces those that
    // curves move.
    Parts partsOf(const Props& p) const {
        Parts k;
        k.t = p.vector("Lcl Translation", {});
        k.roff = p.vector("RotationOffset", {});
        k.rp = p.vector("RotationPivot", {});
        k.pre = p.vector("PreRotation", {});
        k.r = p.vector("Lcl Rotation", {});
        k.post = p.vector("PostRotation", {});
        k.soff = p.vector("ScalingOffset", {});
        k.sp = p.vector("ScalingPivot", {});
        k.s = p.vector("Lcl Scaling", {1, 1, 1});
        k.order = int(p.number("RotationOrder", 0));
        // Parts within float's epsilon of none are none.
        const auto none = [](DVec& v, DVec is) {
            // The squared difference is compared with about 1.19e-7, so an offset of 0.0003 is
            // dropped and one of 0.0004 stays. The negated test also resets a part that holds a
            // value which is not a number.
            const float x = float(v.x) - float(is.x), y = float(v.y) - float(is.y), z = float(v.z) - float(is.z);
            if (!(x * x + y * y + z * z > std::numeric_limits<float>::epsilon())) v = is;
        };
        for (DVec* v : {&k.t, &k.roff, &k.rp, &k.pre, &k.r, &k.post, &k.soff, &k.sp}) none(*v, {});
        none(k.s, {1, 1, 1});
        return k;
    }
    static FMat floatTransformOf(const Parts& k) {
        // A sign of -1 gives the inverse of a pivot's translation.
        const auto f = [](const DVec& v, float sign = 1) { return FMat::translation(sign * float(v.x), sign * float(v.y), sign * float(v.z)); };
        // Pre- and post-rotation use order 0 whatever the model's own rotation order is. The
        // inverse is computed in doubles and rounded afterwards.
        DMat post = eulerMatrix(0, k.post), postInverse;
        if (!inverted(post, postInverse)) postInverse = DMat{};
        return f(k.t) * f(k.roff) * f(k.rp) * floatEuler(0, float(k.pre.x), float(k.pre.y), float(k.pre.z)) *
               floatEuler(k.order, float(k.r.x), float(k.r.y), float(k.r.z)) * FMat::of(postInverse) * f(k.rp, -1) *
               f(k.soff) * f(k.sp) * FMat::scaling(float(k.s.x), float(k.s.y), float(k.s.z)) * f(k.sp, -1);
    }
    // The geometric transform in floats; it turns in the model's rotation order.
    static FMat floatGeometricOf(const Props& p, int order) {
        const DVec t = p.vector("GeometricTranslation", {}), r = p.vector("GeometricRotation", {}),
                   s = p.vector("GeometricScaling", {1, 1, 1});
        return FMat::translation(float(t.x), float(t.y), float(t.z)) * floatEuler(order, float(r.x), float(r.y), float(r.z)) *
               FMat::scaling(float(s.x), float(s.y), float(s.z));
    }
    // Going to a pivot and back leaves the pivot in place: with rotation pivot (1, 0, 0) and a
    // quarter turn about z, the point (1, 0, 0) goes to the origin, is turned there and returns to
    // (1, 0, 0). nodeChannel calls this at each key, so it must agree with the parts split there.
    static DMat transformOf(const Parts& k) {
        DMat post, postInverse;
        post = eulerMatrix(0, k.post);
        if (!inverted(post, postInverse)) postInverse = DMat{};
        return DMat::translation(k.t) * DMat::translation(k.roff) * DMat::translation(k.rp) * eulerMatrix(0, k.pre) *
               eulerMatrix(k.order, k.r) * postInverse * DMat::translation(k.rp * -1.0) * DMat::translation(k.soff) *
               DMat::translation(k.sp) * DMat::scaling(k.s) * DMat::translation(k.sp * -1.0);
    }
    // This moves the model's own geometry and is not handed down: convertNodes passes world *
    // geometric to convertMesh but plain world to the children.
    static DMat geometricOf(const Props& p, int order) {
        return DMat::translation(p.vector("GeometricTranslation", {})) * eulerMatrix(order, p.vector("GeometricRotation", {})) *
               DMat::scaling(p.vector("GeometricScaling", {1, 1, 1}));
    }

    void convertNodes(int64_t id, int parent, const DMat& parentWorld, const FMat& parentFloat, int depth) {
        // 256 levels are taken. Models still waiting below that set tooDeep, which refuses the
        // file.
        if (depth > kMaxDepth * 4) {
            // Deeper than any scene made by a tool: refused rather than cut without a word.
            for (auto [model, how] : graph.sources(id, "Model")) tooDeep |= how.empty() && !nodeOfModel.count(model->id);
            return;
        }
        for (auto [model, how] : graph.sources(id, "Model")) {
            // Links to a property of the model do not place it in the tree, and a model already
            // converted is not taken again, which also ends a cycle of links.
            if (!how.empty() || nodeOfModel.count(model->id)) continue;
            const Props p = props(*model, "Model.FbxNode");
            const Parts k = partsOf(p);
            SceneNode n;
            // Clusters refer to models by object, but Bone and Placer go by name, so each node
            // needs a name of its own.
            n.name = uniqueName(std::string(model->name));
            n.parent = parent;
            n.local = transformOf(k);
            n.localFloat = floatTransformOf(k);
            const int index = int(nodes.size());
            // Registered before the recursion, so that a link back to this model is seen as
            // visited.
            nodeOfModel[model->id] = index;
            nodes.push_back(n);
            const DMat world = parentWorld * nodes[size_t(index)].local;
            const FMat worldFloat = parentFloat * nodes[size_t(index)].localFloat;
            const DMat geometric = geometricOf(p, k.order);
            // Has to be set before the geometry below is converted, and again for each model,
            // since the recursion overwrites it.
            placementFloat = worldFloat * floatGeometricOf(p, k.order);
            for (auto [geo, gh] : graph.sources(model->id, "Geometry"))
                if (gh.empty() && geo->subclass == "Mesh") convertMesh(*geo, *model, index, world * geometric);
            for (auto [attr, ah] : graph.sources(model->id, "NodeAttribute")) {
                if (!ah.empty()) continue;
                // The comparison adds 1 or 0; cameras and lights are only counted.
                cameras += attr->subclass == "Camera";
                lights += attr->subclass == "Light";
            }
            convertNodes(model->id, index, world, worldFloat, depth + 1);
        }
    }

    std::string_view childText(const Node& n, std::string_view name) const {
        const Node* c = doc.child(n, name);
        return c ? text(doc.property(*c, 0)) : std::string_view{};
    }

    // Layer elements: one value per polygon corner, from the element's mapping and reference.
    template <class T, size_t N>
    bool layer(const Node& element, const char* dataName, const char* indexName, size_t corners,
               const std::vector<int32_t>& cornerVertex, const std::vector<uint32_t>& cornerPolygon,
               std::vector<std::array<T, N>>& out) {
        // Returns false when the element cannot give a value for each corner. out may be partly
        // filled by then, so callers go by the result and not by its size.
        std::vector<double> data;
        std::vector<int64_t> index;
        const Node* values = doc.child(element, dataName);
        if (!values || !readArray(doc, doc.property(*values, 0), data)) return false;
        const std::string_view mapping = childText(element, "MappingInformationType");
        const std::string_view reference = childText(element, "ReferenceInformationType");
        // Indexed without its index array: the values stand directly.
        const Node* in = doc.child(element, indexName);
        const bool indexed = (reference == "IndexToDirect" || reference == "Index") && in;
        if (indexed && !readArray(doc, doc.property(*in, 0), index)) return false;
        // Whole groups of N values; a remainder at the end is ignored.
        const size_t count = data.size() / N;
        out.assign(corners, {});
        for (size_t c = 0; c < corners; ++c) {
            size_t at;
            // The mapping says which entry belongs to corner c, and an index array may redirect
            // it. With ByPolygonVertex, corner 7 and index[7] = 2, a uv takes values 4 and 5.
            if (mapping == "ByPolygonVertex") at = c;
            else if (mapping == "ByVertice" || mapping == "ByVertex") at = size_t(cornerVertex[c]);
            else if (mapping == "ByPolygon") at = cornerPolygon[c];
            else if (mapping == "AllSame") at = 0;
            else return false;
            if (indexed) {
                // One index out of range voids the whole element, so a mesh has a complete layer
                // or none.
                if (at >= index.size() || index[at] < 0) return false;
                at = size_t(index[at]);
            }
            if (at >= count) return false;
            for (size_t k = 0; k < N; ++k) out[c][k] = T(data[at * N + k]);
        }
        return true;
    }

    // Returns the position in materials, converting the material at its first use. Null stands for
    // the default material, which is made once and shared.
    int material(const Object* m) {
        if (!m) {
            if (defaultMaterial < 0) {
                Material d;
                d.name = "DefaultMaterial";
                // A grey of 0.8, which channel turns into 204.
                d.colour = {channel(0.8f), channel(0.8f), channel(0.8f), 255};
                d.isDefault = true;
                defaultMaterial = int(materials.size());
                materials.push_back(d);
            }
            return defaultMaterial;
        }
        // Enters the position the material will have. That holds because nothing else is added to
        // materials before the push at the end of this method.
        auto [it, fresh] = materialOf.try_emplace(m->id, int(materials.size()));
        if (!fresh) return it->second;
        std::string lower(childText(*m->node, "ShadingModel"));
        for (char& c : lower) c = char(std::tolower(uint8_t(c)));
        // Lambert materials take their defaults from the Lambert template, and any other shading
        // model takes them from the Phong one.
        const Props p = props(*m, lower == "lambert" ? "Material.FbxSurfaceLambert" : "Material.FbxSurfacePhong");
        Material out;
        out.name = std::string(m->name);
        bool ok = false;
        // Without a diffuse colour, in the material or its template, the colour stays white.
        DVec diffuse = p.vector("DiffuseColor", {}, &ok);
        if (ok) {
            bool factored = false;
            const double f = p.number("DiffuseFactor", 1, &factored);
            if (factored) diffuse = diffuse * float(f);
            out.colour = {channel(float(diffuse.x)), channel(float(diffuse.y)), channel(float(diffuse.z)), 255};
        }
        bool hasOpacity = false;
        // Opacity decides alpha where it is given. Otherwise alpha is 1 minus the mean of the
        // transparent colour times its factor: white at 0.25 gives 0.75, stored as 191.
        const double opacity = p.number("Opacity", 1, &hasOpacity);
        bool transparent = false;
        DVec tc = p.vector("TransparentColor", {}, &transparent);
        if (hasOpacity) {
            out.colour[3] = channel(float(opacity));
        } else if (transparent) {
            bool factored = false;
            const double f = p.number("TransparencyFactor", 1, &factored);
            if (factored) tc = tc * f;
            const float calculated = 1.0f - float((tc.x + tc.y + tc.z) / 3.0);
            if (calculated != 1.0f) out.colour[3] = channel(calculated);
        }
        bool hasSpecular = false;
        const DVec specularColour = p.vector("SpecularColor", {}, &hasSpecular);
        // Specular is switched on when the three components add up to more than 0.1.
        out.specular = hasSpecular && float(specularColour.x) + float(specularColour.y) + float(specularColour.z) > 0.1f;
        for (auto [tex, how] : graph.sources(m->id, "Texture")) {
            // The first texture that drives the diffuse colour is taken; textures on other
            // properties are passed over.
            if (how != "DiffuseColor") continue;
            out.texture = texture(*tex);
            break;
        }
        // A textured material whose diffuse colour is black is treated as white, with its alpha
        // kept.
        if (out.texture >= 0 && out.colour[0] == 0 && out.colour[1] == 0 && out.colour[2] == 0)
            out.colour = {255, 255, 255, out.colour[3]};
        materials.push_back(out);
        return it->second;
    }

    // Returns -1 for a texture without a file name. Two materials that use one texture get two
    // entries here, which Placer::texture merges by name.
    int texture(const Object& t) {
        TextureFile f;
        const Node* rel = doc.child(*t.node, "RelativeFilename");
        f.name = std::string(text(rel ? doc.property(*rel, 0) : nullptr));
        if (f.name.empty()) return -1;
        for (auto [video, how] : graph.sources(t.id, "Video")) {
            const Node* content = doc.child(*video->node, "Content");
            // The first linked video that really holds bytes is used; an empty Content record
            // means the image lies in a file of its own.
            if (how.empty() && content && text(doc.property(*content, 0)).size() > 0) {
                f.video = video;
                break;
            }
        }
        textureFiles.push_back(f);
        return int(textureFiles.size() - 1);
    }

    // Turns one geometry into up to four meshes per material, one for each kind of face, and hangs
    // them on the node. Unreadable or empty vertex or polygon arrays give no mesh; whether that
    // refuses the file depends on the fault readArray left.
    void convertMesh(const Object& geo, const Object& model, int node, const DMat& world) {
        const Node& g = *geo.node;
        std::vector<double> vertices;
        std::vector<int32_t> polygon;
        const Node* v = doc.child(g, "Vertices");
        const Node* pi = doc.child(g, "PolygonVertexIndex");
        if (!v || !pi || !readArray(doc, doc.property(*v, 0), vertices) || !readArray(doc, doc.property(*pi, 0), polygon)) return;
        const size_t controlPoints = vertices.size() / 3;
        if (controlPoints == 0 || polygon.empty()) return;
        // Corners: control point and polygon of each.
        std::vector<int32_t> cornerVertex(polygon.size());
        std::vector<uint32_t> cornerPolygon(polygon.size());
        // Polygon p covers the corners from polygonStart[p] up to polygonStart[p + 1]. The indexes
        // 0, 1, -3, 2, 1, 3, -1 are a triangle 0 1 2 and a quad 2 1 3 0, with starts 0, 3 and 7.
        std::vector<uint32_t> polygonStart{0};
        for (size_t c = 0; c < polygon.size(); ++c) {
            // The last corner of a polygon is stored as the complement of its control point, so -4
            // means control point 3 and the end of the polygon.
            const int32_t i = polygon[c] < 0 ? ~polygon[c] : polygon[c];
            if (size_t(i) >= controlPoints) {
                // A corner without a control point makes the file count as damaged, rather than
                // losing just this mesh.
                badIndex = true;
                return;
            }
            cornerVertex[c] = i;
            cornerPolygon[c] = uint32_t(polygonStart.size() - 1);
            if (polygon[c] < 0) polygonStart.push_back(uint32_t(c + 1));
        }
        // A last polygon without an end mark is closed at the end of the array.
        if (polygonStart.back() != polygon.size()) polygonStart.push_back(uint32_t(polygon.size()));
        const size_t polygons = polygonStart.size() - 1;
        const size_t corners = polygon.size();

        std::vector<std::array<double, 3>> normals;
        std::vector<std::array<double, 2>> uvs;
        std::vector<std::array<double, 4>> colours;
        std::vector<int64_t> materialIndex(polygons, 0);
        bool haveNormals = false, haveUvs = false, haveColours = false;
        int uvSets = 0;
        // The layer elements the geometry's layers name, by type and index.
        std::vector<std::pair<const Node*, int64_t>> elements;
        for (uint32_t c : g.children) {
            const Node& layerNode = doc.nodes[c];
            if (layerNode.name != "Layer") continue;
            for (uint32_t k : layerNode.children) {
                const Node& ref = doc.nodes[k];
                if (ref.name != "LayerElement") continue;
                const std::string_view type = childText(ref, "Type");
                const Node* typed = doc.child(ref, "TypedIndex");
                const int64_t index = typed ? integer(doc.property(*typed, 0)) : -1;
                // A layer names its elements by type and index; the geometry's first child that
                // matches both is taken.
                for (uint32_t e : g.children)
                    if (doc.nodes[e].name == type && integer(doc.property(doc.nodes[e], 0)) == index) {
                        elements.push_back({&doc.nodes[e], index});
                        break;
                    }
            }
        }
        bool haveMaterials = false;
        for (auto [element, index] : elements) {
            const Node& e = *element;
            // Once one set of normals has been read the later ones are ignored, while an
            // unreadable one leaves the next its chance.
            if (e.name == "LayerElementNormal" && !haveNormals)
                haveNormals = layer(e, "Normals", "NormalsIndex", corners, cornerVertex, cornerPolygon, normals);
            else if (e.name == "LayerElementUV" && index >= 0 && index < 8) {
                // Set 0 is the one drawn; sets 1 to 7 are read only to be counted.
                std::vector<std::array<double, 2>> set;
                if (layer(e, "UV", "UVIndex", corners, cornerVertex, cornerPolygon, set)) {
                    ++uvSets;
                    if (index == 0) uvs = std::move(set), haveUvs = true;
                }
            } else if (e.name == "LayerElementColor" && index == 0 && !haveColours)
                haveColours = layer(e, "Colors", "ColorIndex", corners, cornerVertex, cornerPolygon, colours);
            else if (e.name == "LayerElementMaterial" && !haveMaterials) {
                // Without a material layer (or with only -1 in it) the mesh gets the default.
                std::vector<int64_t> list;
                const Node* m = doc.child(e, "Materials");
                const std::string_view mapping = childText(e, "MappingInformationType");
                if (!m || !readArray(doc, doc.property(*m, 0), list) || list.empty()) continue;
                if (std::all_of(list.begin(), list.end(), [](int64_t i) { return i < 0; })) continue;
                // AllSame spreads the first index over the mesh. ByPolygon needs exactly one entry
                // per polygon, and other mappings leave the search open for the next element.
                if (mapping == "AllSame") std::fill(materialIndex.begin(), materialIndex.end(), list[0]);
                else if (mapping == "ByPolygon" && list.size() == polygons) materialIndex = list;
                else continue;
                haveMaterials = true;
            }
        }
        // -1 leads to the default material further down.
        if (!haveMaterials) std::fill(materialIndex.begin(), materialIndex.end(), -1);
        const auto mats = graph.sources(model.id, "Material");
        // The layer's indexes count into this list, so it has to keep the order of the links.
        std::vector<const Object*> modelMaterials;
        for (auto [m, how] : mats)
            if (how.empty()) modelMaterials.push_back(m);

        // Skin: clusters' control points and weights.
        struct Cluster {
            std::string name;
            DMat offset;
            std::vector<int64_t> indexes;
            std::vector<double> weights;
        };
        std::vector<Cluster> clusters;
        // A skin hangs below the geometry, its clusters below the skin, and the model that moves a
        // cluster's points below the cluster. A cluster without such a model is dropped.
        for (auto [skin, how] : graph.sources(geo.id, "Deformer")) {
            if (!how.empty() || skin->subclass != "Skin") continue;
            for (auto [cl, ch] : graph.sources(skin->id, "Deformer")) {
                if (!ch.empty() || cl->subclass != "Cluster") continue;
                const Object* target = nullptr;
                for (auto [m, mh] : graph.sources(cl->id, "Model"))
                    if (mh.empty()) { target = m; break; }
                if (!target) continue;
                Cluster c;
                c.name = std::string(target->name);
                auto named = nodeOfModel.find(target->id);
                // The node's unique name replaces the stored one, so that two bones of one name
                // are not confused. The stored name remains for a model outside the tree.
                if (named != nodeOfModel.end()) c.name = nodes[size_t(named->second)].name;
                const Node* ix = doc.child(*cl->node, "Indexes");
                const Node* wx = doc.child(*cl->node, "Weights");
                const Node* link = doc.child(*cl->node, "TransformLink");
                if (ix && !readArray(doc, doc.property(*ix, 0), c.indexes)) continue;
                if (wx && !readArray(doc, doc.property(*wx, 0), c.weights)) continue;
                std::vector<double> tl;
                DMat linkMatrix;
                // Number 12 is row 0 of column 3, the x translation. Without exactly 16 numbers
                // the link matrix stays the identity.
                if (link && readArray(doc, doc.property(*link, 0), tl) && tl.size() == 16)
                    for (int r = 0; r < 4; ++r)
                        for (int k = 0; k < 4; ++k) linkMatrix.m[r][k] = tl[size_t(k * 4 + r)];  // stored by columns
                DMat inverse;
                if (!inverted(linkMatrix, inverse)) inverse = DMat{};
                // Goes from the mesh's coordinates to the world by its rest placement, and from
                // there into the bone's space at bind time.
                c.offset = inverse * world;
                clusters.push_back(std::move(c));
            }
        }
        // Control point -> the clusters' (cluster, weight) pairs.
        // Those of control point p are pairs[start[p]] to pairs[start[p + 1]], in cluster order.
        std::vector<uint32_t> influenceStart;
        std::vector<std::pair<uint32_t, float>> influencePairs;
        if (!clusters.empty()) {
            // Counts go one place to the right, so the running sum below turns them into starts:
            // control points with 2, 0 and 1 weights give 0, 2, 2, 3.
            influenceStart.assign(controlPoints + 1, 0);
            for (const Cluster& c : clusters)
                for (size_t i = 0; i < c.indexes.size() && i < c.weights.size(); ++i)
                    if (c.indexes[i] >= 0 && size_t(c.indexes[i]) < controlPoints) ++influenceStart[size_t(c.indexes[i]) + 1];
            for (size_t p = 0; p < controlPoints; ++p) influenceStart[p + 1] += influenceStart[p];
            influencePairs.resize(influenceStart[controlPoints]);
            // The next free slot of each control point. The test on the index below has to match
            // the counting pass, or the pairs would overrun their neighbours.
            std::vector<uint32_t> fill(influenceStart.begin(), influenceStart.end() - 1);
            for (size_t k = 0; k < clusters.size(); ++k) {
                const Cluster& c = clusters[k];
                for (size_t i = 0; i < c.indexes.size() && i < c.weights.size(); ++i)
                    if (c.indexes[i] >= 0 && size_t(c.indexes[i]) < controlPoints)
                        influencePairs[fill[size_t(c.indexes[i])]++] = {uint32_t(k), float(c.weights[i])};
            }
        }
        // May be called only when there are clusters, because influenceStart is empty otherwise.
        const auto influences = [&](int32_t control) {
            return std::span<const std::pair<uint32_t, float>>(influencePairs.data() + influenceStart[size_t(control)],
                                                               influenceStart[size_t(control) + 1] - influenceStart[size_t(control)]);
        };
        int64_t shapes = 0;
        for (auto [bs, how] : graph.sources(geo.id, "Deformer")) {
            if (!how.empty() || bs->subclass != "BlendShape") continue;
            for (auto [channelObj, chh] : graph.sources(bs->id, "Deformer"))
                if (chh.empty() && channelObj->subclass == "BlendShapeChannel")
                    for (auto [shape, sh] : graph.sources(channelObj->id, "Geometry")) shapes += sh.empty() && shape->subclass == "Shape";
        }

        // One mesh per material in the order of first use, each split by kind of face.
        std::vector<int64_t> order;
        // Material index to its place in order. Polygons are grouped by first use, so the meshes
        // come out in the order in which the file first needs their materials.
        std::unordered_map<int64_t, uint32_t> slotOf;
        std::vector<std::vector<uint32_t>> polygonsOf;
        for (size_t p = 0; p < polygons; ++p) {
            auto [it, fresh] = slotOf.try_emplace(materialIndex[p], uint32_t(order.size()));
            if (fresh) order.push_back(materialIndex[p]), polygonsOf.emplace_back();
            polygonsOf[it->second].push_back(uint32_t(p));
        }
        for (size_t slot = 0; slot < order.size(); ++slot) {
            const int64_t m = order[slot];
            // An index past the model's materials, or -1, gets the default material.
            const Object* mo = m >= 0 && size_t(m) < modelMaterials.size() ? modelMaterials[size_t(m)] : nullptr;
            const int mat = material(mo);
            // Kind 0 is points, 1 lines, 2 triangles and 3 polygons of four or more corners.
            for (int kind = 0; kind < 4; ++kind) {
                Mesh out;
                out.material = mat;
                out.placement = world;
                out.placementFloat = placementFloat;
                out.uvSets = uvSets;
                out.shapes = shapes;
                std::vector<uint32_t> picked;
                for (uint32_t p : polygonsOf[slot]) {
                    const uint32_t n = polygonStart[p + 1] - polygonStart[p];
                    if (n == 0 || (n >= 4 ? 3 : int(n) - 1) != kind) continue;
                    out.faceSizes.push_back(n);
                    for (uint32_t c = polygonStart[p]; c < polygonStart[p + 1]; ++c) picked.push_back(c);
                }
                // A kind without faces makes no mesh, and fillMesh depends on at least one corner
                // being there.
                if (picked.empty()) continue;
                fillMesh(out, picked, vertices, cornerVertex, haveNormals ? &normals : nullptr, haveUvs ? &uvs : nullptr,
                         haveColours ? &colours : nullptr, kind);
                // One bone per cluster in the same order, so that bones[k] and cluster k match
                // while the weights are filled in.
                for (size_t k = 0; k < clusters.size(); ++k) {
                    Bone b;
                    b.name = clusters[k].name;
                    b.offset = clusters[k].offset;
                    out.bones.push_back(std::move(b));
                }
                // Weights per joined vertex, bones without any dropped.
                if (!clusters.empty()) {
                    // A first pass counts the weights of each bone, so that the budget is tested
                    // and the exact space reserved before anything is stored. Joined vertices can
                    // repeat a control point's weights many times, which the file's size alone
                    // does not bound.
                    std::vector<size_t> perBone(clusters.size(), 0);
                    uint64_t total = 0;
                    for (uint32_t vtx = 0; vtx < out.vertices.size(); ++vtx) {
                        const auto list = influences(joinedControl[vtx]);
                        total += list.size();
                        if (total > weightBudget) {
                            tooLarge = true;
                            return;
                        }
                        for (auto [k, w] : list) ++perBone[k];
                    }
                    weightBudget -= total;
                    for (size_t k = 0; k < clusters.size(); ++k) out.bones[k].weights.reserve(perBone[k]);
                    for (uint32_t vtx = 0; vtx < out.vertices.size(); ++vtx)
                        for (auto [k, w] : influences(joinedControl[vtx])) out.bones[k].weights.push_back({vtx, w});
                    // Empty bones go only now, since removing them earlier would break the match
                    // between bones and clusters.
                    out.bones.erase(std::remove_if(out.bones.begin(), out.bones.end(), [](const Bone& b) { return b.weights.empty(); }),
                                    out.bones.end());
                }
                nodes[size_t(node)].meshes.push_back(int(meshes.size()));
                meshes.push_back(std::move(out));
            }
        }
    }

    // The corners of one mesh as its vertices, equal ones joined (first use kept), with
    // layers the mesh cannot use dropped as assimp's checks drop them.
    std::vector<int32_t> joinedControl;  // the control point of each joined vertex
    // Needs at least one picked corner. It also rewrites joinedControl, which convertMesh must
    // read before the next call.
    void fillMesh(Mesh& out, const std::vector<uint32_t>& picked, const std::vector<double>& vertices,
                  const std::vector<int32_t>& cornerVertex, const std::vector<std::array<double, 3>>* normals,
                  const std::vector<std::array<double, 2>>* uvs, const std::vector<std::array<double, 4>>* colours, int kind) {
        // Values are judged after rounding to float, as they are stored: a component of 1e-60 is
        // zero by then, and one of 1e60 is infinite.
        const auto f = [](double d) { return double(float(d)); };
        // Normals: none for points and lines, none when any is zero or not finite.
        bool useNormals = normals && kind >= 2;
        if (useNormals)
            for (uint32_t c : picked) {
                const auto& n = (*normals)[c];
                const double l = f(n[0]) * f(n[0]) + f(n[1]) * f(n[1]) + f(n[2]) * f(n[2]);
                if (!std::isfinite(l) || l == 0) { useNormals = false; break; }
            }
        // Texture coordinates: none when all are the same or any is not finite.
        bool useUvs = uvs != nullptr;
        if (useUvs) {
            bool allSame = true;
            const auto& first = (*uvs)[picked[0]];
            for (uint32_t c : picked) {
                const auto& t = (*uvs)[c];
                if (!std::isfinite(float(t[0])) || !std::isfinite(float(t[1]))) { useUvs = false; break; }
                if (float(t[0]) != float(first[0]) || float(t[1]) != float(first[1])) allSame = false;
            }
            // A single corner trivially has equal coordinates, so a lone point keeps its own.
            if (allSame && picked.size() > 1) useUvs = false;
        }
        if (!useUvs && out.uvSets > 0) --out.uvSets;
        // Corners at the same place join where their other values differ by at most 1e-5: each
        // place keeps the chain of its joined vertices in the order they came, and a corner is
        // compared with the first 64 of them.
        const auto placeHash = [](const std::array<float, 3>& k) {
            uint64_t h = 1469598103934665603ull;
            for (float v : k) {
                uint32_t b;
                // Adding zero turns -0 into +0. The two compare equal below, so they must have the
                // same hash as well.
                const float f = v + 0.0f;
                std::memcpy(&b, &f, 4);
                h = (h ^ b) * 1099511628211ull;
            }
            // Folds the high bits into the low ones, because the slot is taken from the low bits
            // alone.
            return h ^ (h >> 29);
        };
        struct Place {
            std::array<float, 3> at;
            uint32_t first, last;
        };
        constexpr uint32_t kNone = UINT32_MAX;
        // Squared distances are compared with a squared limit, which saves the square root.
        constexpr float kSquareEpsilon = 1e-5f * 1e-5f;
        std::vector<Place> places;
        // An open-addressed table whose size is a power of two and at least twice the corners: 10
        // corners give 32 slots. It is at most half full, so a probe always meets an empty slot
        // and ends.
        std::vector<uint32_t> placeSlots(std::bit_ceil(std::max<size_t>(picked.size() * 2, 16)), kNone);
        const size_t mask = placeSlots.size() - 1;
        // Next vertex in the chain at the same place. It grows in step with kept, joinedControl
        // and out.vertices.
        std::vector<uint32_t> nextAtPlace;       // of each joined vertex
        std::vector<std::array<float, 9>> kept;  // normal, uv, colour of each joined vertex
        kept.reserve(picked.size());
        nextAtPlace.reserve(picked.size());
        out.vertices.reserve(picked.size());
        out.indices.reserve(picked.size());
        if (useNormals) out.normals.reserve(picked.size());
        if (useUvs) out.uvs.reserve(picked.size());
        if (colours) out.colours.reserve(picked.size());
        joinedControl.clear();
        for (uint32_t c : picked) {
            const int32_t cp = cornerVertex[c];
            const std::array<float, 3> place{float(vertices[size_t(cp) * 3]), float(vertices[size_t(cp) * 3 + 1]),
                                             float(vertices[size_t(cp) * 3 + 2])};
            // Layers the mesh does not use stay zero here and so cannot keep two corners apart.
            std::array<float, 9> value{};
            if (useNormals) for (int k = 0; k < 3; ++k) value[size_t(k)] = float((*normals)[c][size_t(k)]);
            if (useUvs) value[3] = float((*uvs)[c][0]), value[4] = float((*uvs)[c][1]);
            if (colours) for (int k = 0; k < 4; ++k) value[size_t(5 + k)] = float((*colours)[c][size_t(k)]);
            // Probing moves on by one slot until the place or a free slot is found. A position
            // that is not a number equals nothing, itself included, so each such corner opens a
            // new place.
            size_t slot = size_t(placeHash(place)) & mask;
            while (placeSlots[slot] != kNone && places[placeSlots[slot]].at != place) slot = (slot + 1) & mask;
            if (placeSlots[slot] == kNone) {
                placeSlots[slot] = uint32_t(places.size());
                places.push_back({place, kNone, kNone});
            }
            Place& same = places[placeSlots[slot]];
            uint32_t found = kNone;
            int compared = 0;
            // The limit of 64 keeps a place shared by very many different corners from costing
            // quadratic time. Past it an equal vertex may be stored twice, which changes nothing
            // in the shape.
            for (uint32_t u = same.first; u != kNone && compared < 64; u = nextAtPlace[u], ++compared) {
                const auto& o = kept[u];
                const auto sq = [&](int from, int n) {
                    float d = 0;
                    for (int k = from; k < from + n; ++k) d += (value[size_t(k)] - o[size_t(k)]) * (value[size_t(k)] - o[size_t(k)]);
                    return d;
                };
                // Normal, uv and colour are each held to the limit on their own, so small
                // differences in one do not add to those in another.
                if (sq(0, 3) > kSquareEpsilon || sq(3, 2) > kSquareEpsilon || sq(5, 4) > kSquareEpsilon) continue;
                found = u;
                break;
            }
            if (found == kNone) {
                found = uint32_t(out.vertices.size());
                nextAtPlace.push_back(kNone);
                // New vertices go to the end of the chain, so that the earliest match is the one
                // found.
                if (same.last != kNone) nextAtPlace[same.last] = found;
                else same.first = found;
                same.last = found;
                kept.push_back(value);
                out.vertices.push_back({place[0], place[1], place[2]});
                if (useNormals) out.normals.push_back({value[0], value[1], value[2]});
                if (useUvs) out.uvs.push_back({value[3], value[4]});
                if (colours) out.colours.push_back({value[5], value[6], value[7], value[8]});
                // Corners join by place and not by control point. Where two control points
                // coincide, the joined vertex keeps the first one's number and takes its skin
                // weights.
                joinedControl.push_back(cp);
            }
            out.indices.push_back(found);
        }
    }

    // Animation: per stack, the curves of its layers on the models' transforms.
    void convertAnimations() {
        for (const Object& stack : graph.objects) {
            if (stack.kind != "AnimationStack") continue;
            const Props sp = props(stack, "AnimationStack.FbxAnimStack");
            int64_t start = int64_t(sp.number("LocalStart", 0)), stop = int64_t(sp.number("LocalStop", 0));
            // Read again as integers: a tick count beyond 2^53 would lose its last digits in a
            // double.
            if (const Node* ls = sp.find("LocalStart"); ls && ls->propertyCount > 4) start = integer(doc.property(*ls, 4));
            if (const Node* ls = sp.find("LocalStop"); ls && ls->propertyCount > 4) stop = integer(doc.property(*ls, 4));
            // Both limits at zero mean that the stack states no window.
            const bool window = start != 0 || stop != 0;
            // The margin of 20000 leaves room for the 10000 ticks that curvesOf subtracts and
            // adds, which would otherwise overflow.
            if (!window) start = std::numeric_limits<int64_t>::min() + 20000, stop = std::numeric_limits<int64_t>::max() - 20000;
            // Curve nodes by the model they move.
            std::map<int64_t, std::vector<std::pair<const Object*, std::string_view>>> byModel;
            // Keeps the models in the order they were first met, since the map sorts them by id.
            std::vector<int64_t> modelOrder;
            for (auto [layerObj, lh] : graph.sources(stack.id, "AnimationLayer")) {
                if (!lh.empty()) continue;
                for (auto [cn, ch] : graph.sources(layerObj->id, "AnimationCurveNode")) {
                    if (!ch.empty()) continue;
                    // A curve node counts for the first model property it drives; links to a model
                    // without a property are ignored.
                    for (auto [target, prop] : graph.destinations(cn->id, "Model")) {
                        if (prop.empty()) continue;
                        if (!byModel.count(target->id)) modelOrder.push_back(target->id);
                        byModel[target->id].push_back({cn, prop});
                        break;
                    }
                }
            }
            Animation a;
            a.name = std::string(stack.name);
            double minTime = std::numeric_limits<double>::max(), maxTime = std::numeric_limits<double>::lowest();
            for (int64_t modelId : modelOrder) {
                auto nodeIt = nodeOfModel.find(modelId);
                const Object* model = graph.object(modelId);
                if (!model) continue;
                Channel c;
                if (!nodeChannel(*model, byModel[modelId], start, stop, c, minTime, maxTime)) continue;
                c.node = nodeIt == nodeOfModel.end() ? -1 : nodeIt->second;
                a.channels.push_back(std::move(c));
            }
            if (a.channels.empty()) continue;
            // Without a window the motion runs from the earliest to the latest key over all its
            // channels.
            const double from = window ? double(start) / kTicksPerSecond : minTime;
            const double to = window ? double(stop) / kTicksPerSecond : maxTime;
            for (Channel& c : a.channels)
                for (double& t : c.times) t -= from;
            a.seconds = to - from;
            animations.push_back(std::move(a));
        }
    }

    struct Curve {
        std::vector<int64_t> times;
        std::vector<double> values;
        int axis = 0;
    };

    // The curves of one transform property, within the stack's window.
    std::vector<Curve> curvesOf(const std::vector<const Object*>& curveNodes, int64_t start, int64_t stop) {
        std::vector<Curve> out;
        for (const Object* cn : curveNodes) {
            for (auto [curve, how] : graph.sources(cn->id, "AnimationCurve")) {
                // The link's property names the component the curve drives; curves on anything
                // else are ignored.
                int axis = how == "d|X" ? 0 : how == "d|Y" ? 1 : how == "d|Z" ? 2 : -1;
                if (axis < 0) continue;
                std::vector<int64_t> times;
                std::vector<double> values;
                const Node* kt = doc.child(*curve->node, "KeyTime");
                const Node* kv = doc.child(*curve->node, "KeyValueFloat");
                if (!kt || !kv || !readArray(doc, doc.property(*kt, 0), times) || !readArray(doc, doc.property(*kv, 0), values)) continue;
                // Times and values must pair up one to one, or the curve is left out.
                if (times.size() != values.size() || times.empty()) continue;
                Curve c;
                c.axis = axis;
                // Keys up to 10000 ticks outside the window, about 0.2 microseconds, still count,
                // so one on the edge is not lost to rounding. A curve with no key inside stays in
                // the list without keys.
                for (size_t i = 0; i < times.size(); ++i)
                    if (times[i] >= start - 10000 && times[i] <= stop + 10000) c.times.push_back(times[i]), c.values.push_back(double(float(values[i])));
                out.push_back(std::move(c));
            }
        }
        return out;
    }

    // Each time at which any of the curves has a key, once and in rising order.
    static std::vector<int64_t> unionOfTimes(const std::vector<Curve>& curves) {
        std::vector<int64_t> t;
        for (const Curve& c : curves) t.insert(t.end(), c.times.begin(), c.times.end());
        std::sort(t.begin(), t.end());
        t.erase(std::unique(t.begin(), t.end()), t.end());
        return t;
    }

    // The curves' values at `time`, each linear between its keys, `def` where a curve is missing.
    static DVec valueAt(const std::vector<Curve>& curves, int64_t time, DVec def) {
        double r[3] = {def.x, def.y, def.z};
        for (const Curve& c : curves) {
            if (c.times.empty()) continue;
            // The first key after the time, found by binary search, so a curve's times must rise.
            // Before the first key and after the last, both indexes meet and the end value holds.
            // With keys 2 and 4 at ticks 0 and 100, tick 25 has i0 = 0, i1 = 1 and gives 2.5.
            auto it = std::upper_bound(c.times.begin(), c.times.end(), time);
            size_t i1 = size_t(it - c.times.begin());
            const size_t i0 = i1 > 0 ? i1 - 1 : 0;
            if (i1 >= c.times.size()) i1 = c.times.size() - 1;
            const int64_t ta = c.times[i0], tb = c.times[i1];
            const double u = tb == ta ? 0.0 : double(float(double(time - ta) / double(tb - ta)));
            r[c.axis] = c.values[i0] + (c.values[i1] - c.values[i0]) * u;
        }
        return {r[0], r[1], r[2]};
    }

    // True when a property's curves change nothing: a single curve node with exactly one key on
    // each axis, equal to the model's fixed value. Such a property then makes no channel.
    bool redundant(const Props& p, std::string_view property, const std::vector<const Object*>& curveNodes, DVec def) {
        if (curveNodes.size() != 1) return false;
        std::map<std::string_view, const Object*> sub;
        for (auto [curve, how] : graph.sources(curveNodes[0]->id, "AnimationCurve")) sub.emplace(how, curve);
        double v[3];
        int k = 0;
        for (const char* axis : {"d|X", "d|Y", "d|Z"}) {
            auto it = sub.find(axis);
            // An axis without a curve would take a default in valueAt and not the fixed value, so
            // the property cannot be called unchanged.
            if (it == sub.end()) return false;
            const Node* kv = doc.child(*it->second->node, "KeyValueFloat");
            std::vector<double> values;
            if (!kv || !readArray(doc, doc.property(*kv, 0), values) || values.size() != 1) return false;
            v[k++] = values[0];
        }
        const DVec s = p.vector(property, def);
        const DVec d{double(float(v[0])) - double(float(s.x)), double(float(v[1])) - double(float(s.y)), double(float(v[2])) - double(float(s.z))};
        return d.squareLength() < double(std::numeric_limits<float>::epsilon());
    }

    // Builds the channel of one model and widens minTime and maxTime by its keys. Returns false
    // when no curve moves the model or none has a key in the window.
    bool nodeChannel(const Object& model, const std::vector<std::pair<const Object*, std::string_view>>& curveNodes, int64_t start,
                 int64_t stop, Channel& out, double& minTime, double& maxTime) {
        const Props p = props(model, "Model.FbxNode");
        std::map<std::string_view, std::vector<const Object*>> byProperty;
        // Curve nodes without curves are dropped here, so they neither count in redundant nor
        // start a channel.
        for (auto [cn, prop] : curveNodes)
            if (!graph.sources(cn->id, "AnimationCurve").empty()) byProperty[prop].push_back(cn);
        static const char* kMoving[] = {"Lcl Translation", "Lcl Rotation", "Lcl Scaling"};
        std::map<std::string_view, std::vector<Curve>> curves;
        for (const char* name : kMoving) {
            auto it = byProperty.find(name);
            if (it == byProperty.end()) continue;
            const DVec def = std::string_view(name) == "Lcl Scaling" ? DVec{1, 1, 1} : DVec{};
            if (redundant(p, name, it->second, def)) continue;
            curves[name] = curvesOf(it->second, start, stop);
        }
        if (curves.empty()) return false;
        Parts base = partsOf(p);
        const auto moving = [](const DVec& v, DVec is) { return v.x != is.x || v.y != is.y || v.z != is.z; };
        const DVec none{}, ones{1, 1, 1};
        // The geometric transform does not enter the node's matrix, but its presence is enough to
        // select the form with separate parts.
        const bool geometric = moving(p.vector("GeometricTranslation", {}), none) ||
                               moving(p.vector("GeometricRotation", {}), none) ||
                               moving(p.vector("GeometricScaling", ones), ones);
        if (geometric || moving(base.roff, none) || moving(base.rp, none) || moving(base.pre, none) ||
            moving(base.post, none) || moving(base.soff, none) || moving(base.sp, none)) {
            // Each part keyed alone (parts without curves stand at zero, scaling at one).
            out.parts = true;
            DMat post = eulerMatrix(0, base.post), postInverse;
            if (!inverted(post, postInverse)) postInverse = DMat{};
            // The fixed factors of the transform formula, gathered between the three moving ones,
            // so that T afterT R afterR S afterS multiplies out to the same product as
            // transformOf.
            out.afterT = DMat::translation(base.roff) * DMat::translation(base.rp) * eulerMatrix(0, base.pre);
            out.afterR = postInverse * DMat::translation(base.rp * -1.0) * DMat::translation(base.soff) * DMat::translation(base.sp);
            out.afterS = DMat::translation(base.sp * -1.0);
            out.t0 = base.t, out.s0 = base.s, out.r0 = quatOf(eulerMatrix(base.order, base.r));
            for (auto& [name, list] : curves) {
                // Each property keeps its own key times in this form instead of sharing one list.
                const std::vector<int64_t> times = unionOfTimes(list);
                const bool scaling = name == "Lcl Scaling";
                DQuat last{};
                for (int64_t time : times) {
                    // An axis without a curve stands at 0 here, or at 1 for scaling, whatever the
                    // model's fixed value is.
                    const DVec v = valueAt(list, time, scaling ? ones : none);
                    const double seconds = double(time) / kTicksPerSecond;
                    minTime = std::min(minTime, seconds);
                    maxTime = std::max(maxTime, seconds);
                    if (name == "Lcl Translation") {
                        out.tTimes.push_back(seconds), out.t.push_back(v);
                    } else if (scaling) {
                        out.sTimes.push_back(seconds), out.s.push_back(v);
                    } else {
                        DQuat r = quatOf(eulerMatrix(base.order, v));
                        // Of the two signs for one rotation the one nearer the previous key is
                        // kept, so neighbouring keys do not jump to the opposite quaternion. The
                        // first key is compared with the identity.
                        if (r.w * last.w + r.x * last.x + r.y * last.y + r.z * last.z < 0) r = {-r.w, -r.x, -r.y, -r.z};
                        last = r;
                        out.rTimes.push_back(seconds), out.r.push_back(r);
                    }
                }
            }
            // False when all keys lay outside the window.
            return out.keyed();
        }
        std::vector<Curve> all;
        // The curves of all moving properties are pooled, because a whole-transform key needs a
        // value for each part at each time.
        for (auto& [name, list] : curves) all.insert(all.end(), list.begin(), list.end());
        const std::vector<int64_t> times = unionOfTimes(all);
        if (times.empty()) return false;
        DQuat last{};
        for (int64_t time : times) {
            // Starts from the fixed values, so a property without curves keeps them at each key.
            Parts k = base;
            for (auto& [name, list] : curves) {
                DVec* field = name == "Lcl Translation" ? &k.t : name == "Lcl Rotation" ? &k.r : &k.s;
                const DVec def = name == "Lcl Scaling" ? DVec{1, 1, 1} : DVec{};
                *field = valueAt(list, time, def);
            }
            DVec s, t;
            DQuat r;
            // The matrix is split again, so between keys the translation, rotation and scale are
            // blended, not the Euler angles.
            decompose(transformOf(k), s, r, t);
            if (r.w * last.w + r.x * last.x + r.y * last.y + r.z * last.z < 0) r = {-r.w, -r.x, -r.y, -r.z};
            last = r;
            const double seconds = double(time) / kTicksPerSecond;
            minTime = std::min(minTime, seconds);
            maxTime = std::max(maxTime, seconds);
            out.times.push_back(seconds);
            out.t.push_back(t);
            out.r.push_back(r);
            out.s.push_back(s);
        }
        return true;
    }
};

// ---------------------------------------------------------------------------------------------
// From the converted scene into the Scene, as the assimp reader places it.

struct Placer {
    // Both references must outlive this object; it lives only during readOwnFbxScene.
    const Converter& c;
    const std::string& path;
    Scene& scene;
    // Metres per file unit, set in read before any point is converted.
    double scale = 1;
    // Material to scene group, -1 until a mesh uses it, so unused materials leave no group behind.
    std::vector<int> groupOf;
    std::vector<int> textureOf;
    std::unordered_map<std::string, int> textureNamed;
    bool anyColours = false;

    // World matrix of each node at rest, indexed like the converter's nodes.
    std::vector<DMat> restWorld;
    std::unordered_map<std::string, int> nodeNamed;
    // Bone number of each node, -1 for nodes that are not bones. Bone 0 belongs to no node, so a
    // value above zero is the test for a real bone.
    std::vector<int> boneOfNode;
    // This and the next three lists are indexed by bone and grow together; entry 0 is the root
    // bone, which has no node.
    std::vector<int> nodeOfBone{-1};
    std::vector<DMat> inverseBind{DMat()};
    std::vector<DVec> originOfBone{DVec()};
    std::vector<Vec3> recordOrigin{Vec3{}};
    // One entry per scene position, in the same order.
    std::vector<SceneSkinVertex> skin;
    int64_t nodeMotions = 0;

    Placer(const Converter& conv, const std::string& at, Scene& out) : c(conv), path(at), scene(out) {}

    // Lengths go from file units through metres to model units, and z is negated to change the
    // handedness: in centimetres (100, 0, 50) becomes (10, 0, -5).
    Vec3 recordPoint(const DVec& p) const {
        return {finite(float(p.x * scale * kUnitsPerMetre)), finite(float(p.y * scale * kUnitsPerMetre)),
                finite(float(-p.z * scale * kUnitsPerMetre))};
    }

    // Returns the scene's texture for an entry of textureFiles, adding it at first use; -1 passes
    // through as no texture.
    int texture(int file) {
        if (file < 0) return -1;
        if (textureOf[size_t(file)] >= 0) return textureOf[size_t(file)];
        const TextureFile& f = c.textureFiles[size_t(file)];
        // Textures of one file name are one.
        if (auto it = textureNamed.find(f.name); it != textureNamed.end()) return textureOf[size_t(file)] = it->second;
        SceneTexture t;
        const int index = int(scene.textures.size());
        if (f.video) {
            const Node* content = c.doc.child(*f.video->node, "Content");
            const std::string_view bytes = text(content ? c.doc.property(*content, 0) : nullptr);
            t.bytes.assign(reinterpret_cast<const uint8_t*>(bytes.data()), reinterpret_cast<const uint8_t*>(bytes.data()) + bytes.size());
            // JPEG data starts with FF D8. The content decides over the extension, so JPEG bytes
            // stored under another extension are still named .jpg.
            const bool jpeg = t.bytes.size() > 2 && t.bytes[0] == 0xFF && t.bytes[1] == 0xD8;
            std::string hint = extensionOf(fileNameOf(f.name));
            for (char& ch : hint) ch = char(std::tolower(uint8_t(ch)));
            // Embedded images are named after the model, with their index keeping them apart: the
            // first one in body.fbx, stored as skin.tga, becomes body_0.tga.
            t.name = sjisName(stemOf(path) + "_" + std::to_string(index) + (jpeg ? ".jpg" : hint.empty() || hint == "png" ? ".png" : "." + hint));
        } else {
            t.name = sjisName(f.name);
            // An image outside the file is looked for starting from the model's own folder.
            t.file = findImageFile(t.name, folderOf(path));
        }
        scene.textures.push_back(std::move(t));
        textureNamed.emplace(f.name, index);
        return textureOf[size_t(file)] = index;
    }

    // Returns the scene group of a material, creating it at first use. A number out of range falls
    // back to material 0.
    int group(int material) {
        if (material < 0 || size_t(material) >= groupOf.size()) material = 0;
        if (groupOf.empty()) return -1;
        if (groupOf[size_t(material)] >= 0) return groupOf[size_t(material)];
        const Material& m = c.materials[size_t(material)];
        SceneGroup g;
        g.name = sjisName(m.name);
        g.colour = m.colour;
        g.specularEnabled = m.specular ? 1 : 0;
        g.texture = texture(m.texture);
        groupOf[size_t(material)] = int(scene.groups.size());
        scene.groups.push_back(g);
        return groupOf[size_t(material)];
    }

    // Appends one mesh to the scene. If one of its bones became a joint, the vertices are placed
    // by the bind pose and weighted; otherwise they are placed by the node and follow a single
    // bone.
    void mesh(const Mesh& m, const DMat& nodeWorld, int node) {
        DMat world = nodeWorld;
        int firstBone = -1;
        for (const Bone& b : m.bones) {
            auto it = nodeNamed.find(b.name);
            if (it == nodeNamed.end() || boneOfNode[size_t(it->second)] <= 0) continue;
            firstBone = boneOfNode[size_t(it->second)];
            DMat bind;
            // Undoing the bone's inverse bind after the mesh's offset gives the mesh's place in
            // the bind pose, where its vertices have to stand for the weights to fit. One usable
            // bone is enough to find it.
            if (inverted(inverseBind[size_t(firstBone)], bind)) world = bind * b.offset;
            break;
        }
        const uint32_t skinBase = uint32_t(skin.size());
        SceneSkinVertex rigid;
        rigid.count = 1;
        rigid.weights[0] = 1;
        // A mesh without bones follows its own node's bone, or the root bone when the node is not
        // one.
        rigid.bones[0] = firstBone >= 0 ? 0 : std::max(0, boneOfNode[size_t(node)]);
        // A skinned vertex starts without influences and gets them from the bones below.
        skin.resize(skin.size() + m.vertices.size(), firstBone >= 0 ? SceneSkinVertex{} : rigid);
        if (firstBone >= 0) {
            for (const Bone& b : m.bones) {
                auto it = nodeNamed.find(b.name);
                if (it == nodeNamed.end() || boneOfNode[size_t(it->second)] <= 0) continue;
                const int bone = boneOfNode[size_t(it->second)];
                for (auto [vertex, weight] : b.weights)
                    if (vertex < m.vertices.size()) addInfluence(skin[skinBase + vertex], bone, weight);
            }
        }
        const int g = group(m.material);
        // In floats, as assimp places them; normals turn by the inverse transpose.
        const FMat w = firstBone >= 0 ? FMat::of(world) : m.placementFloat;
        const float a1 = w.m[0][0], a2 = w.m[0][1], a3 = w.m[0][2], b1 = w.m[1][0], b2 = w.m[1][1], b3 = w.m[1][2],
                    c1 = w.m[2][0], c2 = w.m[2][1], c3 = w.m[2][2];
        // Worked out from the upper 3x3 part in floats. If it cannot be inverted the identity
        // stays, and normals keep their direction.
        const float det = a1 * b2 * c3 - a1 * b3 * c2 + a2 * b3 * c1 - a2 * b1 * c3 + a3 * b1 * c2 - a3 * b2 * c1;
        float inv[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
        if (det != 0 && std::isfinite(det)) {
            const float k = 1.0f / det;
            inv[0][0] = k * (b2 * c3 - b3 * c2), inv[0][1] = -k * (a2 * c3 - a3 * c2), inv[0][2] = k * (a2 * b3 - a3 * b2);
            inv[1][0] = -k * (b1 * c3 - b3 * c1), inv[1][1] = k * (a1 * c3 - a3 * c1), inv[1][2] = -k * (a1 * b3 - a3 * b1);
            inv[2][0] = k * (b1 * c2 - b2 * c1), inv[2][1] = -k * (a1 * c2 - a2 * c1), inv[2][2] = k * (a1 * b2 - a2 * b1);
        }
        // Negating z reverses the winding of a face once, and a mirroring placement reverses it a
        // second time; addScenePolygon is told which case holds.
        const bool mirrored = world.determinant() < 0;
        // The mesh's indexes count from 0, so they are shifted by what the scene already holds.
        const uint32_t base = uint32_t(scene.positions.size());
        const uint32_t normalBase = uint32_t(scene.normals.size());
        const uint32_t uvBase = uint32_t(scene.uvs.size());
        const uint32_t colourBase = uint32_t(scene.colours.size());
        const bool colours = !m.colours.empty();
        anyColours = anyColours || colours;
        // Taken after group has run, since adding a group could move the vector and leave the
        // reference dangling.
        const SceneGroup& sg = scene.groups[size_t(g)];
        for (size_t v = 0; v < m.vertices.size(); ++v) {
            const float x = float(m.vertices[v].x), y = float(m.vertices[v].y), z = float(m.vertices[v].z);
            const float px = w.m[0][0] * x + w.m[0][1] * y + w.m[0][2] * z + w.m[0][3];
            const float py = w.m[1][0] * x + w.m[1][1] * y + w.m[1][2] * z + w.m[1][3];
            const float pz = w.m[2][0] * x + w.m[2][1] * y + w.m[2][2] * z + w.m[2][3];
            scene.positions.push_back({float(px * scale * kUnitsPerMetre), float(py * scale * kUnitsPerMetre),
                                       float(-pz * scale * kUnitsPerMetre)});
            Vec3 n{};
            if (!m.normals.empty()) {
                const float nx = float(m.normals[v].x), ny = float(m.normals[v].y), nz = float(m.normals[v].z);
                // Rows and columns of the inverse are swapped here, which is the transpose. Under
                // a scaling this keeps normals perpendicular to their surface.
                const float dx = inv[0][0] * nx + inv[1][0] * ny + inv[2][0] * nz;
                const float dy = inv[0][1] * nx + inv[1][1] * ny + inv[2][1] * nz;
                const float dz = inv[0][2] * nx + inv[1][2] * ny + inv[2][2] * nz;
                const float l = std::sqrt(dx * dx + dy * dy + dz * dz);
                // A normal too short to have a direction stays zero. z is negated as it is for the
                // positions.
                if (l > 1e-20f && std::isfinite(l)) n = {dx / l, dy / l, -dz / l};
            }
            scene.normals.push_back(n);
            Uv t{};
            // The v coordinate is counted from the other edge of the image: 0.25 becomes 0.75.
            if (!m.uvs.empty()) t = {finite(float(m.uvs[v][0])), 1.0f - finite(float(m.uvs[v][1]))};
            scene.uvs.push_back(t);
            if (colours) {
                const auto& k = m.colours[v];
                scene.colours.push_back({channel(k[0]), channel(k[1]), channel(k[2]), channel(k[3])});
            } else {
                // One switch turns vertex colours on for the whole scene, so vertices without any
                // carry their group's colour and look the same either way.
                scene.colours.push_back({sg.colour[0], sg.colour[1], sg.colour[2], sg.colour[3]});
            }
        }
        std::vector<SceneCorner> corners;
        size_t at = 0;
        for (uint32_t n : m.faceSizes) {
            corners.clear();
            for (uint32_t k = 0; k < n; ++k) {
                const uint32_t i = m.indices[at + k];
                corners.push_back({base + i, normalBase + i, colourBase + i, uvBase + i});
            }
            at += n;
            addScenePolygon(scene, corners, uint32_t(g), !mirrored);
        }
    }

    // Must run before findJoints, which needs the world matrices and the names. It depends on
    // parents standing before their children.
    void listNodes() {
        restWorld.resize(c.nodes.size());
        for (size_t n = 0; n < c.nodes.size(); ++n) {
            const SceneNode& node = c.nodes[n];
            restWorld[n] = node.parent >= 0 ? restWorld[size_t(node.parent)] * node.local : node.local;
            nodeNamed.try_emplace(node.name, int(n));
        }
        boneOfNode.assign(c.nodes.size(), -1);
    }

    // Decides which nodes become bones: those that skins refer to, and those that carry an
    // unskinned mesh and move. Then it numbers them and works out their rest positions.
    void findJoints() {
        std::vector<bool> animated(c.nodes.size(), false);
        for (const Animation& a : c.animations)
            for (const Channel& ch : a.channels)
                if (ch.node >= 0) animated[size_t(ch.node)] = true;
        std::vector<bool> moved(c.nodes.size(), false);
        // A node moves when it or any node above it has a channel; the loop hands this down
        // because parents come first.
        for (size_t n = 0; n < c.nodes.size(); ++n)
            moved[n] = animated[n] || (c.nodes[n].parent >= 0 && moved[size_t(c.nodes[n].parent)]);
        std::vector<bool> joint(c.nodes.size(), false);
        std::vector<DMat> bindOf(c.nodes.size());
        for (size_t n = 0; n < c.nodes.size(); ++n) {
            for (int mi : c.nodes[n].meshes) {
                const Mesh& m = c.meshes[size_t(mi)];
                if (m.bones.empty()) {
                    DMat inverse;
                    // A rigid mesh under a moving node needs a bone to follow. Its bind pose is
                    // the node's place at rest.
                    if (moved[n] && !joint[n] && inverted(restWorld[n], inverse)) {
                        joint[n] = true;
                        bindOf[n] = inverse;
                    }
                    continue;
                }
                int rootNode = -1;
                const Bone* rootBone = nullptr;
                for (const Bone& b : m.bones) {
                    auto it = nodeNamed.find(b.name);
                    // The bone whose node comes first in the tree stands for the whole skin when
                    // the bind placement is worked out.
                    if (it != nodeNamed.end() && (rootNode < 0 || it->second < rootNode)) rootNode = it->second, rootBone = &b;
                }
                DMat bindShape = restWorld[n], meshInverse;
                // The mesh's placement as that bone sees it at rest. Where this cannot be
                // inverted, the node's own rest world is tried instead.
                if (rootBone) bindShape = restWorld[size_t(rootNode)] * rootBone->offset;
                bool placed = inverted(bindShape, meshInverse);
                if (!placed) placed = inverted(restWorld[n], meshInverse);
                for (const Bone& b : m.bones) {
                    auto it = nodeNamed.find(b.name);
                    // The first mesh that names a bone fixes its bind pose; later meshes reuse it.
                    if (it == nodeNamed.end() || joint[size_t(it->second)]) continue;
                    DMat probe;
                    if (!inverted(b.offset, probe)) continue;
                    joint[size_t(it->second)] = true;
                    // The offset starts from mesh coordinates. Putting the inverse of the
                    // placement in front makes it start from placed coordinates, so that one
                    // matrix per bone serves vertices already placed in the world.
                    bindOf[size_t(it->second)] = placed ? b.offset * meshInverse : b.offset;
                }
            }
        }
        for (size_t n = 0; n < c.nodes.size(); ++n) {
            if (!joint[n]) continue;
            // Numbers start at 1, as nodeOfBone already holds the root. Going through the nodes in
            // order gives a parent bone a lower number than its children.
            boneOfNode[n] = int(nodeOfBone.size());
            SceneBone bone;
            bone.name = sjisName(c.nodes[n].name);
            int above = c.nodes[n].parent;
            while (above >= 0 && !joint[size_t(above)]) above = c.nodes[size_t(above)].parent;
            // The nearest joint above becomes the parent, or the root bone. Nodes in between are
            // not lost: animations includes them in the world matrices.
            bone.parent = above >= 0 ? boneOfNode[size_t(above)] : 0;
            DMat bind;
            inverted(bindOf[n], bind);
            nodeOfBone.push_back(int(n));
            inverseBind.push_back(bindOf[n]);
            // The translation of the bind matrix is where the bone's origin stands in the bind
            // pose.
            originOfBone.push_back({bind.m[0][3], bind.m[1][3], bind.m[2][3]});
            recordOrigin.push_back(recordPoint(originOfBone.back()));
            const Vec3 o = recordOrigin.back(), p = recordOrigin[size_t(bone.parent)];
            // The rest pose holds plain offsets between origins, without rotations; animations
            // measures its poses against the same origins.
            bone.rest.position = {o.x - p.x, o.y - p.y, o.z - p.z};
            scene.bones.push_back(std::move(bone));
        }
        // The root goes in front at the end, which brings the positions in scene.bones in line
        // with the numbers handed out above. With no joints the list stays empty, and read then
        // treats the model as unskinned.
        if (!scene.bones.empty()) scene.bones.insert(scene.bones.begin(), SceneBone{});
    }

    // Value at a time between two keys. The cursor only moves forward, so the times asked of one
    // cursor must not go back, and there must be at least one key. Outside the keys the nearest
    // end value holds.
    template <class V>
    static V sampled(const std::vector<double>& times, const std::vector<V>& values, double time, size_t& cursor,
                     V (*blend)(const V&, const V&, double)) {
        const size_t n = times.size();
        while (cursor + 1 < n && times[cursor + 1] <= time) ++cursor;
        if (cursor + 1 >= n || !(time > times[cursor])) return values[cursor];
        const double span = times[cursor + 1] - times[cursor];
        const double u = span > 0 ? std::clamp((time - times[cursor]) / span, 0.0, 1.0) : 0.0;
        return blend(values[cursor], values[cursor + 1], u);
    }
    static DVec lerp(const DVec& a, const DVec& b, double u) { return a + (b - a) * u; }
    // A wrapper with the exact signature that sampled expects, as slerp takes its second argument
    // by value.
    static DQuat slerpOf(const DQuat& a, const DQuat& b, double u) { return slerp(a, b, u); }

    // Samples each motion at 60 frames per second into keys per bone: the node transforms at a
    // frame, their worlds, each bone's movement from its bind pose, and then the key relative to
    // its parent.
    void animations() {
        // A bone's world depends on all the nodes above it, so they are posed too. The climb stops
        // at a node already marked, as those above it are marked as well.
        std::vector<bool> needed(c.nodes.size(), false);
        for (size_t b = 1; b < nodeOfBone.size(); ++b)
            for (int n = nodeOfBone[b]; n >= 0 && !needed[size_t(n)]; n = c.nodes[size_t(n)].parent) needed[size_t(n)] = true;
        // In rising order, so a parent's world is ready before it is used.
        std::vector<int> placed;
        for (size_t n = 0; n < c.nodes.size(); ++n)
            if (needed[n]) placed.push_back(int(n));
        std::vector<std::vector<const Channel*>> kept;
        std::vector<const Animation*> sources;
        for (const Animation& an : c.animations) {
            std::vector<const Channel*> channels;
            for (const Channel& ch : an.channels)
                if (ch.node >= 0 && needed[size_t(ch.node)] && ch.keyed()) channels.push_back(&ch);
            if (channels.empty()) {
                // A stack that moves something but no bone is left out and counted for the report.
                nodeMotions += !an.channels.empty();
                continue;
            }
            kept.push_back(std::move(channels));
            sources.push_back(&an);
        }
        if (kept.empty()) return;
        // Motions past the limit still get a name and a length, but no keys.
        const size_t sampledMotions = std::min(kept.size(), size_t(kMaxMotions));
        const size_t boneCount = scene.bones.size();
        for (SceneBone& b : scene.bones) b.keys.assign(sampledMotions, {});
        std::vector<DMat> world(c.nodes.size()), local(c.nodes.size());
        // Entry 0 keeps its default pose throughout, since the loops over bones start at 1.
        std::vector<PosedBone> pose(boneCount);
        for (size_t mo = 0; mo < kept.size(); ++mo) {
            const Animation& an = *sources[mo];
            double end = an.seconds > 0 && std::isfinite(an.seconds) ? an.seconds : 0;
            // Without a usable length the motion ends at its last key.
            if (end == 0)
                for (const Channel* ch : kept[mo]) end = std::max(end, ch->lastTime());
            const double seconds = std::isfinite(end) ? end : 0;
            // At least one frame, so a stack with a single pose still becomes a motion.
            const int64_t length = int64_t(std::clamp(std::round(seconds * kFramesPerSecond), 1.0, double(kMaxMotionFrames)));
            SceneMotion motion;
            motion.name = sjisName(an.name.empty() ? "motion " + std::to_string(mo) : an.name);
            motion.length = int32_t(length);
            scene.motions.push_back(motion);
            if (mo >= sampledMotions) continue;
            const int64_t work = int64_t(sampledMotions) * int64_t(std::max(boneCount, placed.size()));
            // The budget is shared evenly. With 10 sampled motions and 50 bones the work is 500,
            // which leaves 4000 frames each; a motion of 10000 frames is then sampled at every
            // third one, rounded up so as not to exceed the share.
            const int64_t maxFrames = std::max<int64_t>(2, kKeyBudget / work);
            const int64_t step = std::max<int64_t>(1, (length + maxFrames - 1) / maxFrames);
            std::vector<int> channelOf(c.nodes.size(), -1);
            // If a node has two channels in one stack the first is used.
            for (size_t k = 0; k < kept[mo].size(); ++k)
                if (channelOf[size_t(kept[mo][k]->node)] < 0) channelOf[size_t(kept[mo][k]->node)] = int(k);
            // Separate cursors for translation, rotation and scaling, as their key times may
            // differ. They start afresh with each motion.
            std::vector<std::array<size_t, 3>> cursor(kept[mo].size(), {0, 0, 0});
            for (int64_t f = 0; f < length; f += step) {
                const double time = double(f) / kFramesPerSecond;
                for (int n : placed) {
                    DMat& l = local[size_t(n)];
                    // A node without a channel stays in its rest transform.
                    l = c.nodes[size_t(n)].local;
                    if (const int k = channelOf[size_t(n)]; k >= 0) {
                        const Channel& ch = *kept[mo][size_t(k)];
                        auto& cur = cursor[size_t(k)];
                        if (ch.parts) {
                            const DVec t = ch.tTimes.empty() ? ch.t0 : sampled(ch.tTimes, ch.t, time, cur[0], lerp);
                            DQuat r = ch.rTimes.empty() ? ch.r0 : sampled(ch.rTimes, ch.r, time, cur[1], slerpOf);
                            const DVec sc = ch.sTimes.empty() ? ch.s0 : sampled(ch.sTimes, ch.s, time, cur[2], lerp);
                            // Blending can leave the quaternion off unit length, and matrixOf
                            // would then scale the node.
                            normalise(r);
                            l = DMat::translation(t) * ch.afterT * matrixOf(r) * ch.afterR * DMat::scaling(sc) * ch.afterS;
                        } else {
                            const DVec t = sampled(ch.times, ch.t, time, cur[0], lerp);
                            DQuat r = sampled(ch.times, ch.r, time, cur[1], slerpOf);
                            const DVec sc = sampled(ch.times, ch.s, time, cur[2], lerp);
                            normalise(r);
                            l = compose(sc, r, t);
                        }
                    }
                    const int p = c.nodes[size_t(n)].parent;
                    world[size_t(n)] = p >= 0 ? world[size_t(p)] * l : l;
                }
                for (size_t b = 1; b < boneCount; ++b) {
                    // How the bone has moved since the bind pose: it takes a placed vertex to its
                    // posed position and is the identity while the bone rests.
                    const DMat a = world[size_t(nodeOfBone[b])] * inverseBind[b];
                    DVec sc, t;
                    DQuat r;
                    decompose(a, sc, r, t);
                    // Mirroring z turns a rotation (x, y, z, w) into (-x, -y, z, w). The record
                    // turns row vectors, which takes the conjugate, (x, y, -z, w).
                    Quat q{float(finiteOr(r.x, 0)), float(finiteOr(r.y, 0)), float(-finiteOr(r.z, 0)), float(finiteOr(r.w, 1))};
                    normaliseQuat(q);
                    pose[b] = {recordPoint(a * originOfBone[b]), q,
                               {float(finiteOr(sc.x, 1)), float(finiteOr(sc.y, 1)), float(finiteOr(sc.z, 1))}};
                    // The parent's pose for this frame is already there, because its number is
                    // lower.
                    const int pb = scene.bones[b].parent;
                    std::vector<Key>& list = scene.bones[b].keys[mo];
                    list.push_back(chainedKey(int32_t(f), recordOrigin[b], pose[b], recordOrigin[size_t(pb)], pose[size_t(pb)], list));
                    // The pose takes over the rotation that was stored, so the bones below are
                    // chained to the key as kept and not to the value before it.
                    pose[b].rotation = list.back().rotation;
                }
            }
            keepOneKeyWhereStill(scene, mo);
        }
    }

    // The order matters: nodes are listed before joints are found, joints must be known before
    // meshes are placed and weighted, and motions are sampled last because they need the finished
    // bones.
    void read() {
        // At least one entry, so that material 0 can be looked up even in a file without
        // materials.
        groupOf.assign(std::max<size_t>(1, c.materials.size()), -1);
        textureOf.assign(c.textureFiles.size(), -1);
        scale = c.metresPerUnit;
        listNodes();
        findJoints();
        size_t vertices = 0, faces = 0;
        for (const SceneNode& node : c.nodes)
            for (int mi : node.meshes) {
                vertices += c.meshes[size_t(mi)].vertices.size();
                faces += c.meshes[size_t(mi)].faceSizes.size();
            }
        scene.positions.reserve(vertices);
        scene.normals.reserve(vertices);
        scene.uvs.reserve(vertices);
        scene.colours.reserve(vertices);
        skin.reserve(vertices);
        scene.faces.reserve(faces);
        for (size_t n = 0; n < c.nodes.size(); ++n)
            for (int mi : c.nodes[n].meshes) mesh(c.meshes[size_t(mi)], c.meshes[size_t(mi)].placement, int(n));
        // Without bones the skin is dropped, and each stack with a channel counts as a motion left
        // out.
        if (!scene.bones.empty()) {
            animations();
            scene.skin = std::move(skin);
        } else {
            for (const Animation& a : c.animations) nodeMotions += !a.channels.empty();
        }
        scene.useVertexColours = anyColours ? 1 : 0;
    }
};

// The message for the user. Offset has no case of its own and takes the default.
const char* faultText(Fault f) {
    switch (f) {
        case Fault::Truncated: return text::kFbxTruncated;
        case Fault::Depth: return text::kFbxTooDeep;
        case Fault::Array: return text::kFbxBadArray;
        case Fault::Index: return text::kFbxBadIndex;
        default: return text::kFbxBadOffset;
    }
}

}  // namespace

// The size is tested first, as the rest reads fixed offsets up to byte 26.
bool isOwnFbx(std::span<const uint8_t> bytes) {
    if (bytes.size() < kHeaderSize || std::memcmp(bytes.data(), kMagic, 20) != 0 || bytes[20] != 0 || bytes[21] != 0x1A ||
        bytes[22] != 0)
        return false;
    const uint32_t version = load<uint32_t>(bytes.data() + 23);
    return version >= kFirstVersion && version <= kLastVersion;
}

// Reads the file or reports why not. On failure the scene is left empty, and readers of the report
// find NotThisFormat or Damaged.
bool readOwnFbxScene(std::span<const uint8_t> bytes, const std::string& path, Scene& scene, ReadReport& report) {
    scene = Scene{};
    if (!isOwnFbx(bytes)) {
        report.fail(ReadStatus::NotThisFormat, report.text(text::kFbxNotBinary));
        return false;
    }
    Document doc;
    doc.bytes = bytes;
    // 256 times the file's size plus 64 MiB, at most 4 GiB: a file of 1 MiB may inflate to 320 MiB
    // in all.
    doc.inflateBudget = std::min<uint64_t>(uint64_t(bytes.size()) * 256 + (uint64_t(64) << 20), uint64_t(4) << 30);
    Parser parser(doc);
    if (!parser.parse()) {
        report.fail(ReadStatus::Damaged, report.text(faultText(doc.fault)));
        return false;
    }
    Graph graph(doc);
    graph.build();
    Converter conv(doc, graph);
    // 16 weights per byte of the file plus about 16.8 million, which leaves small files room for
    // vertices that share control points.
    conv.weightBudget = uint64_t(bytes.size()) * 16 + (uint64_t(1) << 24);
    conv.run();
    // Arrays are inflated during conversion, so their faults show up only now. The converter
    // merely skipped those parts, and its result must not be used.
    if (doc.fault != Fault::None || conv.badIndex || conv.tooLarge || conv.tooDeep) {
        // Several faults may have been met; the first that applies in this order gives the
        // message.
        const Fault f = conv.badIndex ? Fault::Index : conv.tooLarge ? Fault::Array : conv.tooDeep ? Fault::Depth : doc.fault;
        report.fail(ReadStatus::Damaged, report.text(faultText(f)));
        scene = Scene{};
        return false;
    }
    Placer placer(conv, path, scene);
    placer.read();
    report.leave(LeftOut::Cameras, conv.cameras);
    report.leave(LeftOut::Lights, conv.lights);
    int64_t morphs = 0, uvSets = 0;
    for (const Mesh& m : conv.meshes) {
        morphs += m.shapes;
        // Counts meshes with more than one set, not the sets themselves.
        uvSets += m.uvSets > 1;
    }
    report.leave(LeftOut::MorphTargets, morphs);
    report.leave(LeftOut::UvSets, uvSets);
    report.leave(LeftOut::NodeMotions, placer.nodeMotions);
    return true;
}

// Text files, versions outside the range and anything else without the binary header go to the
// assimp reader.
bool readFbxScene(std::span<const uint8_t> bytes, const std::string& path, Scene& scene, ReadReport& report) {
    if (isOwnFbx(bytes)) return readOwnFbxScene(bytes, path, scene, report);
    return readAssimpScene(bytes, path, scene, report);
}

bool readFbx(Library& lib, int slot, const std::string& path) { return readSceneFile(lib, slot, path, readFbxScene); }

}  // namespace zt
