// req_message.h: the request file: one incoming message, as the poll thread stores it in the request
// spool for a request processor outside this program.
//
// File layout: the sender's number as an archive string (archive.h: one length byte below 255), then
// the message text as raw bytes to the end of the file. No header beyond that, no terminator.
// Files are named "REQ" + up to eight upper-case hex digits + ".tmp". A request is written under
// "REQ<hex>.part", a name the folder's readers do not take, synced and renamed in once it is whole, so
// a reader never sees half of one, even after a crash of the writer; the folder is synced before the
// request counts as stored, so a ".part" left by a power cut belongs to a source that still holds the
// message.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/locked_file.h"

class CDebugLog;

// One object writes one file (CreateRequestMessage, SetRequestingMobileNumber,
// WriteMessageContentChunk, CompleteRequestMessage or destruction) or reads one (ReadRequestMessage,
// GetMessageContentChunk, RemoveRequestMessage). Owned by one thread: the poll thread, or a reader.
// Owns the open file and with it the file's exclusive lock. Borrows the module's debug log (may be
// null). Not copyable.
class CReqMessage {
public:
    explicit CReqMessage(CDebugLog* log = nullptr);
    // Completes a request being written (CompleteRequestMessage), or removes it when a write failed;
    // closes an open file.
    virtual ~CReqMessage();
    CReqMessage(const CReqMessage&) = delete;
    CReqMessage& operator=(const CReqMessage&) = delete;

    // ---- write side, in this order
    // Reserves a new working file "REQ<hex>.part" in `folder` and holds it open, locked. False when no
    // name can be made (folder missing or unwritable) or the object already has a file.
    bool CreateRequestMessage(const std::string& folder);
    // Null empties the number.
    void SetRequestingMobileNumber(const char* number);
    void SetRequestingMobileNumber(const std::string& number) { SetRequestingMobileNumber(number.c_str()); }
    // The first call writes the number, every call then appends `length` bytes raw. False when no
    // file is open or a write failed (logged); the file then holds a partial request (see Discard).
    bool WriteMessageContentChunk(const char* data, int length);
    bool WriteMessageContentChunk(std::string_view data);
    // Puts the written request on disk, renames it in as "REQ<hex>.tmp" (a fresh number when that name
    // is taken) and puts the folder on disk, then closes it. True once it is there to stay, so the
    // source may let go of the message; false when it was never written, a write or flush failed or it
    // could not be renamed in: the file is then removed (Discard).
    bool CompleteRequestMessage();
    // Deletes the open file under its lock and closes it: for a request that could not be written
    // whole, so no reader takes a partial one.
    void Discard();

    // ---- read side
    // Opens the file under its lock and reads the number. False when it cannot be opened or locked, or
    // the number cannot be read (the file is then closed again).
    bool ReadRequestMessage(const std::string& path);
    // The next text bytes: the count, 0 at the end, -1 when no file is open or the read fails.
    int GetMessageContentChunk(char* buffer, int count);
    std::uint32_t GetMessageLength() const;  // text bytes after the number
    std::string GetRequestingMobileNumber() const { return m_strMobileNumber; }
    // Empties and deletes the open file, still under its lock, and closes it.
    void RemoveRequestMessage();

    bool IsOpen() const { return m_bOpen; }
    // The open (or last) file's path: the working file's until the request is complete.
    const std::string& GetFilePath() const { return m_File.Path(); }

private:
    bool RenameIn();  // the working file to its request name
    void Log(const std::string& text) const;

    CDebugLog* m_pLog;  // borrowed
    LockedFile m_File;
    std::string m_strMobileNumber;
    std::uint32_t m_nContentLength = 0;
    bool m_bOpen = false;
    bool m_bNumberWritten = false;
    bool m_bWriting = false;      // the open file is a working file of the write side
    bool m_bWriteFailed = false;  // it holds a partial request
    std::string m_strFolder;      // of the working file
};

// Clears what an earlier run left in the request folder `folder` of requests it never finished: its
// working files ("REQ<hex>.part"), and request files ("REQ*.tmp") that are empty or end inside the
// number, as a writer that created them in place left them; one debug-log line each. A number with no
// text after it is a whole request (an empty text) and stays. Files another process holds locked are
// left alone. Returns how many were removed.
int ClearPartialRequests(const std::string& folder, CDebugLog* log);
