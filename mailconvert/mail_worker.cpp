#include "mailconvert/mail_worker.h"

#include <exception>

#include "common/debug_log.h"
#include "mailconvert/mail_conversion.h"
#include "mailconvert/mail_message_file.h"
#include "mailconvert/mail_spooler_settings.h"

CMailWorker::CMailWorker(std::unique_ptr<CMailMessageFile> mail, std::shared_ptr<MailWorkerShared> shared)
    : m_pMail(std::move(mail)), m_pShared(std::move(shared)) {}

CMailWorker::~CMailWorker() = default;

int CMailWorker::Run() {
    try {
        MailConversion conversion(*m_pMail, m_pShared->Settings, *m_pShared->Database, m_pShared->Log);
        conversion.Convert();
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
