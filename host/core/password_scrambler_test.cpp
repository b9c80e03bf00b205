/*
 * Checks EncryptPassword and DecryptPassword under one fixed key. It covers round trips for ids
 * and passwords of many relative lengths, the digit-and-character pair layout of the scrambled
 * text, and how decryption treats odd, padded or mismatched stored texts.
 */
#include "host/core/password_scrambler.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr const char* kKey = "TORBLENK";

// Each case goes through a full round trip, and the expected password is the input with
// surrounding spaces cut off, because both functions trim. The case of every printable character
// starts with a space and so comes back one character shorter.
TEST(PasswordScramblerTest, EveryPasswordComesBackForEveryId) {
    const struct {
        const char* name;
        std::string id;
        std::string password;
    } cases[] = {
        {"short id and password", "ann", "pw"},
        {"eight characters each", "operator", "Secret12"},
        {"id longer than the password", "a.very.long.login.id", "x"},
        {"id far longer, high letters", "zzzzzzzzzzzzzzzzzz", "ab"},
        {"password longer than eight", "bob", "correct horse battery"},
        {"odd lengths", "abcde", "1234567"},
        {"empty id", "", "lonely"},
        {"every printable character", "id", " !\"#$%&'()*+,-./09:;<=>?@AZ[\\]^_`az{|}~"},
        {"scrambled text ending in a tab", "abcdefgz", "ABCDEFGC"},
        {"quotation marks", "o'brien", "say \"hi\""},
    };
    for (const auto& c : cases) {
        const std::string scrambled = EncryptPassword(c.id, c.password, kKey);
        std::string expected = c.password;
        expected.erase(0, expected.find_first_not_of(' '));
        expected.erase(expected.find_last_not_of(' ') + 1);
        EXPECT_EQ(DecryptPassword(c.id, scrambled, kKey), expected) << c.name;
        // The scrambled text must hold no NUL byte anywhere, even when the sums go above 127, as
        // they do for the high-letter id.
        EXPECT_EQ(scrambled.find('\0'), std::string::npos) << c.name;
    }
}

TEST(PasswordScramblerTest, IdLongerThanPasswordLeavesNoNulBytes) {
    // 'T' + 'z' = 206 is stored as a byte above 127; unscrambling it once gave a NUL character.
    const std::string plain = DecryptPassword("zzzzzzzzzz", EncryptPassword("zzzzzzzzzz", "ab", kKey), kKey);
    EXPECT_EQ(plain, "ab");
    EXPECT_EQ(plain.size(), 2u);
}

TEST(PasswordScramblerTest, ShapeOfTheScrambledText) {
    // The key always contributes eight positions: two short texts give eight pairs.
    const std::string scrambled = EncryptPassword("ab", "cd", kKey);
    ASSERT_EQ(scrambled.size(), 16u);
    // Even offsets hold the decimal digit of each pair; the odd offsets after them hold the
    // character.
    for (std::size_t i = 0; i < scrambled.size(); i += 2) {
        EXPECT_TRUE(scrambled[i] >= '0' && scrambled[i] <= '9') << i;
    }
    // 'T' + 'a' + 'c' = 84 + 97 + 99 = 280 = 255 + 25: digit 1, character 25.
    EXPECT_EQ(scrambled.substr(0, 2), std::string("1") + static_cast<char>(25));
    // Commutative in id and password; white space around either is ignored.
    EXPECT_EQ(EncryptPassword("cd", "ab", kKey), scrambled);
    EXPECT_EQ(EncryptPassword("  ab\t", " cd ", kKey), scrambled);
    // A ten-character id is longer than the key's eight positions, so the length follows the id:
    // 10 pairs of 2 bytes give 20.
    EXPECT_EQ(EncryptPassword("verylongid", "p", kKey).size(), 20u);
}

TEST(PasswordScramblerTest, OddAndPaddedStoredTexts) {
    const std::string scrambled = EncryptPassword("user", "pass", kKey);
    // An extra byte that makes the length odd is dropped, and four trailing spaces, as a
    // fixed-width column would add, leave the result unchanged.
    EXPECT_EQ(DecryptPassword("user", scrambled + "7", kKey), "pass") << "trailing odd character ignored";
    EXPECT_EQ(DecryptPassword("user", scrambled + "    ", kKey), "pass") << "column padding";
    EXPECT_EQ(DecryptPassword(" user ", scrambled, kKey), "pass") << "id trimmed";
    // A wrong id or a wrong key must not yield the password, and an empty stored text yields an
    // empty password.
    EXPECT_EQ(DecryptPassword("other", scrambled, kKey) == "pass", false) << "another id";
    EXPECT_NE(DecryptPassword("user", scrambled, "ABCDEFGH"), "pass") << "another key";
    EXPECT_EQ(DecryptPassword("user", "", kKey), "");
}

}  // namespace
