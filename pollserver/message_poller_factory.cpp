/*
 * Maps a receiver protocol name to a newly made receiver. CreateMessagePoller looks the name up in
 * the channel protocol table, refuses names the table does not mark as receiving, and then calls
 * the matching entry of a fixed maker table. Each maker builds its receiver class with the shared
 * debug log. When no receiver results, why_none is filled in; for an unknown or unbuilt name it
 * ends with the list of receivers the maker table holds, and PollerMakers exposes that same table.
 */
#include "pollserver/message_poller_factory.h"

#include "common/channel/protocol_table.h"
#include "pollserver/pollers/cdma_modem_message_poller.h"
#include "pollserver/pollers/database_message_poller.h"
#include "pollserver/pollers/gsm_modem_message_poller.h"
#include "pollserver/pollers/gsm_phone_message_poller.h"
#include "pollserver/pollers/simulator_message_poller.h"
#include "pollserver/pollers/smpp_message_poller.h"
#include "pollserver/pollers/xml_message_poller.h"
#include "pollserver/tolvarn_log.h"

namespace {

// Instantiated once per receiver class, so every maker table entry is a plain function pointer
// taking no arguments.
template <class Poller>
std::unique_ptr<CMessagePoller> Make() {
    return std::make_unique<Poller>(&TolvarnDebugLog());
}

// The receivers built so far; names as the protocol table spells them. A receiver is one row here
// and its direction marked built in the protocol table.
constexpr PollerMaker kMakers[] = {
    {"SIMULATOR", &Make<CSimulatorMessagePoller>},
    {"SMPP", &Make<CSMPPMessagePoller>},
    {"GSMMODEM", &Make<CGSMModemMessagePoller>},
    {"GSMPHONE", &Make<CGSMPhoneMessagePoller>},
    {"CDMAMODEM", &Make<CCDMAModemMessagePoller>},
    {"DATABASE", &Make<CDatabaseMessagePoller>},
    {"XML", &Make<CXMLMessagePoller>},
};

}  // namespace

std::span<const PollerMaker> PollerMakers() {
    return kMakers;
}

namespace {

// "Receivers: SIMULATOR, SMPP, ...": what the operator may choose instead.
std::string BuiltReceivers() {
    // Joins the names in table order with ", ", so the result reads ". Receivers: SIMULATOR, SMPP,
    // GSMMODEM, GSMPHONE, CDMAMODEM, DATABASE, XML.".
    std::string built;
    for (const PollerMaker& maker : kMakers) {
        built += (built.empty() ? "" : ", ") + std::string(maker.Name);
    }
    return ". Receivers: " + built + ".";
}

}  // namespace

std::unique_ptr<CMessagePoller> CreateMessagePoller(const std::string& protocol, std::string& why_none) {
    using namespace ChannelProtocols;
    if (protocol.empty()) {
        why_none = "no receiver: Receivers\\Protocol is empty";
        return nullptr;
    }
    // The maker match below compares against row->Name rather than protocol, so it is the protocol
    // table's spelling, not the operator's, that must equal a maker's Name.
    const ProtocolRow* row = Find(protocol);
    if (row == nullptr || !row->Serves(Direction::kReceive)) {
        // ShownName renders the operator's text for the message; the poll server test expects a
        // carriage return to appear as \x0D.
        why_none =
            "no receiver \"" + ShownName(protocol) + "\" exists (Receivers\\Protocol)" + BuiltReceivers();
        return nullptr;
    }
    for (const PollerMaker& maker : kMakers) {
        if (std::string_view(maker.Name) == row->Name) {
            return maker.Make();
        }
    }
    // Reached for a row that serves receiving but has no maker, which the factory test allows only
    // for rows marked not yet available.
    why_none = std::string("the receiver \"") + row->Name +
               "\" (Receivers\\Protocol) is not available in this build" + BuiltReceivers();
    return nullptr;
}
