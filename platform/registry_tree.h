// registry_tree.h: the registry in memory, without its file or its text form: keys in creation
// order, each with its values in creation order and the lines of the file kept beside them as they
// stand; the name rules; and the operations that text parsed from .reg form applies to a tree.
// Plain data and functions: the registry store holds the only tree and guards it with its lock.
#pragma once
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry_store.h"
#include "platform/text_case.h"

namespace RegistryInternal {

// ---- names: matched without regard to (ASCII) case, kept as created

char FoldCase(char c);
using ::EqualNoCase;
bool StartsWithNoCase(std::string_view text, std::string_view prefix);
// Splits a key path at backslashes, dropping empty components. False for a name no key may have.
bool SplitPath(std::string_view path, std::vector<std::string>& parts);
std::string JoinPath(const std::vector<std::string>& parts);

// ---- the tree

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

// One step of .reg text: what a section line, a value line or a kept line asks for.
struct Operation {
    enum Kind { kCreateKey, kDeleteKey, kSetValue, kDeleteValue, kKeepLine } kind;
    std::vector<std::string> key;  // kKeepLine: the key of the section the line stands in
    RegistryValue value;           // kSetValue; value.name for kDeleteValue; data: kKeepLine's text
};

Node* Find(Node& root, const std::vector<std::string>& parts);
// The key, made with any missing parents (`changed` set when something was made).
Node* Create(Node& root, const std::vector<std::string>& parts, bool& changed);
// Moves the kept lines of `node` and every key below it to the end of `to`.
void TakeKeptLines(Node& node, Node& to);
// Removes the key with its subtree. Lines kept in it go to its parent: deleting a key never deletes
// text that was never understood.
bool Remove(Node& root, const std::vector<std::string>& parts);
// Erases the value of that name, keeping each kept line beside the values it stood between.
bool EraseValue(Node& node, std::string_view valueName);
// Sets the value; an existing one keeps the spelling of its name.
void SetValue(Node& node, const RegistryValue& value, bool& changed);
// Applies parsed operations in order.
void Apply(Node& root, const std::vector<Operation>& ops, bool& changed);

}  // namespace RegistryInternal
