// database_message_poller.h: the receiver that takes incoming messages from a table another
// application fills (protocol "DATABASE"): each fetch reads the first row whose status column is 0;
// once the poll thread has stored it, the row is marked read (status 1). Either the default table
// tblReqSMS in the data source "Vantrell" (DbDefault 1), or a table and columns named in the
// settings, in the data source that the configured driver, server and database reach. The connection
// is opened for each fetch and each confirmation and closed again.
//
// Marking: the default table has a key (RecordId), so exactly the row handed out is marked. A
// configured table is marked by the row's own number and text as read (untrimmed) among the unread
// rows; rows that match both are the same message, and each further row marked with it is handed out
// as a message of its own, so none is marked read without becoming a request.
//
// A fetch, and the mark of a stored row, end within a second or two of the server's stop
// (g_bPolling cleared) however long the database holds them.
//
// Table and column names from the settings go into the statement's wording, so only plain
// identifiers (letters, digits, "_", ".") are accepted; otherwise the fetch fails with a log line.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "common/db/configured_database.h"
#include "common/db/db_value.h"
#include "pollserver/pollers/message_poller.h"

class CDebugLog;
class DbConnection;

// Owned by the poll thread like every receiver.
class CDatabaseMessagePoller final : public CMessagePoller {
public:
    explicit CDatabaseMessagePoller(CDebugLog* log);

    bool Connect() override { return true; }
    void Disconnect() override {}
    bool Login() override { return true; }
    bool Logout() override { return true; }
    bool DecodeGSM7(std::string_view /*codes*/, std::string& /*text*/) override { return true; }
    bool FetchDeliveryStatus(PollerDeliveryStatus& /*status*/) override { return false; }
    // The first unread row (after any further copies of a message already marked read); the number
    // trimmed of blanks. False when there is none or the database cannot be used.
    bool FetchMessage(std::string& mobile, std::string& message, std::string& reserved,
                      int reserved_number) override;
    // Stored: marks the row read. Not stored: the row stays unread and is fetched again.
    void ConfirmMessage(bool stored) override;
    // Copies of a message whose rows are already marked read.
    bool FetchHeldMessage(std::string& mobile, std::string& message) override;

    // Longest text and number handed out from a row; longer values are cut (a row is still marked by
    // its whole values).
    static constexpr std::size_t kMaxTextBytes = 4096;
    static constexpr std::size_t kMaxNumberBytes = 256;

private:
    struct Row {
        std::optional<std::int32_t> Key;  // RecordId of the default table
        DbValue Number;                   // as read, untrimmed
        DbValue Text;
        bool ConvertUtf8 = false;  // read from SQLite: well-formed UTF-8 is converted when handed out
    };

    // Connects and checks the names; false (logged) when the database cannot be used. `stopped`
    // cancels the connection's statements (DbConnection::SetStopCheck).
    bool Open(DbConnection& connection, std::function<bool()> stopped);
    void Log(const std::string& text) const;

    CDebugLog* m_pLog;              // borrowed; may be null
    ConfiguredDatabase m_Database;  // the password in clear; never logged
    std::string m_strMessageColumn;
    std::string m_strMobileColumn;
    std::string m_strDateColumn;
    std::string m_strStatusColumn;
    std::uint32_t m_nDefault = 0;
    std::string m_strTable;

    std::optional<Row> m_Pending;  // handed out, not yet confirmed
    bool m_bPendingIsCopy = false;
    std::string m_strCopyNumber;  // further rows of a message already marked read
    std::string m_strCopyText;
    long long m_nCopies = 0;
};
