/*
 * Encodes header values as little-endian bytes and decodes them again, either through a file
 * descriptor or in memory. ArchiveWriter sends every value through Put. In file mode Put fills a
 * fixed buffer and hands each full buffer to the active file system; in memory mode it keeps every
 * byte, and Close writes out what is left. ArchiveReader sends every read through Take, which
 * checks the request against the end measured at construction and then copies from the view or
 * from a read-ahead buffer. The reader reads ahead, so Close must seek the descriptor back to just
 * after the last value read.
 */
#include "common/archive.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>

#include "platform/cp1252.h"
#include "platform/file_system.h"

namespace {

// As a one-byte length, 0xFF means a longer length follows, so a string of exactly 255 bytes
// already needs the 16-bit form.
constexpr std::uint8_t kLongerLength = 0xFF;
// The writer uses the 16-bit form only below this value, so lengths 65534 and 65535 take the
// 32-bit form; on read, this word marks UTF-16 text.
constexpr std::uint16_t kWideMarker = 0xFFFE;
constexpr std::uint16_t kLongestLength16 = 0xFFFF;
// A 32-bit length equal to this value would announce a wider form, which the reader rejects.
constexpr std::uint32_t kLongestLength32 = 0xFFFFFFFF;

// Appends the low `bytes` bytes of value, least significant first: 0x01020304 with 4 gives 04 03
// 02 01.
void PutLe(std::string& out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    }
}

// Walks from the last byte back so that the first byte ends up least significant; count must be at
// most 8.
std::uint64_t GetLe(const char* bytes, int count) {
    std::uint64_t value = 0;
    for (int i = count - 1; i >= 0; --i) {
        value = (value << 8) | static_cast<unsigned char>(bytes[i]);
    }
    return value;
}

}  // namespace

// ---- store side

ArchiveWriter::ArchiveWriter(int fd) : m_nFd(fd) {
    m_Buffer.reserve(kBufferSize);
}

ArchiveWriter::ArchiveWriter() = default;

// Once the writer has failed, every byte is dropped, so no further write reaches the file system.
void ArchiveWriter::Put(std::string_view bytes) {
    if (m_bFailed) {
        return;
    }
    if (m_nFd < 0) {
        m_Buffer.append(bytes);
        return;
    }
    while (!bytes.empty()) {
        // Tops the buffer up to exactly kBufferSize and flushes it each time it is full; 10000
        // bytes into an empty buffer become two 4096-byte writes with 1808 bytes left for Close.
        std::size_t room = kBufferSize - m_Buffer.size();
        std::size_t part = std::min(room, bytes.size());
        m_Buffer.append(bytes.substr(0, part));
        bytes.remove_prefix(part);
        // When Flush fails, the loop stops and the rest of `bytes` is discarded.
        if (m_Buffer.size() == kBufferSize && !Flush()) {
            return;
        }
    }
}

// errno is read right after the failed Write so that it describes that call; on failure the buffer
// is kept, but m_bFailed blocks any later use.
bool ArchiveWriter::Flush() {
    if (!ActiveFileSystem().Write(m_nFd, m_Buffer)) {
        m_nLastError = errno;
        m_bFailed = true;
        return false;
    }
    m_Buffer.clear();
    return true;
}

// Reinterprets two's complement: -2 becomes 0xFFFFFFFE and is stored as FE FF FF FF.
void ArchiveWriter::WriteInt32(std::int32_t value) {
    WriteUInt32(static_cast<std::uint32_t>(value));
}

void ArchiveWriter::WriteUInt32(std::uint32_t value) {
    std::string bytes;
    PutLe(bytes, value, 4);
    Put(bytes);
}

void ArchiveWriter::WriteDouble(double value) {
    std::string bytes;
    // Stores the double's bit pattern unchanged, so 1.5 (0x3FF8000000000000) becomes 00 00 00 00
    // 00 00 F8 3F.
    PutLe(bytes, std::bit_cast<std::uint64_t>(value), 8);
    Put(bytes);
}

void ArchiveWriter::WriteString(std::string_view text) {
    std::string prefix;
    std::uint64_t length = text.size();
    // Picks the shortest form. 70000 is at least 65534, so it gets FF, then FF FF, then 70 11 01
    // 00.
    if (length < kLongerLength) {
        PutLe(prefix, length, 1);
    } else if (length < kWideMarker) {
        PutLe(prefix, kLongerLength, 1);
        PutLe(prefix, length, 2);
    } else if (length < kLongestLength32) {
        PutLe(prefix, kLongerLength, 1);
        PutLe(prefix, kLongestLength16, 2);
        PutLe(prefix, length, 4);
    } else {
        m_bFailed = true;  // no length form holds it
        return;
    }
    // Nothing reaches Put until the length is known to fit, so a rejected string leaves no partial
    // prefix.
    Put(prefix);
    Put(text);
}

void ArchiveWriter::WriteDateTime(const OleDateTime& value) {
    // Status first, then days, the order ReadDateTime reads them back.
    WriteInt32(static_cast<std::int32_t>(value.GetStatus()));
    WriteDouble(value.Days());
}

bool ArchiveWriter::Close() {
    // In memory mode the buffer is the result and is never flushed, and a failed writer does not
    // try to write again.
    if (m_nFd >= 0 && !m_bFailed && !m_Buffer.empty()) {
        Flush();
    }
    return !m_bFailed;
}

// ---- load side

ArchiveReader::ArchiveReader(int fd) : m_nFd(fd) {
    struct stat status {};
    // The header starts at this position, and Close seeks relative to it.
    off_t start = lseek(fd, 0, SEEK_CUR);
    if (start < 0 || fstat(fd, &status) != 0) {
        m_nLastError = errno;
        m_bUsable = false;
        // With the start unknown, Close also fails.
        m_bSized = false;
        return;
    }
    m_nStart = start;
    // The end is the size at this moment, counted from the start; a start past the size gives 0
    // bytes, and later growth of the file is not seen.
    m_nEnd = std::max<std::int64_t>(0, status.st_size - start);
}

ArchiveReader::ArchiveReader(std::string_view data)
    : m_Data(data), m_nEnd(static_cast<std::int64_t>(data.size())) {}

bool ArchiveReader::Take(char* out, std::size_t count) {
    // Every read is first bounded by Remaining, so a short input fails before any byte is copied
    // or read.
    if (!m_bUsable || static_cast<std::uint64_t>(Remaining()) < count) {
        return false;
    }
    if (m_nFd < 0) {
        std::memcpy(out, m_Data.data() + m_nConsumed, count);
        m_nConsumed += static_cast<std::int64_t>(count);
        return true;
    }
    std::size_t done = 0;
    while (done < count) {
        std::size_t buffered = m_Buffer.size() - m_nBufferPos;
        if (buffered > 0) {
            std::size_t part = std::min(buffered, count - done);
            std::memcpy(out + done, m_Buffer.data() + m_nBufferPos, part);
            m_nBufferPos += part;
            done += part;
            continue;
        }
        // Large values go straight into place; small ones through the buffer.
        bool direct = count - done >= kBufferSize;
        // A request of kBufferSize or more is read straight into `out`, possibly over several
        // reads; smaller ones refill the whole buffer.
        char* target = direct ? out + done : nullptr;
        std::size_t want = direct ? count - done : kBufferSize;
        if (!direct) {
            m_Buffer.resize(kBufferSize);
            m_nBufferPos = 0;
            target = m_Buffer.data();
        }
        ssize_t got = ::read(m_nFd, target, want);
        // An interrupted read is retried. The buffer is cleared so the next pass does not treat
        // the resized, unread bytes as buffered.
        if (got < 0 && errno == EINTR) {
            if (!direct) {
                m_Buffer.clear();
            }
            continue;
        }
        // Getting 0 bytes before Remaining was reached means the file ended early; the reader then
        // fails every later read.
        if (got <= 0) {
            m_nLastError = got < 0 ? errno : EIO;  // the file shrank under us
            m_bUsable = false;
            return false;
        }
        if (direct) {
            done += static_cast<std::size_t>(got);
        } else {
            // Shrinks the buffer to what actually arrived, so only real bytes count as buffered.
            m_Buffer.resize(static_cast<std::size_t>(got));
        }
    }
    // Only bytes handed out are counted, not bytes read ahead; Close relies on this when it seeks
    // back.
    m_nConsumed += static_cast<std::int64_t>(count);
    return true;
}

bool ArchiveReader::ReadUInt32(std::uint32_t& value) {
    char bytes[4];
    if (!Take(bytes, sizeof(bytes))) {
        return false;
    }
    value = static_cast<std::uint32_t>(GetLe(bytes, 4));
    return true;
}

bool ArchiveReader::ReadInt32(std::int32_t& value) {
    std::uint32_t raw = 0;
    if (!ReadUInt32(raw)) {
        return false;
    }
    value = static_cast<std::int32_t>(raw);
    return true;
}

bool ArchiveReader::ReadDouble(double& value) {
    char bytes[8];
    if (!Take(bytes, sizeof(bytes))) {
        return false;
    }
    value = std::bit_cast<double>(GetLe(bytes, 8));
    return true;
}

// `wide` is in and out: the caller passes false, and a 0xFFFE word sets it and restarts the loop
// for the real length.
bool ArchiveReader::ReadLength(std::uint64_t& length, bool& wide) {
    for (;;) {
        char byte = 0;
        if (!Take(&byte, 1)) {
            return false;
        }
        // Any first byte other than 0xFF is the length itself, from 0 to 254.
        if (static_cast<std::uint8_t>(byte) != kLongerLength) {
            length = static_cast<std::uint8_t>(byte);
            return true;
        }
        char word[2];
        if (!Take(word, 2)) {
            return false;
        }
        std::uint64_t word_value = GetLe(word, 2);
        if (word_value == kWideMarker) {
            if (wide) {
                return false;  // a second marker: damaged
            }
            wide = true;
            continue;  // the length follows again in one of the three forms
        }
        // For example, FF 03 01 gives 259.
        if (word_value != kLongestLength16) {
            length = word_value;
            return true;
        }
        char dword[4];
        if (!Take(dword, 4)) {
            return false;
        }
        length = GetLe(dword, 4);
        return length != kLongestLength32;  // a 64-bit length form is no form of ours
    }
}

bool ArchiveReader::ReadString(std::string& text) {
    std::uint64_t length = 0;
    bool wide = false;
    if (!ReadLength(length, wide)) {
        return false;
    }
    // A wide length counts UTF-16 units of two bytes each; the length is below 2^32, so doubling
    // it cannot overflow 64 bits.
    std::uint64_t bytes = wide ? length * 2 : length;
    // Checked before the allocation, so a damaged length cannot reserve more than the bytes left.
    if (bytes > static_cast<std::uint64_t>(Remaining())) {
        return false;
    }
    std::string raw(static_cast<std::size_t>(bytes), '\0');
    if (bytes > 0 && !Take(raw.data(), raw.size())) {
        return false;
    }
    // `text` is assigned only on success: wide bytes are converted, narrow bytes are moved in
    // unchanged.
    text = wide ? Utf16LeBytesToCp1252(raw) : std::move(raw);
    return true;
}

bool ArchiveReader::ReadDateTime(OleDateTime& value) {
    std::int32_t status = 0;
    double days = 0.0;
    if (!ReadInt32(status) || !ReadDouble(days)) {
        return false;
    }
    value = OleDateTime(days, static_cast<OleDateTime::Status>(status));
    return true;
}

bool ArchiveReader::Close() {
    // Memory mode has no file position to restore.
    if (m_nFd < 0) {
        return true;
    }
    if (!m_bSized) {
        return false;
    }
    // Seeks to start plus consumed bytes. After a 4-byte integer read from position 0, the file
    // returns to 4 even though up to 4096 bytes were read ahead.
    if (lseek(m_nFd, m_nStart + m_nConsumed, SEEK_SET) < 0) {
        m_nLastError = errno;
        return false;
    }
    // The read-ahead bytes no longer match the file position, so they are dropped.
    m_Buffer.clear();
    m_nBufferPos = 0;
    return true;
}
