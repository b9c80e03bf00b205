/*
 * Checks that the factory and the channel protocol table agree. Every table row is tried with
 * CreateMessagePoller and the exact reason text is compared, then every maker is looked up in the
 * table again. BuiltList rebuilds the receiver list from PollerMakers, so the expected messages
 * follow whatever makers the build holds.
 */
#include "pollserver/message_poller_factory.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "common/channel/protocol_table.h"

namespace {

using namespace ChannelProtocols;

// "Receivers: SIMULATOR, SMPP, ...": every receiver this build makes, in the factory's order.
std::string BuiltList() {
    std::string list;
    for (const PollerMaker& maker : PollerMakers()) {
        // Puts "Receivers: " before the first name only; the factory puts ". " before this text,
        // so the expected strings below add it.
        list += (list.empty() ? "Receivers: " : ", ") + std::string(maker.Name);
    }
    return list + ".";
}

// Every receiving protocol of the table is either made by the factory or marked not yet available,
// and the factory makes nothing the table does not mark built.
TEST(MessagePollerFactoryTest, EveryReceivingProtocolIsBuiltOrMarkedNotYetAvailable) {
    for (const ProtocolRow& row : Rows()) {
        std::string why_none;
        if (!row.Serves(Direction::kReceive)) {
            EXPECT_EQ(CreateMessagePoller(row.Name, why_none), nullptr) << row.Name;
            EXPECT_EQ(why_none, std::string("no receiver \"") + row.Name +
                                    "\" exists (Receivers\\Protocol). " + BuiltList());
            continue;
        }
        bool made = false;
        for (const PollerMaker& maker : PollerMakers()) {
            // Scans for a maker with the row's exact spelling; made stays true once one is found.
            made = made || std::string_view(maker.Name) == row.Name;
        }
        if (row.Receive == Availability::kBuilt) {
            EXPECT_TRUE(made) << row.Name << " is marked built but has no maker";
            EXPECT_NE(CreateMessagePoller(row.Name, why_none), nullptr) << row.Name << ": " << why_none;
        } else {
            // Every receiving row that is not built must be marked not yet available; any other
            // Availability value fails here.
            EXPECT_EQ(row.Receive, Availability::kNotYetAvailable) << row.Name;
            EXPECT_FALSE(made) << row.Name << " has a maker but is not marked built";
            EXPECT_EQ(CreateMessagePoller(row.Name, why_none), nullptr) << row.Name;
            EXPECT_EQ(why_none, std::string("the receiver \"") + row.Name +
                                    "\" (Receivers\\Protocol) is not available in this build. " +
                                    BuiltList());
        }
    }
    // The reverse check: a maker with no table row, or whose row is not marked built, fails even
    // when every row above passed.
    for (const PollerMaker& maker : PollerMakers()) {
        const ProtocolRow* row = Find(maker.Name);
        ASSERT_NE(row, nullptr) << maker.Name << " is not in the protocol table";
        EXPECT_STREQ(row->Name, maker.Name);
        EXPECT_EQ(row->Receive, Availability::kBuilt) << maker.Name;
    }
}

}  // namespace
