#include "pollserver/pollers/modem_message_poller.h"

#include "common/registry_layout.h"
#include "pollserver/polling_flag.h"
#include "pollserver/receiver_settings.h"

CModemMessagePoller::CModemMessagePoller(CDebugLog* log, const char* modem) : m_Port(log) {
    m_Port.SetRunFlag(&g_bPolling);
    m_Port.SetSkipOverLong(true);
    m_Port.Bind(modem, RegistryLayout::Receivers::kKey);
}

CModemMessagePoller::~CModemMessagePoller() {
    m_Port.Release(true);
}

void CModemMessagePoller::SetStopSignal(const WakeEvent* stop) {
    CMessagePoller::SetStopSignal(stop);
    m_Port.SetStop(stop);
}

bool CModemMessagePoller::Connect() {
    const ChannelSettings& settings = ActiveReceiverSettings();
    if (!m_Port.ConnectReceiver(settings.Port, settings.Params, [this] {
            m_Unsolicited.Forget();  // what was due came on the port closed since
            return PrepareModem();
        })) {
        SetFailureReason(m_Port.OpenFailure());
        return false;
    }
    return true;
}

std::string CModemMessagePoller::DescribeEndpoint() const {
    return "COM" + std::to_string(ActiveReceiverSettings().Port);
}

void CModemMessagePoller::Disconnect() {
    m_Port.Release(true);
}

bool CModemMessagePoller::FetchDeliveryStatus(PollerDeliveryStatus& /*status*/) {
    return false;
}

bool CModemMessagePoller::MayFetch() {
    m_Port.Log("Fetching message");
    if (m_Port.Comm() == nullptr) {
        m_Port.Log("\n No Serial Comm object available.");
        return false;
    }
    return g_bPolling.load() && !StopSignalled();
}
