// subscriber_check.h: whether a mobile number may receive text messages (table SubscriberMaster).
#pragma once
#include <string>

class DbConnection;

// Holds nothing; no object of it is made. Any thread.
class CSubscriberCheck {
public:
    // 1 when the subscriber check is switched off (AppSettings().m_bCheckSubscriber 0) or the number is
    // enabled; -1 when its row says disabled (SMSEnabled 0); 0 when the number is empty, has no row, or
    // the database fails (a null connection included). `unused` is not read.
    static int IsSmsEnabled(DbConnection* connection, const std::string& number, int unused);
};
