// vantrell-queue-sms: writes one text-message file, as the mail spooler would, into the text-message
// spool folder of an instance, so a message can be sent by hand or by the demo run. The text is taken
// in the locale's charset (a UTF-8 terminal's, say) and written in the gateway's Windows-1252.
#include <langinfo.h>

#include <cctype>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/message.h"
#include "platform/charset_conversion.h"
#include "platform/instance_home.h"
#include "platform/ole_date_time.h"
#include "platform/system_error.h"

namespace {

constexpr const char* kUsage =
    "usage: vantrell-queue-sms [--home DIR] [--folder DIR] NUMBER [NUMBER...] -- TEXT\n"
    "Writes one text-message file (send mode 0) to the NUMBERs into DIR (default: <home>/spool/Kestlebury,\n"
    "where the gateway's text-message spooler takes it) and prints its path.\n"
    "  --home DIR     the instance folder (default: $VANTRELL_HOME, else /var/lib/vantrell); it must hold "
    "an\n"
    "                 instance (vantrell-setup --home DIR makes one)\n"
    "  --folder DIR   write into DIR instead of the instance's spool folder\n"
    "  --help         this text\n"
    "TEXT is read in the locale's charset (LC_ALL, LC_CTYPE, LANG) and written in Windows-1252, \"?\" for\n"
    "what that lacks; in the C locale its bytes are taken for Windows-1252 as they stand.\n";

int Usage(const std::string& problem) {
    std::fprintf(stderr, "vantrell-queue-sms: %s\n%s", problem.c_str(), kUsage);
    return 2;
}

// The charset of the locale the text was typed in. A locale that is not installed still names its
// charset ("de_DE.UTF-8"), and the terminal writes in it all the same.
std::string LocaleCharset() {
    if (std::setlocale(LC_CTYPE, "") != nullptr) {
        return nl_langinfo(CODESET);
    }
    for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value != nullptr && *value != '\0') {
            const std::string name = value;
            const std::size_t dot = name.find('.');
            return dot == std::string::npos ? "" : name.substr(dot + 1, name.find('@', dot) - dot - 1);
        }
    }
    return "";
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
        } else if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (arg == "--home" || arg == "--folder") {
            if (i + 1 >= argc) {
                return Usage(arg + " needs a folder");
            }
            const std::string value = argv[++i];
            if (arg == "--folder") {
                folder = value;
            } else if (value.empty()) {
                CheckInstanceFolder("vantrell-queue-sms", value);
                return 1;
            } else {
                setenv("VANTRELL_HOME", value.c_str(), 1);
            }
        } else if (arg.size() > 1 && arg[0] == '-' && !std::isdigit(static_cast<unsigned char>(arg[1])) &&
                   arg[1] != '+') {
            return Usage("unknown option \"" + arg + "\"");
        } else {
            numbers.push_back(arg);
        }
    }
    if (numbers.empty()) {
        return Usage("no NUMBER given");
    }
    if (!inText || text.empty()) {
        return Usage("no TEXT given (it follows \"--\")");
    }
    // The instance's own spool folder is written only where an instance is.
    if (folder.empty() && !CheckInstanceFolder("vantrell-queue-sms", InstanceHome())) {
        return 1;
    }
    if (folder.empty()) {
        folder = InstancePath("spool/Kestlebury");
    }

    CMessage message;
    if (!message.CreateMessage(folder)) {
        std::fprintf(stderr, "vantrell-queue-sms: cannot create a message file in %s: %s\n", folder.c_str(),
                     SystemErrorText(message.FileError()).c_str());
        return 1;
    }
    message.SetMessageKind(1);
    message.SetMessageID("0");
    message.SetMessageTime(OleDateTime::Now());
    message.SetSendMode(0);
    for (const std::string& number : numbers) {
        message.AddDestinationPhone(number);
    }
    // The C locale's ASCII says nothing about the other bytes: they stand as Windows-1252.
    if (!message.WriteMessageContentChunk(DeclaredTextToCp1252(text, LocaleCharset()))) {
        // A half-written file must not stay for the spooler to take.
        std::fprintf(stderr, "vantrell-queue-sms: cannot write the message file %s: %s; it is removed\n",
                     message.GetFilePath().c_str(), SystemErrorText(message.FileError()).c_str());
        message.RemoveMessage();
        return 1;
    }
    // The path printed is a promise that the message waits in the spool, power cut or not.
    if (!message.SyncMessage()) {
        const int error = errno;  // the tool keeps no debug log, so nothing ran since the failed flush
        std::fprintf(stderr, "vantrell-queue-sms: cannot put the message file %s on disk: %s; it is removed\n",
                     message.GetFilePath().c_str(), SystemErrorText(error).c_str());
        message.RemoveMessage();
        return 1;
    }
    std::printf("%s\n", message.GetFilePath().c_str());
    return 0;
}
