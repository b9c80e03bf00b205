/*
 * Tests ReasonKey and ToldReasons from the outside. The first two tests compare the keys of pairs
 * of reasons. Figures that count or time must fold into "#", while hex words, bracketed figures
 * and figures right after a code word stay as written; the cases are drawn from SMPP, HTTP, system
 * errors, databases, modems and files. The last two tests drive one ToldReasons through sequences
 * of Tell and Clear. They check that each key is told once per episode and that an episode takes
 * no new reason after kMostReasons.
 */
#include "common/told_reasons.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(ToldReasonsTest, ReasonsDifferingOnlyInAFigureShareAKey) {
    const struct {
        const char* name;
        const char* first;
        const char* second;
        // Whether the two keys must be equal, not whether the texts are.
        bool same;
    } cases[] = {
        {"a time", "no answer within 60 s", "no answer within 61 s", true},
        {"a port", "127.0.0.1:8080 (Connection refused (111))", "127.0.0.1:9090 (Connection refused (111))",
         true},
        {"a longer figure", "at offset 7", "at offset 123456", true},
        {"different words", "BSNL login failed", "BSNL UserId Does not exist", false},
        {"a figure where there was none", "no answer", "no answer 2", false},
        {"two figures against one", "error 1.2", "error 12", false},
    };
    for (const auto& c : cases) {
        // In "two figures against one", "error 1.2" keys as "error 1.#" while "error 12" stays
        // "error 12". Only the figure directly after "error" is a code; the "2" after the dot has
        // no separator before it and folds.
        EXPECT_EQ(ReasonKey(c.first) == ReasonKey(c.second), c.same) << c.name;
    }
    // Each run of digits becomes one "#", whatever its length; words, commas and blanks are copied
    // unchanged.
    EXPECT_EQ(ReasonKey("port 8080, try 3"), "port #, try #");
    // An empty reason gives an empty key.
    EXPECT_EQ(ReasonKey(""), "");
}

// Each kind of reason told today, with the figures that only count or time (compared loosely) and
// those that name what went wrong (compared as written).
TEST(ToldReasonsTest, AFigureThatNamesWhatWentWrongIsPartOfTheReason) {
    // In "a port", the dotted figures and the port each become "#", since a dot or a colon after a
    // digit is no code word. The bracketed "(111)" stays as written.
    const struct {
        const char* name;
        const char* first;
        const char* second;
        bool same;
    } cases[] = {
        // SMPP: the centre's status, and the command words of an answer out of step.
        {"an SMPP status", "the centre refused the bind with status 0x00000005",
         "the centre refused the bind with status 0x00000058", false},
        {"SMPP statuses told with their meaning", "status 0x00000008, system error",
         "status 0x00000014, message queue full", false},
        {"SMPP statuses that differ in a letter", "status 0x0000000D", "status 0x0000000E", false},
        {"the same SMPP status", "status 0x0000000E, invalid password", "status 0x0000000E, invalid password",
         true},
        {"a generic_nack's status", "generic_nack, status 0x00000003", "generic_nack, status 0x00000002",
         false},
        {"another answer out of step",
         "an answer that does not fit: 0x80000004 with sequence number 7 while awaiting 0x80000002 with 3",
         "an answer that does not fit: 0x80000009 with sequence number 7 while awaiting 0x80000002 with 3",
         false},
        {"sequence numbers out of step",
         "an answer that does not fit: 0x80000004 with sequence number 7 while awaiting 0x80000002 with 3",
         "an answer that does not fit: 0x80000004 with sequence number 12 while awaiting 0x80000002 with 9",
         true},
        {"requests counted within a wait", "the centre sent 3 requests and no answer within 60 s",
         "the centre sent 64 requests and no answer within 3 s", true},
        {"bytes counted that are no PDU", "66 bytes that are no SMPP PDU, beginning \"HTTP/1.1 400 Bad\"",
         "67 bytes that are no SMPP PDU, beginning \"HTTP/1.1 400 Bad\"", true},
        // HTTP: a status and a gateway's answered figure, but not a transfer's limits.
        {"an HTTP status", "HTTP status 503", "HTTP status 429", false},
        {"the same HTTP status at another gateway", "at 127.0.0.1:8080 (HTTP status 503)",
         "at 127.0.0.1:8081 (HTTP status 503)", true},
        {"a gateway's answer without words", "the gateway answered 520, a server error",
         "the gateway answered 599, a server error", false},
        {"a transfer's limits", "no progress within 3000 ms", "no progress within 60000 ms", true},
        {"a TLS library's error code", "error:0A000086:SSL routines::certificate verify failed",
         "error:0A000125:SSL routines::certificate verify failed", false},
        // System error numbers, and a device named by its number.
        {"a system error number alone in brackets", "connect: failed (111)", "connect: failed (110)", false},
        {"another COM port", "COM8 (/dev/COM8: No such file or directory (2))",
         "COM4 (/dev/COM4: No such file or directory (2))", true},
        {"a COM port number", "300 is not a COM port number", "40000 is not a COM port number", true},
        // Databases: the SQLSTATE and the driver's error numbers.
        {"an SQLSTATE in brackets", "[08001] could not connect", "[08006] could not connect", false},
        {"an SQLSTATE with letters", "[HY000] database is locked (5)", "[HYT00] database is locked (5)",
         false},
        {"a driver's result code", "[HY000] unable to open database file (14)",
         "[HY000] unable to open database file (26)", false},
        {"a native error", "native error 1045", "native error 2003", false},
        {"an SQLSTATE after its name", "SQLSTATE 08001", "SQLSTATE 08006", false},
        {"a database's port", "[08001] connection to server at \"127.0.0.1\", port 5432 failed",
         "[08001] connection to server at \"127.0.0.1\", port 5433 failed", true},
        // Modems.
        {"a modem's error code", "+CMS ERROR: 500", "+CMS ERROR: 310", false},
        {"a modem's equipment error", "+CME ERROR: 10", "+CME ERROR: 11", false},
        // Files.
        {"an offset in a file", "not a well-formed XML document: Error parsing end tag at offset 7",
         "not a well-formed XML document: Error parsing end tag at offset 90", true},
        // Words only look like a code word when they are one.
        {"a figure after a longer word", "errors 3", "errors 4", true},
        {"a code word inside a longer word", "substatus 3", "substatus 4", true},
        {"a code word ending a name", "column tbl_status 3", "column tbl_status 4", true},
        {"a figure that does not follow the code word", "error after 60 s", "error after 61 s", true},
    };
    for (const auto& c : cases) {
        // On a mismatch the message shows both keys, which tells whether a figure was kept or
        // folded into "#".
        EXPECT_EQ(ReasonKey(c.first) == ReasonKey(c.second), c.same)
            << c.name << ": " << ReasonKey(c.first) << " / " << ReasonKey(c.second);
    }
    // The hex status is kept whole, while every part of the address and its port collapses to "#".
    // The dots and colon between them are copied.
    EXPECT_EQ(ReasonKey("status 0x0000000E, invalid password at 127.0.0.1:2775"),
              "status 0x0000000E, invalid password at #.#.#.#:#");
}

// Steps: a reason to tell, or "" for the end of the episode.
TEST(ToldReasonsTest, EachReasonIsToldOncePerEpisode) {
    const struct {
        const char* name;
        std::vector<std::string> steps;
        // Holds one entry per non-empty step only. The empty step clears the episode and records
        // nothing, which is why the last case lists two results for three steps.
        std::vector<bool> told;  // per reason step
    } cases[] = {
        {"the same reason again", {"refused", "refused", "refused"}, {true, false, false}},
        {"a new reason", {"refused", "unknown user", "unknown user"}, {true, true, false}},
        {"two reasons alternating", {"a", "b", "a", "b"}, {true, true, false, false}},
        {"only a figure changed", {"after 60 s", "after 61 s", "after 9 s"}, {true, false, false}},
        {"the centre's status changed and came back",
         {"status 0x00000005", "status 0x00000058", "status 0x00000005", "status 0x00000058"},
         {true, true, false, false}},
        {"the end of an episode", {"refused", "", "refused"}, {true, true}},
    };
    // In "two reasons alternating", both "a" and "b" stay remembered, so their second Tell answers
    // false even though each differs from the reason just before it.
    for (const auto& c : cases) {
        // A fresh ToldReasons for each case, so the episodes of different cases do not mix.
        ToldReasons told;
        std::vector<bool> result;
        for (const std::string& step : c.steps) {
            if (step.empty()) {
                // An empty step ends the episode, so a reason told before it is told again after
                // it.
                told.Clear();
            } else {
                result.push_back(told.Tell(step));
            }
        }
        EXPECT_EQ(result, c.told) << c.name;
    }
}

// Fills one episode with exactly kMostReasons distinct keys, "reason a" onward. Letters and not
// figures are used so that no two of them fold into one key; the alphabet allows this for a
// kMostReasons of up to 26.
TEST(ToldReasonsTest, AnEpisodeKeepsABoundedNumberOfReasons) {
    ToldReasons told;
    const std::string words = "abcdefghijklmnopqrstuvwxyz";
    for (std::size_t i = 0; i < ToldReasons::kMostReasons; ++i) {
        EXPECT_TRUE(told.Tell("reason " + words.substr(i, 1)));
    }
    // A key never told is still refused once the bound is reached. It is not remembered either, so
    // after Clear it is told.
    EXPECT_FALSE(told.Tell("one reason too many"));
    told.Clear();
    EXPECT_TRUE(told.Tell("one reason too many"));
}

}  // namespace
