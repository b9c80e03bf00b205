/*
 * Checks that a kept record comes back only for a matching fingerprint and only once, and that
 * Keep drops the records of files removed from the folder.
 */
#include "mailconvert/mail_retry_memory.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "testing/support/temp_home.h"

namespace {

TEST(MailRetryMemoryTest, RecordIsGivenBackOnlyForTheSameMailAndOnlyOnce) {
    TempHome home;
    const std::string path = home.Write("spool/mail/MLF1.tmp", "mail");
    MailRetryMemory memory;
    MailPassRecord record;
    record.RequestId = "17";
    record.Passes = 1;
    memory.Keep(path, "ann|0||4", record);

    const struct {
        const char* name;
        std::string fingerprint;
        std::string request;
    } cases[] = {
        {"another mail under the same name", "bob|0||4", ""},
        {"the same mail", "ann|0||4", "17"},
    };
    for (const auto& c : cases) {
        // Kept again each round because the previous Take emptied the memory, whether or not its
        // fingerprint matched.
        memory.Keep(path, "ann|0||4", record);
        EXPECT_EQ(memory.Take(path, c.fingerprint).RequestId, c.request) << c.name;
        EXPECT_EQ(memory.Size(), 0u) << c.name;  // taken, whatever it held
    }
    // A path that was never kept yields a fresh record, so Passes is 0.
    EXPECT_EQ(memory.Take(home.Path() + "/spool/mail/MLF2.tmp", "ann|0||4").Passes, 0);
}

TEST(MailRetryMemoryTest, RecordsOfMailsThatLeftTheFolderAreDropped) {
    TempHome home;
    const std::string gone = home.Write("spool/mail/MLF1.tmp", "mail");
    const std::string waiting = home.Write("spool/mail/MLF2.tmp", "mail");
    MailRetryMemory memory;
    memory.Keep(gone, "a", MailPassRecord());
    memory.Keep(waiting, "b", MailPassRecord());
    ASSERT_EQ(memory.Size(), 2u);
    ASSERT_EQ(std::remove(gone.c_str()), 0);
    // This Keep sweeps out the removed file's entry and replaces the waiting file's entry, so the
    // count drops from 2 to 1.
    memory.Keep(waiting, "b", MailPassRecord());
    EXPECT_EQ(memory.Size(), 1u);
}

}  // namespace
