// registry_tree.h: the registry in memory, without its file or its text form: keys in creation
// order, each with its values in creation order and the lines of the file kept beside them as they
// stand; the name rules; and the operations that text parsed from .reg form applies to a tree.
// Plain data and functions: the registry store holds the only tree and guards it with its lock.
// Nothing here recurses: a tree from a hostile file costs no stack.
#pragma once
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry_store.h"
#include "platform/text_case.h"

namespace RegistryInternal {

// ---- names: matched without regard to (ASCII) case, kept as created

// Keys deeper than this are refused, and a key line reaching deeper is a damaged line: each level
// of a path is written again in every key line below it.
inline constexpr size_t kMaxKeyDepth = 64;

char FoldCase(char c);
std::string FoldedName(std::string_view name);
using ::EqualNoCase;
bool StartsWithNoCase(std::string_view text, std::string_view prefix);
// Splits a key path at backslashes, dropping empty components. False for a name no key may have
// (including a top-level key named like the hive, whose subkeys' lines would lose a level).
bool SplitPath(std::string_view path, std::vector<std::string>& parts);
std::string JoinPath(const std::vector<std::string>& parts);

// ---- the tree

// A line of the file that is kept as it stands: a comment, or a damaged line that no write may drop.
struct KeptLine {
    size_t before = 0;  // written before the value of this index (after all values when none is left)
    std::string text;
};

// One key. Subkeys and values are found by name through an index, in logarithmic time.
class Node {
public:
    std::string name;
    // Lines that mean nothing wherever they stand (comments, bad value lines), in file order;
    // `before` never decreases.
    std::vector<KeptLine> kept;
    // Unused blocks: a damaged or deleting key line with the lines below it up to the next key line.
    // Written after every value of the key, so that no value written later lands inside a block.
    std::vector<std::string> unused;

    const std::vector<RegistryValue>& Values() const { return m_Values; }
    const std::vector<std::unique_ptr<Node>>& Children() const { return m_Children; }  // creation order

    Node* Child(std::string_view childName) const;
    Node* AddChild(std::string_view childName);  // the caller has checked that none has that name
    std::unique_ptr<Node> DetachChild(std::string_view childName);
    RegistryValue* Value(std::string_view valueName);
    void AddValue(const RegistryValue& value);  // the caller has checked that none has that name
    // Erases the value of that name, keeping each kept line beside the values it stood between.
    bool EraseValue(std::string_view valueName);
    // Takes over the values and subkeys of `from`, dropping its own.
    void TakeValuesAndChildren(Node& from);
    // Every key below this one, parents before children, each with its depth below this key (1..).
    void ForEachBelow(const std::function<void(Node& node, size_t depth)>& visit);

private:
    std::vector<RegistryValue> m_Values;                      // creation order
    std::map<std::string, size_t, std::less<>> m_ValueIndex;  // folded name -> index in m_Values
    std::vector<std::unique_ptr<Node>> m_Children;            // creation order
    std::map<std::string, Node*, std::less<>> m_ChildIndex;   // folded name -> child
};

// One step of .reg text: what a section line, a value line or a kept line asks for. Values and kept
// lines belong to the key the last kCreateKey opened (kept lines before any key: to the hive).
struct Operation {
    enum Kind { kCreateKey, kDeleteKey, kSetValue, kDeleteValue, kKeepLine, kKeepUnusedLine } kind;
    std::vector<std::string> key;  // kCreateKey, kDeleteKey
    RegistryValue value;           // kSetValue; value.name for kDeleteValue; data: a kept line's text
};

Node* Find(Node& root, const std::vector<std::string>& parts);
// The key, made with any missing parents (`changed` set when something was made).
Node* Create(Node& root, const std::vector<std::string>& parts, bool& changed);
// Moves the kept lines of `node` and every key below it to the end of `to`.
void TakeKeptLines(Node& node, Node& to);
// Removes the key with its subtree. Lines kept in it go to its parent: deleting a key never deletes
// text that was never understood.
bool Remove(Node& root, const std::vector<std::string>& parts);
// Sets the value; an existing one keeps the spelling of its name.
void SetValue(Node& node, const RegistryValue& value, bool& changed);
// Applies parsed operations in order.
void Apply(Node& root, const std::vector<Operation>& ops, bool& changed);

}  // namespace RegistryInternal
