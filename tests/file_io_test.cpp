#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/byte_cursor.h"
#include "base/file_io.h"

namespace zt {
namespace {

namespace fs = std::filesystem;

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
    w.patchU32be(0, 0x464f524du);
    EXPECT_EQ(w.copy(), std::vector<uint8_t>(bytes, bytes + 8));
}

TEST(FileIo, AtomicWriteReplacesOrLeavesTheOldFile) {
    fs::path dir = fs::temp_directory_path() / ("zt_io_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::string target = (dir / "model.ztp").string();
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
    EXPECT_EQ(entries, 2u);  // no temporary file left behind
    EXPECT_FALSE(readWholeFile((dir / "folder.ztp").string(), back));
    fs::remove_all(dir);
}

}  // namespace
}  // namespace zt
