#include "mailconvert/mail_worker.h"

#include <exception>
#include <string>
#include <utility>

#include "common/debug_log.h"
#include "mailconvert/mail_conversion.h"
#include "mailconvert/mail_message_file.h"
#include "mailconvert/mail_retry_memory.h"
#include "mailconvert/mail_spooler_settings.h"

CMailWorker::CMailWorker(std::unique_ptr<CMailMessageFile> mail, std::shared_ptr<MailWorkerShared> shared)
    : m_pMail(std::move(mail)), m_pShared(std::move(shared)) {}

CMailWorker::~CMailWorker() = default;

namespace {

// What the mail file holds besides its name: a mail that reuses the name of an earlier one differs here.
std::string Fingerprint(const CMailMessageFile& mail) {
    std::string text = mail.GetSender();
    text += '\0' + std::to_string(mail.GetMaxRecipients()) + '\0' + mail.GetExtraText() + '\0' +
            std::to_string(mail.GetBodyLength());
    return text;
}

}  // namespace

void CMailWorker::Convert() {
    MailRetryMemory* retries = m_pShared->Retries;
    const std::string path = m_pMail->GetFilePath();
    const std::string fingerprint = Fingerprint(*m_pMail);
    MailPassRecord record = retries != nullptr ? retries->Take(path, fingerprint) : MailPassRecord();
    MailConversionResult result;
    {
        // Closed before the record is kept: the text-message file is gone or complete by then.
        MailConversion conversion(*m_pMail, m_pShared->Settings, *m_pShared->Database, m_pShared->Log,
                                  &record);
        result = conversion.Convert();
    }
    if (result == MailConversionResult::kMailKept && m_pMail->IsOpen() && retries != nullptr) {
        ++record.Passes;
        retries->Keep(path, fingerprint, std::move(record));
    }
}

int CMailWorker::Run() {
    try {
        Convert();
    } catch (const std::exception& error) {
        if (m_pShared->Log != nullptr) {
            m_pShared->Log->Write(std::string("\n Mail worker failed: ") + error.what());
        }
    } catch (...) {
        if (m_pShared->Log != nullptr) {
            m_pShared->Log->Write("\n Mail worker failed");
        }
    }
    // The text-message file closed with the conversion above, so it is complete before the slot is
    // free; the mail file (deleted, or kept for a later pass) is closed now.
    m_pMail.reset();
    m_pShared->Slots->Release();
    m_pShared->CountOut();
    return 0;
}
