#include "textsender/feeders/feeder_factory.h"

#include <gtest/gtest.h>

#include <string_view>

#include "common/channel/protocol_table.h"

namespace {

using namespace ChannelProtocols;

// Every sending protocol of the table is either made by the factory or marked not yet available,
// and the factory makes nothing the table does not mark built.
TEST(FeederFactoryTest, EverySendingProtocolIsBuiltOrMarkedNotYetAvailable) {
    for (const ProtocolRow& row : Rows()) {
        if (!row.Serves(Direction::kSend)) {
            continue;
        }
        bool made = false;
        for (const FeederMaker& maker : FeederMakers()) {
            made = made || std::string_view(maker.Name) == row.Name;
        }
        if (row.Send == Availability::kBuilt) {
            EXPECT_TRUE(made) << row.Name << " is marked built but has no maker";
            EXPECT_NE(MakeMessageFeeder(row.Name, nullptr), nullptr) << row.Name;
        } else {
            EXPECT_EQ(row.Send, Availability::kNotYetAvailable) << row.Name;
            EXPECT_FALSE(made) << row.Name << " has a maker but is not marked built";
            EXPECT_EQ(MakeMessageFeeder(row.Name, nullptr), nullptr) << row.Name;
        }
    }
    for (const FeederMaker& maker : FeederMakers()) {
        const ProtocolRow* row = Find(maker.Name);
        ASSERT_NE(row, nullptr) << maker.Name << " is not in the protocol table";
        EXPECT_STREQ(row->Name, maker.Name);
        EXPECT_EQ(row->Send, Availability::kBuilt) << maker.Name;
    }
}

}  // namespace
