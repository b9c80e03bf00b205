// message.h: the text-message spool file: one outgoing text and the numbers it goes to.
//
// File layout (archive encoding, see archive.h), then the text as raw bytes to the end of the file:
//   MessageKind (int32); when MessageKind > 9: UnicodeFlag, FlashFlag, MultipartFlag,
//   DeliveryReportFlag (int32 each); MessageID (string); MessageTime (date-time); SendMode (int32);
//   count (int32); count destination numbers (strings); text (raw, no length, no terminator).
// Delivery statuses live only in memory.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/locked_file.h"
#include "platform/ole_date_time.h"

class ArchiveReader;
class CDebugLog;

// One object is either fresh, open for writing (CreateMessage) or open for reading (ReadMessage or
// TakeMessage), never both. Owned by one thread: the mail worker that writes a file, or the sending
// thread that reads it. Owns the open file and with it the file's exclusive lock, so a file is never read
// half written: the writer holds the lock from CreateMessage until the object is destroyed, the reader
// from ReadMessage (TakeMessage) until RemoveMessage or destruction. Borrows the module's debug log (may be
// null), which must outlive the object. Not copyable.
class CMessage {
public:
    explicit CMessage(CDebugLog* log = nullptr);
    virtual ~CMessage();  // closes an open file; the file stays
    CMessage(const CMessage&) = delete;
    CMessage& operator=(const CMessage&) = delete;

    // ---- write side, in this order
    // Reserves a new "SMS<hex>.tmp" in `folder` and holds it open, locked. False when no name can be
    // made (folder missing or unwritable, every name taken) or the object already has a file.
    bool CreateMessage(const std::string& folder);
    void SetMessageKind(int kind);
    void SetMessageID(const std::string& id);
    void SetMessageTime(const OleDateTime& time);
    void SetUnicodeFlag(int flag);  // the four flags are written only for kinds above 9
    void SetFlashFlag(int flag);
    void SetMultipartFlag(int flag);
    void SetDeliveryReportFlag(int flag);
    void SetSendMode(int mode);
    // Appends a number; returns its index.
    int AddDestinationPhone(const std::string& number);
    // The first call writes the header from the values set so far; every call appends the bytes raw
    // (a count of 0 writes just the header). Values set after the first call are not written.
    bool WriteMessageContentChunk(const char* bytes, int count);
    bool WriteMessageContentChunk(std::string_view bytes);
    // Puts the written file and its name in the folder on disk: whatever the file was made from may be
    // let go only after this, or a power cut could keep the letting go and lose the file. The file stays
    // open and locked. False when nothing was written or a flush failed (logged).
    bool SyncMessage();

    // ---- read side
    // Opens the file for reading and writing under its lock and loads the header; every destination
    // gets the status 1. False when the file cannot be opened or locked (no file then stays open) or
    // the header is damaged (the file then stays open until RemoveMessage or destruction).
    bool ReadMessage(const std::string& path);
    // Takes the file at `path` for reading as ReadMessage opens it, and, still holding its lock, moves it
    // into `folder` under its own name, or under a fresh "SMS" name when that is taken there; the file
    // is in exactly one of the two folders at any moment. GetFilePath then names the new place. The
    // header is not read yet (ReadTakenMessage). False when the file cannot be opened, locked or moved:
    // it stays where it was and no file stays open. A file that may be read but not written is taken
    // for reading only; deleting it later needs only the folder's permission.
    bool TakeMessage(const std::string& path, const std::string& folder);
    // Why the last TakeMessage could not open the file (an errno: EACCES for one this user may not
    // read); 0 when it opened it.
    int OpenError() const { return m_nOpenError; }
    // Why the last create or write of the file failed (an errno); 0 while none did.
    int FileError() const { return m_File.LastError(); }
    // Loads the header of the file that TakeMessage took, as ReadMessage does; false as ReadMessage.
    bool ReadTakenMessage();
    // Moves the open file into `folder` as TakeMessage does; it stays open. False when it cannot.
    bool MoveMessage(const std::string& folder);
    // Reads the next text bytes: the count, 0 at the end, -1 when no file is open or the read fails.
    int GetMessageContentChunk(char* buffer, int count);
    int GetMessageLength() const;  // text bytes after the header
    int GetMessageKind() const;
    std::string GetMessageID() const;
    OleDateTime GetMessageTime() const;
    int GetSendMode() const;
    int GetUnicodeFlag() const;
    int GetFlashFlag() const;
    int GetMultipartFlag() const;
    int GetDeliveryReportFlag() const;
    int GetTotalDestinationPhones() const;                         // 0 when no file is open
    std::string GetDestinationPhone(int index) const;              // "" out of range or when no file is open
    std::uint32_t GetPhoneDeliveryStatus(int index) const;         // 0 out of range or when no file is open
    void SetPhoneDeliveryStatus(int index, std::uint32_t status);  // nothing out of range
    void RemoveDestinationPhone(int index);                        // nothing out of range
    // Deletes the open file, still under its lock (a file that cannot be deleted is emptied, so it is
    // never taken for a message again), closes it, then pauses.
    void RemoveMessage();

    bool IsOpen() const { return m_bOpen; }
    // The open (or last) file's path.
    const std::string& GetFilePath() const { return m_File.Path(); }

private:
    bool WriteHeader();
    // Reads the header of the open file (ReadMessage, ReadTakenMessage).
    bool LoadHeader();
    bool LoadFields(ArchiveReader& archive);
    void Log(const std::string& text) const;

    CDebugLog* m_pLog;  // borrowed
    LockedFile m_File;
    OleDateTime m_MessageTime;
    std::string m_strMessageID = "0";
    std::int32_t m_nMessageKind = 0;
    std::int32_t m_nMessageLength = 0;
    bool m_bHeaderWritten = false;
    bool m_bOpen = false;
    bool m_bReadSide = false;  // opened by ReadMessage: no writes
    int m_nOpenError = 0;
    std::int32_t m_nUnicodeFlag = 0;
    std::int32_t m_nFlashFlag = 0;
    std::int32_t m_nMultipartFlag = 0;
    std::int32_t m_nDeliveryReportFlag = 0;
    std::int32_t m_nSendMode = 0;
    std::vector<std::string> m_Destinations;
    std::vector<std::uint32_t> m_Statuses;
    std::string m_strFolder;  // of a file being written
    // Read side: a small file is read whole with one read; its text is then served from here.
    std::string m_Bytes;
    std::size_t m_nBytesPos = 0;
    bool m_bWholeFile = false;
};
