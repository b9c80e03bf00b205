#include "textsender/feeders/feeder_factory.h"

#include "common/channel/protocol_table.h"
#include "textsender/feeders/bsnl_web_message_feeder.h"
#include "textsender/feeders/cdma_modem_message_feeder.h"
#include "textsender/feeders/clickatell_message_feeder.h"
#include "textsender/feeders/database_message_feeder.h"
#include "textsender/feeders/global_sms_message_feeder.h"
#include "textsender/feeders/gsm_modem_message_feeder.h"
#include "textsender/feeders/gsm_phone_message_feeder.h"
#include "textsender/feeders/http3_message_feeder.h"
#include "textsender/feeders/http4_message_feeder.h"
#include "textsender/feeders/http6_message_feeder.h"
#include "textsender/feeders/http7_message_feeder.h"
#include "textsender/feeders/http9_message_feeder.h"
#include "textsender/feeders/http_message_feeder.h"
#include "textsender/feeders/simulator_message_feeder.h"
#include "textsender/feeders/smpp_message_feeder.h"

namespace {

template <class Feeder>
std::unique_ptr<CMessageFeeder> Make(CDebugLog* log) {
    return std::make_unique<Feeder>(log);
}

// The channels built so far; names as the protocol table spells them. A channel is one row here
// and its direction marked built in the protocol table.
constexpr FeederMaker kMakers[] = {
    {"SMPP", &Make<CSMPPMessageFeeder>},
    {"GSMMODEM", &Make<CGSMModemMessageFeeder>},
    {"GSMPHONE", &Make<CGSMPhoneMessageFeeder>},
    {"SIMULATOR", &Make<CSimulatorMessageFeeder>},
    {"CDMAMODEM", &Make<CCDMAModemMessageFeeder>},
    {"DATABASE", &Make<CDatabaseMessageFeeder>},
    {"BSNLWEB", &Make<CBSNLWebMessageFeeder>},
    {"GLOBALSMS", &Make<CGlobalSMSMessageFeeder>},
    {"HTTP", &Make<CHTTPMessageFeeder>},
    {"HTTP3", &Make<CHTTP3MessageFeeder>},
    {"HTTP4", &Make<CHTTP4MessageFeeder>},
    {"HTTP6", &Make<CHTTP6MessageFeeder>},
    {"HTTP7", &Make<CHTTP7MessageFeeder>},
    {"HTTP9", &Make<CHTTP9MessageFeeder>},
    {"Clickatell_HTTP", &Make<CClickatellMessageFeeder>},
};

}  // namespace

std::span<const FeederMaker> FeederMakers() {
    return kMakers;
}

bool IsKnownFeederProtocol(const std::string& protocol) {
    const ChannelProtocols::ProtocolRow* row = ChannelProtocols::Find(protocol);
    return row != nullptr && row->Serves(ChannelProtocols::Direction::kSend);
}

std::unique_ptr<CMessageFeeder> MakeMessageFeeder(const std::string& protocol, CDebugLog* log) {
    const ChannelProtocols::ProtocolRow* row = ChannelProtocols::Find(protocol);
    if (row == nullptr) {
        return nullptr;
    }
    for (const FeederMaker& maker : kMakers) {
        if (std::string_view(maker.Name) == row->Name) {
            return maker.Make(log);
        }
    }
    return nullptr;
}
