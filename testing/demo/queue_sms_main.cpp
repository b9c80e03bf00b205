// vantrell-queue-sms: writes one text-message file, as the mail spooler would, into the text-message
// spool folder of an instance, so a message can be sent by hand or by the demo run.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/message.h"
#include "platform/instance_home.h"
#include "platform/ole_date_time.h"

namespace {

int Usage() {
    std::fprintf(stderr,
                 "usage: vantrell-queue-sms [--home DIR] [--folder DIR] NUMBER [NUMBER...] -- TEXT\n"
                 "Writes one text-message file into DIR (default: <home>/spool/Kestlebury).\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string folder;
    std::vector<std::string> numbers;
    std::string text;
    bool inText = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (inText) {
            text += (text.empty() ? "" : " ") + arg;
        } else if (arg == "--") {
            inText = true;
        } else if (arg == "--home" && i + 1 < argc) {
            setenv("VANTRELL_HOME", argv[++i], 1);
        } else if (arg == "--folder" && i + 1 < argc) {
            folder = argv[++i];
        } else if (!arg.empty() && arg[0] == '-' && arg.size() > 1 && arg[1] == '-') {
            return Usage();
        } else {
            numbers.push_back(arg);
        }
    }
    if (numbers.empty() || text.empty()) {
        return Usage();
    }
    if (folder.empty()) {
        folder = InstancePath("spool/Kestlebury");
    }

    CMessage message;
    if (!message.CreateMessage(folder)) {
        std::fprintf(stderr, "vantrell-queue-sms: cannot create a message file in %s\n", folder.c_str());
        return 1;
    }
    message.SetMessageKind(1);
    message.SetMessageID("0");
    message.SetMessageTime(OleDateTime::Now());
    message.SetSendMode(0);
    for (const std::string& number : numbers) {
        message.AddDestinationPhone(number);
    }
    if (!message.WriteMessageContentChunk(text)) {
        std::fprintf(stderr, "vantrell-queue-sms: cannot write the message file\n");
        return 1;
    }
    std::printf("%s\n", message.GetFilePath().c_str());
    return 0;
}
