// mail_conversion.h: the steps that turn one mail file into one text-message file: request log,
// recipients, domain and subscriber checks, block and repeat filters, the text, the notifications
// to the sender and the events for the host's mail log.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "common/content_filter.h"
#include "common/email_logger.h"
#include "common/message.h"
#include "mailconvert/mail_parser.h"
#include "mailconvert/mail_retry_memory.h"

class CDebugLog;
class CMailMessageFile;
class MailDatabase;
struct MailSpoolerSettings;

enum class MailConversionResult {
    kConverted,  // text-message file written, put on disk and offered; mail deleted
    kNoText,     // the mail had no text part; sender told, mail deleted
    kRefused,    // unreadable, no recipient or no accepted number; mail deleted
    kDropped,    // block or repeat filter; mail deleted
    kMailKept,   // the text-message file could not be made or written, or an error: mail stays
};

// Made by a mail worker for its one mail, on the worker's thread, and dropped when it returns. Borrows
// the mail file (owned by the worker), the settings, the database and the debug log; owns the
// text-message file while it is written, holding its lock until the file is complete, and removes it
// again on every path that does not end in a converted mail, so the text-message spooler never takes
// a partial or abandoned file. Not copyable.
//
// A mail that stays in the folder (kMailKept) is converted again by a later pass. The pass record says
// what earlier passes over the mail did, and this conversion adds what it does: a later pass reuses the
// request id and the accepted numbers, and writes no second request row, number row, notification 3 or
// 2, repeat count or severe-error event.
class MailConversion {
public:
    // The request type of mails in the request log.
    static constexpr int kMailRequestType = 1;
    // The filter's service code for mails.
    static constexpr int kMailServiceCode = 2;
    // Destinations are the last this many characters of the text before the at sign.
    static constexpr std::size_t kNumberChars = 10;

    // `record` (borrowed; null: a first pass whose record nobody keeps) is read and updated.
    MailConversion(CMailMessageFile& mail, const MailSpoolerSettings& settings, MailDatabase& database,
                   CDebugLog* log, MailPassRecord* record = nullptr);
    MailConversion(const MailConversion&) = delete;
    MailConversion& operator=(const MailConversion&) = delete;

    // Runs every step; never throws. The text-message file, if written, is closed (and so offered)
    // when the object is destroyed.
    MailConversionResult Convert();

private:
    enum class CheckResult { kPass, kDrop };
    enum class LineResult { kWritten, kDropped, kFailed };

    MailConversionResult Steps();
    void TakeRecipients(const std::vector<std::string>& recipients, std::string& disabled,
                        std::string& unregistered);
    CheckResult CheckSender(const std::string& address);
    CheckResult CheckSubject(const std::string& subject);
    LineResult WriteFromLine();
    MailConversionResult Finish();
    MailConversionResult Drop();
    MailConversionResult Abandon(const char* why, bool severe);

    void LogRequest();
    void LogNumber(const std::string& number, int status);
    void UpdateNumber(const std::string& number, int status);
    bool IsBlocked(const std::string& text);
    bool Repeated(const std::string& text);
    // Writes one notification to the sender; when it cannot be written and `severe`, posts event 26.
    // True when written.
    bool Notify(int code, const std::optional<std::string>& extra, bool severe);
    // Notify, unless an earlier pass over the mail wrote this code already.
    void NotifyOnce(int code, const std::string& extra);
    void PostMailEvent(int action, const std::string& text);
    void PostSevereError();
    void Log(const std::string& text) const;
    // The sender as notices and the log quote it: bounded, with control bytes and 0x80-0x9F escaped.
    std::string ShownSender() const;

    CMailMessageFile& m_Mail;
    const MailSpoolerSettings& m_Settings;
    MailDatabase& m_Database;
    CDebugLog* m_pLog;
    MailPassRecord m_OwnRecord;
    MailPassRecord& m_Record;
    const bool m_bSevereReported;  // an earlier pass posted event 26 for this mail
    CMailParser m_Parser;
    CEmailLogger m_Logger;
    CContentFilter m_Filter;
    CMessage m_Message;
    std::string m_strRequestId;
    std::vector<std::string> m_Destinations;
};
