#include "platform/registry_tree.h"

namespace RegistryInternal {

namespace {

constexpr size_t kMaxKeyNameLength = 255;

}  // namespace

char FoldCase(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && EqualNoCase(text.substr(0, prefix.size()), prefix);
}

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

void TakeKeptLines(Node& node, Node& to) {
    for (auto& line : node.kept) {
        to.kept.push_back({to.values.size(), std::move(line.text)});
    }
    node.kept.clear();
    for (auto& child : node.children) {
        TakeKeptLines(*child, to);
    }
}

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

}  // namespace RegistryInternal
