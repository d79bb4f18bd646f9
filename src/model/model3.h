// The one model record every reader fills, every writer reads and the renderer draws.
// Plain data with fixed capacities and explicit counts. Geometry tables are vector-like tables
// whose size is the allocated length; an empty table stands for an absent array.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <cstring>
#include <memory_resource>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/geometry_table.h"

namespace zt {

struct Vec3 { float x = 0, y = 0, z = 0; };
struct Quat { float x = 0, y = 0, z = 0, w = 0; };
struct Uv { float u = 0, v = 0; };
struct Colour4 { float r = 0, g = 0, b = 0, a = 0; };

inline constexpr int kMaxFaces = 10000;
inline constexpr int kMaxVertices = 4 * kMaxFaces;
inline constexpr int kMaxTextures = 128;
inline constexpr int kMaxGroups = 128;
inline constexpr int kMaxMotions = 100;
inline constexpr int kMaxSounds = 100;
inline constexpr int kMaxBones = 128;
inline constexpr int kMaxCorners = 4;
inline constexpr int kKeysPerList = 16;
inline constexpr int kNameSize = 256;
inline constexpr int32_t kZtpVersion = 2005000;

// A fixed 256-byte NUL-terminated Shift-JIS buffer.
struct Name {
    std::array<char, kNameSize> bytes{};

    void clear() { bytes.fill(0); }
    // Copies at most 255 bytes and terminates.
    void assign(std::string_view text) {
        clear();
        size_t n = text.size() < kNameSize - 1 ? text.size() : kNameSize - 1;
        if (n) std::memcpy(bytes.data(), text.data(), n);
    }
    const char* c_str() const { return bytes.data(); }
    std::string_view view() const { return std::string_view(bytes.data(), length()); }
    size_t length() const {
        const void* nul = std::memchr(bytes.data(), 0, kNameSize);
        return nul ? size_t(static_cast<const char*>(nul) - bytes.data()) : kNameSize - 1;
    }
    bool empty() const { return bytes[0] == 0; }
    friend bool operator==(const Name& a, const Name& b) { return a.view() == b.view(); }
};

struct SkinWeight {
    int16_t bone0 = 0;
    int16_t bone1 = 0;
    float weight = 0;
    int32_t autoBind = 0;
};

struct Corner {
    uint16_t position = 0;
    uint16_t normal = 0;
    uint16_t colour = 0;
    uint16_t uv = 0;
};

// Face::kind. Only polygons get normals and are drawn; a face of any other kind stays in the
// record and is saved as it is.
inline constexpr int32_t kFaceInactive = 0;
inline constexpr int32_t kFacePolygon = 1;

// TextureEntry::kind.
inline constexpr int32_t kTextureEmpty = 0;
inline constexpr int32_t kTextureFile = 1;  // the entry names an image file

// Group::shading: how a group's faces are drawn.
inline constexpr int32_t kShadingHidden = 0;  // not at all, not even its points and lines
inline constexpr int32_t kShadingPoints = 1;
inline constexpr int32_t kShadingWireframe = 2;
inline constexpr int32_t kShadingFlat = 3;    // solid, the face normal at every corner
inline constexpr int32_t kShadingSmooth = 4;  // solid, the vertex normals
inline constexpr int32_t kShadingCurved = 5;  // smooth, each triangle drawn as a curved patch

// Group::auxByte as the MQO, X and older ZTP readers set it (stored and saved only).
inline constexpr uint8_t kAuxByteImported = 10;

// Model3::drawMode: the fill mode of the whole model.
inline constexpr int32_t kDrawPoints = 0;
inline constexpr int32_t kDrawWireframe = 1;
inline constexpr int32_t kDrawSolid = 2;
inline constexpr int32_t kDrawBones = 3;  // solid, coloured by the selected bone's weights

// Model3::normalSource: how the animation step renews vertex normals (recomputeNormals 1).
inline constexpr int32_t kNormalsFromFaces = 0;      // from the skinned faces
inline constexpr int32_t kNormalsTurnedByBones = 1;  // the normal table turned by the first bones

// Model3::renderPath: the per-frame path is the only one built.
inline constexpr int32_t kRenderPerFrame = 0;

struct Face {
    int32_t kind = 0;
    uint8_t cornerCount = 0;
    std::array<Corner, kMaxCorners> corners{};
    int32_t group = 0;
    Vec3 faceNormal;
};

struct TextureEntry {
    int32_t kind = 0;
    Name name;
    int32_t width = 0;
    int32_t height = 0;
};

struct Group {
    Name name;
    int32_t texture = 0;
    std::array<float, 4> colour{};
    int32_t shading = 0;
    uint8_t auxByte = 0;
    int32_t auxValue1 = 0;
    int32_t auxValue2 = 0;
    float auxValue3 = 0;
    float auxValue4 = 0;
    int32_t doubleSided = 0;
    int32_t auxValue5 = 0;
    int32_t mirrorX = 0;
    int32_t specularEnabled = 0;
    std::array<int32_t, 3> specular{};
};

struct Motion {
    int32_t used = 0;
    Name name;
    int32_t length = 0;
};

struct BoneRest {
    Vec3 position;
    Quat rotation;
    Vec3 scale;
};

struct Key {
    int32_t frame = 0;
    Vec3 position;
    Quat rotation;
    Vec3 scale;
};

// The memory of all key lists of one record: bump allocation from a few large chunks, all
// returned at once when the record goes. Freeing single blocks does nothing (their bytes stay
// in the chunk until the record goes), so a record's key lists cost one or few allocations
// instead of one per list. Not copyable or movable: vectors refer to it by address.
class KeyArena final : public std::pmr::memory_resource {
public:
    KeyArena() = default;
    KeyArena(const KeyArena&) = delete;
    KeyArena& operator=(const KeyArena&) = delete;
    ~KeyArena() override;

    // Makes the next `blocks` allocations of `bytes` bytes in all come from one chunk.
    void reserve(size_t bytes, size_t blocks);
    // Bytes taken from the system so far (all chunks).
    size_t reservedBytes() const { return reserved_; }
    // Starts over in the largest chunk and frees the others. Every allocation must be over.
    void rewind();

private:
    struct Chunk;
    void* do_allocate(size_t bytes, size_t alignment) override;
    void do_deallocate(void* p, size_t bytes, size_t alignment) override;
    bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override {
        return this == &other;
    }
    void addChunk(size_t bytes);

    Chunk* chunks_ = nullptr;  // newest first
    char* next_ = nullptr;
    char* end_ = nullptr;
    size_t reserved_ = 0;
    size_t nextChunkSize_ = size_t(64) << 10;
};

// `keys.size()` is the allocated length; `capacity` mirrors it as the record states it.
// The keys live in the memory of the vector holding the list (a record's arena for its bones).
struct KeyList {
    using allocator_type = std::pmr::polymorphic_allocator<Key>;

    int32_t count = 0;
    std::pmr::vector<Key> keys;
    int32_t capacity = 0;

    KeyList() = default;
    explicit KeyList(const allocator_type& a) : keys(a) {}
    KeyList(const KeyList&) = default;
    KeyList(KeyList&&) = default;
    KeyList(const KeyList& o, const allocator_type& a) : count(o.count), keys(o.keys, a), capacity(o.capacity) {}
    KeyList(KeyList&& o, const allocator_type& a)
        : count(o.count), keys(std::move(o.keys), a), capacity(o.capacity) {}
    KeyList& operator=(const KeyList&) = default;
    KeyList& operator=(KeyList&&) = default;
};

// A bone's key lists: absent (empty) or `size()` lists, used like a vector of KeyList. Lists
// made by `assignShared` read as one shared list and take no memory until something writes
// them: reading through a const reference sees the shared list, and the first non-const
// access to a list gives it its own copy. A record full of default lists so costs nothing
// for the bones and motions a model does not use.
class KeyLists {
public:
    using value_type = KeyList;
    using allocator_type = std::pmr::polymorphic_allocator<KeyList>;
    using iterator = std::pmr::vector<KeyList>::iterator;
    using size_type = size_t;

    class const_iterator {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = KeyList;
        using difference_type = std::ptrdiff_t;
        using pointer = const KeyList*;
        using reference = const KeyList&;
        const_iterator() = default;
        const_iterator(const KeyLists* lists, size_t i) : lists_(lists), i_(i) {}
        reference operator*() const { return (*lists_)[i_]; }
        pointer operator->() const { return &(*lists_)[i_]; }
        reference operator[](difference_type n) const { return (*lists_)[size_t(difference_type(i_) + n)]; }
        const_iterator& operator++() { ++i_; return *this; }
        const_iterator operator++(int) { const_iterator t = *this; ++i_; return t; }
        const_iterator& operator--() { --i_; return *this; }
        const_iterator operator--(int) { const_iterator t = *this; --i_; return t; }
        const_iterator& operator+=(difference_type n) { i_ = size_t(difference_type(i_) + n); return *this; }
        const_iterator& operator-=(difference_type n) { i_ = size_t(difference_type(i_) - n); return *this; }
        friend const_iterator operator+(const_iterator a, difference_type n) { return a += n; }
        friend const_iterator operator+(difference_type n, const_iterator a) { return a += n; }
        friend const_iterator operator-(const_iterator a, difference_type n) { return a -= n; }
        friend difference_type operator-(const const_iterator& a, const const_iterator& b) {
            return difference_type(a.i_) - difference_type(b.i_);
        }
        friend bool operator==(const const_iterator& a, const const_iterator& b) { return a.i_ == b.i_; }
        friend auto operator<=>(const const_iterator& a, const const_iterator& b) { return a.i_ <=> b.i_; }

    private:
        const KeyLists* lists_ = nullptr;
        size_t i_ = 0;
    };

    KeyLists() = default;
    explicit KeyLists(std::pmr::memory_resource* memory) : lists_(memory) {}
    KeyLists(const KeyLists&) = default;
    KeyLists(KeyLists&& o) noexcept
        : lists_(std::move(o.lists_)), shared_(o.shared_), sharedCount_(o.sharedCount_),
          tableMade_(o.tableMade_), pendingLists_(o.pendingLists_) {
        o.dropShared();
        o.lists_.clear();
    }
    KeyLists& operator=(const KeyLists&) = default;
    KeyLists& operator=(KeyLists&& o) noexcept {
        if (this == &o) return *this;
        lists_ = std::move(o.lists_);
        shared_ = o.shared_;
        sharedCount_ = o.sharedCount_;
        tableMade_ = o.tableMade_;
        pendingLists_ = o.pendingLists_;
        o.dropShared();
        o.lists_.clear();
        return *this;
    }

    // `n` (at most kMaxMotions) lists that read as `shared` until written. `shared` must
    // outlive every record (a constant of the program).
    void assignShared(size_t n, const KeyList& shared);

    size_t size() const { return shared_ && !tableMade_ ? sharedCount_ : lists_.size(); }
    bool empty() const { return size() == 0; }
    const KeyList& operator[](size_t i) const { return pending(i) ? *shared_ : lists_[i]; }
    KeyList& operator[](size_t i) {
        if (pending(i)) own(i);
        return lists_[i];
    }
    const KeyList& front() const { return (*this)[0]; }
    KeyList& front() { return (*this)[0]; }
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }
    const_iterator cbegin() const { return begin(); }
    const_iterator cend() const { return end(); }
    iterator begin() { ownAll(); return lists_.begin(); }
    iterator end() { ownAll(); return lists_.end(); }

    void assign(size_t n, const KeyList& list) { dropShared(); lists_.assign(n, list); }
    void resize(size_t n) { ownAll(); lists_.resize(n); }
    void clear() { dropShared(); lists_.clear(); }
    allocator_type get_allocator() const { return lists_.get_allocator(); }

private:
    bool pending(size_t i) const { return shared_ && (!tableMade_ || (i < kMaxMotions && pendingLists_[i])); }
    void own(size_t i);
    void ownAll();
    void dropShared() { shared_ = nullptr; tableMade_ = false; sharedCount_ = 0; pendingLists_.reset(); }

    std::pmr::vector<KeyList> lists_;
    const KeyList* shared_ = nullptr;  // lists not yet written read as this one
    size_t sharedCount_ = 0;           // lists while no table is made
    bool tableMade_ = false;           // lists_ holds the table; pendingLists_ marks unwritten ones
    std::bitset<kMaxMotions> pendingLists_;
};

struct Bone {
    Bone() = default;
    // Key lists (and their keys) allocated from `keyMemory`.
    explicit Bone(std::pmr::memory_resource* keyMemory) : keyLists(keyMemory) {}

    Name name;
    int32_t parent = 0;
    KeyLists keyLists;  // empty: absent; else keyListCapacity entries
    Vec3 keyPosition;
    Vec3 currentPosition;
    Quat currentRotation;
    Vec3 currentScale;
    int32_t keyIndex = 0;
    float keyT = 0;
};

// Owns a record's KeyArena. A copied record gets a fresh arena (the copied key lists use the
// default memory); assigning keeps each record's own arena. There is no move: moving a record
// copies it, so no record's key lists can refer to another record's arena.
struct KeyArenaHolder {
    KeyArena arena;

    KeyArenaHolder() = default;
    KeyArenaHolder(const KeyArenaHolder&) {}
    KeyArenaHolder& operator=(const KeyArenaHolder&) { return *this; }
    KeyArenaHolder(KeyArenaHolder&&) = delete;
    KeyArenaHolder& operator=(KeyArenaHolder&&) = delete;
};

struct Model3 {
    Model3() : bones(bonesOn(&keyMemory.arena, std::make_index_sequence<kMaxBones>{})) {}

    KeyArenaHolder keyMemory;  // before `bones`: outlives their key lists
    int32_t version = 0;
    Name fileName;
    uint16_t positionCount = 0;
    uint16_t normalCount = 0;
    uint16_t colourCount = 0;
    uint16_t uvCount = 0;
    GeometryTable<Vec3> positions;
    GeometryTable<Vec3> normals;
    GeometryTable<Colour4> colours;
    GeometryTable<Uv> uvs;
    GeometryTable<SkinWeight> skinWeights;
    int32_t faceCount = 0;
    GeometryTable<Face> faces;
    int32_t textureCount = 0;
    std::array<TextureEntry, kMaxTextures> textures{};
    int32_t groupCount = 0;
    std::array<Group, kMaxGroups> groups{};
    std::array<float, 4> tint{};
    int32_t motionCount = 0;
    std::array<Motion, kMaxMotions> motions{};
    int32_t keyListCapacity = 0;
    int32_t soundCount = 0;
    std::array<Name, kMaxSounds> soundNames{};
    int32_t lightingEnabled = 0;
    int32_t useVertexColours = 0;
    int32_t shellEnabled = 0;
    float shellOffset = 0;
    int32_t boneCount = 0;
    std::array<BoneRest, kMaxBones> boneRest{};
    std::array<Bone, kMaxBones> bones;  // key lists on keyMemory (see the constructor)
    std::array<int32_t, 3> legacyValues{};
    int32_t shadowMode = 0;
    float shadowHeight = 0;
    Vec3 shadowNormal;
    int32_t hasShadowMesh = 0;  // no reader sets it; the shadow mesh is never allocated
    int32_t slot = 0;
    uint8_t visible = 0;
    int16_t slotShort = 0;
    int32_t recomputeNormals = 0;
    int32_t normalSource = 0;
    int32_t renderPath = 0;
    int32_t buffersDirty = 0;
    int32_t deformEnabled = 0;
    std::array<Vec3, kMaxBones> boneCentres{};
    std::array<int32_t, kMaxBones> boneCentreCounts{};
    GeometryTable<Vec3> skinnedPositions;
    GeometryTable<Vec3> vertexNormals;
    int32_t drawMode = 0;
    int32_t frame = 0;
    float frameAccumulator = 0;
    int32_t currentMotion = 0;
    uint8_t motionEnded = 0;
    Vec3 position;
    Vec3 rotation;
    Vec3 scale;

private:
    template <size_t... I>
    static std::array<Bone, sizeof...(I)> bonesOn(KeyArena* arena, std::index_sequence<I...>) {
        return {{((void)I, Bone(arena))...}};
    }
};

// Checks the invariants every reader establishes (tables cover their counts, corner and group
// indices within their tables, counts within capacities, key lists consistent, names
// terminated). Returns an empty string when they hold, else a description of the first fault.
std::string checkModel(const Model3& m);

}  // namespace zt
