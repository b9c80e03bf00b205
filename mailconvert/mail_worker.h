// mail_worker.h: the thread that converts one mail and then gives its slot back to the mail spooler.
#pragma once
#include <memory>

#include "platform/worker_thread.h"

class CMailMessageFile;
struct MailWorkerShared;

// Made by the mail spooler's ProcessMessage for one mail, after it took a worker slot and counted the
// worker in; once started the object belongs to its own thread, which deletes it when done (an object
// whose thread did not start is deleted by the spooler, and then does not count itself out). Owns the
// mail file; holds the spooler's shared state, so the slot and count outlive the spooler object.
class CMailWorker : public WorkerThread {
public:
    CMailWorker(std::unique_ptr<CMailMessageFile> mail, std::shared_ptr<MailWorkerShared> shared);
    ~CMailWorker() override;

protected:
    // Converts the mail, destroys the mail file, frees the slot and counts the worker out.
    int Run() override;

private:
    // Converts the mail with the record of earlier passes over it, and keeps the record for the next
    // pass when the mail stays in the folder.
    void Convert();

    std::unique_ptr<CMailMessageFile> m_pMail;
    std::shared_ptr<MailWorkerShared> m_pShared;
};
