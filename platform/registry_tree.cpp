/*
 * Holds the registry as a tree of Node objects. Each node keeps its values and subkeys in vectors,
 * in creation order, with maps from case-folded names to their slots, so lookups take logarithmic
 * time while the order of writing is kept. Kept lines record the index of the value they stand
 * before, so every erase or move of values has to adjust those indexes. SplitPath checks a path
 * before Find, Create and Remove walk the tree. Apply replays parsed operations in order, sending
 * value lines and kept lines to the key the last key line opened. Walks over subtrees use an
 * explicit stack instead of recursion.
 */
#include "platform/registry_tree.h"

#include <utility>

namespace RegistryInternal {

namespace {

// A path component longer than this is refused by SplitPath.
constexpr size_t kMaxKeyNameLength = 255;

}  // namespace

// Only ASCII A–Z is folded; bytes from 0x80 up compare as they are, so upper- and lower-case
// letters outside ASCII are different names.
char FoldCase(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string FoldedName(std::string_view name) {
    std::string folded(name);
    for (char& c : folded) {
        c = FoldCase(c);
    }
    return folded;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && EqualNoCase(text.substr(0, prefix.size()), prefix);
}

// Empty components are dropped: "K\\Sub\" gives {"K","Sub"}, and an empty path gives no parts and
// true. The loop runs while start <= size so that the last component is taken; start then passes
// the size and the loop ends. A 65th non-empty component makes the check parts.size() ==
// kMaxKeyDepth fail.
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
            if (part.size() > kMaxKeyNameLength || parts.size() == kMaxKeyDepth) {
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
    if (parts.empty()) {
        return true;
    }
    // A section "[-...]" means deletion, and a leading hive name is dropped from a section line:
    // no top-level key may look like either.
    const std::string& top = parts.front();
    return top[0] != '-' && !EqualNoCase(top, "HKLM") && !EqualNoCase(top, "HKEY_LOCAL_MACHINE");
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

// Looks the name up through the index of folded names, so "K8" finds a child created as "k8".
Node* Node::Child(std::string_view childName) const {
    auto it = m_ChildIndex.find(FoldedName(childName));
    return it == m_ChildIndex.end() ? nullptr : it->second;
}

// The vector slot and the index entry are added together; both must always describe the same
// children.
Node* Node::AddChild(std::string_view childName) {
    m_Children.push_back(std::make_unique<Node>());
    Node* child = m_Children.back().get();
    child->name = childName;
    m_ChildIndex.emplace(FoldedName(childName), child);
    return child;
}

// The index gives the node, then a linear scan finds its slot, so this costs time in proportion to
// the number of siblings. Erasing from the vector keeps the order of the rest. The index pointers
// stay valid because the nodes themselves do not move.
std::unique_ptr<Node> Node::DetachChild(std::string_view childName) {
    auto indexed = m_ChildIndex.find(FoldedName(childName));
    if (indexed == m_ChildIndex.end()) {
        return nullptr;
    }
    Node* child = indexed->second;
    m_ChildIndex.erase(indexed);
    for (auto it = m_Children.begin(); it != m_Children.end(); ++it) {
        if (it->get() == child) {
            std::unique_ptr<Node> detached = std::move(*it);
            m_Children.erase(it);
            return detached;
        }
    }
    return nullptr;
}

// Points into m_Values, so any AddValue or EraseValue can invalidate the pointer.
RegistryValue* Node::Value(std::string_view valueName) {
    auto it = m_ValueIndex.find(FoldedName(valueName));
    return it == m_ValueIndex.end() ? nullptr : &m_Values[it->second];
}

void Node::AddValue(const RegistryValue& value) {
    // The size before push_back is the slot the new value will take.
    m_ValueIndex.emplace(FoldedName(value.name), m_Values.size());
    m_Values.push_back(value);
}

// Every value after slot i moves down by one, so index entries and kept-line `before` values above
// i are decremented. For example, with values a, b, c and a line kept before c (before=2), erasing
// b (i=1) leaves before=1, which is still before c. A line with before == i now stands before the
// value that followed the erased one.
bool Node::EraseValue(std::string_view valueName) {
    auto indexed = m_ValueIndex.find(FoldedName(valueName));
    if (indexed == m_ValueIndex.end()) {
        return false;
    }
    const size_t i = indexed->second;
    m_ValueIndex.erase(indexed);
    m_Values.erase(m_Values.begin() + static_cast<std::ptrdiff_t>(i));
    for (auto& entry : m_ValueIndex) {
        if (entry.second > i) {
            --entry.second;
        }
    }
    for (auto& line : kept) {
        if (line.before > i) {
            --line.before;
        }
    }
    return true;
}

// The moved-from containers are cleared explicitly, because a moved-from object has no specified
// contents. `kept` and `unused` stay with each node.
void Node::TakeValuesAndChildren(Node& from) {
    m_Values = std::move(from.m_Values);
    m_ValueIndex = std::move(from.m_ValueIndex);
    m_Children = std::move(from.m_Children);
    m_ChildIndex = std::move(from.m_ChildIndex);
    from.m_Values.clear();
    from.m_ValueIndex.clear();
    from.m_Children.clear();
    from.m_ChildIndex.clear();
}

// The order is a preorder. For children A (with child B) and C, the visits are A at depth 1, B at
// depth 2, then C at depth 1.
void Node::ForEachBelow(const std::function<void(Node& node, size_t depth)>& visit) {
    // Depth first with a stack of its own; children pushed last-first so they come out in order.
    std::vector<std::pair<Node*, size_t>> stack;
    for (auto it = m_Children.rbegin(); it != m_Children.rend(); ++it) {
        stack.emplace_back(it->get(), 1);
    }
    while (!stack.empty()) {
        auto [node, depth] = stack.back();
        stack.pop_back();
        visit(*node, depth);
        for (auto it = node->m_Children.rbegin(); it != node->m_Children.rend(); ++it) {
            stack.emplace_back(it->get(), depth + 1);
        }
    }
}

// Empty parts give the root itself.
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

// `changed` is only ever set to true, never reset, so the caller starts it at false.
Node* Create(Node& root, const std::vector<std::string>& parts, bool& changed) {
    Node* node = &root;
    for (const auto& part : parts) {
        Node* child = node->Child(part);
        if (child == nullptr) {
            child = node->AddChild(part);
            changed = true;
        }
        node = child;
    }
    return node;
}

// Each moved line gets before = the current value count of `to`, which places it after all of that
// key's values. The lines of `node` are moved first, then those of its descendants, parents first.
void TakeKeptLines(Node& node, Node& to) {
    auto take = [&to](Node& from) {
        for (auto& line : from.kept) {
            to.kept.push_back({to.Values().size(), std::move(line.text)});
        }
        from.kept.clear();
        for (auto& line : from.unused) {
            to.unused.push_back(std::move(line));
        }
        from.unused.clear();
    };
    take(node);
    node.ForEachBelow([&](Node& below, size_t) { take(below); });
}

// An empty path is refused, so the root cannot be removed.
bool Remove(Node& root, const std::vector<std::string>& parts) {
    if (parts.empty()) {
        return false;
    }
    std::vector<std::string> parentParts(parts.begin(), parts.end() - 1);
    Node* parent = Find(root, parentParts);
    if (parent == nullptr) {
        return false;
    }
    std::unique_ptr<Node> removed = parent->DetachChild(parts.back());
    if (removed == nullptr) {
        return false;
    }
    TakeKeptLines(*removed, *parent);
    return true;
}

// `changed` is set only when the type, data or number differs, so setting the same value again
// counts as no change.
void SetValue(Node& node, const RegistryValue& value, bool& changed) {
    RegistryValue* existing = node.Value(value.name);
    if (existing == nullptr) {
        node.AddValue(value);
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

// `current` starts as null: value and deletion lines before any key line are ignored, while kept
// lines there go to the root. Every kept line sets `changed`.
void Apply(Node& root, const std::vector<Operation>& ops, bool& changed) {
    Node* current = nullptr;  // the key the last key line opened
    for (const auto& op : ops) {
        switch (op.kind) {
            case Operation::kCreateKey:
                current = Create(root, op.key, changed);
                break;
            case Operation::kDeleteKey:
                changed = Remove(root, op.key) || changed;
                current = nullptr;  // it may be gone; no value line follows a deletion
                break;
            case Operation::kSetValue:
                if (current != nullptr) {
                    SetValue(*current, op.value, changed);
                }
                break;
            case Operation::kDeleteValue:
                if (current != nullptr) {
                    changed = current->EraseValue(op.value.name) || changed;
                }
                break;
            case Operation::kKeepLine: {
                Node& node = current != nullptr ? *current : root;
                node.kept.push_back({node.Values().size(), op.value.data});
                changed = true;
                break;
            }
            case Operation::kKeepUnusedLine:
                (current != nullptr ? *current : root).unused.push_back(op.value.data);
                changed = true;
                break;
        }
    }
}

}  // namespace RegistryInternal
