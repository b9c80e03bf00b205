/*
 * Checks that channel settings written to the registry under a temporary home read back the same
 * for the sending and the receiving direction. Each test builds keys below kRoot, calls
 * WriteChannelSettings or ReadChannelSettings, then compares the struct it read and the raw values
 * StoredString fetches. The list key of a direction holds the protocol name, and a subkey named
 * after that protocol holds the other values. Writing requires that subkey to exist already.
 */
#include "common/channel/channel_settings.h"

#include <gtest/gtest.h>

#include "common/registry_layout.h"
#include "platform/registry_store.h"
#include "testing/support/temp_home.h"

namespace {

using ChannelProtocols::Direction;

// Every path below is kRoot, a backslash and a key relative to it, as StoredString builds it.
const std::string kRoot = RegistryLayout::kRoot;

// Sets each field to a distinct value, so any field that is not written or read back shows up as a
// mismatch; only the protocol varies per test.
ChannelSettings Sample(const std::string& protocol) {
    ChannelSettings settings;
    settings.Protocol = protocol;
    settings.IpAddress = "smsc.example.org";
    settings.Port = 2775;
    settings.UserId = "gateway";
    settings.Password = "s3cret";
    settings.Params = "VMA";
    settings.MsgSize = 160;
    settings.GroupSMS = 5;
    settings.DelayPeriod = 2;
    settings.SenderID = "Vantrell";
    settings.SenderIDSupported = 1;
    return settings;
}

// Returns the sentinel "<missing>" when the value cannot be read, so tests can tell an absent
// value from an empty one.
std::string StoredString(const std::string& key, const std::string& name) {
    RegistryValue value;
    if (RegistryStore::ReadValue(kRoot + "\\" + key, name, value) != kRegistrySuccess) {
        return "<missing>";
    }
    return value.data;
}

TEST(ChannelSettingsTest, WhatIsWrittenReadsBackOnBothSidesAndThePasswordIsNeverStoredReadable) {
    TempHome home;
    for (const auto direction : {Direction::kSend, Direction::kReceive}) {
        const std::string list = ChannelProtocols::ListKey(direction);
        // The protocol subkey is created first because writing never creates it (see the next
        // test).
        RegistryStore::CreateKey(kRoot + "\\" + list + "\\SMPP");
        const ChannelSettings written = Sample("SMPP");
        ASSERT_TRUE(WriteChannelSettings(direction, written)) << list;
        // The protocol name sits on the list key itself, not in the protocol subkey.
        EXPECT_EQ(StoredString(list, "Protocol"), "SMPP");
        const std::string stored_password = StoredString(list + "\\SMPP", "Password");
        EXPECT_NE(stored_password, "<missing>");
        // The stored password must exist yet not contain the plain text, while the read below
        // still gives the plain text back.
        EXPECT_EQ(stored_password.find("s3cret"), std::string::npos) << list;

        ChannelSettings read;
        ASSERT_TRUE(ReadChannelSettings(direction, read)) << list;
        EXPECT_EQ(read.Protocol, "SMPP");
        EXPECT_EQ(read.IpAddress, written.IpAddress);
        EXPECT_EQ(read.Port, written.Port);
        EXPECT_EQ(read.UserId, written.UserId);
        EXPECT_EQ(read.Password, written.Password);
        EXPECT_EQ(read.Params, written.Params);
        EXPECT_EQ(read.MsgSize, written.MsgSize);
        if (direction == Direction::kSend) {
            EXPECT_EQ(read.GroupSMS, written.GroupSMS);
            EXPECT_EQ(read.DelayPeriod, written.DelayPeriod);
            EXPECT_EQ(read.SenderID, written.SenderID);
            EXPECT_EQ(read.SenderIDSupported, written.SenderIDSupported);
        } else {
            // The receiving side neither stores nor reads the sending side's values.
            EXPECT_EQ(StoredString(list + "\\SMPP", "GroupSMS"), "<missing>");
            // `read` was freshly constructed, so these values show the read left the sending-only
            // fields untouched.
            EXPECT_EQ(read.GroupSMS, 0u);
            EXPECT_EQ(read.SenderID, "");
        }
    }
}

TEST(ChannelSettingsTest, AProtocolKeyThatDoesNotExistIsNeverCreated) {
    TempHome home;
    RegistryStore::CreateKey(kRoot);
    EXPECT_FALSE(WriteChannelSettings(Direction::kReceive, Sample("GSMMODEM")));
    // The write reports failure, yet the protocol name has already been stored on the list key.
    EXPECT_EQ(StoredString("Receivers", "Protocol"), "GSMMODEM");
    EXPECT_NE(RegistryStore::OpenKey(kRoot + "\\Receivers\\GSMMODEM"), kRegistrySuccess);
    // With an empty protocol the write fails without even creating the sending list key.
    EXPECT_FALSE(WriteChannelSettings(Direction::kSend, Sample("")));
    EXPECT_NE(RegistryStore::OpenKey(kRoot + "\\Feeders"), kRegistrySuccess);
}

TEST(ChannelSettingsTest, AMissingProtocolKeyKeepsTheValuesAndEachSideItsOwnProtocolRule) {
    TempHome home;
    RegistryStore::CreateKey(kRoot + "\\Feeders");
    RegistryStore::WriteString(kRoot + "\\Feeders", "Protocol", "HTTP3");
    RegistryStore::CreateKey(kRoot + "\\Receivers");
    RegistryStore::WriteString(kRoot + "\\Receivers", "Protocol", "XML");

    // The prefilled struct plays the part of settings from an earlier load, which a failed read
    // must not wipe.
    ChannelSettings sending = Sample("SIMULATOR");
    EXPECT_FALSE(ReadChannelSettings(Direction::kSend, sending));
    EXPECT_EQ(sending.Protocol, "SIMULATOR");  // the protocol of the previous load stays
    EXPECT_EQ(sending.IpAddress, "smsc.example.org");

    ChannelSettings receiving = Sample("SIMULATOR");
    EXPECT_FALSE(ReadChannelSettings(Direction::kReceive, receiving));
    EXPECT_EQ(receiving.Protocol, "XML");  // named, so the poll thread can say why it has no receiver
    EXPECT_EQ(receiving.IpAddress, "smsc.example.org");
}

TEST(ChannelSettingsTest, SendingGroupSizeStoredAsZeroReadsAsOne) {
    TempHome home;
    RegistryStore::CreateKey(kRoot + "\\Feeders\\SIMULATOR");
    ChannelSettings written = Sample("SIMULATOR");
    // Zero is written as is; only the read turns it into one.
    written.GroupSMS = 0;
    ASSERT_TRUE(WriteChannelSettings(Direction::kSend, written));
    ChannelSettings read;
    ASSERT_TRUE(ReadChannelSettings(Direction::kSend, read));
    EXPECT_EQ(read.GroupSMS, 1u);
}

}  // namespace
