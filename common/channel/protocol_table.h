// protocol_table.h: every channel protocol the gateway knows, in one table: its registry name, the
// directions it serves, the settings each direction reads, and the traits the sending side acts on.
//
// Adding a channel: a file pair in textsender/feeders or pollserver/pollers, a {name, maker} row in
// that side's factory, and the direction marked kBuilt here. The factories, the sending thread,
// vantrell-setup and the console take names, keys and traits from here and nowhere else.
#pragma once
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ChannelProtocols {

enum class Direction { kSend, kReceive };

// What the gateway has for one direction of a protocol.
enum class Availability {
    kAbsent,           // the protocol has no channel in this direction at all
    kNotYetAvailable,  // named by the configuration, but this build carries no channel for it yet
    kBuilt,            // the side's factory makes a channel for it
};

// How a settings value is stored.
enum class ValueKind {
    kString,
    kDword,
    kProtected,   // a secret: stored in the protected form, read back in clear
    kStringList,  // a numbered series of strings: Name is a format with one %d (0, 1, 2, ...)
};

// One value below Feeders\<name> or Receivers\<name>.
struct SettingKey {
    const char* Name;
    ValueKind Kind;
};

struct ProtocolRow {
    const char* Name;  // as the registry spells it; compared without regard to case
    Availability Send;
    Availability Receive;
    // Values beyond the direction's common ones (CommonKeys).
    std::span<const SettingKey> SendKeys;
    std::span<const SettingKey> ReceiveKeys;
    // The channel drives a modem: its sends are serialised by the modem lock.
    bool NeedsModemLock;
    // The channel logs on to a web site: the sending thread's connect and login notices say so.
    bool WebsiteWording;
    // The spooler may run several sending threads, each with its own channel, for this protocol.
    bool SendingThreadPool;

    bool Serves(Direction direction) const {
        return (direction == Direction::kSend ? Send : Receive) != Availability::kAbsent;
    }
    Availability In(Direction direction) const { return direction == Direction::kSend ? Send : Receive; }
};

// Every row, each name once (without regard to case).
std::span<const ProtocolRow> Rows();

// The row whose name equals `name` without regard to case, or null.
const ProtocolRow* Find(std::string_view name);

// The values every protocol of `direction` reads (Feeders: IpAddress ... SenderIDSupported;
// Receivers: IpAddress ... MsgSize).
std::span<const SettingKey> CommonKeys(Direction direction);

// CommonKeys followed by the row's own keys for `direction` (empty when the row does not serve it).
std::vector<SettingKey> KeysOf(const ProtocolRow& row, Direction direction);

// Traits of a configured name; false for names not in the table.
bool NeedsModemLock(std::string_view protocol);
bool UsesWebsiteWording(std::string_view protocol);
bool UsesSendingThreadPool(std::string_view protocol);

// The registry list key of a direction: "Feeders" or "Receivers".
const char* ListKey(Direction direction);

// A configured protocol name as a notice shows it back: control bytes and bytes above 0x7E written
// as "\xNN", cut to a few dozen characters ("..." marks the cut). Registry text may be anything.
std::string ShownName(std::string_view name);

}  // namespace ChannelProtocols
