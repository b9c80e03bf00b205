// database_message_feeder.h: the channel that hands each outgoing message to another application as a
// row of its queue table, through ODBC. Either the default queue table tblSMSQueue in the data
// source "Vantrell" (DbDefault 1), or a table and columns named in the settings, in the data source
// that the configured driver, server and database reach.
//
// Table and column names from the settings go into the statement's wording, so only plain
// identifiers (letters, digits, "_", ".") are accepted; any other name leaves the channel
// unconnected with a log line saying which setting is at fault. Every value goes in as a parameter.
// The message text goes into SQLite and PostgreSQL as UTF-8, the text those databases hold.
//
// A database that cannot be opened (a SQLite file that is missing is never created), or whose
// connection breaks under an insert, is an outage: the send fails with ERROR_CONNECTIONLOST, or
// Connect fails, so the message waits in the spool. So is a database busy with other work (a lock
// held past the wait, a deadlock, a serialization failure, a cancelled statement): the row did not go
// in, the send fails with ERROR_HTTPSENDGETREQFAILED and the driver's words as the failure reason,
// and the message waits for another try. An insert that a reachable database refuses for good (a
// constraint, a missing table or column) fails with ERROR_REFUSED and the driver's words.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "common/db/configured_database.h"
#include "textsender/feeders/message_feeder.h"

class CDebugLog;
class DbConnection;

// Owned by one sending thread. The connection is first opened by Connect (or the first send), after
// the sending thread gave its stop signal, so that a stop ends the wait for a database that does not
// answer; again by Connect or the first send after it was lost or a statement failed.
class CDatabaseMessageFeeder final : public CMessageFeeder {
public:
    explicit CDatabaseMessageFeeder(CDebugLog* log);
    ~CDatabaseMessageFeeder() override;

    // Opens the connection unless it is open; false (with the driver's words in GetFailureReason)
    // when the database cannot be reached.
    bool Connect() override;
    void Disconnect() override {}
    bool Login() override { return true; }
    bool SendMessage(const std::string& number, const std::string& text, int report, int& carry,
                     std::string* reference) override;
    bool SendFlashMessage(const std::string& number, const std::string& text, int report,
                          std::string* reference) override;
    // The stop also cancels a statement waiting on a locked or stalled database; the send then fails
    // with ERROR_STOPPED and no row is inserted.
    void SetStopSignal(const WakeEvent* stop) override;
    // "data source Vantrell", or the configured server and database ("server 10.0.0.5:5432,
    // database queue").
    std::string DescribeEndpoint() const override;
    // Nothing calls it; the queue table carries no answers.
    bool FetchMessage() { return false; }

    // Opens the connection and checks the names; true when the channel can insert.
    bool DatabaseInitialise();
    // Whether the channel can insert; opens the connection when nothing has opened it yet.
    bool IsDatabaseConnected();

    // Names that the insert uses (after DatabaseInitialise), for tests.
    const std::string& Table() const { return m_strTable; }

private:
    // Inserts one row; `flash` leaves out the time and priority columns.
    bool Insert(const std::string& number, const std::string& text, bool flash);
    // After a failed insert: an outage (ERROR_CONNECTIONLOST, ERROR_HTTPSENDGETREQFAILED) or a
    // refusal (ERROR_REFUSED). `busy`: a SQLite database held by another session past the wait.
    void ClassifyFailedInsert(const std::string& state, const std::string& error, bool busy);
    // The first open, unless Connect or a send made it.
    void OpenFirstTime();
    void ReadSettings();
    bool Stopping() const;
    void Log(const std::string& text) const;

    CDebugLog* m_pLog;              // borrowed; may be null
    ConfiguredDatabase m_Database;  // the password in clear; never logged
    std::string m_strMessageColumn;
    std::string m_strMobileColumn;
    std::string m_strIndexColumn;
    std::string m_strStatusColumn;
    std::string m_strTypeColumn;
    std::string m_strTimeColumn;
    std::string m_strPriorityColumn;
    std::uint32_t m_nDefault = 0;
    std::uint32_t m_nRecIndex = 0;
    std::string m_strTable;
    std::unique_ptr<DbConnection> m_pConnection;
    bool m_bOpened = false;  // an open was tried
    bool m_bConnected = false;
};
