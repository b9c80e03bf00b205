/*
 * Holds the constant tables of channel protocols and their setting keys, and answers lookups on
 * them. Find matches a configured name against kRows without regard to case and only as a whole;
 * the trait helpers go through Find and answer false for any name it does not find. KeysOf joins a
 * direction's common keys with a row's own keys. ShownName makes any configured name printable for
 * notices. All tables are constexpr arrays with static storage, so the spans and pointers handed
 * out stay valid for the whole program.
 */
#include "common/channel/protocol_table.h"

#include <strings.h>

#include "common/registry_layout.h"
#include "platform/format.h"

namespace ChannelProtocols {
namespace {

namespace RL = RegistryLayout;
using A = Availability;
using K = ValueKind;

// The ten values every sending protocol reads; KeysOf puts them first, before a row's own keys.
// Only the password is kProtected.
constexpr SettingKey kSendCommon[] = {
    {RL::Channel::kIpAddress, K::kString},   {RL::Channel::kUserId, K::kString},
    {RL::Channel::kPassword, K::kProtected}, {RL::Channel::kParams, K::kString},
    {RL::Feeders::kSenderID, K::kString},    {RL::Channel::kPort, K::kDword},
    {RL::Channel::kMsgSize, K::kDword},      {RL::Feeders::kGroupSMS, K::kDword},
    {RL::Feeders::kDelayPeriod, K::kDword},  {RL::Feeders::kSenderIDSupported, K::kDword},
};

// The receiving side's six values: the sending list without SenderID, GroupSMS, DelayPeriod and
// SenderIDSupported.
constexpr SettingKey kReceiveCommon[] = {
    {RL::Channel::kIpAddress, K::kString},   {RL::Channel::kUserId, K::kString},
    {RL::Channel::kPassword, K::kProtected}, {RL::Channel::kParams, K::kString},
    {RL::Channel::kPort, K::kDword},         {RL::Channel::kMsgSize, K::kDword},
};

// GSMMODEM uses this array for both directions; InitStringFormat is a kStringList, a numbered
// series read through one %d format.
constexpr SettingKey kGsmModemKeys[] = {
    {RL::Channel::kQuenbridgeDll, K::kString},
    {RL::Channel::kInitStringFormat, K::kStringList},
};

// CDMAMODEM shares the DLL key but has no init strings.
constexpr SettingKey kCdmaModemKeys[] = {
    {RL::Channel::kQuenbridgeDll, K::kString},
};

// DATABASE's sending keys mix Channel and Feeders values; DbPwd is the only protected one among
// them.
constexpr SettingKey kDatabaseSendKeys[] = {
    {RL::Channel::kDbDefault, K::kDword},
    {RL::Channel::kDBDatabase, K::kString},
    {RL::Channel::kDBDriver, K::kString},
    {RL::Channel::kDBServer, K::kString},
    {RL::Channel::kDBUid, K::kString},
    {RL::Channel::kDbPwd, K::kProtected},
    {RL::Channel::kDbMobile, K::kString},
    {RL::Channel::kDbMessage, K::kString},
    {RL::Feeders::kDbSMSType, K::kString},
    {RL::Channel::kDbStatus, K::kString},
    {RL::Feeders::kDbIndex, K::kString},
    {RL::Channel::kDbTable, K::kString},
    {RL::Feeders::kDbSMSStoredTimeCOl, K::kString},
    {RL::Feeders::kDbPriorityCol, K::kString},
    {RL::Feeders::kRecIndex, K::kDword},
};

// The receiving set takes DbDate from Receivers and lacks DbIndex, DbSMSType, RecIndex and the
// priority and stored-time columns.
constexpr SettingKey kDatabaseReceiveKeys[] = {
    {RL::Channel::kDbDefault, K::kDword}, {RL::Channel::kDBDriver, K::kString},
    {RL::Channel::kDBServer, K::kString}, {RL::Channel::kDBDatabase, K::kString},
    {RL::Channel::kDBUid, K::kString},    {RL::Channel::kDbPwd, K::kProtected},
    {RL::Channel::kDbMobile, K::kString}, {RL::Channel::kDbMessage, K::kString},
    {RL::Receivers::kDbDate, K::kString}, {RL::Channel::kDbStatus, K::kString},
    {RL::Channel::kDbTable, K::kString},
};

constexpr SettingKey kXmlKeys[] = {
    {RL::Receivers::kXMLFilePath, K::kString},
    {RL::Receivers::kNodeIndex, K::kDword},
};

// Plain HTTP has no URL key of its own, unlike HTTP6, HTTP7 and HTTP9; all four HTTP arrays share
// AlternativeURL.
constexpr SettingKey kHttpKeys[] = {
    {RL::Feeders::kIdGetDataHttp, K::kString},
    {RL::Feeders::kAlternativeURL, K::kString},
};
constexpr SettingKey kHttp6Keys[] = {
    {RL::Feeders::kIdUrlHttp6, K::kString},
    {RL::Feeders::kIdGetDataHttp6, K::kString},
    {RL::Feeders::kAlternativeURL, K::kString},
};
constexpr SettingKey kHttp7Keys[] = {
    {RL::Feeders::kIdUrlHttp7, K::kString},
    {RL::Feeders::kIdGetDataHttp7, K::kString},
    {RL::Feeders::kAlternativeURL, K::kString},
};
// HTTP9 alone adds a message type and a sender.
constexpr SettingKey kHttp9Keys[] = {
    {RL::Feeders::kIdUrlHttp9, K::kString},     {RL::Feeders::kIdGetDataHttp9, K::kString},
    {RL::Feeders::kAlternativeURL, K::kString}, {RL::Feeders::kMessageType, K::kString},
    {RL::Feeders::kSender, K::kString},
};

// An empty span for rows with no keys beyond the common ones; KeysOf still returns the common keys
// for those rows.
constexpr std::span<const SettingKey> kNone;

// Send order is the sending side's factory order. "TAP" and "CIMD2" are sending protocol names that
// never had a channel: a thread configured with them runs without one.
// clang-format off
constexpr ProtocolRow kRows[] = {
    // name             send                 receive              send keys          receive keys          modem  web    pool
    {"SMPP",            A::kBuilt,           A::kBuilt,           kNone,             kNone,                false, false, false},
    {"GSMMODEM",        A::kBuilt,           A::kBuilt,           kGsmModemKeys,     kGsmModemKeys,        true,  false, false},
    {"GSMPHONE",        A::kBuilt,           A::kBuilt,           kNone,             kNone,                true,  false, false},
    {"BSNLWEB",         A::kBuilt,           A::kAbsent,          kNone,             kNone,                false, true,  false},
    {"TAP",             A::kNotYetAvailable, A::kAbsent,          kNone,             kNone,                false, false, false},
    {"SIMULATOR",       A::kBuilt,           A::kBuilt,           kNone,             kNone,                false, false, false},
    {"CIMD2",           A::kNotYetAvailable, A::kAbsent,          kNone,             kNone,                false, false, false},
    {"HTTP",            A::kBuilt,           A::kAbsent,          kHttpKeys,         kNone,                false, false, true},
    {"GLOBALSMS",       A::kBuilt,           A::kAbsent,          kNone,             kNone,                false, false, false},
    {"HTTP3",           A::kBuilt,           A::kAbsent,          kNone,             kNone,                false, false, true},
    {"HTTP4",           A::kBuilt,           A::kAbsent,          kNone,             kNone,                false, false, true},
    {"CDMAMODEM",       A::kBuilt,           A::kBuilt,           kCdmaModemKeys,    kCdmaModemKeys,       true,  false, false},
    {"DATABASE",        A::kBuilt,           A::kBuilt,           kDatabaseSendKeys, kDatabaseReceiveKeys, false, false, false},
    {"HTTP6",           A::kBuilt,           A::kAbsent,          kHttp6Keys,        kNone,                false, false, true},
    {"HTTP7",           A::kBuilt,           A::kAbsent,          kHttp7Keys,        kNone,                false, false, true},
    {"HTTP9",           A::kBuilt,           A::kAbsent,          kHttp9Keys,        kNone,                false, false, true},
    {"Clickatell_HTTP", A::kBuilt,           A::kAbsent,          kNone,             kNone,                false, false, false},
    {"XML",             A::kAbsent,          A::kBuilt,           kNone,             kXmlKeys,             false, false, false},
};
// clang-format on

}  // namespace

// A view over the static table, in its declared order.
std::span<const ProtocolRow> Rows() {
    return kRows;
}

const ProtocolRow* Find(std::string_view name) {
    for (const ProtocolRow& row : kRows) {
        const std::string_view row_name(row.Name);
        // Comparing lengths first makes the match whole: "GSM" and "GSMMODEMX" differ in length
        // from "GSMMODEM" and never reach strncasecmp. The bounded compare reads at most
        // name.size() bytes, so name need not end in a NUL. For example, "gsmmodem" (8 bytes)
        // matches "GSMMODEM". An empty name matches no row, since every row name is non-empty.
        if (row_name.size() == name.size() && ::strncasecmp(row.Name, name.data(), name.size()) == 0) {
            return &row;
        }
    }
    return nullptr;
}

std::span<const SettingKey> CommonKeys(Direction direction) {
    // Any direction other than kSend gets the receiving list.
    if (direction == Direction::kSend) {
        return kSendCommon;
    }
    return kReceiveCommon;
}

std::vector<SettingKey> KeysOf(const ProtocolRow& row, Direction direction) {
    std::vector<SettingKey> keys;
    // Only kAbsent gives no keys. A kNotYetAvailable direction, such as TAP sending, still gets
    // the ten common keys, while XML sending gets none.
    if (!row.Serves(direction)) {
        return keys;
    }
    const std::span<const SettingKey> common = CommonKeys(direction);
    const std::span<const SettingKey> own = direction == Direction::kSend ? row.SendKeys : row.ReceiveKeys;
    // Common keys come first, then the row's own, with no check for repeats; DATABASE sending
    // gives 10 + 15 = 25 keys.
    keys.assign(common.begin(), common.end());
    keys.insert(keys.end(), own.begin(), own.end());
    return keys;
}

bool NeedsModemLock(std::string_view protocol) {
    const ProtocolRow* row = Find(protocol);
    // The null check comes first, so an unknown or empty name gets false; the two trait functions
    // below work the same way.
    return row != nullptr && row->NeedsModemLock;
}

bool UsesWebsiteWording(std::string_view protocol) {
    const ProtocolRow* row = Find(protocol);
    return row != nullptr && row->WebsiteWording;
}

bool UsesSendingThreadPool(std::string_view protocol) {
    const ProtocolRow* row = Find(protocol);
    return row != nullptr && row->SendingThreadPool;
}

const char* ListKey(Direction direction) {
    return direction == Direction::kSend ? RL::Feeders::kKey : RL::Receivers::kKey;
}

std::string ShownName(std::string_view name) {
    // Only the first 40 input bytes are shown. The output can be longer, since each escaped byte
    // takes four characters.
    constexpr std::size_t kShownNameChars = 40;
    std::string shown;
    for (std::size_t i = 0; i < name.size() && i < kShownNameChars; ++i) {
        // The unsigned cast makes bytes above 0x7F compare as 0x80 to 0xFF instead of as negative
        // values, so they are escaped too.
        const auto byte = static_cast<unsigned char>(name[i]);
        shown += byte < 0x20 || byte >= 0x7F ? Format("\\x%02X", byte) : std::string(1, name[i]);
    }
    // "..." is added only when bytes were left out: a 41-byte name shows its first 40 bytes and
    // then the dots, while a 40-byte name shows whole.
    return name.size() > kShownNameChars ? shown + "..." : shown;
}

}  // namespace ChannelProtocols
