// mail_parser.cpp: header, recipients and plain text of a raw mail, read in chunks.
#include "mailconvert/mail_parser.h"

#include <algorithm>

using mail_text::ToLower;
using mail_text::ToUpper;
using mail_text::Trim;

namespace {

constexpr std::string_view kBlankLine = "\r\n\r\n";

bool StartsWith(const std::string& text, std::string_view prefix) {
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

int HexValue(unsigned char c) {
    return c < 'A' ? c - 48 : c - 55;
}

}  // namespace

// ---- reading the mail -------------------------------------------------------------------------

bool CMailParser::ReadChunk(std::size_t most) {
    if (m_bMailEnded || m_pRead == nullptr || most == 0) {
        return false;
    }
    const std::size_t old = m_Buffer.size();
    const int want = static_cast<int>(std::min<std::size_t>(most, kChunkSize));
    m_Buffer.resize(old + static_cast<std::size_t>(want));
    const int got = (*m_pRead)(m_Buffer.data() + old, want);
    if (got <= 0) {
        m_Buffer.resize(old);
        m_bMailEnded = true;  // a read error is the end of the mail too
        m_bReadFailed = got < 0;
        return false;
    }
    m_Buffer.resize(old + static_cast<std::size_t>(std::min(got, want)));
    m_nPeakBuffer = std::max(m_nPeakBuffer, m_Buffer.size());
    return true;
}

bool CMailParser::Fill(std::size_t size) {
    while (m_Buffer.size() < size && ReadChunk()) {
    }
    return m_Buffer.size() >= size;
}

bool CMailParser::HasBytes() {
    return !m_Buffer.empty() || ReadChunk();
}

// True once the buffer holds the line that ends the header: the first complete line that is
// neither a field nor a continuation, which is where CMailHeader::Parse stops.
bool CMailParser::HeaderEnded(std::size_t& scanned) const {
    for (;;) {
        const std::size_t newline = m_Buffer.find('\n', scanned);
        if (newline == std::string::npos) {
            return false;
        }
        const std::string_view line(m_Buffer.data() + scanned, newline - scanned);
        scanned = newline + 1;
        const bool continuation = !line.empty() && (line[0] == ' ' || line[0] == '\t');
        if (!continuation && line.find(':') == std::string_view::npos) {
            return true;
        }
    }
}

bool CMailParser::ReadHeader(const MailChunkReader& read) {
    m_bEncodedNoticeWritten = false;
    m_strContentType.clear();
    m_QpCarry.clear();
    m_Charset.Reset("");
    m_Recipients.clear();
    m_pHeader.reset();
    m_Buffer.clear();
    m_bMailEnded = m_bReadFailed = m_bWriteFailed = false;
    m_nPeakBuffer = 0;
    m_pRead = &read;

    // Long Received and signature chains push To and Content-Type far past the first chunk, so
    // read on to the header's end, bounded so that a mail without one cannot fill memory.
    std::size_t scanned = 0;
    while (!HeaderEnded(scanned) && m_Buffer.size() < kMaxHeaderSize &&
           ReadChunk(kMaxHeaderSize - m_Buffer.size())) {
    }
    m_pRead = nullptr;
    if (m_bReadFailed) {
        return false;
    }
    m_pHeader = std::make_unique<CMailHeader>();
    m_pHeader->Parse(m_Buffer.data(), m_Buffer.size());
    return true;
}

std::string CMailParser::GetHeader(const std::string& name) const {
    return m_pHeader ? m_pHeader->GetHeader(name) : std::string();
}

const std::vector<std::string>& CMailParser::GetRecipients() {
    m_Recipients.clear();
    std::string to = GetHeader("TO");
    if (to.empty()) {
        return m_Recipients;  // Cc alone names no recipient
    }
    const std::string cc = GetHeader("CC");
    if (!cc.empty()) {
        to += ";" + cc;
    }
    std::size_t start = 0;
    for (;;) {
        const std::size_t separator = to.find_first_of(";,", start);
        std::string piece =
            to.substr(start, separator == std::string::npos ? std::string::npos : separator - start);
        const std::size_t open = piece.find('<');
        if (open != std::string::npos) {
            piece.erase(0, open + 1);
            const std::size_t close = piece.find('>');
            if (close != std::string::npos) {
                piece.erase(close);
            }
        }
        m_Recipients.push_back(ToLower(piece));
        if (separator == std::string::npos) {
            return m_Recipients;
        }
        start = separator + 1;
    }
}

// ---- text extraction --------------------------------------------------------------------------

bool CMailParser::ExtractText(const MailChunkReader& read, const TextChunkWriter& write) {
    if (!m_pHeader) {
        return false;
    }
    m_pRead = &read;
    m_pWrite = &write;
    bool found = true;

    m_strContentType = Trim(m_pHeader->GetHeader("Content-Type"));
    if (m_strContentType.empty()) {
        WriteRaw();
    } else if (StartsWith(m_strContentType, "text/plain")) {
        const std::size_t blank = m_Buffer.find(kBlankLine);
        if (blank == std::string::npos) {
            found = false;
        } else {
            const std::string encoding = m_pHeader->GetHeader("Content-Transfer-Encoding");
            m_QpCarry.clear();
            m_Charset.Reset(CharsetParam(m_pHeader->GetHeaderParam("Content-Type")));
            std::string chunk = m_Buffer.substr(blank + kBlankLine.size());
            m_Buffer.clear();
            bool cut = DecodeAndWrite(chunk, encoding, false);
            while (!cut && !m_bWriteFailed && ReadChunk()) {
                chunk.swap(m_Buffer);
                m_Buffer.clear();
                cut = DecodeAndWrite(chunk, encoding, false);
            }
            if (!cut) {
                WriteCharsetRest();
            }
        }
    } else if (StartsWith(m_strContentType, "multipart/")) {
        Boundary boundary;
        bool more = false;
        const std::size_t blank = m_Buffer.find(kBlankLine);
        if (!ParseBoundary(m_pHeader->GetHeaderParam("Content-Type"), boundary) ||
            blank == std::string::npos || !SkipToFirstBoundary(boundary, blank, more)) {
            found = false;
        } else {
            while (more && !m_bWriteFailed && HasBytes()) {
                more = ProcessPart(boundary, 1) == PartResult::More;
            }
        }
    }
    // Any other type has no text to offer.

    m_pRead = nullptr;
    m_pWrite = nullptr;
    return found && !m_bWriteFailed;
}

// A mail without a Content-Type is sent as it came, header lines included.
void CMailParser::WriteRaw() {
    do {
        Write(m_Buffer.data(), m_Buffer.size());
        m_Buffer.clear();
    } while (!m_bWriteFailed && ReadChunk());
}

bool CMailParser::ParseBoundary(const std::string& params, Boundary& boundary) {
    const std::size_t at = ToUpper(params).find("BOUNDARY=");
    if (at == std::string::npos) {
        return false;
    }
    std::string text = params.substr(at + 9);
    const std::size_t semicolon = text.find(';');
    if (semicolon != std::string::npos) {
        text.erase(semicolon);
    }
    const std::size_t quote = text.find('"');
    if (quote != std::string::npos) {
        const std::size_t closing = text.find('"', quote + 1);
        text = text.substr(quote + 1, closing == std::string::npos ? std::string::npos : closing - quote - 1);
    }
    if (text.empty()) {
        return false;  // "\r\n--" alone would take any line starting with two dashes for a delimiter
    }
    boundary.line = "\r\n--" + text;
    boundary.end = boundary.line + "--";
    return true;
}

std::string CMailParser::CharsetParam(const std::string& params) {
    const std::string upper = ToUpper(params);
    std::size_t at = 0;
    for (;; ++at) {
        at = upper.find("CHARSET=", at);
        if (at == std::string::npos) {
            return "";
        }
        // Not the end of another parameter's name ("x-charset=").
        if (at == 0 || upper[at - 1] == ';' || upper[at - 1] == ' ' || upper[at - 1] == '\t') {
            break;
        }
    }
    std::string value = params.substr(at + 8);
    if (!value.empty() && value[0] == '"') {
        const std::size_t closing = value.find('"', 1);
        return value.substr(1, closing == std::string::npos ? std::string::npos : closing - 1);
    }
    return value.substr(0, value.find_first_of("; \t"));
}

// How many bytes at the end of `buffer` (from `from` on) could be the start of `line`, to be kept
// for the next chunk so that a delimiter split across a chunk edge is still found. The line holds
// one "\r", its first byte (header values never hold one), so only the last "\r" can start it.
std::size_t CMailParser::PartialLineAtEnd(const std::string& buffer, const std::string& line,
                                          std::size_t from) {
    if (buffer.size() <= from) {
        return 0;
    }
    const std::size_t cr = buffer.rfind('\r');
    if (cr == std::string::npos || cr < from) {
        return 0;
    }
    const std::size_t tail = buffer.size() - cr;
    if (tail >= line.size() || buffer.compare(cr, tail, line, 0, tail) != 0) {
        return 0;
    }
    return tail;
}

// The preamble before the first delimiter may run past the bytes read with the header: it is
// skipped chunk by chunk rather than giving up at the end of the buffer.
bool CMailParser::SkipToFirstBoundary(const Boundary& boundary, std::size_t from, bool& more) {
    for (;;) {
        const std::size_t pos = m_Buffer.find(boundary.line, from);
        if (pos != std::string::npos) {
            more = TakeBoundaryLine(pos, boundary) == PartResult::More;
            return true;
        }
        const std::size_t keep = PartialLineAtEnd(m_Buffer, boundary.line, from);
        m_Buffer.erase(0, m_Buffer.size() - keep);
        from = 0;
        if (!ReadChunk()) {
            return false;
        }
    }
}

CMailParser::PartResult CMailParser::ProcessPart(const Boundary& enclosing, int depth) {
    Fill(kChunkSize);
    CMailHeader header;
    header.Parse(m_Buffer.data(), m_Buffer.size());

    std::string disposition = header.GetHeader("Content-Disposition");
    disposition = Trim(disposition.substr(0, disposition.find(';')));
    const std::string type = Trim(header.GetHeader("Content-Type"));
    const std::string params = header.GetHeaderParam("Content-Type");
    const bool taken =
        disposition != "attachment" && disposition != "inline" && params.find("name=\"") == std::string::npos;

    const std::size_t blank = m_Buffer.find(kBlankLine);
    if (blank == std::string::npos) {
        return PartResult::End;
    }
    const std::size_t bodyStart = blank + kBlankLine.size();

    if (taken && type.find("multipart/") != std::string::npos && depth < kMaxNesting) {
        Boundary inner;
        // Searching from the blank line lets its last line break begin the first delimiter.
        const std::size_t at =
            ParseBoundary(params, inner) ? m_Buffer.find(inner.line, blank) : std::string::npos;
        if (at == std::string::npos) {
            return PartResult::End;
        }
        if (TakeBoundaryLine(at, inner) == PartResult::More) {
            while (!m_bWriteFailed && HasBytes() && ProcessPart(inner, depth + 1) == PartResult::More) {
            }
        }
        // Whatever follows the nested parts up to the next delimiter of this level is not text.
        return CopyToBoundary(enclosing, false, std::string(), 0);
    }

    const bool text = taken && StartsWith(type, "text/plain");
    if (text) {
        m_Charset.Reset(CharsetParam(params));
    }
    return CopyToBoundary(enclosing, text, header.GetHeader("Content-Transfer-Encoding"), bodyStart);
}

// Reads on to the next delimiter of `boundary`, writing the body bytes before it when the part is
// taken. Bytes that might begin the delimiter are held back at each chunk edge and searched again
// with the next chunk; they are written with it when they turn out to be text.
CMailParser::PartResult CMailParser::CopyToBoundary(const Boundary& boundary, bool taken,
                                                    const std::string& encoding, std::size_t bodyStart) {
    // An empty body: the blank line's last line break is the delimiter's first.
    std::size_t searchFrom = bodyStart >= 2 ? bodyStart - 2 : 0;
    bool cut = false;
    m_QpCarry.clear();
    for (;;) {
        const std::size_t pos = m_Buffer.find(boundary.line, searchFrom);
        if (pos != std::string::npos) {
            if (taken && !cut && pos > bodyStart) {
                DecodeAndWrite(std::string_view(m_Buffer).substr(bodyStart, pos - bodyStart), encoding, true);
            } else if (taken && !cut) {
                WriteCharsetRest();
            }
            return TakeBoundaryLine(pos, boundary);
        }
        const std::size_t keep = PartialLineAtEnd(m_Buffer, boundary.line, searchFrom);
        const std::size_t edge = m_Buffer.size() - keep;
        if (taken && !cut && edge > bodyStart) {
            cut = DecodeAndWrite(std::string_view(m_Buffer).substr(bodyStart, edge - bodyStart), encoding,
                                 false);
        }
        m_Buffer.erase(0, edge);
        bodyStart = bodyStart > edge ? bodyStart - edge : 0;
        searchFrom = 0;
        if (m_bWriteFailed) {
            return PartResult::End;
        }
        if (!ReadChunk()) {
            // The mail ended inside the part: what was held back was text after all.
            if (taken && !cut && m_Buffer.size() > bodyStart) {
                DecodeAndWrite(std::string_view(m_Buffer).substr(bodyStart), encoding, true);
            } else if (taken && !cut) {
                WriteCharsetRest();
            }
            m_Buffer.clear();
            return PartResult::End;
        }
    }
}

// Consumes the delimiter found at `pos`: the closing one ("--" after it) ends the multipart, any
// other is dropped with its line break and more parts follow.
CMailParser::PartResult CMailParser::TakeBoundaryLine(std::size_t pos, const Boundary& boundary) {
    Fill(pos + boundary.end.size());
    if (m_Buffer.compare(pos, boundary.end.size(), boundary.end) == 0) {
        m_Buffer.erase(0, pos + boundary.end.size());
        return PartResult::End;
    }
    m_Buffer.erase(0, pos + boundary.line.size());
    Fill(2);
    if (StartsWith(m_Buffer, "\r\n")) {
        m_Buffer.erase(0, 2);
    }
    return PartResult::More;
}

// ---- decoding and writing ---------------------------------------------------------------------

// Writes one chunk of a text body; true when it was cut at a marker, after which the caller
// writes no more of that body. Each chunk is searched for markers by itself.
bool CMailParser::DecodeAndWrite(std::string_view bytes, const std::string& encoding, bool last) {
    const std::string lower = ToLower(encoding);
    if (!lower.empty() && lower.find("7bit") == std::string::npos &&
        lower.find("quoted-printable") == std::string::npos && lower.find("8bit") == std::string::npos) {
        if (!m_bEncodedNoticeWritten) {
            m_bEncodedNoticeWritten = true;
            Write(kEncodedNotice.data(), kEncodedNotice.size());
        }
        return false;
    }

    std::string chunk;
    if (lower.find("quoted-printable") != std::string::npos) {
        chunk = m_QpCarry;
        chunk.append(bytes);
        m_QpCarry.clear();
        chunk.resize(DecodeQuotedPrintable(chunk, last));
    } else {
        chunk.assign(bytes);
    }
    // The markers are looked for in the converted text, so that they are found in any charset.
    chunk = m_Charset.Convert(chunk);
    if (last) {
        chunk += m_Charset.Finish();
    }

    // A dashed or underlined separator, or a quoted earlier message, ends the text.
    std::size_t cut = chunk.find("-----");
    if (cut == std::string::npos) {
        cut = chunk.find("____");
    }
    if (cut == std::string::npos) {
        cut = chunk.find("\n>");
    }
    Write(chunk.data(), cut == std::string::npos ? chunk.size() : cut);
    return cut != std::string::npos;
}

// Decodes in place and returns the new length. An escape that is not complete at the end of the
// chunk is kept for the next chunk, so that "=4" + "1" still gives "A"; at the end of a body it is
// dropped. Hex digits follow the plain arithmetic ("0"-"9", "A"-"F").
std::size_t CMailParser::DecodeQuotedPrintable(std::string& bytes, bool last) {
    const std::size_t size = bytes.size();
    std::size_t in = 0;
    std::size_t out = 0;
    while (in < size) {
        if (bytes[in] != '=') {
            bytes[out++] = bytes[in++];
            continue;
        }
        if (in + 2 >= size) {
            if (!last) {
                m_QpCarry.assign(bytes, in, std::string::npos);
            }
            break;
        }
        if (bytes[in + 1] == '\r') {
            in += 3;  // soft line break
            continue;
        }
        const int value = 16 * HexValue(static_cast<unsigned char>(bytes[in + 1])) +
                          HexValue(static_cast<unsigned char>(bytes[in + 2]));
        bytes[out++] = static_cast<char>(static_cast<unsigned char>(value & 0xFF));
        in += 3;
    }
    return out;
}

// A character that the end of the body cut short.
void CMailParser::WriteCharsetRest() {
    const std::string rest = m_Charset.Finish();
    Write(rest.data(), rest.size());
}

void CMailParser::Write(const char* bytes, std::size_t count) {
    if (count == 0 || m_bWriteFailed || m_pWrite == nullptr) {
        return;
    }
    if (!(*m_pWrite)(bytes, static_cast<int>(count))) {
        m_bWriteFailed = true;
    }
}
