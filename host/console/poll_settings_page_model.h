// poll_settings_page_model.h: the "SMS Poll Settings" page without widgets: the poll server's receiver
// protocol (Receivers\Protocol), that protocol's connection values and, for "DATABASE", the database
// receiver's table layout. Apply restarts the poll server (and, as before, the text-message spooler)
// when a connection value changed.
#pragma once
#include "host/console/channel_page_model.h"

// Owned by its page widget; the user-interface thread only.
class CPollSettingsPageModel final : public CChannelPageModel {
public:
    CPollSettingsPageModel();

    bool Apply(IConsolePrompt& prompt) override;

    // The database values, in the order of their registry names.
    enum DbField {
        kDbDate,
        kDbMessage,
        kDbMobile,
        kDbStatus,
        kDbTable,
        kDbDatabase,
        kDbPwd,
        kDbUid,
        kDbDriver,
        kDbServer,
        kDbFieldCount
    };

private:
    // Also the database values for "DATABASE": what Apply writes for the database receiver is what the
    // page shows, also after a protocol change.
    void LoadProtocol() override;
};
