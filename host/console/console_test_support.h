// console_test_support.h: what the console's tests share (header only): a prompt that records and
// answers as told, and a fixture with a fresh instance folder and its SQLite database.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/db/db_statement.h"
#include "host/console/console_prompt.h"
#include "testing/support/temp_home.h"
#include "testing/support/test_database.h"

// Records every question and message; answers questions with `m_bAnswer`.
class RecordingPrompt final : public IConsolePrompt {
public:
    bool AskYesNo(const std::string& title, const std::string& text) override {
        m_Asked.push_back(title + ": " + text);
        return m_bAnswer;
    }
    void Tell(const std::string& title, const std::string& text) override {
        m_Told.push_back(title + ": " + text);
    }

    bool m_bAnswer = true;
    std::vector<std::string> m_Asked;
    std::vector<std::string> m_Told;
};

// A fresh instance folder with the gateway's schema on SQLite.
class ConsoleDatabaseTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_Database.Open(m_Connection)) << m_Database.Error(); }

    void Exec(const std::string& sql, const std::vector<DbValue>& parameters = {}) {
        DbStatement statement(m_Connection);
        ASSERT_TRUE(statement.Execute(sql, parameters)) << statement.ErrorText();
    }
    // Rows of a query through the engine's shell, "a|b" per row.
    std::vector<std::string> Rows(const std::string& sql) { return m_Database.ShellQuery(sql); }

    TempHome m_Home;
    TestDatabase m_Database{DbDialect::kSqlite};
    DbConnection m_Connection;
    DbConnection m_Closed;  // never connected: every statement fails to allocate
    RecordingPrompt m_Prompt;
};
