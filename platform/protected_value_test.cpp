/*
 * Tests the machine key and protected values in a fresh TempHome per test. Every log line is
 * captured through SetProtectedValueLog, so tests can count the lines and check that none holds a
 * secret. Two hand-written base64 helpers build damaged values without going through the code
 * under test.
 */
#include "platform/protected_value.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <thread>
#include <vector>

#include "testing/support/temp_home.h"

namespace {

std::vector<std::string> g_LogLines;

void RecordLog(const std::string& line) {
    g_LogLines.push_back(line);
}

class ProtectedValueTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_LogLines.clear();
        SetProtectedValueLog(&RecordLog);
    }
    // Restores the stderr default for code that runs after this fixture.
    void TearDown() override { SetProtectedValueLog(nullptr); }

    std::string KeyFile() const { return m_Home.Path() + "/keys/machine.key"; }

    // Encodes three bytes into four digits and pads with '=' where the input runs out. For 10
    // bytes, the last group at i = 9 emits digits only for k = 0 and 1, where i + k <= 10, so the
    // text ends in "==".
    static std::string Base64(const std::string& bytes) {
        static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        std::string text;
        for (size_t i = 0; i < bytes.size(); i += 3) {
            unsigned group = static_cast<unsigned char>(bytes[i]) << 16;
            if (i + 1 < bytes.size())
                group |= static_cast<unsigned char>(bytes[i + 1]) << 8;
            if (i + 2 < bytes.size())
                group |= static_cast<unsigned char>(bytes[i + 2]);
            for (size_t k = 0; k < 4; ++k) {
                text += (i + k <= bytes.size()) ? kDigits[(group >> (18 - 6 * k)) & 63] : '=';
            }
        }
        return text;
    }
    // Collects six bits per digit and emits a byte whenever eight are ready. It stops at the first
    // character outside the alphabet, such as '=', and drops leftover bits.
    static std::string FromBase64(const std::string& text) {
        static const std::string kDigits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        std::string bytes;
        unsigned group = 0;
        int bits = 0;
        for (char c : text) {
            size_t digit = kDigits.find(c);
            if (digit == std::string::npos) {
                break;
            }
            group = (group << 6) | static_cast<unsigned>(digit);
            bits += 6;
            if (bits >= 8) {
                bits -= 8;
                bytes += static_cast<char>((group >> bits) & 0xff);
            }
        }
        return bytes;
    }

    TempHome m_Home;
};

TEST_F(ProtectedValueTest, MachineKeyIsMadeOncePrivateAndNeverReplaced) {
    ASSERT_TRUE(EnsureMachineKey());
    struct stat file {};
    struct stat folder {};
    ASSERT_EQ(stat(KeyFile().c_str(), &file), 0);
    ASSERT_EQ(stat((m_Home.Path() + "/keys").c_str(), &folder), 0);
    EXPECT_EQ(file.st_mode & 0777, 0600u);
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
    EXPECT_EQ(file.st_size, 32);
    std::string key = TempHome::Read(KeyFile());
    // A second call must keep the key bytes exactly as they were.
    ASSERT_TRUE(EnsureMachineKey());
    EXPECT_EQ(TempHome::Read(KeyFile()), key);
}

TEST_F(ProtectedValueTest, ABrokenKeyIsReportedAndLeftAlone) {
    m_Home.Write("keys/machine.key", "short");
    EXPECT_FALSE(EnsureMachineKey());
    EXPECT_EQ(TempHome::Read(KeyFile()), "short");
    EXPECT_EQ(ProtectValue("secret"), "");
    EXPECT_FALSE(g_LogLines.empty());
}

TEST_F(ProtectedValueTest, ProtectedTextReadsBackInClearAndHidesTheSecret) {
    ASSERT_TRUE(EnsureMachineKey());
    // Covers an embedded zero byte (length 9), a long value and non-ASCII bytes.
    const std::string secrets[] = {"quilt", std::string("with\0zero", 9), std::string(1000, 'x'), "\xe4\xf6"};
    for (const auto& secret : secrets) {
        std::string stored = ProtectValue(secret);
        EXPECT_EQ(stored.rfind("prot1:", 0), 0u);
        EXPECT_TRUE(IsProtectedValue(stored));
        EXPECT_EQ(stored.find(secret), std::string::npos);
        EXPECT_NE(ProtectValue(secret), stored);  // a fresh nonce each time
        EXPECT_EQ(UnprotectValue(stored), secret);
    }
    EXPECT_TRUE(g_LogLines.empty());
}

TEST_F(ProtectedValueTest, ProtectMakesTheKeyWhenSetupHasNot) {
    std::string stored = ProtectValue("quilt");
    EXPECT_EQ(UnprotectValue(stored), "quilt");
    EXPECT_EQ(TempHome::Read(KeyFile()).size(), 32u);
}

// Eight threads race to create the key. Every value can open afterwards only if each thread sealed
// with the single key left on disk.
TEST_F(ProtectedValueTest, ThreadsMakingTheKeyAtOnceAgreeOnOne) {
    constexpr int kThreads = 8;
    std::vector<std::string> stored(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&stored, i] { stored[i] = ProtectValue("secret" + std::to_string(i)); });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    for (int i = 0; i < kThreads; ++i) {
        EXPECT_EQ(UnprotectValue(stored[i]), "secret" + std::to_string(i));
    }
}

TEST_F(ProtectedValueTest, PlainTextIsLegacyAndReadAsIs) {
    EXPECT_EQ(UnprotectValue("quilt"), "quilt");
    EXPECT_EQ(UnprotectValue(""), "");
    EXPECT_EQ(UnprotectValue("Prot1:abc"), "Prot1:abc");  // the prefix is case-sensitive
    EXPECT_EQ(ProtectValue(""), "");
}

TEST_F(ProtectedValueTest, DamagedValuesReadEmptyAndTheLogNeverHoldsTheSecret) {
    ASSERT_TRUE(EnsureMachineKey());
    const std::string secret = "TopSecret42";
    std::string good = ProtectValue(secret);
    std::string sealed = FromBase64(good.substr(6));
    // Checks that the helpers agree with the library's encoding before they are used to build
    // damaged values.
    ASSERT_EQ(Base64(sealed), good.substr(6));
    std::string flipped = sealed;
    flipped.back() = static_cast<char>(flipped.back() ^ 1);

    // The 11-byte secret makes good 24 + 16 + 11 = 51 bytes, or 68 digits. Cutting 8 digits leaves
    // 45 bytes, above the 40-byte minimum, so decryption itself must fail. Ten bytes fail the
    // length check instead, and a flipped last bit breaks the MAC.
    const struct {
        const char* name;
        std::string stored;
    } cases[] = {
        {"not base64", "prot1:!!!not base64!!!"},       {"prefix only", "prot1:"},
        {"too short", "prot1:" + Base64("0123456789")}, {"one bit flipped", "prot1:" + Base64(flipped)},
        {"cut short", good.substr(0, good.size() - 8)},
    };
    for (const auto& c : cases) {
        g_LogLines.clear();
        EXPECT_EQ(UnprotectValue(c.stored), "") << c.name;
        // Each damaged value must give exactly one log line.
        ASSERT_EQ(g_LogLines.size(), 1u) << c.name;
        EXPECT_EQ(g_LogLines[0].find(secret), std::string::npos) << c.name;
    }

    TempHome otherMachine;  // another key cannot open it
    ASSERT_TRUE(EnsureMachineKey());
    g_LogLines.clear();
    EXPECT_EQ(UnprotectValue(good), "");
    EXPECT_EQ(g_LogLines.size(), 1u);
}

}  // namespace
