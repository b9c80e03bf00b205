// config_sheet_pages.cpp: which pages each settings command shows.
#include "host/console/config_sheet_pages.h"

#include "host/console/admin_settings_page.h"
#include "host/console/filter_page_widget.h"
#include "host/console/outbound_channel_page.h"
#include "host/console/poll_settings_page.h"
#include "host/console/server_page.h"
#include "host/console/spooler_page.h"
#include "host/console/system_properties_page.h"
#include "host/core/database_connection.h"
#include "host/core/main_frame_commands.h"

// Builds the gateway settings sheet with four pages in tab order; only the administration page is
// given the shared database connection. Each page is created with new and handed to AddPage, which
// takes it into the sheet, so nothing here deletes it.
std::unique_ptr<CConfigSheet> MakeSystemPropertiesSheet(IConsolePrompt* prompt, QWidget* parent) {
    auto sheet = std::make_unique<CConfigSheet>(prompt, parent);
    sheet->AddPage(new CAdminSettingsPage(SharedDatabaseConnection()));
    sheet->AddPage(new COutboundChannelPage);
    sheet->AddPage(new CPollSettingsPage);
    sheet->AddPage(new CSystemPropertiesPage);
    return sheet;
}

// Servers first, spoolers second: tests rely on Page(0) being "Server Configuration" and Page(1)
// "Spool Processing Configuration".
std::unique_ptr<CConfigSheet> MakeServersAndSpoolersSheet(IConsolePrompt* prompt, QWidget* parent) {
    auto sheet = std::make_unique<CConfigSheet>(prompt, parent);
    sheet->AddPage(new CServerPage);
    sheet->AddPage(new CSpoolerPage);
    return sheet;
}

std::unique_ptr<CConfigSheet> MakeFilterSheet(IConsolePrompt* prompt, QWidget* parent,
                                              const ConsoleContext& context) {
    // The filter page is built from `context`, which carries the restart callbacks its Apply uses.
    auto sheet = std::make_unique<CConfigSheet>(prompt, parent);
    sheet->AddPage(new CFilterPage(context));
    return sheet;
}

// Picks the builder by command id; any other command yields nullptr, so a caller must check before
// showing the sheet.
std::unique_ptr<CConfigSheet> MakeConfigSheet(int command, IConsolePrompt* prompt, QWidget* parent,
                                              const ConsoleContext& context) {
    switch (command) {
        case Command::kSystemProperties:
            return MakeSystemPropertiesSheet(prompt, parent);
        case Command::kServersAndSpoolers:
            return MakeServersAndSpoolersSheet(prompt, parent);
        case Command::kFilterProperties:
            return MakeFilterSheet(prompt, parent, context);
        default:
            return nullptr;
    }
}
