// charset_conversion.h: text in a single-byte character set that an outside file names (an XML
// declaration, say) to UTF-8, through the C library's iconv.
#pragma once
#include <string>
#include <string_view>

// The iconv name of a declared single-byte character set that we read: the ISO-8859 family
// ("ISO-8859-1" to "ISO-8859-16", also written "ISO8859-n" or "ISO_8859-n") and the Windows code
// pages 1250 to 1258 ("windows-125n", "cp125n"); names compared without regard to case. Empty for
// any other name: a name from a file is never handed to iconv as it stands.
std::string SingleByteCharsetName(std::string_view declared);

// `bytes` in the set `name` (as SingleByteCharsetName gives it) to UTF-8, each byte the set leaves
// undefined as U+FFFD. False, with `utf8` empty, when the C library cannot convert from that set.
// Safe from any thread.
bool SingleByteCharsetToUtf8(std::string_view bytes, const std::string& name, std::string& utf8);

// Text in a character set that its writer declared (a mail's charset, the locale's codeset) to the
// system's Windows-1252, piece by piece: a character split between two pieces is joined. A character
// Windows-1252 lacks, and each malformed sequence, becomes '?'.
// Bytes pass as they stand where the name says nothing more than Windows-1252 can: no name, US-ASCII
// (also the C locale's "ANSI_X3.4-1968"), ISO-8859-1 (mails that name it are written in
// Windows-1252 more often than not, as browsers know) and Windows-1252 itself. So do they under a
// name the C library does not know, as the gateway took every text before it read the names.
// Created and used by one thread. Not copyable.
class DeclaredTextDecoder {
public:
    DeclaredTextDecoder() = default;
    explicit DeclaredTextDecoder(std::string_view declared) { Reset(declared); }
    ~DeclaredTextDecoder();
    DeclaredTextDecoder(const DeclaredTextDecoder&) = delete;
    DeclaredTextDecoder& operator=(const DeclaredTextDecoder&) = delete;

    // Starts a new text in the set `declared` (compared without regard to case). False when the C
    // library does not know the name, or it is no plain name: the bytes then pass as they stand.
    bool Reset(std::string_view declared);
    // False when the bytes pass as they stand.
    bool Converts() const { return m_Kind != Kind::kAsItStands; }
    // The text of `bytes`; an incomplete sequence at their end waits for the next piece.
    std::string Convert(std::string_view bytes);
    // The end of the text: '?' for a sequence left incomplete, "" otherwise.
    std::string Finish();

private:
    enum class Kind { kAsItStands, kUtf8, kLibrary };

    std::string LibraryToUtf8(std::string_view bytes);
    void CloseLibrary();

    Kind m_Kind = Kind::kAsItStands;
    void* m_Iconv = nullptr;  // the C library's conversion to UTF-8, for Kind::kLibrary
    std::string m_Carry;      // bytes of a sequence that the next piece completes
};

// The whole of `bytes` in the set `declared`, as DeclaredTextDecoder converts it.
std::string DeclaredTextToCp1252(std::string_view bytes, std::string_view declared);
