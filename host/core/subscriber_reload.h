// subscriber_reload.h: refilling SubscriberMaster from the outside subscriber source.
//
// Two outside programs, started directly (never through a shell) with the instance folder as their
// current folder:
//   CheckFileStatus  checks the subscriber source; leaves "ErrorFile.cps" there when it is not usable
//   LoadData         given one argument, a file name, writes every subscriber to that file as lines
//                    "<MobileNumber>,<SMSEnabled>" (SMSEnabled 0 or 1)
// Only when CheckFileStatus ended with 0 and left no flag file, and LoadData ended with 0 and wrote a
// file that reads without error, are the rows of SubscriberMaster replaced, and Frequency emptied, in
// one transaction; in every other case both tables stay as they were.
#pragma once
#include <string>

#include "platform/worker_thread.h"

class DbConnection;

struct SubscriberReloadPaths {
    std::string CheckProgram;  // $VANTRELL_HOME/reload/CheckFileStatus
    std::string LoadProgram;   // $VANTRELL_HOME/reload/LoadData
    std::string WorkDir;       // $VANTRELL_HOME
    std::string ErrorFlag;     // $VANTRELL_HOME/ErrorFile.cps
    std::string DataFile;      // $VANTRELL_HOME/run/subscribers.txt

    static SubscriberReloadPaths Default();
};

// Runs the whole reload on the calling thread; true when the rows were replaced. Every step that fails
// is logged in the host's debug log.
bool ReloadSubscriberTable(DbConnection& connection, const SubscriberReloadPaths& paths);

// The reload worker: made by the database connection, which keeps its handle and waits for its end
// before disconnecting. Runs one reload, then clears ReloadRunning and, after a successful one, sets
// ReloadDoneToday; the object deletes itself.
class CSubscriberReload : public WorkerThread {
public:
    CSubscriberReload(DbConnection& connection, SubscriberReloadPaths paths);

protected:
    bool InitInstance() override;  // does the work and returns false, which ends the thread

private:
    DbConnection& m_Connection;
    SubscriberReloadPaths m_Paths;
};
