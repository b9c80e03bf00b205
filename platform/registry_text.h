// registry_text.h: the .reg text form of the registry (the file and what is imported or exported),
// without files: parsing text into operations and writing a tree back as text. The rules of the
// form are told in registry_store.h. Plain functions, safe from any thread.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry_tree.h"

namespace RegistryInternal {

inline constexpr const char* kFileHeader = "Windows Registry Editor Version 5.00";

// `bytes` escaped as inside the quotes of .reg text, without the quotes.
std::string EscapeText(std::string_view bytes);

// The key's section ("[path]", its values and kept lines, a blank line), then its subkeys' sections.
void AppendNode(std::string& out, const Node& node, const std::string& path);
// The whole registry: the header line, the lines kept before any key, every key's section.
std::string Serialize(const Node& root);

// Turns .reg text into operations, in one pass without recursion; every bad line is named in
// `errors` ("line N: why"). Strict (imported text): false when any line is bad. Tolerant (the
// registry file itself): each bad line and each comment becomes a kept line, so that the rest of the
// configuration stays readable and the next write puts the line back where it stood, as it stands.
// There a key line that is damaged, too deep or a deletion ("[-path]") opens an unused block that
// runs to the next usable key line; a value deletion ("name"=-) is a bad line too.
bool ParseText(std::string_view text, bool strict, std::vector<Operation>& ops,
               std::vector<std::string>& errors);

}  // namespace RegistryInternal
