// archive.h: the byte encoding of every spool file's header.
//
//   32-bit integer  4 bytes, two's complement, little-endian
//   string          n < 255:            1 byte n, then the n bytes
//                   255 <= n < 65534:   0xFF, n as 16-bit LE, then the bytes
//                   n >= 65534:         0xFF, 0xFFFF, n as 32-bit LE, then the bytes
//                   (writers pick the shortest form; the empty string is the single byte 0x00)
//   wide string     read only: 0xFF, 0xFFFE, then a length in one of the forms above counting UTF-16LE
//                   units, which are turned into Windows-1252
//   date-time       status as 32-bit integer (0 valid, 1 invalid, 2 null), then days since 1899-12-30
//                   as a 64-bit IEEE-754 double, little-endian
//
// Values follow each other without gaps. The raw part of a spool file starts at the first byte after
// the header: ArchiveWriter::Close writes out what is buffered, ArchiveReader::Close puts the file
// position back to the byte after the last value read.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/ole_date_time.h"

// Store side. Owned by the function writing one header, on one thread; borrows the descriptor (which
// must stay open until Close). Values go into a 4096-byte buffer that is written out when full and at
// Close. After the first failure every further write is ignored and Close returns false.
// Destruction without Close drops what is buffered. Not copyable.
class ArchiveWriter {
public:
    static constexpr std::size_t kBufferSize = 4096;

    // Writes to `fd` at its current position.
    explicit ArchiveWriter(int fd);
    // Collects the bytes in memory (Bytes()); Close never fails.
    ArchiveWriter();
    ArchiveWriter(const ArchiveWriter&) = delete;
    ArchiveWriter& operator=(const ArchiveWriter&) = delete;

    void WriteInt32(std::int32_t value);
    void WriteUInt32(std::uint32_t value);
    void WriteDouble(double value);
    // Shortest length form; a text of 2^32 - 1 bytes or more cannot be encoded and fails the archive.
    void WriteString(std::string_view text);
    void WriteDateTime(const OleDateTime& value);

    // Writes out the buffer. True when every value reached the file (or memory).
    bool Close();
    bool Failed() const { return m_bFailed; }
    // errno of the failed write (0 for an encoding failure).
    int LastError() const { return m_nLastError; }
    // Memory mode: every byte so far.
    const std::string& Bytes() const { return m_Buffer; }

private:
    void Put(std::string_view bytes);
    bool Flush();

    int m_nFd = -1;  // -1: memory mode
    std::string m_Buffer;
    bool m_bFailed = false;
    int m_nLastError = 0;
};

// Load side. Owned by the function reading one header, on one thread; borrows the descriptor. Reads
// through a 4096-byte buffer from the file's current position to its end (or from a byte view).
// A read that would pass the end fails; a length field larger than the bytes left fails before anything
// is allocated, so a damaged file cannot make the reader take much memory. After a failed read the
// header is damaged and the reader should be given up.
// Not copyable.
class ArchiveReader {
public:
    static constexpr std::size_t kBufferSize = 4096;

    // Reads `fd` from its current position; the end is the file's size now.
    explicit ArchiveReader(int fd);
    // Reads the bytes of `data`, which must outlive the reader.
    explicit ArchiveReader(std::string_view data);
    ArchiveReader(const ArchiveReader&) = delete;
    ArchiveReader& operator=(const ArchiveReader&) = delete;

    bool ReadInt32(std::int32_t& value);
    bool ReadUInt32(std::uint32_t& value);
    bool ReadDouble(double& value);
    bool ReadString(std::string& text);
    bool ReadDateTime(OleDateTime& value);

    // Bytes between the last value read and the end.
    std::int64_t Remaining() const { return m_nEnd - m_nConsumed; }
    // Bytes consumed by values so far.
    std::int64_t Consumed() const { return m_nConsumed; }
    // File mode: moves the file position to the byte after the last value read. False when that fails
    // or the reader could not see the file's size.
    bool Close();
    // errno of a failed file operation (0 for a damaged encoding).
    int LastError() const { return m_nLastError; }

private:
    bool Take(char* out, std::size_t count);
    bool ReadLength(std::uint64_t& length, bool& wide);

    int m_nFd = -1;                // -1: memory mode
    std::string_view m_Data;       // memory mode
    std::int64_t m_nStart = 0;     // file position at construction
    std::int64_t m_nEnd = 0;       // bytes available from the start
    std::int64_t m_nConsumed = 0;  // bytes handed out as values
    std::string m_Buffer;          // file mode: bytes read ahead
    std::size_t m_nBufferPos = 0;
    bool m_bUsable = true;
    bool m_bSized = true;  // file mode: start and size were read
    int m_nLastError = 0;
};
