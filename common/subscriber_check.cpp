// subscriber_check.cpp: the SubscriberMaster lookup.
#include "common/subscriber_check.h"

#include "common/db/db_statement.h"
#include "common/vantrell_settings.h"

// The last argument is ignored, and callers pass 0.
int CSubscriberCheck::IsSmsEnabled(DbConnection* connection, const std::string& number, int /*unused*/) {
    // With the switch off this answers 1 before the arguments are looked at, so even an empty
    // number or a null connection is enabled.
    if (AppSettings().m_bCheckSubscriber == 0) {
        return 1;
    }
    if (number.empty() || connection == nullptr) {
        return 0;
    }
    DbStatement statement(*connection);
    std::vector<DbRow> rows;
    // An unallocated statement, a failed query, no row or a NULL SMSEnabled each answer 0.
    if (!statement.IsAllocated() ||
        !statement.Query("SELECT SMSEnabled FROM SubscriberMaster WHERE MobileNumber = ?", {number},
                         {{DbType::kInteger}}, rows, 1) ||
        rows.empty() || rows[0][0].IsNull()) {
        return 0;
    }
    // Any nonzero SMSEnabled enables, not only 1: a row holding 5 answers 1.
    return rows[0][0].Int() != 0 ? 1 : -1;
}
