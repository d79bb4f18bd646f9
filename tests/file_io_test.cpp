/*
 * Checks the byte cursor and writer on fixed byte arrays, and the file helpers on real files. The
 * cursor tests spell out the bytes of known values, then one of them reads past the end. Each file
 * test works in its own folder under the system's temporary directory, with the process id in its
 * name so that test runs at the same time do not share it. The atomic write is judged by reading
 * the file back through readWholeFile, so that test depends on both helpers.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/byte_cursor.h"
#include "base/file_io.h"

namespace zt {
namespace {

namespace fs = std::filesystem;

// The plain reads are little-endian: 08 98 1e 00 is 0x001e9808, which is 2005000.
TEST(ByteCursor, ShortReadsYieldZerosAndStick) {
    const uint8_t bytes[] = {0x08, 0x98, 0x1e, 0x00, 0xAB};
    ByteCursor c(bytes);
    EXPECT_EQ(c.i32(), 2005000);
    EXPECT_FALSE(c.shortRead());
    EXPECT_EQ(c.u16(), 0x00AB);  // one byte present, one missing
    EXPECT_TRUE(c.shortRead());
    EXPECT_EQ(c.u32(), 0u);
    EXPECT_TRUE(c.atEnd());
    EXPECT_FALSE(c.skip(1));
}

TEST(ByteCursor, BigEndian) {
    const uint8_t bytes[] = {0x46, 0x4f, 0x52, 0x4d, 0x3f, 0x80, 0x00, 0x00};
    ByteCursor c(bytes);
    EXPECT_EQ(c.u32be(), 0x464f524du);  // "FORM"
    EXPECT_EQ(c.f32be(), 1.0f);
    ByteWriter w;
    w.u32be(0);
    w.f32be(1.0f);
    // Overwrites the zero at offset 0 in place, so the length stays at eight bytes and the float
    // behind it keeps its value.
    w.patchU32be(0, 0x464f524du);
    EXPECT_EQ(w.copy(), std::vector<uint8_t>(bytes, bytes + 8));
}

TEST(FileIo, AtomicWriteReplacesOrLeavesTheOldFile) {
    fs::path dir = fs::temp_directory_path() / ("zt_io_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::string target = (dir / "model.ztp").string();
    // The unnamed stream closes at the end of this statement, so "old" is on disk before the
    // atomic write replaces it.
    std::ofstream(target, std::ios::binary) << "old";
    const uint8_t fresh[] = {'n', 'e', 'w', '!'};
    ASSERT_TRUE(writeFileAtomic(target, fresh));
    std::vector<uint8_t> back;
    ASSERT_TRUE(readWholeFile(target, back));
    EXPECT_EQ(back, std::vector<uint8_t>(fresh, fresh + 4));

    // A target that is a folder cannot be replaced: false, nothing else changes.
    fs::create_directories(dir / "folder.ztp");
    EXPECT_FALSE(writeFileAtomic((dir / "folder.ztp").string(), fresh));
    EXPECT_FALSE(writeFileAtomic((dir / "missing" / "x.ztp").string(), fresh));
    size_t entries = 0;
    for (auto& e : fs::directory_iterator(dir)) { (void)e; ++entries; }
    // The two entries are model.ztp and folder.ztp, so the failed write must not have created the
    // folder "missing" either.
    EXPECT_EQ(entries, 2u);  // no temporary file left behind
    EXPECT_FALSE(readWholeFile((dir / "folder.ztp").string(), back));
    fs::remove_all(dir);
}

// Both whole-file reads give the same bytes and the same causes, whatever the path names.
TEST(FileIo, WholeReadsIntoEitherStorage) {
    fs::path dir = fs::temp_directory_path() / ("zt_whole_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const auto at = [&](const char* name) { return (dir / name).string(); };
    std::ofstream(at("three"), std::ios::binary) << "abc";
    std::ofstream(at("empty"), std::ios::binary).flush();
    fs::create_directories(dir / "folder");
    // Nothing opens this fifo for writing. A plain blocking open for reading would wait for a
    // writer, so the read has to refuse the fifo without waiting or the test hangs.
    ASSERT_EQ(::mkfifo(at("fifo").c_str(), 0600), 0);
    struct Case {
        const char* name;
        // The limit is inclusive: the three bytes of "abc" pass at 3 and fail at 2 with EFBIG.
        size_t limit;
        bool ok;
        int error;
        std::string bytes;
    };
    const Case cases[] = {
        {"three", 3, true, 0, "abc"},   {"empty", 3, true, 0, ""},   {"three", 2, false, EFBIG, ""},
        {"folder", 3, false, EISDIR, ""}, {"fifo", 3, false, kNotRegularFile, ""}, {"none", 3, false, ENOENT, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " limit " + std::to_string(c.limit));
        // Starts with old content, so that a failed read is seen to empty the vector.
        std::vector<uint8_t> v{1, 2};
        FileBytes f;
        // 99 is the cause of no case, so a successful read must store 0 itself.
        int vError = 99, fError = 99;
        EXPECT_EQ(readWholeFile(at(c.name), v, c.limit, &vError), c.ok);
        EXPECT_EQ(readWholeFile(at(c.name), f, c.limit, &fError), c.ok);
        EXPECT_EQ(vError, c.error);
        EXPECT_EQ(fError, c.error);
        EXPECT_EQ(std::string(v.begin(), v.end()), c.bytes);
        EXPECT_EQ(std::string(f.bytes().begin(), f.bytes().end()), c.bytes);
    }
    fs::remove_all(dir);
}

}  // namespace
}  // namespace zt
