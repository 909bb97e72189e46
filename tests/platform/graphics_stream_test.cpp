/*
 * Tests TMemoryStream and TFileStream against one shared scenario of writes, seeks, short reads
 * and resizing. Further tests cover what applies to each: read-only handles, positions past 32
 * bits, error messages on open, CopyFrom, and memory load and save. Temporary files share one
 * folder created on first use, and each test unlinks its own.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/graphics/exceptions.h"
#include "platform/graphics/streams.h"
#include "tests/support/temp_folder.h"

namespace {

using namespace qz;

std::string TempPath(const char* name) {
    static const qz::test::TempFolder folder("qz-stream");
    return folder / name;
}

// The same behaviour is asked of both kinds of stream.
void CheckReadsSeeksAndShortReads(TStream& s) {
    const char data[] = "0123456789";
    s.WriteBuffer(data, 10);
    EXPECT_EQ(s.Size(), 10);
    EXPECT_EQ(s.Position(), 10);
    s.SetPosition(2);
    char buf[8] = {};
    EXPECT_EQ(s.Read(buf, 3), 3);
    EXPECT_EQ(std::string(buf, 3), "234");
    EXPECT_EQ(s.Seek(-2, soEnd), 8);
    EXPECT_EQ(s.Read(buf, 8), 2) << "Read returns what it got";
    EXPECT_EQ(s.Read(buf, 8), 0);

    s.SetPosition(6);
    // Unlike Read, ReadBuffer throws EReadError when asked for 8 with 4 left, but it has already
    // consumed those 4, so the position is at the end.
    EXPECT_THROW(s.ReadBuffer(buf, 8), EReadError);
    EXPECT_EQ(s.Position(), 10) << "what was there has been read";

    // Past the end: nothing to read; a write there extends the stream.
    EXPECT_EQ(s.Seek(5, soEnd), 15);
    EXPECT_EQ(s.Read(buf, 1), 0);
    s.WriteBuffer("x", 1);
    EXPECT_EQ(s.Size(), 16);
    // The write at 15 gave size 16, and bytes 10 to 14 read back as zeros, so reading from 12
    // yields three zeros and then the x.
    s.SetPosition(12);
    s.ReadBuffer(buf, 4);
    EXPECT_EQ(std::string(buf, 4), std::string("\0\0\0x", 4));

    EXPECT_THROW(s.Seek(-1, soBeginning), EStreamError);
    // Going 17 back from an end of 16 would reach -1, which is refused like a negative absolute
    // seek.
    EXPECT_THROW(s.Seek(-17, soEnd), EStreamError);
    EXPECT_EQ(s.Position(), 16) << "a refused seek leaves the position";

    s.SetSize(4);
    EXPECT_EQ(s.Size(), 4);
}

TEST(StreamTest, MemoryStream) {
    TMemoryStream s;
    CheckReadsSeeksAndShortReads(s);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(s.Memory()), 4), "0123");
}

TEST(StreamTest, FileStream) {
    const std::string path = TempPath("file");
    {
        // Closing the scope closes the created file before it is reopened read-only, where the
        // size left by SetSize(4) must show.
        TFileStream s(path, fmCreate);
        CheckReadsSeeksAndShortReads(s);
    }
    TFileStream r(path, fmOpenRead | fmShareDenyWrite);
    EXPECT_EQ(r.Size(), 4);
    // On a read-only stream Write reports 0 bytes written, and WriteBuffer turns that short write
    // into EWriteError.
    EXPECT_EQ(r.Write("y", 1), 0) << "read-only";
    EXPECT_THROW(r.WriteBuffer("y", 1), EWriteError);
    ::unlink(path.c_str());
}

TEST(StreamTest, PositionsBeyondFourGigabytes) {
    // 5 GiB plus 3, beyond what a 32-bit offset can hold, so any narrowing of positions would
    // show.
    const std::int64_t far = (5ll << 30) + 3;
    TMemoryStream m;
    EXPECT_EQ(m.Seek(far, soBeginning), far);
    char c;
    EXPECT_EQ(m.Read(&c, 1), 0);
    EXPECT_EQ(m.Size(), 0) << "seeking alone does not grow the stream";

    const std::string path = TempPath("big");
    TFileStream f(path, fmCreate);
    f.SetPosition(far);
    f.WriteBuffer("z", 1);  // a sparse file
    EXPECT_EQ(f.Size(), far + 1);
    f.Seek(-1, soEnd);
    f.ReadBuffer(&c, 1);
    EXPECT_EQ(c, 'z');
    ::unlink(path.c_str());
}

TEST(StreamTest, OpeningAMissingFileNamesIt) {
    try {
        TFileStream s("/nonexistent/dir/picture.png", fmOpenRead);
        FAIL() << "opened a missing file";
    } catch (const EFOpenError& e) {
        EXPECT_NE(e.Message().find("\"/nonexistent/dir/picture.png\""), std::string::npos)
            << e.Message();
        EXPECT_NE(e.Message().find("No such file"), std::string::npos) << e.Message();
    }
    EXPECT_THROW(TFileStream("/", fmOpenRead), EFOpenError) << "a folder is not a file";
    EXPECT_THROW(TFileStream("/nonexistent/dir/out.bmp", fmCreate), EFCreateError);
}

TEST(StreamTest, CopyFromAndMemoryLoadSave) {
    TMemoryStream a;
    a.WriteBuffer("abcdef", 6);
    TMemoryStream b;
    // A count of 0 rewinds the source and copies all of it; any other count copies from the
    // source's current position.
    EXPECT_EQ(b.CopyFrom(a, 0), 6) << "0 copies all from the start";
    a.SetPosition(4);
    EXPECT_EQ(b.CopyFrom(a, 2), 2);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.Memory()), 8), "abcdefef");
    a.SetPosition(5);
    // From position 5 only one byte is left, so copying 2 throws.
    EXPECT_THROW(b.CopyFrom(a, 2), EReadError);

    const std::string path = TempPath("save");
    b.SaveToFile(path);
    TMemoryStream c;
    // LoadFromFile leaves the position at 0, ready for reading.
    c.LoadFromFile(path);
    EXPECT_EQ(c.Size(), 8);
    EXPECT_EQ(c.Position(), 0);
    ::unlink(path.c_str());
}

}  // namespace
