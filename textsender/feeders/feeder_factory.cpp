/*
 * Maps a configured protocol name to a constructor for its sending channel. Every lookup first
 * asks the protocol table, which resolves case and gives back the canonical row name, and only
 * then scans the local maker list for an exact match on that name. A name the table lacks never
 * reaches the list, and a table row with no maker counts as not built. MakeMessageFeeder and
 * WhyNoFeeder share that lookup, while IsKnownFeederProtocol consults the table alone.
 */
#include "textsender/feeders/feeder_factory.h"

#include "common/channel/protocol_table.h"
#include "platform/format.h"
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

// Each instantiation is a plain function with the signature FeederMaker::Make expects, so the
// table below can be constexpr and nothing is allocated until a maker is called.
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

namespace {

// The maker for `protocol` (compared without regard to case), or null.
const FeederMaker* FindMaker(const std::string& protocol) {
    // The table lookup comes first because it is what ignores case and yields the canonical
    // spelling; the loop then compares exactly, so "globalsms" finds the row "GLOBALSMS" and then
    // the maker of that name.
    const ChannelProtocols::ProtocolRow* row = ChannelProtocols::Find(protocol);
    if (row == nullptr) {
        return nullptr;
    }
    for (const FeederMaker& maker : kMakers) {
        if (std::string_view(maker.Name) == row->Name) {
            return &maker;
        }
    }
    // A protocol the table knows but that has no maker, such as one marked not yet available, ends
    // here.
    return nullptr;
}

}  // namespace

std::unique_ptr<CMessageFeeder> MakeMessageFeeder(const std::string& protocol, CDebugLog* log) {
    const FeederMaker* maker = FindMaker(protocol);
    return maker != nullptr ? maker->Make(log) : nullptr;
}

std::string WhyNoFeeder(const std::string& protocol) {
    if (FindMaker(protocol) != nullptr) {
        return "";
    }
    std::string built;
    for (const FeederMaker& maker : kMakers) {
        built += (built.empty() ? "" : ", ") + std::string(maker.Name);
    }
    const ChannelProtocols::ProtocolRow* row = ChannelProtocols::Find(protocol);
    std::string why;
    // The three reasons are checked in order: nothing configured, a real sending protocol missing
    // from this build, and a name that is no sending protocol, shown through ShownName rather than
    // raw.
    if (protocol.empty()) {
        why = "No sending channel is configured: the value Protocol of the key Feeders is missing or empty";
    } else if (row != nullptr && row->Serves(ChannelProtocols::Direction::kSend)) {
        why = "The sending channel \"" + std::string(row->Name) +
              "\" (Feeders\\Protocol) is not available in this build";
    } else {
        why =
            "No sending channel \"" + ChannelProtocols::ShownName(protocol) + "\" exists (Feeders\\Protocol)";
    }
    // Whichever case applied, the sentence ends with the built list, e.g. "SMPP, GSMMODEM, ...",
    // and the note that messages stay in the spool folder.
    return why + ". Sending channels: " + built + ". The messages wait in the spool folder.";
}
