// The registry store: one tree per process, cached from the file and guarded by one lock; writers
// change the file under the cross-process lock. The text form lives in registry_text, the tree in
// registry_tree, the file in registry_file.
#include "platform/registry_store.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <mutex>

#include "platform/instance_home.h"
#include "platform/registry_file.h"
#include "platform/registry_text.h"
#include "platform/registry_tree.h"

namespace {

using namespace RegistryInternal;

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

std::mutex g_StoreLock;                          // guards everything below
Cache g_Cache;                                   // guarded by g_StoreLock
std::vector<std::vector<std::string>> g_Denied;  // guarded by g_StoreLock

// The current tree for reading; reloads when the file changed. Caller holds g_StoreLock. `failure`:
// as LoadFile's.
DWORD Current(Node*& root, std::string* failure = nullptr) {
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
        DWORD result = LoadFile(path, tree, fd, loadedExists, loaded, failure);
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

// Read, change and replace the file under the cross-process lock. `change` returns the result code
// and sets `changed` when the file must be rewritten.
DWORD Modify(const std::function<DWORD(Node& root, bool& changed)>& change) {
    std::lock_guard<std::mutex> guard(g_StoreLock);
    std::string path = RegistryStore::FilePath();
    MakeRegistryFolder(path);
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
    int written = -1;
    struct stat identity {};
    result = ReplaceFile(path, tree, written, identity);
    if (result != kRegistrySuccess) {
        return result;  // the file is as it was, and so is the cache
    }
    g_Cache.Reset(path, written, true, identity, std::move(tree));
    return kRegistrySuccess;
}

// Runs `read` on the key at `path` of the current tree, under the process lock.
DWORD ReadKey(const std::string& path, const std::function<DWORD(Node& node)>& read) {
    std::vector<std::string> parts;
    if (!SplitPath(path, parts)) {
        return kRegistryInvalidParameter;
    }
    std::lock_guard<std::mutex> guard(g_StoreLock);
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

// What a change reaches, for the check that it is allowed.
enum class Reach {
    kKey,               // one key, which may be the hive itself
    kKeyBelowHive,      // one key below the hive (the hive itself holds no values)
    kSubtreeBelowHive,  // a key below the hive with everything below it
};

// Whether the key `parts` may be changed: the hive where `reach` excludes it and a denied key may not.
DWORD MayChange(const std::vector<std::string>& parts, Reach reach) {
    if (parts.empty() && reach != Reach::kKey) {
        return kRegistryAccessDenied;
    }
    std::lock_guard<std::mutex> guard(g_StoreLock);
    return IsDenied(parts, reach == Reach::kSubtreeBelowHive) ? kRegistryAccessDenied : kRegistrySuccess;
}

// `path` split into `parts` for a change that reaches as far as `reach`: the result code of the
// checks (a path that does not split is an invalid parameter).
DWORD PartsForChange(const std::string& path, Reach reach, std::vector<std::string>& parts) {
    return SplitPath(path, parts) ? MayChange(parts, reach) : kRegistryInvalidParameter;
}

// Runs `change` on the values of the existing key at `path` (see Modify), once the change is allowed.
DWORD ChangeValues(const std::string& path, Reach reach,
                   const std::function<DWORD(Node& key, bool& changed)>& change) {
    std::vector<std::string> parts;
    const DWORD allowed = PartsForChange(path, reach, parts);
    if (allowed != kRegistrySuccess) {
        return allowed;
    }
    return Modify([&](Node& root, bool& changed) {
        Node* node = Find(root, parts);
        return node == nullptr ? kRegistryNotFound : change(*node, changed);
    });
}

DWORD WriteValue(const std::string& path, const RegistryValue& value) {
    if (!ValidValueName(value.name)) {
        return kRegistryInvalidParameter;
    }
    return ChangeValues(path, Reach::kKeyBelowHive, [&](Node& key, bool& changed) {
        SetValue(key, value, changed);
        return kRegistrySuccess;
    });
}

}  // namespace

namespace RegistryStore {

std::string EscapeRegistryText(std::string_view bytes) {
    return EscapeText(bytes);
}

std::string FilePath() {
    return InstancePath("registry.reg");
}

DWORD OpenKey(const std::string& path) {
    return ReadKey(path, [](Node&) { return kRegistrySuccess; });
}

DWORD CheckReadable(std::string& reason) {
    reason.clear();
    std::lock_guard<std::mutex> guard(g_StoreLock);
    Node* root = nullptr;
    return Current(root, &reason);
}

DWORD CreateKey(const std::string& path) {
    std::vector<std::string> parts;
    const DWORD allowed = PartsForChange(path, Reach::kKey, parts);
    if (allowed != kRegistrySuccess) {
        return allowed;
    }
    {
        // Most creates find the key already there; spare them the file lock.
        std::lock_guard<std::mutex> guard(g_StoreLock);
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
    return ChangeValues(path, Reach::kKey, [&](Node& key, bool& changed) {
        if (!key.EraseValue(name)) {
            return kRegistryNotFound;
        }
        changed = true;
        return kRegistrySuccess;
    });
}

DWORD DeleteKey(const std::string& path) {
    std::vector<std::string> parts;
    const DWORD allowed = PartsForChange(path, Reach::kSubtreeBelowHive, parts);
    if (allowed != kRegistrySuccess) {
        return allowed;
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
    DWORD allowed = MayChange(fromParts, Reach::kSubtreeBelowHive);
    if (allowed == kRegistrySuccess) {
        allowed = MayChange(toParts, Reach::kSubtreeBelowHive);
    }
    if (allowed != kRegistrySuccess) {
        return allowed;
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
        // No key may end up deeper than a key line may reach.
        size_t height = 0;
        source->ForEachBelow([&height](Node&, size_t depth) { height = std::max(height, depth); });
        if (toParts.size() + height > kMaxKeyDepth) {
            return kRegistryInvalidParameter;
        }
        target = Create(root, toParts, changed);
        // The target's own values and keys go; lines kept in them stay, after the moved values.
        Node displaced;
        displaced.kept = std::move(target->kept);
        displaced.unused = std::move(target->unused);
        displaced.TakeValuesAndChildren(*target);
        target->TakeValuesAndChildren(*source);
        target->kept = std::move(source->kept);
        target->unused = std::move(source->unused);
        source->kept.clear();
        source->unused.clear();
        TakeKeptLines(displaced, *target);
        Remove(root, fromParts);
        changed = true;
        return kRegistrySuccess;
    });
}

DWORD EnumSubKeys(const std::string& path, std::vector<std::string>& names) {
    names.clear();
    return ReadKey(path, [&](Node& node) {
        for (const auto& child : node.Children()) {
            names.push_back(child->name);
        }
        return kRegistrySuccess;
    });
}

DWORD CountSubKeys(const std::string& path, DWORD& count) {
    count = 0;
    return ReadKey(path, [&](Node& node) {
        count = static_cast<DWORD>(node.Children().size());
        return kRegistrySuccess;
    });
}

DWORD EnumValues(const std::string& path, std::vector<RegistryValue>& values) {
    values.clear();
    return ReadKey(path, [&](Node& node) {
        values = node.Values();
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
        std::lock_guard<std::mutex> guard(g_StoreLock);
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
        std::lock_guard<std::mutex> guard(g_StoreLock);
        g_Denied.push_back(parts);
    }
}

void ClearDeniedForTest() {
    std::lock_guard<std::mutex> guard(g_StoreLock);
    g_Denied.clear();
}

}  // namespace RegistryStore
