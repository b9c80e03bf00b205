#include "platform/registry_store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>

#include "platform/file_mode.h"
#include "platform/instance_home.h"

namespace {

constexpr size_t kMaxKeyNameLength = 255;
constexpr mode_t kInstanceFolderMode = 0755;
constexpr mode_t kRegistryFileMode = 0600;
constexpr const char* kFileHeader = "Windows Registry Editor Version 5.00";
constexpr const char* kHivePrefixes[] = {"HKEY_LOCAL_MACHINE\\", "HKLM\\"};

// ---- names ----

char FoldCase(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (FoldCase(a[i]) != FoldCase(b[i])) {
            return false;
        }
    }
    return true;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && EqualNoCase(text.substr(0, prefix.size()), prefix);
}

// Splits a key path at backslashes, dropping empty components. False for a name no key may have.
bool SplitPath(std::string_view path, std::vector<std::string>& parts) {
    parts.clear();
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('\\', start);
        if (end == std::string_view::npos) {
            end = path.size();
        }
        std::string_view part = path.substr(start, end - start);
        if (!part.empty()) {
            if (part.size() > kMaxKeyNameLength) {
                return false;
            }
            for (char c : part) {
                if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
                    return false;  // a section line could not hold it
                }
            }
            parts.emplace_back(part);
        }
        start = end + 1;
    }
    // A section "[-...]" means deletion; no top-level key may look like one.
    return parts.empty() || parts.front()[0] != '-';
}

std::string JoinPath(const std::vector<std::string>& parts) {
    std::string path;
    for (const auto& part : parts) {
        if (!path.empty()) {
            path += '\\';
        }
        path += part;
    }
    return path;
}

// ---- the tree ----

// A line of the file that is kept as it stands: a comment, or a damaged line that no write may drop.
struct KeptLine {
    size_t before = 0;  // written before the value of this index (after all values when none is left)
    std::string text;
};

struct Node {
    std::string name;
    std::vector<RegistryValue> values;            // creation order
    std::vector<KeptLine> kept;                   // in file order; `before` never decreases
    std::vector<std::unique_ptr<Node>> children;  // creation order

    Node* Child(std::string_view childName) const {
        for (const auto& child : children) {
            if (EqualNoCase(child->name, childName)) {
                return child.get();
            }
        }
        return nullptr;
    }
    RegistryValue* Value(std::string_view valueName) {
        for (auto& value : values) {
            if (EqualNoCase(value.name, valueName)) {
                return &value;
            }
        }
        return nullptr;
    }
};

Node* Find(Node& root, const std::vector<std::string>& parts) {
    Node* node = &root;
    for (const auto& part : parts) {
        node = node->Child(part);
        if (node == nullptr) {
            return nullptr;
        }
    }
    return node;
}

Node* Create(Node& root, const std::vector<std::string>& parts, bool& changed) {
    Node* node = &root;
    for (const auto& part : parts) {
        Node* child = node->Child(part);
        if (child == nullptr) {
            node->children.push_back(std::make_unique<Node>());
            child = node->children.back().get();
            child->name = part;
            changed = true;
        }
        node = child;
    }
    return node;
}

// Moves the kept lines of `node` and every key below it to the end of `to`.
void TakeKeptLines(Node& node, Node& to) {
    for (auto& line : node.kept) {
        to.kept.push_back({to.values.size(), std::move(line.text)});
    }
    node.kept.clear();
    for (auto& child : node.children) {
        TakeKeptLines(*child, to);
    }
}

// Removes the key with its subtree. Lines kept in it go to its parent: deleting a key never deletes
// text that was never understood.
bool Remove(Node& root, const std::vector<std::string>& parts) {
    if (parts.empty()) {
        return false;
    }
    std::vector<std::string> parentParts(parts.begin(), parts.end() - 1);
    Node* parent = Find(root, parentParts);
    if (parent == nullptr) {
        return false;
    }
    for (auto it = parent->children.begin(); it != parent->children.end(); ++it) {
        if (EqualNoCase((*it)->name, parts.back())) {
            std::unique_ptr<Node> removed = std::move(*it);
            parent->children.erase(it);
            TakeKeptLines(*removed, *parent);
            return true;
        }
    }
    return false;
}

// Erases the value of that name, keeping each kept line beside the values it stood between.
bool EraseValue(Node& node, std::string_view valueName) {
    for (size_t i = 0; i < node.values.size(); ++i) {
        if (EqualNoCase(node.values[i].name, valueName)) {
            node.values.erase(node.values.begin() + static_cast<std::ptrdiff_t>(i));
            for (auto& line : node.kept) {
                if (line.before > i) {
                    --line.before;
                }
            }
            return true;
        }
    }
    return false;
}

void SetValue(Node& node, const RegistryValue& value, bool& changed) {
    RegistryValue* existing = node.Value(value.name);
    if (existing == nullptr) {
        node.values.push_back(value);
        changed = true;
        return;
    }
    // Keep the name's first spelling, as the registry does.
    if (existing->type != value.type || existing->data != value.data || existing->number != value.number) {
        existing->type = value.type;
        existing->data = value.data;
        existing->number = value.number;
        changed = true;
    }
}

// ---- text form ----

void AppendQuoted(std::string& out, std::string_view bytes) {
    out += '"';
    out += RegistryStore::EscapeRegistryText(bytes);
    out += '"';
}

void AppendKeptLines(std::string& out, const Node& node, size_t& next, size_t upTo) {
    for (; next < node.kept.size() && node.kept[next].before <= upTo; ++next) {
        out += node.kept[next].text;
        out += '\n';
    }
}

void AppendNode(std::string& out, const Node& node, const std::string& path) {
    out += '[';
    out += path;
    out += "]\n";
    size_t nextKept = 0;
    for (size_t i = 0; i < node.values.size(); ++i) {
        AppendKeptLines(out, node, nextKept, i);
        const RegistryValue& value = node.values[i];
        if (value.name.empty()) {
            out += '@';
        } else {
            AppendQuoted(out, value.name);
        }
        out += '=';
        if (value.type == RegistryValueType::kDword) {
            char number[16];
            std::snprintf(number, sizeof number, "dword:%08x", value.number);
            out += number;
        } else {
            AppendQuoted(out, value.data);
        }
        out += '\n';
    }
    AppendKeptLines(out, node, nextKept, SIZE_MAX);
    out += '\n';
    for (const auto& child : node.children) {
        AppendNode(out, *child, path + "\\" + child->name);
    }
}

std::string Serialize(const Node& root) {
    std::string out = kFileHeader;
    out += "\n\n";
    if (!root.kept.empty()) {
        size_t next = 0;
        AppendKeptLines(out, root, next, SIZE_MAX);
        out += '\n';
    }
    for (const auto& child : root.children) {
        AppendNode(out, *child, child->name);
    }
    return out;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    c = FoldCase(c);
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

// Reads a quoted text starting at line[pos] == '"'; pos ends after the closing quote.
bool ParseQuoted(std::string_view line, size_t& pos, std::string& out) {
    out.clear();
    if (pos >= line.size() || line[pos] != '"') {
        return false;
    }
    ++pos;
    while (pos < line.size()) {
        char c = line[pos++];
        if (c == '"') {
            return true;
        }
        if (c != '\\') {
            out += c;
            continue;
        }
        if (pos >= line.size()) {
            return false;
        }
        char e = line[pos++];
        switch (e) {
            case '\\':
                out += '\\';
                break;
            case '"':
                out += '"';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case '0':
                out += '\0';
                break;
            case 'x': {
                if (pos + 2 > line.size()) {
                    return false;
                }
                int high = HexDigit(line[pos]);
                int low = HexDigit(line[pos + 1]);
                if (high < 0 || low < 0) {
                    return false;
                }
                out += static_cast<char>(high * 16 + low);
                pos += 2;
                break;
            }
            default:
                return false;
        }
    }
    return false;  // no closing quote
}

bool OnlySpaceFrom(std::string_view line, size_t pos) {
    for (; pos < line.size(); ++pos) {
        if (line[pos] != ' ' && line[pos] != '\t') {
            return false;
        }
    }
    return true;
}

struct Operation {
    enum Kind { kCreateKey, kDeleteKey, kSetValue, kDeleteValue, kKeepLine } kind;
    std::vector<std::string> key;  // kKeepLine: the key of the section the line stands in
    RegistryValue value;           // kSetValue; value.name for kDeleteValue; data: kKeepLine's text
};

// Turns .reg text into operations; every bad line is named in `errors` ("line N: why").
// Strict (imported text): false when any line is bad. Tolerant (the registry file itself): each bad
// line and each comment becomes a kKeepLine operation, so that the rest of the configuration stays
// readable and the next write puts the line back where it stood, as it stands.
bool ParseText(std::string_view text, bool strict, std::vector<Operation>& ops,
               std::vector<std::string>& errors) {
    bool haveKey = false;
    bool damagedSection = false;  // the last key line was damaged
    std::vector<std::string> key;
    std::vector<std::string> section;  // the last key the file opened; kept lines stay with it
    size_t lineNumber = 0;
    size_t start = 0;
    std::string_view raw;
    auto keep = [&]() {
        if (!strict) {
            Operation op{Operation::kKeepLine, section, {}};
            op.value.data = raw;
            ops.push_back(std::move(op));
        }
    };
    auto fail = [&](const char* what) {
        errors.push_back("line " + std::to_string(lineNumber) + ": " + what);
        keep();
    };
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        raw = text.substr(start, end - start);
        std::string_view line = raw;
        start = end + 1;
        ++lineNumber;
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        size_t first = line.find_first_not_of(" \t");
        if (first == std::string_view::npos) {
            continue;
        }
        if (line[first] == ';') {
            keep();
            continue;
        }
        line.remove_prefix(first);
        if (line[0] == '[') {
            size_t close = line.rfind(']');
            if (close == std::string_view::npos || !OnlySpaceFrom(line, close + 1)) {
                fail("a key line must end with ']'");
                haveKey = false;
                damagedSection = true;
                continue;
            }
            std::string_view path = line.substr(1, close - 1);
            bool remove = !path.empty() && path[0] == '-';
            if (remove) {
                path.remove_prefix(1);
            }
            for (const char* prefix : kHivePrefixes) {
                if (StartsWithNoCase(path, prefix)) {
                    path.remove_prefix(std::strlen(prefix));
                    break;
                }
            }
            if (EqualNoCase(path, "HKEY_LOCAL_MACHINE") || !SplitPath(path, key) || key.empty()) {
                fail("not a usable key path");
                haveKey = false;
                damagedSection = true;
                continue;
            }
            ops.push_back({remove ? Operation::kDeleteKey : Operation::kCreateKey, key, {}});
            haveKey = !remove;
            damagedSection = false;
            if (!remove) {
                section = key;
            }
            continue;
        }
        if (line[0] != '"' && line[0] != '@') {
            if (!haveKey && section.empty() &&
                (StartsWithNoCase(line, "Windows Registry Editor") || StartsWithNoCase(line, "REGEDIT4"))) {
                continue;
            }
            fail("neither a key nor a value");
            continue;
        }
        if (!haveKey) {
            fail(damagedSection ? "a value under a damaged key line" : "a value before any key");
            continue;
        }
        Operation op{Operation::kSetValue, key, {}};
        size_t pos = 0;
        if (line[0] == '@') {
            pos = 1;
        } else if (!ParseQuoted(line, pos, op.value.name)) {
            fail("a value name must be quoted text");
            continue;
        }
        if (pos >= line.size() || line[pos] != '=') {
            fail("'=' missing after the value name");
            continue;
        }
        ++pos;
        std::string_view data = line.substr(pos);
        bool good = true;
        if (!data.empty() && data[0] == '"') {
            size_t dataPos = pos;
            good = ParseQuoted(line, dataPos, op.value.data) && OnlySpaceFrom(line, dataPos);
            op.value.type = RegistryValueType::kString;
        } else if (StartsWithNoCase(data, "dword:")) {
            std::string_view digits = data.substr(6);
            while (!digits.empty() && (digits.back() == ' ' || digits.back() == '\t')) {
                digits.remove_suffix(1);
            }
            good = !digits.empty() && digits.size() <= 8;
            DWORD number = 0;
            for (char c : digits) {
                int digit = HexDigit(c);
                if (digit < 0) {
                    good = false;
                    break;
                }
                number = number * 16 + static_cast<DWORD>(digit);
            }
            op.value.type = RegistryValueType::kDword;
            op.value.number = number;
        } else if (!data.empty() && data[0] == '-' && OnlySpaceFrom(data, 1)) {
            op.kind = Operation::kDeleteValue;
        } else {
            good = false;
        }
        if (!good) {
            fail("the value must be \"text\", dword:XXXXXXXX or -");
            continue;
        }
        ops.push_back(std::move(op));
    }
    return !strict || errors.empty();
}

void Apply(Node& root, const std::vector<Operation>& ops, bool& changed) {
    for (const auto& op : ops) {
        switch (op.kind) {
            case Operation::kCreateKey:
                Create(root, op.key, changed);
                break;
            case Operation::kDeleteKey:
                changed = Remove(root, op.key) || changed;
                break;
            case Operation::kSetValue:
                SetValue(*Create(root, op.key, changed), op.value, changed);
                break;
            case Operation::kDeleteValue:
                if (Node* node = Find(root, op.key)) {
                    changed = EraseValue(*node, op.value.name) || changed;
                }
                break;
            case Operation::kKeepLine: {
                // With the deepest key of its section that still exists: a key deleted further up
                // the file must not come back for a comment.
                Node* node = &root;
                for (const auto& part : op.key) {
                    Node* child = node->Child(part);
                    if (child == nullptr) {
                        break;
                    }
                    node = child;
                }
                node->kept.push_back({node->values.size(), op.value.data});
                changed = true;
                break;
            }
        }
    }
}

// ---- files ----

void LogSystemError(const std::string& step, const std::string& path) {
    std::fprintf(stderr, "registry: %s %s: %s\n", step.c_str(), path.c_str(), std::strerror(errno));
}

bool ReadAll(int fd, std::string& bytes) {
    bytes.clear();
    char buffer[65536];
    for (;;) {
        ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return false;
        }
        if (got == 0) {
            return true;
        }
        bytes.append(buffer, static_cast<size_t>(got));
    }
}

bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t put = ::write(fd, bytes.data(), bytes.size());
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put <= 0) {
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(put));
    }
    return true;
}

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
           a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

std::string ParentFolder(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
}

// The tree as last read, and the file it came from. The file stays open so that its inode number
// cannot be reused by a later version while we compare against it.
struct Cache {
    std::string path;
    int fd = -1;
    bool exists = false;
    struct stat identity {};
    Node root;

    void Reset(const std::string& newPath, int newFd, bool newExists, const struct stat& st, Node&& tree) {
        if (fd >= 0) {
            ::close(fd);
        }
        path = newPath;
        fd = newFd;
        exists = newExists;
        identity = st;
        root = std::move(tree);
    }
};

std::mutex g_Lock;                               // guards everything below
Cache g_Cache;                                   // guarded by g_Lock
std::vector<std::vector<std::string>> g_Denied;  // guarded by g_Lock

// Loads the file into `tree`. A missing file is an empty registry. `fd` stays open (or -1).
DWORD LoadFile(const std::string& path, Node& tree, int& fd, bool& exists, struct stat& st) {
    tree = Node{};
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) {
            exists = false;
            st = {};
            return kRegistrySuccess;
        }
        LogSystemError("cannot open", path);
        return errno == EACCES ? kRegistryAccessDenied : kRegistryIoFailed;
    }
    std::string bytes;
    if (::fstat(fd, &st) != 0 || !ReadAll(fd, bytes)) {
        LogSystemError("cannot read", path);
        ::close(fd);
        fd = -1;
        return kRegistryIoFailed;
    }
    exists = true;
    std::vector<Operation> ops;
    std::vector<std::string> errors;
    ParseText(bytes, false, ops, errors);
    if (!errors.empty()) {
        std::string message = "registry: " + path + ": " + std::to_string(errors.size()) +
                              (errors.size() == 1 ? " damaged line" : " damaged lines") +
                              ", not used and kept as written:";
        for (const auto& error : errors) {
            message += "\n  " + error;
        }
        message += '\n';
        std::fputs(message.c_str(), stderr);
    }
    bool changed = false;
    Apply(tree, ops, changed);
    return kRegistrySuccess;
}

// The current tree for reading; reloads when the file changed. Caller holds g_Lock.
DWORD Current(Node*& root) {
    std::string path = RegistryStore::FilePath();
    struct stat st {};
    bool exists = ::stat(path.c_str(), &st) == 0;
    bool fresh = g_Cache.path == path && g_Cache.exists == exists &&
                 (!exists || (g_Cache.fd >= 0 && SameFile(st, g_Cache.identity)));
    if (!fresh) {
        Node tree;
        int fd = -1;
        bool loadedExists = false;
        struct stat loaded {};
        DWORD result = LoadFile(path, tree, fd, loadedExists, loaded);
        if (result != kRegistrySuccess) {
            return result;
        }
        g_Cache.Reset(path, fd, loadedExists, loaded, std::move(tree));
    }
    root = &g_Cache.root;
    return kRegistrySuccess;
}

bool IsDenied(const std::vector<std::string>& parts, bool subtree = false) {
    for (const auto& denied : g_Denied) {
        size_t common = std::min(denied.size(), parts.size());
        bool match = true;
        for (size_t i = 0; i < common && match; ++i) {
            match = EqualNoCase(denied[i], parts[i]);
        }
        // The key lies below a denied one, or (for subtree operations) a denied one lies below it.
        if (match && (parts.size() >= denied.size() || subtree)) {
            return true;
        }
    }
    return false;
}

class FileLock {
public:
    explicit FileLock(const std::string& path) {
        m_Fd = OpenCreatingWithMode(path, O_RDWR, kRegistryFileMode);
        if (m_Fd < 0) {
            LogSystemError("cannot open the lock file", path);
            return;
        }
        while (::flock(m_Fd, LOCK_EX) != 0) {
            if (errno != EINTR) {
                LogSystemError("cannot lock", path);
                ::close(m_Fd);
                m_Fd = -1;
                return;
            }
        }
    }
    ~FileLock() {
        if (m_Fd >= 0) {
            ::close(m_Fd);  // releases the flock
        }
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    bool Held() const { return m_Fd >= 0; }

private:
    int m_Fd = -1;
};

// Read, change and replace the file under the cross-process lock. `change` returns the result code
// and sets `changed` when the file must be rewritten.
DWORD Modify(const std::function<DWORD(Node& root, bool& changed)>& change) {
    std::lock_guard<std::mutex> guard(g_Lock);
    std::string path = RegistryStore::FilePath();
    std::string folder = ParentFolder(path);
    // The instance folder holds the plug-in paths' registry: nobody but its owner may write in it.
    if (!MakeFoldersWithMode(folder, kInstanceFolderMode)) {
        LogSystemError("cannot create the folder", folder);
    }
    FileLock lock(path + ".lock");
    if (!lock.Held()) {
        return kRegistryIoFailed;
    }
    Node tree;
    int fd = -1;
    bool exists = false;
    struct stat st {};
    DWORD result = LoadFile(path, tree, fd, exists, st);
    if (result != kRegistrySuccess) {
        return result;
    }
    bool changed = false;
    result = change(tree, changed);
    if (result != kRegistrySuccess || !changed) {
        g_Cache.Reset(path, fd, exists, st, std::move(tree));
        return result;
    }
    if (fd >= 0) {
        ::close(fd);
    }
    std::string temporary = path + ".tmp";
    int out = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, kRegistryFileMode);
    // A temporary file left by a crash keeps its old mode through O_TRUNC: set it every time.
    if (out < 0 || ::fchmod(out, kRegistryFileMode) != 0) {
        LogSystemError("cannot create", temporary);
        if (out >= 0) {
            ::close(out);
        }
        return kRegistryIoFailed;
    }
    if (!WriteAll(out, Serialize(tree)) || ::fsync(out) != 0) {
        LogSystemError("cannot write", temporary);
        ::close(out);
        ::unlink(temporary.c_str());
        return kRegistryIoFailed;
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        LogSystemError("cannot replace", path);
        ::close(out);
        ::unlink(temporary.c_str());
        return kRegistryIoFailed;
    }
    // The rename itself must survive a crash too.
    int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        if (::fsync(dir) != 0) {
            LogSystemError("cannot flush the folder", folder);
        }
        ::close(dir);
    }
    struct stat written {};
    ::fstat(out, &written);
    g_Cache.Reset(path, out, true, written, std::move(tree));
    return kRegistrySuccess;
}

// Runs `read` on the key at `path` of the current tree, under the process lock.
DWORD ReadKey(const std::string& path, const std::function<DWORD(Node& node)>& read) {
    std::vector<std::string> parts;
    if (!SplitPath(path, parts)) {
        return kRegistryInvalidParameter;
    }
    std::lock_guard<std::mutex> guard(g_Lock);
    if (IsDenied(parts)) {
        return kRegistryAccessDenied;
    }
    Node* root = nullptr;
    DWORD result = Current(root);
    if (result != kRegistrySuccess) {
        return result;
    }
    Node* node = Find(*root, parts);
    return node == nullptr ? kRegistryNotFound : read(*node);
}

bool ValidValueName(const std::string& name) {
    return name.size() <= 16383;
}

DWORD WriteValue(const std::string& path, const RegistryValue& value) {
    std::vector<std::string> parts;
    if (!SplitPath(path, parts) || !ValidValueName(value.name)) {
        return kRegistryInvalidParameter;
    }
    if (parts.empty()) {
        return kRegistryAccessDenied;  // the hive itself holds no values
    }
    {
        std::lock_guard<std::mutex> guard(g_Lock);
        if (IsDenied(parts)) {
            return kRegistryAccessDenied;
        }
    }
    return Modify([&](Node& root, bool& changed) {
        Node* node = Find(root, parts);
        if (node == nullptr) {
            return kRegistryNotFound;
        }
        SetValue(*node, value, changed);
        return kRegistrySuccess;
    });
}

}  // namespace

namespace RegistryStore {

std::string EscapeRegistryText(std::string_view bytes) {
    std::string out;
    static const char kHex[] = "0123456789ABCDEF";
    for (char c : bytes) {
        unsigned char u = static_cast<unsigned char>(c);
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '"':
                out += "\\\"";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\0':
                out += "\\0";
                break;
            default:
                if (u < 0x20 || u == 0x7f) {
                    out += "\\x";
                    out += kHex[u >> 4];
                    out += kHex[u & 0x0f];
                } else {
                    out += c;
                }
        }
    }
    return out;
}

std::string FilePath() {
    return InstancePath("registry.reg");
}

DWORD OpenKey(const std::string& path) {
    return ReadKey(path, [](Node&) { return kRegistrySuccess; });
}

DWORD CreateKey(const std::string& path) {
    std::vector<std::string> parts;
    if (!SplitPath(path, parts)) {
        return kRegistryInvalidParameter;
    }
    {
        std::lock_guard<std::mutex> guard(g_Lock);
        if (IsDenied(parts)) {
            return kRegistryAccessDenied;
        }
        // Most creates find the key already there; spare them the file lock.
        Node* root = nullptr;
        if (Current(root) == kRegistrySuccess && Find(*root, parts) != nullptr) {
            return kRegistrySuccess;
        }
    }
    return Modify([&](Node& root, bool& changed) {
        Create(root, parts, changed);
        return kRegistrySuccess;
    });
}

DWORD ReadValue(const std::string& path, const std::string& name, RegistryValue& value) {
    return ReadKey(path, [&](Node& node) {
        RegistryValue* found = node.Value(name);
        if (found == nullptr) {
            return kRegistryNotFound;
        }
        value = *found;
        return kRegistrySuccess;
    });
}

DWORD WriteString(const std::string& path, const std::string& name, const std::string& bytes) {
    RegistryValue value;
    value.name = name;
    value.type = RegistryValueType::kString;
    value.data = bytes;
    return WriteValue(path, value);
}

DWORD WriteDword(const std::string& path, const std::string& name, DWORD number) {
    RegistryValue value;
    value.name = name;
    value.type = RegistryValueType::kDword;
    value.number = number;
    return WriteValue(path, value);
}

DWORD DeleteValue(const std::string& path, const std::string& name) {
    std::vector<std::string> parts;
    if (!SplitPath(path, parts)) {
        return kRegistryInvalidParameter;
    }
    {
        std::lock_guard<std::mutex> guard(g_Lock);
        if (IsDenied(parts)) {
            return kRegistryAccessDenied;
        }
    }
    return Modify([&](Node& root, bool& changed) {
        Node* node = Find(root, parts);
        if (node == nullptr) {
            return kRegistryNotFound;
        }
        if (!EraseValue(*node, name)) {
            return kRegistryNotFound;
        }
        changed = true;
        return kRegistrySuccess;
    });
}

DWORD DeleteKey(const std::string& path) {
    std::vector<std::string> parts;
    if (!SplitPath(path, parts)) {
        return kRegistryInvalidParameter;
    }
    if (parts.empty()) {
        return kRegistryAccessDenied;
    }
    {
        std::lock_guard<std::mutex> guard(g_Lock);
        if (IsDenied(parts, true)) {
            return kRegistryAccessDenied;
        }
    }
    return Modify([&](Node& root, bool& changed) {
        if (!Remove(root, parts)) {
            return kRegistryNotFound;
        }
        changed = true;
        return kRegistrySuccess;
    });
}

DWORD MoveKey(const std::string& from, const std::string& to) {
    std::vector<std::string> fromParts;
    std::vector<std::string> toParts;
    if (!SplitPath(from, fromParts) || !SplitPath(to, toParts)) {
        return kRegistryInvalidParameter;
    }
    if (fromParts.empty() || toParts.empty()) {
        return kRegistryAccessDenied;
    }
    {
        std::lock_guard<std::mutex> guard(g_Lock);
        if (IsDenied(fromParts, true) || IsDenied(toParts, true)) {
            return kRegistryAccessDenied;
        }
    }
    return Modify([&](Node& root, bool& changed) {
        Node* source = Find(root, fromParts);
        if (source == nullptr) {
            return kRegistryNotFound;
        }
        Node* target = Find(root, toParts);
        if (target == source) {
            return kRegistrySuccess;
        }
        // Neither may lie inside the other.
        size_t common = std::min(fromParts.size(), toParts.size());
        bool nested = true;
        for (size_t i = 0; i < common && nested; ++i) {
            nested = EqualNoCase(fromParts[i], toParts[i]);
        }
        if (nested) {
            return kRegistryInvalidParameter;
        }
        target = Create(root, toParts, changed);
        // The target's own values and keys go; lines kept in them stay, after the moved values.
        Node displaced;
        displaced.kept = std::move(target->kept);
        displaced.children = std::move(target->children);
        target->values = std::move(source->values);
        target->kept = std::move(source->kept);
        target->children = std::move(source->children);
        source->kept.clear();
        source->children.clear();
        TakeKeptLines(displaced, *target);
        Remove(root, fromParts);
        changed = true;
        return kRegistrySuccess;
    });
}

DWORD EnumSubKeys(const std::string& path, std::vector<std::string>& names) {
    names.clear();
    return ReadKey(path, [&](Node& node) {
        for (const auto& child : node.children) {
            names.push_back(child->name);
        }
        return kRegistrySuccess;
    });
}

DWORD CountSubKeys(const std::string& path, DWORD& count) {
    count = 0;
    return ReadKey(path, [&](Node& node) {
        count = static_cast<DWORD>(node.children.size());
        return kRegistrySuccess;
    });
}

DWORD EnumValues(const std::string& path, std::vector<RegistryValue>& values) {
    values.clear();
    return ReadKey(path, [&](Node& node) {
        values = node.values;
        return kRegistrySuccess;
    });
}

DWORD ExportText(const std::string& path, std::string& text) {
    text.clear();
    std::vector<std::string> parts;
    if (!SplitPath(path, parts)) {
        return kRegistryInvalidParameter;
    }
    return ReadKey(path, [&](Node& node) {
        if (parts.empty()) {
            text = Serialize(node);
        } else {
            text = std::string(kFileHeader) + "\n\n";
            AppendNode(text, node, JoinPath(parts));
        }
        return kRegistrySuccess;
    });
}

DWORD ImportText(const std::string& text, std::string& error) {
    error.clear();
    std::vector<Operation> ops;
    std::vector<std::string> errors;
    if (!ParseText(text, true, ops, errors)) {
        for (const auto& line : errors) {
            error += (error.empty() ? "" : "; ") + line;
        }
        return kRegistryInvalidParameter;
    }
    {
        std::lock_guard<std::mutex> guard(g_Lock);
        for (const auto& op : ops) {
            if (IsDenied(op.key, op.kind == Operation::kDeleteKey)) {
                error = "access denied: " + JoinPath(op.key);
                return kRegistryAccessDenied;
            }
        }
    }
    return Modify([&](Node& root, bool& changed) {
        Apply(root, ops, changed);
        return kRegistrySuccess;
    });
}

void DenyAccessForTest(const std::string& path) {
    std::vector<std::string> parts;
    if (SplitPath(path, parts)) {
        std::lock_guard<std::mutex> guard(g_Lock);
        g_Denied.push_back(parts);
    }
}

void ClearDeniedForTest() {
    std::lock_guard<std::mutex> guard(g_Lock);
    g_Denied.clear();
}

}  // namespace RegistryStore
