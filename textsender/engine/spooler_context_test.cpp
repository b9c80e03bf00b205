#include "textsender/engine/spooler_context.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/debug_log.h"
#include "common/registry_layout.h"
#include "platform/format.h"
#include "platform/registry_store.h"
#include "testing/support/temp_home.h"

// The spooler's debug log writes its lines bare: the thread id, then the text, without a time stamp.
TEST(KestleburyLogTest, LinesCarryTheThreadIdAndNoTimeStamp) {
    namespace L = RegistryLayout::DebugLogs;
    TempHome home;
    const std::string folder = home.Path() + "/logs";
    std::filesystem::create_directories(folder);
    const std::string key = std::string(RegistryLayout::kRoot) + "\\" + L::kKey + "\\" + L::kKestlebury;
    ASSERT_EQ(RegistryStore::CreateKey(key), kRegistrySuccess);
    ASSERT_EQ(RegistryStore::WriteString(key, L::kLogDir, folder), kRegistrySuccess);
    ASSERT_EQ(RegistryStore::WriteDword(key, L::kLoggingLevel, L::kLoggingOn), kRegistrySuccess);

    CDebugLog& log = KestleburyLog();
    // Opened again here, as the module opens it at load, so the settings above hold whatever ran before.
    log.Close();
    log.Open(RegistryLayout::kRoot, L::kKestlebury);
    ASSERT_TRUE(log.IsOpen());
    log.Write("\n Spooler started");
    log.Write("second line");
    const std::string path = log.LogFilePath();
    log.Close();

    const std::string prefix = Format("[%u] ", static_cast<unsigned>(::gettid()));
    const std::string text = TempHome::Read(path);
    const std::string lines = prefix + "\n Spooler started\n" + prefix + "second line\n";
    ASSERT_GE(text.size(), lines.size()) << text;
    EXPECT_EQ(text.substr(text.size() - lines.size()), lines) << text;
}
