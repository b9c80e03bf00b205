// mail_parser.h: finds the header fields, the recipients and the plain text of one raw mail.
// Knows just enough RFC 822 and MIME for that: an unstructured mail is taken whole, a text/plain
// mail or the text/plain parts of a multipart mail (nested ones too) are taken, attachments and
// inline parts are skipped, quoted-printable is decoded, the text is converted from the charset its
// part declares into the system's Windows-1252, and it is cut before a quoted reply or a dashed or
// underlined separator. Other transfer encodings (base64) are not decoded: the text
// then carries a fixed notice. The mail is read in chunks and never held whole.
#pragma once
#include <concepts>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "mailconvert/mail_header.h"
#include "platform/charset_conversion.h"

// Reads the next bytes of the raw mail into `buffer`, at most `count`: the number read, 0 at the
// end of the mail, -1 on a read error.
using MailChunkReader = std::function<int(char* buffer, int count)>;
// Appends `count` bytes to the text being built; false when the write failed.
using TextChunkWriter = std::function<bool(const char* bytes, int count)>;

// Created and owned by one mail worker for one mail, used only on that worker's thread. Owns the
// header map, the recipient list and at most a bounded window of the raw mail; borrows the reader
// and the writer only for the duration of a call. Not copyable.
class CMailParser {
public:
    static constexpr int kChunkSize = 4096;
    // The header is read up to its empty line, but never beyond this many bytes.
    static constexpr std::size_t kMaxHeaderSize = 64 * 1024;
    // Deeper multiparts are skipped: each level costs stack, and real mails nest a few levels.
    static constexpr int kMaxNesting = 32;
    static constexpr std::string_view kEncodedNotice =
        "Encoded Mail Message.Sorry Decoding not supported right now.";

    CMailParser() = default;
    virtual ~CMailParser() = default;
    CMailParser(const CMailParser&) = delete;
    CMailParser& operator=(const CMailParser&) = delete;

    // Reads the mail's header, from the start of the raw mail up to the line that ends it, and
    // builds the header map. False only when a read fails. Starts a new mail: clears every state
    // left from an earlier one.
    bool ReadHeader(const MailChunkReader& read);

    // The recipients: the To header's addresses followed by the Cc header's, lower-cased; none when
    // there is no To header. Pieces that hold no address (an empty one, a display-name fragment)
    // stay in the list; the caller skips what has no at sign.
    const std::vector<std::string>& GetRecipients();

    // The header map of the mail, or null before ReadHeader.
    const CMailHeader* GetMailHeader() const { return m_pHeader.get(); }
    // A header field of the mail, "" when absent or before ReadHeader.
    std::string GetHeader(const std::string& name) const;

    // Reads the rest of the mail (continuing where ReadHeader stopped) and writes its plain text.
    // False when the mail has no text part that can be found, and when a write failed
    // (WriteFailed() tells the two apart); true otherwise, also when nothing was written.
    bool ExtractText(const MailChunkReader& read, const TextChunkWriter& write);

    bool WriteFailed() const { return m_bWriteFailed; }
    // Most bytes of the raw mail held at once during this mail.
    std::size_t GetPeakBufferSize() const { return m_nPeakBuffer; }

    // The same for a mail file and a text-message file object, called as the worker has them.
    template <class MailFile>
    requires requires(MailFile& file, char* buffer, int count) {
        { file.ReadMailContentChunk(buffer, count) } -> std::convertible_to<int>;
    }
    bool ReadHeader(MailFile& mailFile) {
        return ReadHeader(MailChunkReader([&mailFile](char* buffer, int count) {
            return static_cast<int>(mailFile.ReadMailContentChunk(buffer, count));
        }));
    }

    template <class MailFile, class Message>
    requires requires(MailFile& file, Message& message, char* buffer, const char* bytes, int count) {
        { file.ReadMailContentChunk(buffer, count) } -> std::convertible_to<int>;
        { message.WriteMessageContentChunk(bytes, count) } -> std::convertible_to<bool>;
    }
    bool ExtractText(MailFile& mailFile, Message& message) {
        return ExtractText(MailChunkReader([&mailFile](char* buffer, int count) {
                               return static_cast<int>(mailFile.ReadMailContentChunk(buffer, count));
                           }),
                           TextChunkWriter([&message](const char* bytes, int count) {
                               return static_cast<bool>(message.WriteMessageContentChunk(bytes, count));
                           }));
    }

private:
    // A part delimiter: `line` is "\r\n--" and the boundary text, `end` the line plus "--".
    struct Boundary {
        std::string line;
        std::string end;
    };
    enum class PartResult { More, End };

    static bool ParseBoundary(const std::string& params, Boundary& boundary);
    // The charset parameter among a Content-Type's parameters, "" when there is none.
    static std::string CharsetParam(const std::string& params);
    static std::size_t PartialLineAtEnd(const std::string& buffer, const std::string& line, std::size_t from);

    bool ReadChunk(std::size_t most = kChunkSize);
    bool Fill(std::size_t size);
    bool HasBytes();
    bool HeaderEnded(std::size_t& scanned) const;

    void WriteRaw();
    bool SkipToFirstBoundary(const Boundary& boundary, std::size_t from, bool& more);
    PartResult ProcessPart(const Boundary& enclosing, int depth);
    PartResult CopyToBoundary(const Boundary& boundary, bool taken, const std::string& encoding,
                              std::size_t bodyStart);
    PartResult TakeBoundaryLine(std::size_t pos, const Boundary& boundary);

    bool DecodeAndWrite(std::string_view bytes, const std::string& encoding, bool last);
    std::size_t DecodeQuotedPrintable(std::string& bytes, bool last);
    void WriteCharsetRest();
    void Write(const char* bytes, std::size_t count);

    bool m_bEncodedNoticeWritten = false;
    std::string m_strContentType;
    std::string m_QpCarry;          // an escape split at a chunk edge, joined to the next chunk
    DeclaredTextDecoder m_Charset;  // the text body being written
    std::vector<std::string> m_Recipients;
    std::unique_ptr<CMailHeader> m_pHeader;
    std::string m_Buffer;  // raw mail bytes read and not yet consumed

    const MailChunkReader* m_pRead = nullptr;   // borrowed for one call
    const TextChunkWriter* m_pWrite = nullptr;  // borrowed for one call
    bool m_bMailEnded = false;
    bool m_bReadFailed = false;
    bool m_bWriteFailed = false;
    std::size_t m_nPeakBuffer = 0;
};
