#include "formats/scene_fit.h"

#include <dlfcn.h>
#include <meshoptimizer.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <thread>

namespace zt {

namespace {

// Everything of a group that shows: all but the name.
bool sameLooks(const SceneGroup& a, const SceneGroup& b) {
    return a.texture == b.texture && a.colour == b.colour && a.shading == b.shading && a.auxByte == b.auxByte &&
           a.auxValue1 == b.auxValue1 && a.auxValue2 == b.auxValue2 && a.auxValue3 == b.auxValue3 &&
           a.auxValue4 == b.auxValue4 && a.doubleSided == b.doubleSided && a.auxValue5 == b.auxValue5 &&
           a.mirrorX == b.mirrorX && a.specularEnabled == b.specularEnabled && a.specular == b.specular;
}

// How unlike two groups look: another texture or side setting weighs more than any colour.
float lookDistance(const SceneGroup& a, const SceneGroup& b) {
    float d = 0;
    for (size_t i = 0; i < 4; ++i) d += std::fabs(a.colour[i] - b.colour[i]);
    if (a.texture != b.texture) d += 1e6f;
    if (a.doubleSided != b.doubleSided || a.mirrorX != b.mirrorX) d += 1e5f;
    if (a.shading != b.shading) d += 1e4f;
    return d;
}

// meshoptimizer, loaded the first time a scene is simplified: its library brings the shared
// C++ runtime with it, which ztpconv (linked with a copy of its own, for a faster start) would
// otherwise load at every start. Only its C functions are called.
struct Meshopt {
    size_t (*generateVertexRemap)(unsigned int*, const unsigned int*, size_t, const void*, size_t, size_t) = nullptr;
    void (*remapVertexBuffer)(void*, const void*, size_t, size_t, const unsigned int*) = nullptr;
    size_t (*simplify)(unsigned int*, const unsigned int*, size_t, const float*, size_t, size_t, size_t, float,
                       unsigned int, float*) = nullptr;
    float (*simplifyScale)(const float*, size_t, size_t) = nullptr;
};

// The functions, or null when the library cannot be loaded (the scene is then cut, as
// without simplification).
const Meshopt* meshopt() {
    static const Meshopt loaded = [] {
        Meshopt m;
        void* library = ::dlopen(ZT_MESHOPT_LIBRARY, RTLD_LAZY | RTLD_LOCAL);
        if (!library) return m;
        m.generateVertexRemap =
            reinterpret_cast<decltype(m.generateVertexRemap)>(::dlsym(library, "meshopt_generateVertexRemap"));
        m.remapVertexBuffer =
            reinterpret_cast<decltype(m.remapVertexBuffer)>(::dlsym(library, "meshopt_remapVertexBuffer"));
        m.simplify = reinterpret_cast<decltype(m.simplify)>(::dlsym(library, "meshopt_simplify"));
        m.simplifyScale = reinterpret_cast<decltype(m.simplifyScale)>(::dlsym(library, "meshopt_simplifyScale"));
        return m;
    }();
    return loaded.generateVertexRemap && loaded.remapVertexBuffer && loaded.simplify && loaded.simplifyScale ? &loaded
                                                                                                           : nullptr;
}

// A triangle corner by its scene indices and group.
struct CornerKey {
    uint32_t position, normal, colour, uv, group;
    bool operator==(const CornerKey&) const = default;
};

// The same without the normal: what tells vertices apart once normals are joined.
struct PlainKey {
    uint32_t position, colour, uv, group;
};

template <class T>
T entryOr(const std::vector<T>& table, uint32_t i) {
    return i < table.size() ? table[i] : T{};
}

// For each entry of `table`, and one past it standing for every index outside it (read as a
// zero entry), the first entry of the same bytes; table.size() where that is the one past it.
// The entries go into an open-addressed table kept at most half full; each slot holds an entry's
// index in its low bits and as many bits of the entry's hash as the rest holds, so a probe past
// another entry rarely reads that entry.
template <class T>
std::vector<uint32_t> firstEqual(const std::vector<T>& table) {
    static_assert(sizeof(T) % sizeof(uint32_t) == 0);  // plain floats: no padding to compare
    constexpr size_t kWords = sizeof(T) / sizeof(uint32_t);
    using Words = std::array<uint32_t, kWords>;
    constexpr uint32_t kEmpty = std::numeric_limits<uint32_t>::max();
    const size_t n = table.size();
    const auto wordsOf = [&](size_t i) {
        Words w{};
        if (i < n) std::memcpy(w.data(), &table[i], sizeof(T));
        return w;
    };
    const auto hashOf = [&](size_t i) {
        uint64_t h = 0;
        for (uint32_t x : wordsOf(i)) h = (h ^ x) * 0x9E3779B97F4A7C15ull;
        return h ^ (h >> 29);
    };
    size_t slots = 16;
    while (slots < 2 * (n + 1)) slots *= 2;
    const size_t mask = slots - 1;
    // Index bits: enough for n + 1 entries, with the all-ones value left over for an empty slot.
    int indexBits = 1;
    while (indexBits < 32 && (uint64_t(1) << indexBits) <= n + 1) ++indexBits;
    const uint32_t indexMask = indexBits == 32 ? kEmpty : (uint32_t(1) << indexBits) - 1;
    std::vector<uint32_t> slot(slots, kEmpty);
    std::vector<uint32_t> value(n + 1);
    // Hashes are taken a few entries ahead, their first slots loaded while earlier entries are
    // placed.
    constexpr size_t kAhead = 8;
    std::array<uint64_t, kAhead> ahead{};
    for (size_t i = 0; i < kAhead && i <= n; ++i) {
        ahead[i] = hashOf(i);
        __builtin_prefetch(slot.data() + (size_t(ahead[i]) & mask));
    }
    for (size_t i = 0; i <= n; ++i) {
        const uint64_t h = ahead[i % kAhead];
        if (i + kAhead <= n) {
            const uint64_t next = hashOf(i + kAhead);
            ahead[i % kAhead] = next;
            __builtin_prefetch(slot.data() + (size_t(next) & mask));
        }
        const uint32_t tag = uint32_t(h >> 32) & ~indexMask;
        const Words w = wordsOf(i);
        for (size_t k = size_t(h) & mask;; k = (k + 1) & mask) {
            const uint32_t at = slot[k];
            if (at == kEmpty) {
                slot[k] = tag | uint32_t(i);
                value[i] = uint32_t(i);
                break;
            }
            if ((at & ~indexMask) == tag && wordsOf(at & indexMask) == w) {
                value[i] = at & indexMask;
                break;
            }
        }
    }
    return value;
}

// A mesh of twice the target or more is first simplified in parts, each on its own thread with
// its borders locked (so the parts still meet); the whole is then simplified to the target from
// what the parts came to. The parts follow from the mesh alone, never from the number of
// threads, so the result is the same on every machine.
constexpr size_t kPartTriangles = 2048;  // the fewest triangles a part is made of
constexpr int kMaxPartLevels = 3;        // at most 2^3 parts, ...
constexpr size_t kLargestPart = 65536;    // ... or 2^4 where those would be larger than this; their
                                          // locked borders then take more of the share, so the
                                          // parts stop at twice the share of 2^3 parts
// A part's share follows its size, not its detail, so the parts make only the collapses the
// whole would make too: those that move the shape by less than this part of the whole mesh's
// size (the final pass over a model of this size moves it by about twice as much).
constexpr float kPartError = 0.0005f;
// A huge mesh (this many times the target) stops its parts at twice the target, or where a
// collapse would move the shape by more than this: its final pass starts from few triangles.
constexpr size_t kHugeFactor = 8;
constexpr float kHugePartError = 0.0025f;

size_t simplifyPacked(std::vector<uint32_t>& out, const std::vector<uint32_t>& indices, const std::vector<float>& place,
                      size_t target, unsigned options, float limit, float& error, std::vector<uint32_t>& localOf);

// The parts of a mesh on a few threads. The triangles are halved at the median centroid along
// the longest side, `levels` times; every part is simplified with its borders locked to its
// share of `target` indices, moving the shape by at most `limit` (in the positions' units).
// Centroids, halvings and parts are tasks of their own, taken deepest first, so the first
// parts are simplified while others are still being cut. The parts follow from the mesh alone,
// whatever the threads do.
class PartStage {
public:
    PartStage(const std::vector<uint32_t>& indices, const std::vector<float>& place, size_t target, float limit,
              int levels)
        : reduced(size_t(1) << levels), partError(reduced.size(), 0), indices_(indices), place_(place),
          target_(target), limit_(limit), levels_(levels), tris_(indices.size() / 3), centres_(tris_) {}

    // Runs every task on `workers` threads (this one among them); throws bad_alloc when one ran
    // out of memory.
    void run(size_t workers) {
        for (size_t begin = 0; begin < tris_; begin += kCentreChunk)
            pending_.push_back({Task::Centres, begin, std::min(tris_, begin + kCentreChunk), 0, 0});
        open_ = pending_.size();
        centresLeft_ = pending_.size();
        std::vector<std::thread> pool;
        for (size_t w = 1; w < workers; ++w) pool.emplace_back([this] { work(); });
        work();
        for (std::thread& t : pool) t.join();
        if (failed_) throw std::bad_alloc();
    }

    std::vector<std::vector<uint32_t>> reduced;  // each part's triangles, indices into `place`
    std::vector<float> partError;                // in the positions' own units

private:
    static constexpr size_t kCentreChunk = size_t(1) << 16;
    struct Centre {
        std::array<float, 3> at;  // three times the centroid; a value that is not finite is 0
        uint32_t triangle;
    };
    struct Task {
        enum Kind { Centres, Split, Part } kind;
        size_t begin, end;  // triangles, or a range of centres_
        int level;
        size_t part;  // the part's number: its halvings' sides, first halving highest
    };

    void push(const Task& t) {
        std::lock_guard<std::mutex> hold(lock_);
        pending_.push_back(t);
        ++open_;
        ready_.notify_one();
    }

    void work() {
        std::vector<uint32_t> part, map;
        for (;;) {
            Task t;
            {
                std::unique_lock<std::mutex> hold(lock_);
                ready_.wait(hold, [&] { return !pending_.empty() || open_ == 0 || failed_; });
                if (pending_.empty() || failed_) return;
                t = pending_.back();
                pending_.pop_back();
            }
            try {
                if (t.kind == Task::Centres) centres(t);
                else if (t.kind == Task::Split) split(t);
                else simplifyPart(t, part, map);
            } catch (...) {
                std::lock_guard<std::mutex> hold(lock_);
                failed_ = true;
            }
            std::lock_guard<std::mutex> hold(lock_);
            if (--open_ == 0 || failed_) ready_.notify_all();
        }
    }

    void centres(const Task& t) {
        for (size_t tri = t.begin; tri < t.end; ++tri) {
            const float* p0 = &place_[3 * size_t(indices_[3 * tri])];
            const float* p1 = &place_[3 * size_t(indices_[3 * tri + 1])];
            const float* p2 = &place_[3 * size_t(indices_[3 * tri + 2])];
            Centre& c = centres_[tri];
            for (size_t a = 0; a < 3; ++a) {
                const float v = p0[a] + p1[a] + p2[a];
                c.at[a] = std::isfinite(v) ? v : 0.0f;  // a NaN would break the ordering of the halvings
            }
            c.triangle = uint32_t(tri);
        }
        if (--centresLeft_ == 0) push({levels_ > 0 ? Task::Split : Task::Part, 0, tris_, 0, 0});
    }

    void split(const Task& t) {
        std::array<float, 3> lo{std::numeric_limits<float>::max(), std::numeric_limits<float>::max(),
                                std::numeric_limits<float>::max()};
        std::array<float, 3> hi{-lo[0], -lo[1], -lo[2]};
        for (size_t i = t.begin; i < t.end; ++i)
            for (size_t a = 0; a < 3; ++a) {
                lo[a] = std::min(lo[a], centres_[i].at[a]);
                hi[a] = std::max(hi[a], centres_[i].at[a]);
            }
        size_t axis = 0;
        for (size_t a = 1; a < 3; ++a)
            if (hi[a] - lo[a] > hi[axis] - lo[axis]) axis = a;
        const size_t mid = t.begin + (t.end - t.begin) / 2;
        // Ties go by triangle number: the halves are the same whatever the sort does.
        std::nth_element(centres_.begin() + std::ptrdiff_t(t.begin), centres_.begin() + std::ptrdiff_t(mid),
                         centres_.begin() + std::ptrdiff_t(t.end), [axis](const Centre& x, const Centre& y) {
                             return x.at[axis] < y.at[axis] || (x.at[axis] == y.at[axis] && x.triangle < y.triangle);
                         });
        const Task::Kind next = t.level + 1 < levels_ ? Task::Split : Task::Part;
        push({next, mid, t.end, t.level + 1, 2 * t.part + 1});
        push({next, t.begin, mid, t.level + 1, 2 * t.part});
    }

    void simplifyPart(const Task& t, std::vector<uint32_t>& part, std::vector<uint32_t>& map) {
        // The part's triangles in the mesh's own order.
        std::vector<uint64_t> mine((tris_ + 63) / 64, 0);
        for (size_t i = t.begin; i < t.end; ++i) mine[centres_[i].triangle / 64] |= uint64_t(1) << (centres_[i].triangle % 64);
        part.clear();
        part.reserve(3 * (t.end - t.begin));
        for (size_t word = 0; word < mine.size(); ++word)
            for (uint64_t bits = mine[word]; bits; bits &= bits - 1) {
                const size_t tri = 64 * word + size_t(std::countr_zero(bits));
                part.insert(part.end(), &indices_[3 * tri], &indices_[3 * tri] + 3);
            }
        const size_t share = target_ * (t.end - t.begin) / tris_ / 3 * 3;
        simplifyPacked(reduced[t.part], part, place_, share, meshopt_SimplifyLockBorder, limit_, partError[t.part], map);
    }

    const std::vector<uint32_t>& indices_;
    const std::vector<float>& place_;
    const size_t target_;
    const float limit_;
    const int levels_;
    const size_t tris_;
    std::vector<Centre> centres_;
    std::mutex lock_;
    std::condition_variable ready_;
    std::vector<Task> pending_;
    size_t open_ = 0;  // tasks pending or running
    std::atomic<size_t> centresLeft_{0};
    bool failed_ = false;
};

// meshopt_simplify over the vertices the triangles use, packed; `out` gets indices into the
// given vertices. `limit` and the error returned are in the positions' own units; a limit of 0
// lets it go as far as the target needs.
size_t simplifyPacked(std::vector<uint32_t>& out, const std::vector<uint32_t>& indices, const std::vector<float>& place,
                      size_t target, unsigned options, float limit, float& error, std::vector<uint32_t>& localOf) {
    constexpr uint32_t kNone = std::numeric_limits<uint32_t>::max();
    std::vector<uint32_t> globalOf, local(indices.size());
    std::vector<float> packed;
    localOf.assign(place.size() / 3, kNone);
    for (size_t i = 0; i < indices.size(); ++i) {
        uint32_t& l = localOf[indices[i]];
        if (l == kNone) {
            l = uint32_t(globalOf.size());
            globalOf.push_back(indices[i]);
            packed.insert(packed.end(), &place[3 * size_t(indices[i])], &place[3 * size_t(indices[i])] + 3);
        }
        local[i] = l;
    }
    out.resize(indices.size());
    const float scale = meshopt()->simplifyScale(packed.data(), globalOf.size(), 3 * sizeof(float));
    float relative = 0;
    const size_t kept = meshopt()->simplify(out.data(), local.data(), local.size(), packed.data(), globalOf.size(),
                                            3 * sizeof(float), target, limit > 0 && scale > 0 ? limit / scale : 1.0f,
                                            options, &relative);
    out.resize(kept);
    for (uint32_t& v : out) v = globalOf[v];
    error = relative * scale;
    return kept;
}

// What the parts came to, before the whole was simplified: empty when the mesh went in one
// piece. `error` is relative to the mesh's size.
struct FirstStage {
    std::vector<uint32_t> indices;
    float error = 0;
};

// Simplifies the triangles `indices` over the packed positions `place` toward `target` indices;
// `error` is relative to the mesh's size, as meshoptimizer gives it. `first`, when given, keeps
// what the parts came to; without `finish`, the whole is not simplified after them (when they
// do not reach the target, the count returned is over it). Meshes under `partsFrom` times the
// target go in one piece.
size_t simplifyTriangles(std::vector<uint32_t>& out, const std::vector<uint32_t>& indices,
                         const std::vector<float>& place, size_t target, float& error, int threads,
                         size_t partsFrom, FirstStage* first = nullptr, bool finish = true) {
    const size_t tris = indices.size() / 3;
    int levels = 0;
    if (tris >= partsFrom * target / 3)
        while (levels < kMaxPartLevels && tris >> (levels + 1) >= kPartTriangles) ++levels;
    if (levels == kMaxPartLevels && tris >> kMaxPartLevels > kLargestPart) ++levels;
    std::vector<uint32_t> localOf;
    const float scale = meshopt()->simplifyScale(place.data(), place.size() / 3, 3 * sizeof(float));
    const auto relative = [&](float e) { return scale > 0 ? e / scale : 0.0f; };
    if (levels == 0) {
        if (!finish) return indices.size();
        float e = 0;
        const size_t kept = simplifyPacked(out, indices, place, target, 0, 0, e, localOf);
        error = relative(e);
        return kept;
    }

    const bool huge = tris >= kHugeFactor * target / 3;
    PartStage stage(indices, place, huge ? (levels > kMaxPartLevels ? 4 : 2) * target : target, (huge ? kHugePartError : kPartError) * scale, levels);
    const unsigned machine = std::max(1u, std::thread::hardware_concurrency());
    stage.run(std::min<size_t>(stage.reduced.size(), threads > 0 ? unsigned(threads) : machine));
    const std::vector<std::vector<uint32_t>>& reduced = stage.reduced;
    const float partError = *std::max_element(stage.partError.begin(), stage.partError.end());

    std::vector<uint32_t> joined;
    size_t total = 0;
    for (const std::vector<uint32_t>& r : reduced) total += r.size();
    joined.reserve(total);
    for (const std::vector<uint32_t>& r : reduced) joined.insert(joined.end(), r.begin(), r.end());
    if (joined.size() <= target) {
        out = std::move(joined);
        error = relative(partError);
        return out.size();
    }
    size_t kept = joined.size();
    float last = 0;
    if (finish) kept = simplifyPacked(out, joined, place, target, 0, 0, last, localOf);
    error = relative(partError + last);
    if (first) {
        first->indices = std::move(joined);
        first->error = relative(partError);
    }
    return kept;
}
}  // namespace

bool sceneFitsRecord(const Scene& s) {
    const size_t v = size_t(kMaxVertices);
    return s.faces.size() <= size_t(kMaxFaces) && s.positions.size() <= v && s.normals.size() <= v &&
           s.colours.size() <= v && s.uvs.size() <= v && s.groups.size() <= size_t(kMaxGroups);
}

void mergeSceneGroups(Scene& s, ReadReport& report) {
    const size_t total = s.groups.size();
    if (total <= size_t(kMaxGroups)) return;
    std::vector<uint32_t> to(total);
    std::vector<SceneGroup> kept;
    std::vector<uint32_t> unplaced;
    for (size_t g = 0; g < total; ++g) {
        size_t k = 0;
        while (k < kept.size() && !sameLooks(kept[k], s.groups[g])) ++k;
        if (k < kept.size()) {
            to[g] = uint32_t(k);
        } else if (kept.size() < size_t(kMaxGroups)) {
            to[g] = uint32_t(kept.size());
            kept.push_back(s.groups[g]);
        } else {
            unplaced.push_back(uint32_t(g));
        }
    }
    for (uint32_t g : unplaced) {
        size_t best = 0;
        float bestDistance = std::numeric_limits<float>::max();
        for (size_t k = 0; k < kept.size(); ++k) {
            const float d = lookDistance(kept[k], s.groups[g]);
            if (d < bestDistance) bestDistance = d, best = k;
        }
        to[g] = uint32_t(best);
    }
    for (SceneFace& f : s.faces) f.group = f.group < total ? to[f.group] : 0;
    s.groups = std::move(kept);
    report.leave(LeftOut::Groups, int64_t(total - s.groups.size()), int64_t(total));
}

void compactScene(Scene& s) {
    constexpr uint32_t kUnused = std::numeric_limits<uint32_t>::max();
    std::vector<uint32_t> positions(s.positions.size(), kUnused), normals(s.normals.size(), kUnused),
        colours(s.colours.size(), kUnused), uvs(s.uvs.size(), kUnused);
    uint32_t np = 0, nn = 0, nc = 0, nu = 0;
    auto take = [](std::vector<uint32_t>& map, uint32_t& next, uint32_t& index) {
        if (index >= map.size()) return;
        if (map[index] == kUnused) map[index] = next++;
        index = map[index];
    };
    for (SceneFace& f : s.faces) {
        for (int c = 0; c < f.cornerCount && c < kMaxCorners; ++c) {
            SceneCorner& k = f.corners[size_t(c)];
            take(positions, np, k.position);
            take(normals, nn, k.normal);
            take(colours, nc, k.colour);
            take(uvs, nu, k.uv);
        }
    }
    auto squeeze = [](auto& table, const std::vector<uint32_t>& map, uint32_t count) {
        std::remove_reference_t<decltype(table)> out(count);
        for (size_t i = 0; i < map.size(); ++i)
            if (map[i] != kUnused) out[map[i]] = table[i];
        table = std::move(out);
    };
    if (!s.skin.empty()) {
        std::vector<SceneSkinVertex> skin(np);
        for (size_t i = 0; i < positions.size() && i < s.skin.size(); ++i)
            if (positions[i] != kUnused) skin[positions[i]] = s.skin[i];
        s.skin = std::move(skin);
    }
    squeeze(s.positions, positions, np);
    squeeze(s.normals, normals, nn);
    squeeze(s.colours, colours, nc);
    squeeze(s.uvs, uvs, nu);
}

bool simplifyScene(Scene& s, int faceLimit, ReadReport& report, int threads) {
    if (!meshopt()) return false;
    // Points and lines are kept as they are; every polygon is cut into triangles.
    std::vector<SceneFace> others;
    // Each table entry stands for the first entry of the same value, so corners told apart
    // by their indices are told apart by their values; first-use order is kept, so vertex
    // numbers are those of welding every corner by value.
    size_t cornerCount = 0;
    for (const SceneFace& f : s.faces)
        if (f.kind == kFacePolygon && f.cornerCount >= 3) cornerCount += 3 * size_t(std::min<int>(f.cornerCount, kMaxCorners) - 2);
    std::vector<CornerKey> keys;          // the distinct index tuples, in first-use order
    std::vector<uint32_t> cornerKey(cornerCount);  // each triangle corner's tuple
    // Tuples are found through their position: the first tuple of each position, then a
    // chain of the others (most positions have one or two).
    constexpr uint32_t kEmpty = std::numeric_limits<uint32_t>::max();
    std::vector<uint32_t> firstOf(s.positions.size() + 1, kEmpty), nextOf;
    std::vector<uint32_t> keyPosition;  // the scene position of the last corner of each tuple
    keys.reserve(s.positions.size());
    nextOf.reserve(s.positions.size());
    keyPosition.reserve(s.positions.size());
    size_t usedPlaces = 0;  // distinct positions the corners use
    const std::vector<uint32_t> samePosition = firstEqual(s.positions), sameNormal = firstEqual(s.normals),
                                sameColour = firstEqual(s.colours), sameUv = firstEqual(s.uvs);
    auto same = [](const std::vector<uint32_t>& map, uint32_t i) { return map[std::min<size_t>(i, map.size() - 1)]; };
    uint32_t* corner = cornerKey.data();
    for (const SceneFace& f : s.faces) {
        if (f.kind != kFacePolygon || f.cornerCount < 3) {
            others.push_back(f);
            continue;
        }
        const int n = std::min<int>(f.cornerCount, kMaxCorners);
        // Each corner's tuple, looked up once; corners in their order are also the order the
        // fan below first uses them in.
        std::array<uint32_t, kMaxCorners> id{};
        for (int c = 0; c < n; ++c) {
            const SceneCorner& k = f.corners[size_t(c)];
            const CornerKey key{same(samePosition, k.position), same(sameNormal, k.normal), same(sameColour, k.colour),
                                same(sameUv, k.uv), f.group};
            uint32_t* link = &firstOf[key.position];
            usedPlaces += *link == kEmpty;
            while (*link != kEmpty && !(keys[*link] == key)) link = &nextOf[*link];
            if (*link == kEmpty) {
                // link may point into nextOf: store and take the id before it grows
                const uint32_t fresh = uint32_t(keys.size());
                *link = fresh;
                id[size_t(c)] = fresh;
                keys.push_back(key);
                nextOf.push_back(kEmpty);
                keyPosition.push_back(0);
            } else {
                id[size_t(c)] = *link;
            }
        }
        for (int t = 1; t + 1 < n; ++t)
            for (int c : {0, t, t + 1}) {
                keyPosition[id[size_t(c)]] = f.corners[size_t(c)].position;
                *corner++ = id[size_t(c)];
            }
    }
    firstOf = {};
    nextOf = {};
    const int64_t before = int64_t(s.faces.size());
    const int64_t budget = int64_t(faceLimit) - int64_t(others.size());
    if (budget <= 0 || cornerKey.empty()) return false;

    // Tuple indices stand for values (each names the first entry of its value), so tuples are
    // vertices as welding by value makes them, numbered in first-use order.
    const size_t tuples = keys.size();
    std::vector<float> tuplePlace(3 * tuples);  // the positions alone, packed: what the simplifier walks
    for (size_t i = 0; i < tuples; ++i) {
        const Vec3 p = entryOr(s.positions, keys[i].position);
        tuplePlace[3 * i] = p.x, tuplePlace[3 * i + 1] = p.y, tuplePlace[3 * i + 2] = p.z;
    }

    // A vertex: the tuple whose values it takes (the second attempt joins tuples that differ
    // only in their normals), and the scene position of the last corner that uses it, for
    // its weights.
    std::vector<uint32_t> vertexTuple, vertexPosition, joinedIndices, reduced, plainOf;
    std::vector<float> joinedPlace;
    size_t plainCount = 0;
    const auto joinNormals = [&] {
        if (!plainOf.empty()) return;
        std::vector<PlainKey> plain(tuples);
        for (size_t i = 0; i < tuples; ++i) plain[i] = {keys[i].position, keys[i].colour, keys[i].uv, keys[i].group};
        plainOf.resize(tuples);
        plainCount =
            meshopt()->generateVertexRemap(plainOf.data(), nullptr, tuples, plain.data(), tuples, sizeof(PlainKey));
    };
    // A vertex with two or more normals is a seam, or locked, to the simplifier: where there are
    // more of them than the budget has triangles, the normals cannot be kept, and the attempt
    // that keeps them goes only as far as its parts (where the second starts). Only a mesh with
    // that many more tuples than places can have them.
    bool keepNormals = true;
    if (tuples - usedPlaces > size_t(budget)) {
        joinNormals();
        std::vector<uint8_t> uses(plainCount, 0);
        for (uint32_t p : plainOf) uses[p] = uint8_t(std::min(uses[p] + 1, 2));
        keepNormals = size_t(std::count(uses.begin(), uses.end(), uint8_t(2))) <= size_t(budget);
    }
    const std::vector<uint32_t>* indices = &cornerKey;
    const std::vector<float>* place = &tuplePlace;
    float error = 0;
    size_t kept = 0;
    bool normalsKept = true;
    // Where the normals keep too many seams for the target, the parts already simplified with
    // them are where the second attempt starts: their collapses hold without the normals too.
    FirstStage first;
    for (int attempt = 0; attempt < 2; ++attempt) {
        normalsKept = attempt == 0;
        if (normalsKept) {
            vertexPosition = keyPosition;
        } else {
            joinNormals();
            const std::vector<uint32_t>& remap = plainOf;
            const size_t unique = plainCount;
            vertexTuple.assign(unique, 0);
            for (size_t i = 0; i < tuples; ++i) vertexTuple[remap[i]] = uint32_t(i);
            joinedIndices.resize(cornerKey.size());
            vertexPosition.assign(unique, 0);
            for (size_t i = 0; i < cornerKey.size(); ++i) {
                joinedIndices[i] = remap[cornerKey[i]];
                vertexPosition[joinedIndices[i]] = keyPosition[cornerKey[i]];
            }
            joinedPlace.resize(3 * unique);
            for (size_t v = 0; v < unique; ++v) std::memcpy(&joinedPlace[3 * v], &tuplePlace[3 * size_t(vertexTuple[v])], 12);
            if (!first.indices.empty()) {
                joinedIndices.resize(first.indices.size());
                for (size_t i = 0; i < first.indices.size(); ++i) joinedIndices[i] = remap[first.indices[i]];
            }
            indices = &joinedIndices;
            place = &joinedPlace;
        }
        // The second attempt starts from the parts of the first: only a huge mesh is cut again.
        kept = simplifyTriangles(reduced, *indices, *place, size_t(budget) * 3, error, threads,
                                 normalsKept ? 2 : kHugeFactor, normalsKept ? &first : nullptr,
                                 !normalsKept || keepNormals);
        if (!normalsKept) error += first.error;
        if (kept <= size_t(budget) * 3) break;
    }
    if (kept > size_t(budget) * 3) return false;
    const auto keyOf = [&](uint32_t v) -> const CornerKey& { return keys[normalsKept ? v : vertexTuple[v]]; };

    // The tables of the reduced mesh: one position per place (so vertex normals are shared
    // across seams), the other attributes per vertex.
    constexpr uint32_t kUnused = std::numeric_limits<uint32_t>::max();
    std::vector<uint32_t> vertexOut(place->size() / 3, kUnused);
    Scene out;
    std::vector<uint32_t> used;
    for (size_t i = 0; i < kept; ++i) {
        const uint32_t v = reduced[i];
        if (vertexOut[v] != kUnused) continue;
        vertexOut[v] = uint32_t(used.size());
        used.push_back(v);
    }
    std::vector<float> places(3 * used.size());
    for (size_t i = 0; i < used.size(); ++i) std::memcpy(&places[3 * i], &(*place)[3 * size_t(used[i])], 12);
    std::vector<uint32_t> placeOf(used.size());
    const size_t placeCount =
        meshopt()->generateVertexRemap(placeOf.data(), nullptr, used.size(), places.data(), used.size(), 12);
    out.positions.resize(placeCount);
    std::vector<uint32_t> placeSource(placeCount, 0);
    out.normals.resize(normalsKept ? used.size() : 1);
    out.colours.resize(used.size());
    out.uvs.resize(used.size());
    for (size_t i = 0; i < used.size(); ++i) {
        const CornerKey& k = keyOf(used[i]);
        out.positions[placeOf[i]] = {places[3 * i], places[3 * i + 1], places[3 * i + 2]};
        placeSource[placeOf[i]] = vertexPosition[used[i]];
        if (normalsKept) out.normals[i] = entryOr(s.normals, k.normal);
        out.colours[i] = entryOr(s.colours, k.colour);
        out.uvs[i] = entryOr(s.uvs, k.uv);
    }
    if (!s.skin.empty()) {
        out.skin.resize(placeCount);
        for (size_t p = 0; p < placeCount; ++p) out.skin[p] = entryOr(s.skin, placeSource[p]);
    }
    out.faces.reserve(kept / 3 + others.size());
    for (size_t t = 0; t + 2 < kept; t += 3) {
        SceneFace f;
        f.kind = kFacePolygon;
        f.cornerCount = 3;
        f.group = keyOf(reduced[t]).group;
        for (size_t c = 0; c < 3; ++c) {
            const uint32_t i = vertexOut[reduced[t + c]];
            f.corners[c] = {placeOf[i], normalsKept ? i : 0, i, i};
        }
        out.faces.push_back(f);
    }
    // Points and lines bring their own entries.
    for (SceneFace f : others) {
        for (int c = 0; c < f.cornerCount && c < kMaxCorners; ++c) {
            const SceneCorner in = f.corners[size_t(c)];
            SceneCorner& k = f.corners[size_t(c)];
            k.position = uint32_t(out.positions.size());
            out.positions.push_back(entryOr(s.positions, in.position));
            if (!out.skin.empty()) out.skin.push_back(entryOr(s.skin, in.position));
            k.normal = 0;
            if (normalsKept) {
                k.normal = uint32_t(out.normals.size());
                out.normals.push_back(entryOr(s.normals, in.normal));
            }
            k.colour = uint32_t(out.colours.size());
            out.colours.push_back(entryOr(s.colours, in.colour));
            k.uv = uint32_t(out.uvs.size());
            out.uvs.push_back(entryOr(s.uvs, in.uv));
        }
        out.faces.push_back(f);
    }
    if (!sceneFitsRecord(out)) return false;

    s.positions = std::move(out.positions);
    s.normals = std::move(out.normals);
    s.colours = std::move(out.colours);
    s.uvs = std::move(out.uvs);
    s.skin = std::move(out.skin);
    s.faces = std::move(out.faces);
    if (!normalsKept) s.keepNormals = false;
    report.simplifiedFrom = before;
    report.simplifiedTo = int64_t(s.faces.size());
    report.simplifiedError = error;
    return true;
}

}  // namespace zt
