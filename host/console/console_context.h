// console_context.h: what the console's dialogs are given by the window that opens them.
#pragma once
#include <functional>
#include <string>

class DbConnection;
class QWidget;

// Filled by the main window for each opening; the user-interface thread only. Borrows the database
// connection (nullptr or disconnected: every statement counts as failing to allocate).
struct ConsoleContext {
    DbConnection* Database = nullptr;
    QWidget* Parent = nullptr;
    // Restart a spooler or server by name if it runs (the main window's restart messages, sent).
    std::function<void(const std::string& name)> RestartSpooler;
    std::function<void(const std::string& name)> RestartServer;
};
