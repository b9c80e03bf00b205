/*
 * Checks the archive encoding from writing to reading: each string length form at its boundaries,
 * little-endian integers and date-times, conversion of wide strings, rejection of damaged lengths,
 * the file position a file-mode reader leaves behind, and how one failed write stops the writer.
 * Memory mode is used except where descriptor behaviour is under test.
 */
#include "common/archive.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "testing/support/failing_file_system.h"
#include "testing/support/temp_home.h"

namespace {

// Memory mode, where Close never fails; the check only guards this helper.
std::string StoreString(const std::string& text) {
    ArchiveWriter writer;
    writer.WriteString(text);
    EXPECT_TRUE(writer.Close());
    return writer.Bytes();
}

}  // namespace

TEST(ArchiveTest, StringsTakeTheShortestLengthFormAndReadBack) {
    const struct {
        const char* name;
        std::size_t length;
        std::string prefix;
    } cases[] = {
        {"empty", 0, std::string("\x00", 1)},
        {"254 characters", 254, "\xFE"},
        {"255 characters", 255, std::string("\xFF\xFF\x00", 3)},
        {"65533 characters", 65533, "\xFF\xFD\xFF"},
        {"65534 characters", 65534, std::string("\xFF\xFF\xFF\xFE\xFF\x00\x00", 7)},
        {"70000 characters", 70000, std::string("\xFF\xFF\xFF\x70\x11\x01\x00", 7)},
    };
    // The cases sit on both sides of each boundary: 254 and 255 move from one byte to 0xFF plus 16
    // bits, and 65533 and 65534 move from 16 to 32 bits. 70000 is 0x00011170, hence 70 11 01 00.
    for (const auto& c : cases) {
        std::string text(c.length, 'x');
        std::string bytes = StoreString(text);
        // The size is checked first, so a wrong length form fails here before the prefixes are
        // compared.
        ASSERT_EQ(bytes.size(), c.prefix.size() + c.length) << c.name;
        EXPECT_EQ(bytes.substr(0, c.prefix.size()), c.prefix) << c.name;

        ArchiveReader reader(bytes);
        std::string back;
        ASSERT_TRUE(reader.ReadString(back)) << c.name;
        EXPECT_EQ(back, text) << c.name;
        // Remaining of 0 shows the reader took exactly the prefix and the text.
        EXPECT_EQ(reader.Remaining(), 0) << c.name;
    }
}

TEST(ArchiveTest, IntegersAndDateTimesAreLittleEndian) {
    ArchiveWriter writer;
    writer.WriteInt32(-2);
    writer.WriteUInt32(0x01020304);
    writer.WriteDateTime(OleDateTime(1.5, OleDateTime::kNull));
    ASSERT_TRUE(writer.Close());
    // -2 as FE FF FF FF, then the unsigned value reversed, then kNull stored as 2, then the IEEE
    // bits of 1.5 in little-endian order.
    EXPECT_EQ(writer.Bytes(), std::string("\xFE\xFF\xFF\xFF"
                                          "\x04\x03\x02\x01"
                                          "\x02\x00\x00\x00"
                                          "\x00\x00\x00\x00\x00\x00\xF8\x3F",
                                          20));
    ArchiveReader reader(writer.Bytes());
    std::int32_t number = 0;
    std::uint32_t unsigned_number = 0;
    OleDateTime when;
    ASSERT_TRUE(reader.ReadInt32(number) && reader.ReadUInt32(unsigned_number) && reader.ReadDateTime(when));
    EXPECT_EQ(number, -2);
    EXPECT_EQ(unsigned_number, 0x01020304u);
    EXPECT_EQ(when.Days(), 1.5);
    EXPECT_EQ(when.GetStatus(), OleDateTime::kNull);
}

// Wide strings cannot be written, so these bytes are built by hand: FF, then the word FE FF
// (0xFFFE), then a length form counting two-byte units.
TEST(ArchiveTest, WideMarkerStringsBecomeSingleByteText) {
    const struct {
        const char* name;
        std::string bytes;
        std::string text;
    } cases[] = {
        {"short length",
         std::string("\xFF\xFE\xFF\x03"
                     "A\x00\xAC\x20\xE9\x00",
                     10),
         "A\x80\xE9"},
        {"word length",
         std::string("\xFF\xFE\xFF\xFF\x02\x00"
                     "h\x00i\x00",
                     10),
         "hi"},
        {"empty", std::string("\xFF\xFE\xFF\x00", 4), ""},
        {"unmappable", std::string("\xFF\xFE\xFF\x01\x3A\x04", 6), "?"},
    };
    for (const auto& c : cases) {
        ArchiveReader reader(c.bytes);
        // `text` starts non-empty, so the empty case shows that the value is overwritten.
        std::string text = "unchanged";
        ASSERT_TRUE(reader.ReadString(text)) << c.name;
        EXPECT_EQ(text, c.text) << c.name;
        EXPECT_EQ(reader.Remaining(), 0) << c.name;
    }
}

TEST(ArchiveTest, DamagedLengthsFailTheReadWithoutHugeAllocation) {
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"nothing", ""},
        {"short string cut",
         "\x05"
         "ab"},
        {"word length cut", "\xFF\x10"},
        {"4 GB string", std::string("\xFF\xFF\xFF\xF0\xFF\xFF\xFF"
                                    "abc",
                                    10)},
        {"64-bit length form", std::string("\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 7)},
        {"wide length beyond the data", std::string("\xFF\xFE\xFF\xFF\xFF\xFF\xFF\xFF\x7F"
                                                    "ab",
                                                    11)},
        {"two wide markers", std::string("\xFF\xFE\xFF\xFF\xFE\xFF\x00", 7)},
    };
    // 0xFFFFFFF0 exceeds the 3 bytes left; a 32-bit 0xFFFFFFFF is refused; 0x7FFFFFFF wide units
    // need about 4 GB against 2 bytes; a second 0xFFFE is refused. Every case fails before any
    // allocation.
    for (const auto& c : cases) {
        ArchiveReader reader(c.bytes);
        std::string text;
        EXPECT_FALSE(reader.ReadString(text)) << c.name;
    }
    // Two bytes fail a 4-byte read through the same Remaining bound.
    ArchiveReader short_number(std::string_view("\x01\x02", 2));
    std::int32_t number = 0;
    EXPECT_FALSE(short_number.ReadInt32(number));
}

TEST(ArchiveTest, FileArchivesLeaveThePositionRightAfterTheHeader) {
    TempHome home;
    std::string path = home.File("archive.bin");
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    std::string long_text(10000, 'L');  // larger than the buffer: passes through in parts
    ArchiveWriter writer(fd);
    writer.WriteInt32(42);
    writer.WriteString(long_text);
    writer.WriteString("tail");
    ASSERT_TRUE(writer.Close());
    // Close flushed everything, so these raw bytes land directly after the header.
    ASSERT_EQ(::write(fd, "RAW", 3), 3);

    ASSERT_EQ(::lseek(fd, 0, SEEK_SET), 0);
    // After the seek to 0, the reader's end lies 3 bytes past the header.
    ArchiveReader reader(fd);
    std::int32_t number = 0;
    std::string first;
    std::string second;
    ASSERT_TRUE(reader.ReadInt32(number) && reader.ReadString(first) && reader.ReadString(second));
    EXPECT_EQ(number, 42);
    EXPECT_EQ(first, long_text);
    EXPECT_EQ(second, "tail");
    // The 3 remaining bytes are the RAW trailer, even though the reader has already read ahead
    // into it.
    EXPECT_EQ(reader.Remaining(), 3);
    // Close seeks back from the read-ahead position to the trailer's first byte, so the next read
    // returns exactly RAW.
    ASSERT_TRUE(reader.Close());
    char raw[8] = {};
    EXPECT_EQ(::read(fd, raw, sizeof(raw)), 3);
    EXPECT_EQ(std::string(raw, 3), "RAW");
    ::close(fd);
}

TEST(ArchiveTest, AFailedWriteFailsTheArchiveAndEveryLaterValueIsIgnored) {
    TempHome home;
    const std::string path = home.File("archive");
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    FailingFileSystem broken;
    broken.FailWrite(1, 0, ENOSPC);
    ScopedFileSystem installed(broken);
    ArchiveWriter writer(fd);
    writer.WriteString(std::string(ArchiveWriter::kBufferSize, 'a'));  // fills the buffer: written out
    // The string's 3-byte prefix plus 4096 bytes fills the buffer, so the failing Flush happens
    // inside WriteString.
    EXPECT_TRUE(writer.Failed());
    EXPECT_EQ(writer.LastError(), ENOSPC);
    // Ignored, because Put returns at once on a failed writer.
    writer.WriteInt32(7);
    EXPECT_FALSE(writer.Close());
    EXPECT_EQ(broken.Writes(), 1) << "nothing written after the failure";
    ::close(fd);
}
