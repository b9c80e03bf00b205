// registry_text_fuzz.cpp: libFuzzer entry for the registry file's text. Any text, read as the
// registry file is read, written and read again, gives the same live keys and values and the same
// kept lines; a value written to any key reads back from that key after the next read.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry_text.h"
#include "platform/registry_tree.h"

namespace {

using namespace RegistryInternal;

void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

Node Read(std::string_view text) {
    std::vector<Operation> ops;
    std::vector<std::string> errors;
    Check(ParseText(text, false, ops, errors));
    Node root;
    bool changed = false;
    Apply(root, ops, changed);
    return root;
}

bool SameValue(const RegistryValue& a, const RegistryValue& b) {
    return a.name == b.name && a.type == b.type &&
           (a.type == RegistryValueType::kDword ? a.number == b.number : a.data == b.data);
}

bool SameKey(const Node& a, const Node& b) {
    if (a.name != b.name || a.Values().size() != b.Values().size() || a.kept.size() != b.kept.size() ||
        a.unused != b.unused || a.Children().size() != b.Children().size()) {
        return false;
    }
    for (size_t i = 0; i < a.Values().size(); ++i) {
        if (!SameValue(a.Values()[i], b.Values()[i])) {
            return false;
        }
    }
    for (size_t i = 0; i < a.kept.size(); ++i) {
        if (a.kept[i].before != b.kept[i].before || a.kept[i].text != b.kept[i].text) {
            return false;
        }
    }
    return true;
}

// Both trees key by key in the same order (the walk has a stack of its own, like the code under test).
bool SameTree(Node& a, Node& b) {
    if (!SameKey(a, b)) {
        return false;
    }
    std::vector<Node*> left;
    std::vector<Node*> right;
    a.ForEachBelow([&left](Node& node, size_t) { left.push_back(&node); });
    b.ForEachBelow([&right](Node& node, size_t) { right.push_back(&node); });
    if (left.size() != right.size()) {
        return false;
    }
    for (size_t i = 0; i < left.size(); ++i) {
        if (!SameKey(*left[i], *right[i])) {
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    Node first = Read(text);
    const std::string written = Serialize(first);
    Node second = Read(written);
    Check(SameTree(first, second));
    Check(Serialize(second) == written);

    // A value written to the last key (or a fresh one when there is none) reads back from that key.
    std::vector<std::string> path;
    Node* key = nullptr;
    first.ForEachBelow([&](Node& node, size_t depth) {
        path.resize(depth - 1);
        path.push_back(node.name);
        key = &node;
    });
    bool changed = false;
    if (key == nullptr) {
        path = {"Fuzz"};
        key = Create(first, path, changed);
    }
    RegistryValue probe;
    probe.name = "fuzz probe";
    probe.data = "written";
    SetValue(*key, probe, changed);
    Node third = Read(Serialize(first));
    Node* found = Find(third, path);
    Check(found != nullptr);
    const RegistryValue* read = found->Value(probe.name);
    Check(read != nullptr && read->data == probe.data);
    return 0;
}
