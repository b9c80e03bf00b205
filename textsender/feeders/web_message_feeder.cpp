#include "textsender/feeders/web_message_feeder.h"

#include "common/debug_log.h"
#include "platform/http_client.h"

CWebMessageFeeder::CWebMessageFeeder(CDebugLog* log) : m_pLog(log) {}

CWebMessageFeeder::~CWebMessageFeeder() = default;

bool CWebMessageFeeder::Connect() {
    m_pSession.reset();
    m_pSession = std::make_unique<CWebSession>(m_pLog, m_pStop);
    return m_pSession != nullptr;
}

void CWebMessageFeeder::Disconnect() {
    m_pSession.reset();
    Log("\n Closing connection");
}

std::string CWebMessageFeeder::HTMLEncode(const std::string& text) {
    return PercentEncode(text);
}

bool CWebMessageFeeder::CheckNumber(const std::string& number) {
    if (HasOnlyNumberCharacters(number)) {
        return true;
    }
    SetError(ERROR_TEXTREFUSED, "the number holds more than digits and a leading \"+\"");
    Log("\n Number refused: it holds more than digits and a leading \"+\"");
    return false;
}

void CWebMessageFeeder::Log(const std::string& text) const {
    if (m_pLog != nullptr) {
        m_pLog->Write(text);
    }
}
