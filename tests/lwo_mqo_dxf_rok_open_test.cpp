// Opening files of the four foreign formats by name: failures reach the caller with a reason.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "formats/dxf_reader.h"
#include "formats/lwo_reader.h"
#include "formats/mqo_reader.h"
#include "formats/rok_reader.h"
#include "model/library.h"
#include "formats/open_model.h"

namespace zt {
namespace {

using NamedReader = bool (*)(Library&, int, const std::string&);

std::string writeFile(const std::string& name, const std::string& content) {
    const std::string path = ::testing::TempDir() + name;
    // Binary mode and an explicit length keep NUL bytes and bare carriage returns as the cases
    // spell them.
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f) {
        std::fwrite(content.data(), 1, content.size(), f);
        std::fclose(f);
    }
    return path;
}

TEST(ForeignOpen, SceneReadersLeaveTheSlotOnAMissingFile) {
    const NamedReader readers[] = {readRok, readDxf, readMqo, readLwo};
    for (NamedReader read : readers) {
        Library lib;
        Model3* m = resetSlot(lib.table, 3, SlotCapacity::grown);
        // The name marks the model already in the slot. A reader that reset the slot before
        // opening the file would lose it, even if the pointer stayed the same.
        m->fileName.assign("before.rok");
        EXPECT_FALSE(read(lib, 3, ::testing::TempDir() + "no-such-file"));
        EXPECT_EQ(lib.report.status, ReadStatus::CannotOpen);
        EXPECT_EQ(lib.table.model(3), m);
        EXPECT_STREQ(m->fileName.c_str(), "before.rok");
    }
}

TEST(ForeignOpen, DamagedFilesFailThroughOpenModelFile) {
    struct Case { const char* name; std::string content; ReadStatus status; };
    // NotThisFormat is for a file whose header names a kind or version the reader does not take,
    // such as LWO3 or Ver 1.3. Damaged is for one that is accepted at first and then lacks usable
    // content. Contents with NUL bytes need the length 12, or the string would end at the first
    // NUL.
    const Case cases[] = {
        {"bad.lwo", std::string("FORM\0\0\0\4LWO3", 12), ReadStatus::NotThisFormat},
        {"empty.lwo", std::string("FORM\0\0\0\4LWO2", 12), ReadStatus::Damaged},
        {"BAD.MQO", "Metasequoia Document\r\nFormat Text Ver 1.3\r\n", ReadStatus::NotThisFormat},
        {"bad.mqoz", "PK\x03\x04 not an archive", ReadStatus::Damaged},
        {"bad.dxf", "0\nSECTION\n0\n3DFACE\n10\nx\n", ReadStatus::Damaged},
        {"bad.rok", "POINT\n1\n", ReadStatus::Damaged},
        {"a.b.Rok", "PALC0\r13\r0\r", ReadStatus::NotThisFormat},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Library lib;
        const std::string path = writeFile(c.name, c.content);
        // The slot is filled beforehand, so the checks below can show that a failed open still
        // leaves a valid model in it.
        resetSlot(lib.table, 0, SlotCapacity::grown);
        EXPECT_FALSE(openModelFile(lib, 0, path));
        EXPECT_EQ(lib.report.status, c.status) << lib.report.detail;
        EXPECT_FALSE(lib.report.detail.empty());
        ASSERT_NE(lib.table.model(0), nullptr);
        EXPECT_EQ(checkModel(*lib.table.model(0)), "");
    }
}

TEST(ForeignOpen, ReadersJoinTheTableInOrder) {
    std::string order;  // the four of these formats, in table order
    for (const ReaderEntry& r : foreignReaders()) {
        // Table entries may lack a read function, and these are passed over.
        if (!r.read) continue;
        const std::string e = r.extension;
        // Other formats are ignored, so adding one to the table does not break this test, while a
        // missing, repeated or reordered entry among these four does.
        if (e == "dxf" || e == "lwo" || e == "mqo" || e == "rok") order += e + " ";
    }
    EXPECT_EQ(order, "dxf lwo mqo rok ");
}

}  // namespace
}  // namespace zt
