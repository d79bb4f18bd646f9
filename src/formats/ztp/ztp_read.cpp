// Reading ZTP files of every stored layout. One reading core handles the pieces every version
// shares (counts, geometry tables, faces, texture slots, names); the table kLayouts states once
// per version what differs: the header, the skin-weight size, the group record, what follows
// the groups, and the adjustments made after reading.
//
// Damaged input is mended where it is read so that the record always holds its invariants:
//  - counts below zero read as 0; counts above the record's capacities keep the first entries
//    and read the rest into scratch so the following items stay in step;
//  - name lengths below zero read as 0; above 255 the first 255 bytes are kept;
//  - a key count is cut to what the rest of the file can hold before keys are allocated;
//  - a face of kind 1 whose group or corner indices lie outside their tables gets kind 0: it
//    stays in the record (and is saved) but is neither drawn nor given normals;
//  - group texture indices and bone parents are kept as stored, whatever they name: every
//    use checks them (an index past its table draws untextured or links to no parent), so a
//    file saved back keeps them;
//  - every loop over a count stops once the file has run out, and the record keeps zeros for
//    what the file did not supply.
// Each mend counts in lib.report.clamped; a file that ends early sets lib.report.truncated.
#include <algorithm>
#include <bit>
#include <type_traits>

#include "base/encoding.h"
#include "model/messages.h"
#include "base/byte_cursor.h"
#include "base/file_io.h"
#include "formats/ztp/ztp.h"
#include "base/text_catalogue.h"
#include "model/library.h"

namespace zt {

namespace {

enum class Header {
    Plain,     // signature, version, the four counts
    SkipWord,  // a 4-byte word between the version and the counts
    Early,     // 2000080: three skipped words around the texture flag, counts, a face count
};
enum class Skins { None, Short, Full };  // none, 8 bytes (no autoBind), 12 bytes
enum class Groups {
    None,      // 2000080: group 0's values follow the faces
    Short,     // name, texture, auxByte, auxValue1..4
    Sided,     // doubleSided first, then as Short
    Extended,  // 2002100: with colour, shading, auxValue5, mirrorX, doubleSided
    Full,      // the current group record
};
enum class After {
    Early,      // 2000080: texture name and group 0's values when the texture flag is 1
    Tint,       // tint
    TintSkip,   // tint, 4 bytes skipped
    Ztp2003030, // tint, frame table, bones, rest poses, motions, sounds, render flags
    Animation,  // render flags, motions, bones with key lists
};

struct Layout {
    int32_t version;
    Header header;
    Skins skins;
    bool textures;   // texture count and slots follow the faces
    Groups groups;
    After after;
    bool identityKeys;  // 2004002: keys keep only their frame, lists at most one key
    // Adjustments after reading.
    bool whiten;          // corners of textured faces get a white colour-table entry
    bool shadeAllGroups;  // shading 4 for every group below groupCount
    bool vertexColours;   // useVertexColours := 1
    bool boneNames;       // every bone named "ボーン"
};

// 2001050 shares the row of 2001010. 2002000 groups get shading 4 like 2002020 (without it
// every face of such a file is hidden).
constexpr Layout kLayouts[] = {
    //  version  header            skins         tex    groups            after              ikeys  white  shade  vcol   names
    {2000080, Header::Early,    Skins::None,  false, Groups::None,     After::Early,      false, true,  false, true,  false},
    {2001010, Header::SkipWord, Skins::Short, true,  Groups::Short,    After::Tint,       false, true,  true,  true,  true},
    {2001060, Header::SkipWord, Skins::Full,  true,  Groups::Short,    After::Tint,       false, true,  true,  true,  false},
    {2002000, Header::Plain,    Skins::Full,  true,  Groups::Sided,    After::TintSkip,   false, false, true,  true,  false},
    {2002020, Header::Plain,    Skins::Full,  true,  Groups::Sided,    After::TintSkip,   false, false, true,  true,  false},
    {2002100, Header::Plain,    Skins::Full,  true,  Groups::Extended, After::TintSkip,   false, false, false, false, false},
    {2003030, Header::Plain,    Skins::Full,  true,  Groups::Full,     After::Ztp2003030, false, false, false, false, false},
    {2004002, Header::Plain,    Skins::Full,  true,  Groups::Full,     After::Animation,  true,  false, false, false, false},
    {2005000, Header::Plain,    Skins::Full,  true,  Groups::Full,     After::Animation,  false, false, false, false, false},
};

const Layout* layoutFor(int32_t version) {
    if (version == 2001050) version = 2001010;
    for (const Layout& l : kLayouts)
        if (l.version == version) return &l;
    return nullptr;
}

constexpr size_t kKeyBytes = 44;
constexpr bool kLittleEndianHost = std::endian::native == std::endian::little;
static_assert(sizeof(Vec3) == 12 && sizeof(Colour4) == 16 && sizeof(Uv) == 8);
static_assert(sizeof(SkinWeight) == 12 && sizeof(Key) == kKeyBytes && sizeof(Corner) == 8);
static_assert(std::is_trivially_copyable_v<Key> && std::is_trivially_copyable_v<SkinWeight>);

[[maybe_unused]] void readFields(ByteCursor& in, Vec3& v) { v.x = in.f32(); v.y = in.f32(); v.z = in.f32(); }
[[maybe_unused]] void readFields(ByteCursor& in, Quat& q) {
    q.x = in.f32(); q.y = in.f32(); q.z = in.f32(); q.w = in.f32();
}
[[maybe_unused]] void readFields(ByteCursor& in, Colour4& c) {
    c.r = in.f32(); c.g = in.f32(); c.b = in.f32(); c.a = in.f32();
}
[[maybe_unused]] void readFields(ByteCursor& in, Uv& t) { t.u = in.f32(); t.v = in.f32(); }
[[maybe_unused]] void readFields(ByteCursor& in, Corner& c) {
    c.position = in.u16(); c.normal = in.u16(); c.colour = in.u16(); c.uv = in.u16();
}
[[maybe_unused]] void readFields(ByteCursor& in, SkinWeight& s) {
    s.bone0 = in.i16(); s.bone1 = in.i16(); s.weight = in.f32(); s.autoBind = in.i32();
}
[[maybe_unused]] void readFields(ByteCursor& in, Key& k) {
    k.frame = in.i32();
    readFields(in, k.position);
    readFields(in, k.rotation);
    readFields(in, k.scale);
}

// Makes the table exactly `count` entries and reads them. The in-memory layout of these
// types equals the file's, so a little-endian host copies the table in one piece; a short
// file leaves zeros. A geometry table is not cleared first, as every entry is read.
template <class T>
void readTable(ByteCursor& in, GeometryTable<T>& out, size_t count) {
    out.resizeForOverwrite(count);
    if constexpr (kLittleEndianHost) {
        in.read(out.data(), count * sizeof(T));
    } else {
        for (T& e : out) readFields(in, e);
    }
}

template <class T, class Alloc>
void readTable(ByteCursor& in, std::vector<T, Alloc>& out, size_t count) {
    out.assign(count, T{});
    if constexpr (kLittleEndianHost) {
        in.read(out.data(), count * sizeof(T));
    } else {
        for (T& e : out) readFields(in, e);
    }
}

class ZtpReader {
public:
    ZtpReader(Library& lib, Model3& model, std::span<const uint8_t> bytes, const Layout& layout)
        : lib_(lib), m_(model), in_(bytes), layout_(layout) {}

    void run() {
        readHeader();
        readGeometry();
        readFaces();
        if (layout_.textures) readTextures();
        readGroups();
        switch (layout_.after) {
            case After::Early: readEarlyTail(); break;
            case After::Tint: readTint(); break;
            case After::TintSkip: readTint(); in_.skip(4); break;
            case After::Ztp2003030: read2003030(); break;
            case After::Animation: readAnimation(); break;
        }
        if (in_.shortRead()) lib_.report.truncated = true;
    }

    // Faces with more than four corners met while reading.
    int manyCornerFaces() const { return manyCorners_; }
    int earlyTextureFlag() const { return earlyTextureFlag_; }

private:
    void mended() { ++lib_.report.clamped; }

    // A count read from the file, cut to [0, capacity].
    int32_t clampCount(int64_t n, int32_t capacity) {
        if (n < 0) { mended(); return 0; }
        if (n > capacity) { mended(); return capacity; }
        return int32_t(n);
    }

    // Name: 4-byte length and that many bytes, NUL added. Lengths below 0 read nothing;
    // above 255 the rest is skipped. `keepWhenEmpty` leaves the field as it was for length 0.
    void readName(Name& out, bool keepWhenEmpty = false) {
        int32_t n = in_.i32();
        if (n < 0) mended();
        if (n <= 0) {
            if (!keepWhenEmpty) out.clear();
            return;
        }
        out.clear();
        size_t keep = std::min<size_t>(size_t(n), kNameSize - 1);
        in_.read(out.bytes.data(), keep);
        if (size_t(n) > keep) {
            mended();
            in_.skip(size_t(n) - keep);
        }
    }

    void readHeader() {
        in_.skip(3);  // "ZTP", not checked
        m_.version = in_.i32();
        if (layout_.header == Header::SkipWord) in_.skip(4);
        if (layout_.header == Header::Early) {
            in_.skip(8);
            earlyTextureFlag_ = in_.i32();
            m_.textures[1].kind = earlyTextureFlag_;
            in_.skip(4);
        }
        m_.positionCount = in_.u16();
        m_.normalCount = in_.u16();
        m_.colourCount = in_.u16();
        m_.uvCount = in_.u16();
        if (layout_.header == Header::Early) m_.faceCount = in_.u16();  // read again below
    }

    void readGeometry() {
        readTable(in_, m_.positions, m_.positionCount);
        readTable(in_, m_.normals, m_.normalCount);
        readTable(in_, m_.colours, m_.colourCount);
        readTable(in_, m_.uvs, m_.uvCount);
        switch (layout_.skins) {
            case Skins::None:
                m_.skinWeights.assign(m_.positionCount, SkinWeight{0, 0, 1.0f, 0});
                break;
            case Skins::Short:
                m_.skinWeights.assign(m_.positionCount, SkinWeight{});
                for (SkinWeight& s : m_.skinWeights) {
                    s.bone0 = in_.i16();
                    s.bone1 = in_.i16();
                    s.weight = in_.f32();
                    s.autoBind = 0;
                }
                break;
            case Skins::Full:
                readTable(in_, m_.skinWeights, m_.positionCount);
                break;
        }
        m_.skinnedPositions.assign(m_.positionCount, Vec3{});
        m_.vertexNormals.assign(m_.positionCount, Vec3{});
    }

    void readFaces() {
        m_.faceCount = in_.u16();
        m_.faces.assign(size_t(m_.faceCount), Face{});
        for (Face& f : m_.faces) {
            if (in_.shortRead()) break;
            f.kind = in_.i32();
            const int n = in_.u8();
            const int kept = std::min(n, kMaxCorners);
            if constexpr (kLittleEndianHost) {
                if (kept == kMaxCorners)  // the common quad: a copy of fixed size
                    in_.read(f.corners.data(), sizeof f.corners);
                else
                    in_.read(f.corners.data(), size_t(kept) * sizeof(Corner));
            } else {
                for (int c = 0; c < kept; ++c) readFields(in_, f.corners[size_t(c)]);
            }
            if (n > kMaxCorners) {
                in_.skip(size_t(n - kMaxCorners) * sizeof(Corner));
                ++manyCorners_;
            }
            f.cornerCount = uint8_t(kept);
            f.group = in_.i32();
        }
    }

    void readTextures() {
        const int fileCount = in_.u16();
        m_.textureCount = clampCount(fileCount, kMaxTextures);
        TextureEntry scratch;
        for (int i = 0; i < fileCount && !in_.shortRead(); ++i) {
            TextureEntry& t = i < kMaxTextures ? m_.textures[size_t(i)] : scratch;
            t.kind = in_.i32();
            if (t.kind == kTextureFile) readName(t.name);
        }
    }

    void readGroup(Group& g) {
        switch (layout_.groups) {
            case Groups::None: return;
            case Groups::Sided: g.doubleSided = in_.i32(); [[fallthrough]];
            case Groups::Short:
                readName(g.name);
                g.texture = in_.i32();
                readAux(g);
                return;
            case Groups::Extended:
                readName(g.name);
                g.texture = in_.i32();
                readColour(g);
                g.shading = in_.i32();
                readAux(g);
                g.auxValue5 = in_.i32();
                g.mirrorX = in_.i32();
                g.doubleSided = in_.i32();
                return;
            case Groups::Full:
                readName(g.name);
                g.texture = in_.i32();
                readColour(g);
                g.shading = in_.i32();
                readAux(g);
                g.doubleSided = in_.i32();
                g.auxValue5 = in_.i32();
                g.mirrorX = in_.i32();
                g.specularEnabled = in_.i32();
                for (int32_t& s : g.specular) s = in_.i32();
                return;
        }
    }
    void readColour(Group& g) { for (float& c : g.colour) c = in_.f32(); }
    void readAux(Group& g) {
        g.auxByte = in_.u8();
        g.auxValue1 = in_.i32();
        g.auxValue2 = in_.i32();
        g.auxValue3 = in_.f32();
        g.auxValue4 = in_.f32();
    }

    void readGroups() {
        if (layout_.groups == Groups::None) return;
        const int32_t fileCount = in_.i32();
        m_.groupCount = clampCount(fileCount, kMaxGroups);
        Group scratch;
        for (int32_t i = 0; i < fileCount && !in_.shortRead(); ++i) {
            Group& g = i < kMaxGroups ? m_.groups[size_t(i)] : scratch;
            readGroup(g);
        }
    }

    void readEarlyTail() {
        if (earlyTextureFlag_ != 1) return;
        readName(m_.textures[1].name);
        Group& g = m_.groups[0];
        g.texture = 1;
        readAux(g);
    }

    void readTint() { for (float& c : m_.tint) c = in_.f32(); }

    void readRenderFlags() {
        m_.lightingEnabled = in_.i32();
        m_.useVertexColours = in_.i32();
        m_.shellEnabled = in_.i32();
        m_.shellOffset = in_.f32();
    }

    // Reads motion slots; `skipBeforeLength` is the 4-byte word of 2003030 after the name.
    int32_t readMotions(bool skipBeforeLength) {
        const int32_t fileCount = in_.i32();
        m_.motionCount = clampCount(fileCount, kMaxMotions);
        Motion scratch;
        for (int32_t i = 0; i < fileCount && !in_.shortRead(); ++i) {
            Motion& mo = i < kMaxMotions ? m_.motions[size_t(i)] : scratch;
            mo.used = in_.i32();
            if (mo.used != 1) continue;
            readName(mo.name);
            if (skipBeforeLength) in_.skip(4);
            mo.length = in_.i32();
        }
        return fileCount;
    }

    // A key count, cut to what the rest of the file can hold.
    int32_t keyCount() {
        int32_t n = in_.i32();
        if (n < 0) { mended(); return 0; }
        if (uint64_t(n) * kKeyBytes > in_.remaining()) {
            lib_.report.truncated = true;
            return int32_t(in_.remaining() / kKeyBytes);
        }
        return n;
    }

    void readKeyList(KeyList& list) {
        list.count = keyCount();
        if (list.keys.empty()) {
            readTable(in_, list.keys, size_t(list.count));
            list.capacity = list.count;
        } else {
            // Lists allocated beforehand keep their length; keys beyond it are dropped.
            const int32_t keep = std::min<int32_t>(list.count, int32_t(list.keys.size()));
            for (int32_t k = 0; k < keep; ++k) readFields(in_, list.keys[size_t(k)]);
            in_.skip(size_t(list.count - keep) * kKeyBytes);
            list.count = keep;
        }
        if (layout_.identityKeys) {
            for (Key& k : list.keys) {
                k.position = {0, 0, 0};
                k.rotation = {0, 0, 0, 1};
                k.scale = {1, 1, 1};
            }
            if (list.count > 1) list.count = 1;
        }
    }

    // One piece of the record's key memory for the key lists about to be created: `lists`
    // for each of the first `bones` bones that has none yet, with `keysPerList` keys each, or
    // (0) keys read from the file.
    void reserveKeyLists(int32_t bones, size_t lists, size_t keysPerList) {
        size_t fresh = 0;
        for (int32_t b = 0; b < bones && b < kMaxBones; ++b)
            if (m_.bones[size_t(b)].keyLists.empty()) ++fresh;
        if (fresh == 0 || lists == 0) return;
        // Keys read from the file: at most what is left of it; beyond 16 MB the arena grows as
        // the keys come.
        const size_t keyBytes = keysPerList ? fresh * lists * keysPerList * sizeof(Key)
                                            : std::min(in_.remaining(), size_t(16) << 20);
        m_.keyMemory.arena.reserve(fresh * lists * sizeof(KeyList) + keyBytes, fresh * (lists + 1));
    }

    void readAnimation() {
        readRenderFlags();
        const int32_t fileMotions = readMotions(false);
        const int32_t fileBones = in_.i32();
        m_.boneCount = clampCount(fileBones, kMaxBones);
        reserveKeyLists(m_.boneCount, size_t(m_.motionCount), 0);
        Bone scratchBone;
        BoneRest scratchRest;
        for (int32_t b = 0; b < fileBones && !in_.shortRead(); ++b) {
            const bool kept = b < kMaxBones;
            Bone& bone = kept ? m_.bones[size_t(b)] : scratchBone;
            BoneRest& rest = kept ? m_.boneRest[size_t(b)] : scratchRest;
            readName(bone.name);
            bone.parent = in_.i32();
            readFields(in_, rest.position);
            readFields(in_, rest.rotation);
            readFields(in_, rest.scale);
            if (kept && bone.keyLists.empty() && m_.motionCount > 0) {
                bone.keyLists.resize(size_t(m_.motionCount));
                m_.keyListCapacity = m_.motionCount;
            }
            for (int32_t mo = 0; mo < fileMotions && !in_.shortRead(); ++mo) {
                if (kept && mo < int32_t(bone.keyLists.size())) {
                    readKeyList(bone.keyLists[size_t(mo)]);
                } else {
                    in_.skip(size_t(keyCount()) * kKeyBytes);
                }
            }
        }
    }

    void read2003030() {
        readTint();
        in_.skip(4);
        m_.motions[0].length = in_.i32();

        const Key identity{0, {0, 0, 0}, {0, 0, 0, 1}, {1, 1, 1}};
        // Every bone gets 100 empty lists of 16 zero keys; they share one list until written.
        static const KeyList empty = [] {
            KeyList l;
            l.capacity = kKeysPerList;
            l.keys.assign(kKeysPerList, Key{});
            return l;
        }();
        reserveKeyLists(kMaxBones, kMaxMotions, kKeysPerList);
        for (Bone& bone : m_.bones)
            if (bone.keyLists.empty()) bone.keyLists.assignShared(kMaxMotions, empty);
        m_.keyListCapacity = kMaxMotions;

        // Frame table: the first 16 frames go to bone 0's first key list.
        int32_t frames = in_.i32();
        if (frames < 0) { mended(); frames = 0; }
        KeyList& first = m_.bones[0].keyLists[0];
        first.count = frames;  // cut to 1 after reading
        const int32_t kept = std::min<int32_t>(frames, kKeysPerList);
        for (int32_t k = 0; k < kept; ++k) first.keys[size_t(k)].frame = in_.i32();
        in_.skip(size_t(frames - kept) * 4);

        const int32_t fileBones = in_.i32();
        m_.boneCount = clampCount(fileBones, kMaxBones);
        Bone scratch;
        for (int32_t b = 0; b < fileBones && !in_.shortRead(); ++b) {
            Bone& bone = b < kMaxBones ? m_.bones[size_t(b)] : scratch;
            in_.skip(4);
            readName(bone.name);
            bone.parent = in_.i32();
            in_.skip(size_t(frames) * 36);
            if (b >= kMaxBones) continue;
            for (int32_t k = 0; k < kept; ++k) {
                Key& key = bone.keyLists[0].keys[size_t(k)];
                key.position = identity.position;
                key.rotation = identity.rotation;
                key.scale = identity.scale;
            }
        }
        BoneRest scratchRest;
        for (int32_t b = 0; b < fileBones && !in_.shortRead(); ++b) {
            BoneRest& rest = b < kMaxBones ? m_.boneRest[size_t(b)] : scratchRest;
            readFields(in_, rest.position);
            in_.skip(12);
            rest.rotation = {0, 0, 0, 1};
            readFields(in_, rest.scale);
        }
        for (int32_t& v : m_.legacyValues) v = in_.i32();
        readMotions(true);

        const int32_t fileSounds = in_.i32();
        m_.soundCount = clampCount(fileSounds, kMaxSounds);
        Name scratchName;
        for (int32_t i = 0; i < fileSounds && !in_.shortRead(); ++i)
            readName(i < kMaxSounds ? m_.soundNames[size_t(i)] : scratchName, true);
        in_.skip(size_t(frames) * 4);
        readRenderFlags();

        m_.motionCount = 1;
        first.count = 1;
    }

    Library& lib_;
    Model3& m_;
    ByteCursor in_;
    const Layout& layout_;
    int manyCorners_ = 0;
    int32_t earlyTextureFlag_ = 0;
};

// Faces of kind 1 that name a group or a table entry that does not exist are set to kind 0.
void disableBrokenFaces(Library& lib, Model3& m) {
    for (int32_t i = 0; i < m.faceCount; ++i) {
        Face& f = m.faces[size_t(i)];
        if (f.kind != kFacePolygon) continue;
        bool ok = f.group >= 0 && f.group < m.groupCount;
        for (int c = 0; ok && c < f.cornerCount; ++c) {
            const Corner& k = f.corners[size_t(c)];
            ok = k.position < m.positionCount && k.normal < m.normalCount &&
                 k.colour < m.colourCount && k.uv < m.uvCount;
        }
        if (!ok) {
            f.kind = kFaceInactive;
            ++lib.report.clamped;
        }
    }
}

// Textured faces show their texture unchanged: their corners' colour entries become white.
void whitenTexturedFaces(Model3& m) {
    for (int32_t i = 0; i < m.faceCount; ++i) {
        const Face& f = m.faces[size_t(i)];
        if (f.cornerCount == 0 || f.group < 0 || f.group >= kMaxGroups) continue;
        const int32_t tex = m.groups[size_t(f.group)].texture;
        if (tex < 0 || tex >= kMaxTextures || m.textures[size_t(tex)].kind != kTextureFile) continue;
        for (int c = 0; c < f.cornerCount; ++c) {
            const uint16_t col = f.corners[size_t(c)].colour;
            if (col < m.colourCount) m.colours[col] = {255, 255, 255, 255};
        }
    }
}

bool parseWithLayout(Library& lib, Model3& model, std::span<const uint8_t> bytes,
                     const Layout& layout, const std::string& path) {
    ZtpReader reader(lib, model, bytes, layout);
    reader.run();

    if (layout.header == Header::Early) {
        // The stored data sits in texture slot 1 and group 0: cover them with the counts so
        // the texture is loaded and the group drawn.
        if (reader.earlyTextureFlag() == 1) model.textureCount = 2;
        model.groupCount = 1;
        model.groups[0].shading = kShadingSmooth;
    }
    disableBrokenFaces(lib, model);

    if (layout.whiten) whitenTexturedFaces(model);
    if (layout.shadeAllGroups)
        for (int32_t g = 0; g < model.groupCount; ++g) model.groups[size_t(g)].shading = kShadingSmooth;
    if (layout.vertexColours) model.useVertexColours = 1;
    if (layout.boneNames)
        for (Bone& b : model.bones) b.name.assign(text::kBone);

    if (reader.manyCornerFaces() > 0)
        showFileMessage(lib, formatText(localText(text::kZtpTooManyCorners, messageLanguage(lib)), kFileNameMark,
                                        reader.manyCornerFaces()), path);
    return true;
}

bool readWithLayout(Library& lib, Model3& model, const std::string& path, const Layout& layout) {
    std::vector<uint8_t> bytes;
    int error = 0;
    if (!readWholeFile(path, bytes, kMaxModelFileBytes, &error)) {
        lib.report.failFile(error);
        return false;
    }
    return parseWithLayout(lib, model, bytes, layout, path);
}

bool readVersion(Library& lib, Model3& model, const std::string& path, int32_t version) {
    return readWithLayout(lib, model, path, *layoutFor(version));
}

}  // namespace

bool parseZtp(Library& lib, Model3& model, int32_t version, std::span<const uint8_t> bytes,
              const std::string& path) {
    const Layout* layout = layoutFor(version);
    return layout && parseWithLayout(lib, model, bytes, *layout, path);
}

bool readZtp2000080(Library& lib, Model3& m, const std::string& p) { return readVersion(lib, m, p, 2000080); }
bool readZtp2001010(Library& lib, Model3& m, const std::string& p) { return readVersion(lib, m, p, 2001010); }
bool readZtp2001060(Library& lib, Model3& m, const std::string& p) { return readVersion(lib, m, p, 2001060); }
bool readZtp2002000(Library& lib, Model3& m, const std::string& p) { return readVersion(lib, m, p, 2002000); }
bool readZtp2002020(Library& lib, Model3& m, const std::string& p) { return readVersion(lib, m, p, 2002020); }
bool readZtp2002100(Library& lib, Model3& m, const std::string& p) { return readVersion(lib, m, p, 2002100); }
bool readZtp2003030(Library& lib, Model3& m, const std::string& p) { return readVersion(lib, m, p, 2003030); }
bool readZtp2004002(Library& lib, Model3& m, const std::string& p) { return readVersion(lib, m, p, 2004002); }
bool readZtp2005000(Library& lib, Model3& m, const std::string& p) { return readVersion(lib, m, p, 2005000); }

}  // namespace zt
