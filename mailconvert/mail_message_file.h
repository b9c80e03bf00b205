// mail_message_file.h: one incoming mail as the mail server side leaves it in the mail spool folder.
//
// File layout (archive encoding, see common/archive.h): SenderAddress (string), MaxRecipients (int32),
// ExtraText (string), then the raw mail (header lines, an empty line, the body) to the end of the file.
// Files are named "MLF" + hex digits + ".tmp".
#pragma once
#include <cstdint>
#include <string>

#include "platform/clock.h"
#include "platform/locked_file.h"

class CDebugLog;

// Made by the mail spooler for one mail and handed to that mail's worker, which owns it from then on
// and uses it on its own thread only. Owns the open file and its exclusive lock, so no other spooler
// pass or worker touches the mail meanwhile. Borrows the module's debug log (may be null). The write
// side serves tests and tools that make mail files. Not copyable.
class CMailMessageFile {
public:
    // Deleting a mail file is tried this many times, with a pause between tries.
    static constexpr int kRemoveTries = 5;
    static constexpr Milliseconds kRemovePause{200};
    // Moving a mail file aside takes a fresh name this many times when its own is taken in the target.
    static constexpr int kMoveFreshNames = 5;

    explicit CMailMessageFile(CDebugLog* log = nullptr);
    virtual ~CMailMessageFile();  // closes an open file; the file stays
    CMailMessageFile(const CMailMessageFile&) = delete;
    CMailMessageFile& operator=(const CMailMessageFile&) = delete;

    // ---- read side
    // Opens the file for reading and writing under its lock and reads the three header values. False
    // when the file cannot be opened or locked; false with the file still open when the header is
    // damaged (destroying the object closes it).
    bool OpenMailFile(const std::string& path);
    // Reads the next bytes of the raw mail: the count, 0 at the end, -1 when no file is open or the
    // read fails.
    int ReadMailContentChunk(char* buffer, int count);
    const std::string& GetSender() const { return m_strSenderAddress; }
    int GetMaxRecipients() const { return m_nMaxRecipients; }
    // Bytes of raw mail after the three header values.
    int GetBodyLength() const { return m_nBodyLength; }
    // Empties and deletes the open file under its lock, then closes it. Each step is retried a few
    // times; false when the file could not be deleted (it then stays in the folder).
    bool RemoveMailFile();
    // Moves the open file, still under its lock, into `folder` (made when missing) and closes it. The file
    // keeps its name unless that is taken there; a file is never replaced. False when it could not be
    // moved (it then stays open where it was).
    bool MoveMailFile(const std::string& folder);

    // ---- write side
    // Reserves a new "MLF<hex>.tmp" in `folder` and holds it open, locked. False when no name can be
    // made or the object already has a file.
    bool CreateMailFile(const std::string& folder);
    void SetSenderAddress(const std::string& address) { m_strSenderAddress = address; }
    void SetMaxRecipients(int count) { m_nMaxRecipients = count; }
    const std::string& GetExtraText() const { return m_strExtraText; }
    void SetExtraText(const std::string& text) { m_strExtraText = text; }
    // The first call writes the three header values; every call appends the bytes raw. False when no
    // file is open for writing or the write fails.
    bool WriteMailContentChunk(const char* bytes, int count);
    // Closes the file, which lets the spooler take it.
    void CloseMailFile();

    bool IsOpen() const { return m_bOpen; }
    const std::string& GetFilePath() const { return m_File.Path(); }

private:
    void Log(const std::string& text) const;

    CDebugLog* m_pLog;  // borrowed
    LockedFile m_File;
    std::string m_strExtraText;
    std::int32_t m_nMaxRecipients = 1;
    std::int32_t m_nBodyLength = 0;
    bool m_bHeaderWritten = false;
    bool m_bOpen = false;
    bool m_bWriting = false;
    std::string m_strSenderAddress;
};
