// database_receiver_drain.h: takes every message a database receiver has to hand out.
#pragma once
#include <string>
#include <vector>

#include "pollserver/pollers/database_message_poller.h"

// Fetches and confirms until the receiver has nothing (at most 20); "number|text" per message.
inline std::vector<std::string> DrainDatabaseReceiver(CDatabaseMessagePoller& poller) {
    std::vector<std::string> messages;
    std::string mobile, text, reserved;
    while (messages.size() < 20 && poller.FetchMessage(mobile, text, reserved, 0)) {
        messages.push_back(mobile + "|" + text);
        poller.ConfirmMessage(true);
    }
    return messages;
}
