// vantrell-reg: reads and changes the registry of an instance folder from the shell.
// Protected (password) values are shown only in their stored form unless --reveal is given, and are
// never exported in clear.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/instance_home.h"
#include "platform/protected_value.h"
#include "platform/registry_store.h"

namespace {

// 0 means the command succeeded, 1 means a registry operation or input failed, and 2 means the
// command line was wrong.
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// This text goes to stdout with exit 0 for -h and --help, and to stderr with exit 2 after a
// command-line error.
const char kUsage[] =
    "usage: vantrell-reg [--home DIR] [--reveal] [--] COMMAND ARGUMENTS\n"
    "\n"
    "  get KEY NAME                 print a value (a protected one in its stored form)\n"
    "  set-string KEY NAME TEXT     write a string value (creates the key)\n"
    "  set-dword KEY NAME NUMBER    write a DWORD value: decimal or 0x hex (creates the key)\n"
    "  set-protected KEY NAME TEXT  write a password value in protected form; TEXT \"-\" reads\n"
    "                               one line from standard input\n"
    "  create KEY                   create a key and its parents\n"
    "  keys KEY                     list the subkeys in creation order\n"
    "  values KEY                   list the values: name, type, data (.reg escaping)\n"
    "  delete-value KEY NAME        delete a value\n"
    "  delete-key KEY               delete a key with everything below it\n"
    "  export [KEY]                 print the key (default: everything) as .reg text\n"
    "  import FILE                  merge .reg text from FILE (\"-\": standard input)\n"
    "  ensure-key                   create the machine key of protected values if missing\n"
    "\n"
    "KEY is a full path below the hive, e.g. \"SOFTWARE\\Dunmarrow\\Vantrell\\System\".\n"
    "--home DIR selects the instance folder (default: $VANTRELL_HOME, else /var/lib/vantrell); it must\n"
    "hold an instance (vantrell-setup --home DIR makes one).\n"
    "--reveal prints protected values of get and values in clear.\n"
    "Options may stand anywhere; \"--\" ends them, so that later arguments may start with \"--\".\n";

// It returns kExitUsage, so callers can return its result as the exit code directly.
int Usage() {
    std::fputs(kUsage, stderr);
    return kExitUsage;
}

// Names what was wrong, then the usage.
int Usage(const std::string& problem) {
    std::fprintf(stderr, "vantrell-reg: %s\n", problem.c_str());
    return Usage();
}

// How many arguments each command takes after its name; -1 for "0 or 1".
int ArgumentCount(const std::string& command) {
    static const struct {
        const char* name;
        int count;
    } kCommands[] = {{"get", 2},        {"set-string", 3}, {"set-dword", 3}, {"set-protected", 3},
                     {"create", 1},     {"keys", 1},       {"values", 1},    {"delete-value", 2},
                     {"delete-key", 1}, {"export", -1},    {"import", 1},    {"ensure-key", 0}};
    for (const auto& known : kCommands) {
        if (command == known.name) {
            return known.count;
        }
    }
    return -2;
}

// A known command with the right number of arguments; otherwise says what is wrong.
bool CheckCommand(const std::vector<std::string>& args, int& exit_code) {
    if (args.empty()) {
        exit_code = Usage("no command given");
        return false;
    }
    const int expected = ArgumentCount(args[0]);
    const int given = static_cast<int>(args.size()) - 1;
    if (expected == -2) {
        exit_code = Usage("unknown command \"" + args[0] + "\"");
        return false;
    }
    if (expected == -1 ? given > 1 : given != expected) {
        exit_code = Usage(args[0] + " takes " + (expected == -1 ? "0 or 1" : std::to_string(expected)) +
                          " argument(s), " + std::to_string(given) + " given");
        return false;
    }
    return true;
}

// Codes the switch does not list read "failed". Report prints the number beside the text, so such
// a code can still be told apart.
const char* ResultText(DWORD result) {
    switch (result) {
        case kRegistrySuccess:
            return "success";
        case kRegistryNotFound:
            return "not found";
        case kRegistryAccessDenied:
            return "access denied";
        case kRegistryInvalidParameter:
            return "invalid name or text";
        case kRegistryIoFailed:
            return "the registry file could not be written";
        default:
            return "failed";
    }
}

// Success prints nothing and returns 0. Any other code prints the operation, the text and the
// number to stderr and returns 1.
int Report(DWORD result, const std::string& what) {
    if (result == kRegistrySuccess) {
        return kExitOk;
    }
    std::fprintf(stderr, "vantrell-reg: %s: %s (%u)\n", what.c_str(), ResultText(result), result);
    return kExitFailed;
}

// A DWORD is shown in decimal. For strings, the protection check and UnprotectValue see only the
// text up to the first NUL; find gives npos when there is none, so substr takes it all. Without
// --reveal, or for a value that is not protected, the stored data is returned as it stands.
std::string Shown(const RegistryValue& value, bool reveal) {
    if (value.type == RegistryValueType::kDword) {
        return std::to_string(value.number);
    }
    std::string text = value.data;
    if (reveal && IsProtectedValue(text.substr(0, text.find('\0')))) {
        text = UnprotectValue(text.substr(0, text.find('\0')));
    }
    return text;
}

// Base 0 lets strtoull read "0x1F" as 31 and "010" as octal 8. A sign is refused first because
// strtoull would turn "-1" into a huge value. "4294967295" is accepted, while "4294967296" is over
// 0xffffffff and is refused.
bool ParseNumber(const std::string& text, DWORD& number) {
    if (text.empty() || text[0] == '-' || text[0] == '+') {
        return false;
    }
    errno = 0;
    char* end = nullptr;
    unsigned long long parsed = std::strtoull(text.c_str(), &end, 0);
    if (errno != 0 || *end != '\0' || parsed > 0xffffffffull) {
        return false;
    }
    number = static_cast<DWORD>(parsed);
    return true;
}

// "-" always succeeds and takes all of standard input, even if it is empty. A file is read whole
// in binary mode, so line ends reach ImportText unchanged.
bool ReadInput(const std::string& file, std::string& text) {
    if (file == "-") {
        text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
        return true;
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        return false;
    }
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

// CheckCommand has already checked the argument counts, so each need() below holds for its
// command. The final Usage() is reached only if no branch matches.
int Run(const std::vector<std::string>& args, bool reveal) {
    int exit_code = kExitOk;
    if (!CheckCommand(args, exit_code)) {
        return exit_code;
    }
    // Only vantrell-setup makes instances: a mistyped folder must not become a new, empty one.
    if (!CheckInstanceFolder("vantrell-reg", InstanceHome())) {
        return kExitFailed;
    }
    const std::string& command = args[0];
    auto need = [&](size_t count) { return args.size() == count + 1; };

    if (command == "get" && need(2)) {
        RegistryValue value;
        DWORD result = RegistryStore::ReadValue(args[1], args[2], value);
        // The value and a newline are printed only on success. Report then returns 0 or writes the
        // error to stderr.
        if (result == kRegistrySuccess) {
            std::string shown = Shown(value, reveal);
            std::fwrite(shown.data(), 1, shown.size(), stdout);
            std::fputc('\n', stdout);
        }
        return Report(result, "get " + args[1] + " " + args[2]);
    }
    if ((command == "set-string" || command == "set-dword" || command == "set-protected") && need(3)) {
        DWORD number = 0;
        // The number is checked before any key is made, so "set-dword K N 12x" exits 2 with
        // nothing written.
        if (command == "set-dword" && !ParseNumber(args[3], number)) {
            std::fprintf(stderr, "vantrell-reg: not a 32-bit number: %s\n", args[3].c_str());
            return kExitUsage;
        }
        std::string text = args[3];
        if (command == "set-protected") {
            // With "-", one line is read from standard input. At end of input the text is empty,
            // and the empty string is what gets protected.
            if (text == "-" && !std::getline(std::cin, text)) {
                text.clear();
            }
            std::string clear = text;
            text = ProtectValue(clear);
            // An empty result counts as a failure only when there was clear text. A protected
            // empty value is written as it comes back.
            if (text.empty() && !clear.empty()) {
                std::fputs("vantrell-reg: the value could not be protected; nothing written\n", stderr);
                return kExitFailed;
            }
        }
        // The key is created first, so set-* works on a key that does not exist yet. The value is
        // written only if that succeeded, and the first failing result is the one reported.
        DWORD result = RegistryStore::CreateKey(args[1]);
        if (result == kRegistrySuccess) {
            result = command == "set-dword" ? RegistryStore::WriteDword(args[1], args[2], number)
                                            : RegistryStore::WriteString(args[1], args[2], text);
        }
        return Report(result, command + " " + args[1] + " " + args[2]);
    }
    if (command == "create" && need(1)) {
        return Report(RegistryStore::CreateKey(args[1]), "create " + args[1]);
    }
    if (command == "keys" && need(1)) {
        std::vector<std::string> names;
        DWORD result = RegistryStore::EnumSubKeys(args[1], names);
        // The names gathered are printed before the result is reported, whether or not EnumSubKeys
        // succeeded.
        for (const auto& name : names) {
            std::printf("%s\n", name.c_str());
        }
        return Report(result, "keys " + args[1]);
    }
    if (command == "values" && need(1)) {
        std::vector<RegistryValue> values;
        DWORD result = RegistryStore::EnumValues(args[1], values);
        for (const auto& value : values) {
            bool dword = value.type == RegistryValueType::kDword;
            // Each value gives one tab-separated line. The name and data are escaped as in .reg
            // text, and the data goes through Shown, so protected values stay in stored form
            // without --reveal.
            std::printf("%s\t%s\t%s\n", RegistryStore::EscapeRegistryText(value.name).c_str(),
                        dword ? "dword" : "string",
                        RegistryStore::EscapeRegistryText(Shown(value, reveal)).c_str());
        }
        return Report(result, "values " + args[1]);
    }
    if (command == "delete-value" && need(2)) {
        return Report(RegistryStore::DeleteValue(args[1], args[2]),
                      "delete-value " + args[1] + " " + args[2]);
    }
    if (command == "delete-key" && need(1)) {
        return Report(RegistryStore::DeleteKey(args[1]), "delete-key " + args[1]);
    }
    if (command == "export" && (need(0) || need(1))) {
        std::string text;
        // An empty key exports everything. The text is written to stdout before the result is
        // checked.
        DWORD result = RegistryStore::ExportText(need(1) ? args[1] : "", text);
        std::fwrite(text.data(), 1, text.size(), stdout);
        return Report(result, "export");
    }
    if (command == "import" && need(1)) {
        std::string text;
        if (!ReadInput(args[1], text)) {
            std::fprintf(stderr, "vantrell-reg: cannot read %s\n", args[1].c_str());
            return kExitFailed;
        }
        std::string error;
        DWORD result = RegistryStore::ImportText(text, error);
        // A parse message from ImportText, when there is one, is appended after the file name.
        return Report(result, "import " + args[1] + (error.empty() ? "" : ": " + error));
    }
    if (command == "ensure-key" && need(0)) {
        if (!EnsureMachineKey()) {
            std::fputs("vantrell-reg: the machine key could not be made or read\n", stderr);
            return kExitFailed;
        }
        return kExitOk;
    }
    return Usage();
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args;
    bool reveal = false;
    bool options = true;
    // Options may stand anywhere until "--". After it every argument is taken as is. Before it, an
    // argument that does not start with "--" goes to the command, except "-h", which prints the
    // usage.
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (!options || arg.rfind("--", 0) != 0) {
            if (arg == "-h" && options) {
                std::fputs(kUsage, stdout);
                return kExitOk;
            }
            args.push_back(arg);
        } else if (arg == "--") {
            options = false;  // everything after it is an argument, even "--reveal"
        } else if (arg == "--home") {
            if (i + 1 >= argc) {
                return Usage("--home needs a folder");
            }
            // An empty --home, as from an unset variable, is not turned into a folder.
            // CheckInstanceFolder is given "" and prints the answer that points at VANTRELL_HOME,
            // then the tool exits 1.
            if (argv[i + 1][0] == '\0') {
                CheckInstanceFolder("vantrell-reg", "");
                return kExitFailed;
            }
            // The folder is handed on through VANTRELL_HOME, which the usage text names as the
            // default source. A later --home overwrites an earlier one.
            setenv("VANTRELL_HOME", argv[++i], 1);
        } else if (arg == "--reveal") {
            reveal = true;
        } else if (arg == "--help") {
            std::fputs(kUsage, stdout);
            return kExitOk;
        } else {
            return Usage("unknown option \"" + arg + "\"");
        }
    }
    return Run(args, reveal);
}
