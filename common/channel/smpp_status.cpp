/*
 * Turns an SMPP command_status value into words for messages. The meanings sit in one constexpr
 * table sorted by value; a compile-time check keeps that order, and StatusMeaning binary-searches
 * the table. DescribeStatus puts the value's HexWord form in front of the meaning, or gives the
 * HexWord form alone when the value is not in the table.
 */
#include "common/channel/smpp_status.h"

#include <algorithm>
#include <cstddef>
#include <iterator>

#include "common/smpp_pdu.h"

namespace smpp {

namespace {

// One table entry: a status value and its words, a string literal that outlives any view returned
// for it.
struct StatusWords {
    std::uint32_t status;
    const char* words;
};

// The SMPP 3.4 command_status table (ESME_ROK .. ESME_RUNKNOWNERR), by value; the gaps are reserved.
constexpr StatusWords kStatusTable[] = {
    {0x00000000, "no error"},                                    // ESME_ROK
    {0x00000001, "message length is invalid"},                   // ESME_RINVMSGLEN
    {0x00000002, "command length is invalid"},                   // ESME_RINVCMDLEN
    {0x00000003, "invalid command ID"},                          // ESME_RINVCMDID
    {0x00000004, "incorrect bind status for given command"},     // ESME_RINVBNDSTS
    {0x00000005, "already in bound state"},                      // ESME_RALYBND
    {0x00000006, "invalid priority flag"},                       // ESME_RINVPRTFLG
    {0x00000007, "invalid registered delivery flag"},            // ESME_RINVREGDLVFLG
    {0x00000008, "system error"},                                // ESME_RSYSERR
    {0x0000000A, "invalid source address"},                      // ESME_RINVSRCADR
    {0x0000000B, "invalid destination address"},                 // ESME_RINVDSTADR
    {0x0000000C, "message ID is invalid"},                       // ESME_RINVMSGID
    {0x0000000D, "bind failed"},                                 // ESME_RBINDFAIL
    {0x0000000E, "invalid password"},                            // ESME_RINVPASWD
    {0x0000000F, "invalid system ID"},                           // ESME_RINVSYSID
    {0x00000011, "cancel SM failed"},                            // ESME_RCANCELFAIL
    {0x00000013, "replace SM failed"},                           // ESME_RREPLACEFAIL
    {0x00000014, "message queue full"},                          // ESME_RMSGQFUL
    {0x00000015, "invalid service type"},                        // ESME_RINVSERTYP
    {0x00000033, "invalid number of destinations"},              // ESME_RINVNUMDESTS
    {0x00000034, "invalid distribution list name"},              // ESME_RINVDLNAME
    {0x00000040, "destination flag is invalid"},                 // ESME_RINVDESTFLAG
    {0x00000042, "invalid submit with replace request"},         // ESME_RINVSUBREP
    {0x00000043, "invalid esm_class field data"},                // ESME_RINVESMCLASS
    {0x00000044, "cannot submit to distribution list"},          // ESME_RCNTSUBDL
    {0x00000045, "submit_sm or submit_multi failed"},            // ESME_RSUBMITFAIL
    {0x00000048, "invalid source address TON"},                  // ESME_RINVSRCTON
    {0x00000049, "invalid source address NPI"},                  // ESME_RINVSRCNPI
    {0x00000050, "invalid destination address TON"},             // ESME_RINVDSTTON
    {0x00000051, "invalid destination address NPI"},             // ESME_RINVDSTNPI
    {0x00000053, "invalid system_type field"},                   // ESME_RINVSYSTYP
    {0x00000054, "invalid replace_if_present flag"},             // ESME_RINVREPFLAG
    {0x00000055, "invalid number of messages"},                  // ESME_RINVNUMMSGS
    {0x00000058, "throttling error, message limits exceeded"},   // ESME_RTHROTTLED
    {0x00000061, "invalid scheduled delivery time"},             // ESME_RINVSCHED
    {0x00000062, "invalid message validity period"},             // ESME_RINVEXPIRY
    {0x00000063, "predefined message invalid or not found"},     // ESME_RINVDFTMSGID
    {0x00000064, "receiver temporary application error"},        // ESME_RX_T_APPN
    {0x00000065, "receiver permanent application error"},        // ESME_RX_P_APPN
    {0x00000066, "receiver reject message error"},               // ESME_RX_R_APPN
    {0x00000067, "query_sm request failed"},                     // ESME_RQUERYFAIL
    {0x000000C0, "error in the optional part of the PDU body"},  // ESME_RINVOPTPARSTREAM
    {0x000000C1, "optional parameter not allowed"},              // ESME_ROPTPARNOTALLWD
    {0x000000C2, "invalid parameter length"},                    // ESME_RINVPARLEN
    {0x000000C3, "expected optional parameter missing"},         // ESME_RMISSINGOPTPARAM
    {0x000000C4, "invalid optional parameter value"},            // ESME_RINVOPTPARAMVAL
    {0x000000FE, "delivery failure"},                            // ESME_RDELIVERYFAILURE
    {0x000000FF, "unknown error"},                               // ESME_RUNKNOWNERR
};

constexpr bool InValueOrder() {
    // Requires strictly increasing values, so an entry out of order or a repeated value fails at
    // compile time through the static_assert below.
    for (std::size_t i = 1; i < std::size(kStatusTable); ++i) {
        if (kStatusTable[i - 1].status >= kStatusTable[i].status) {
            return false;
        }
    }
    return true;
}
static_assert(InValueOrder(), "StatusMeaning searches the table by value");

}  // namespace

std::string_view StatusMeaning(std::uint32_t status) {
    // lower_bound finds the first entry whose status is not below the value, which works only
    // because the table is in value order.
    const auto* found =
        std::lower_bound(std::begin(kStatusTable), std::end(kStatusTable), status,
                         [](const StatusWords& entry, std::uint32_t value) { return entry.status < value; });
    // The equality check covers the gaps: 0x09 lands on the 0x0A entry and 0x100 lands past the
    // end, and both give an empty view.
    return found != std::end(kStatusTable) && found->status == status ? found->words : "";
}

std::string DescribeStatus(std::uint32_t status) {
    const std::string_view meaning = StatusMeaning(status);
    // For example, 0x0E gives HexWord(0x0E) followed by ", invalid password", while 0x09 gives
    // HexWord(0x09) alone. Every entry has non-empty words, so an empty meaning only ever means
    // not found.
    return meaning.empty() ? HexWord(status) : HexWord(status) + ", " + std::string(meaning);
}

}  // namespace smpp
