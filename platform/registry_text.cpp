/*
 * Turns the registry tree into .reg text and parses such text into a list of operations. Serialize
 * writes the header, then the root's own lines, then each top-level key depth first, one section
 * per key. ParseText reads line by line, making Operations that create or delete keys and set or
 * delete values. In lenient mode, used for the registry file itself, it also makes operations that
 * keep lines it could not use, so a later Serialize writes them back where they stood. EscapeText
 * and ParseQuoted use the same escapes, so any byte string survives a round trip.
 */
#include "platform/registry_text.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <utility>

namespace RegistryInternal {

namespace {

// Both are matched ignoring case and stripped from key paths. The trailing backslash means a bare
// "[HKEY_LOCAL_MACHINE]" is not stripped and is refused separately in ParseText.
constexpr const char* kHivePrefixes[] = {"HKEY_LOCAL_MACHINE\\", "HKLM\\"};

void AppendQuoted(std::string& out, std::string_view bytes) {
    out += '"';
    out += EscapeText(bytes);
    out += '"';
}

// Writes the kept lines whose before is at most upTo and moves next past them. The loop stops at
// the first line past upTo, so kept must be ordered by before: a line with before 2 is written
// ahead of value 2, after the first two values.
void AppendKeptLines(std::string& out, const Node& node, size_t& next, size_t upTo) {
    for (; next < node.kept.size() && node.kept[next].before <= upTo; ++next) {
        out += node.kept[next].text;
        out += '\n';
    }
}

// Unused lines come after every value and kept line of the node, in the order they are stored.
void AppendUnusedLines(std::string& out, const Node& node) {
    for (const auto& line : node.unused) {
        out += line;
        out += '\n';
    }
}

// "[path]", the values with the kept lines between them, the unused blocks, a blank line.
void AppendSection(std::string& out, const Node& node, const std::string& path) {
    out += '[';
    out += path;
    out += "]\n";
    // One cursor into kept for the whole section, so each kept line is written exactly once.
    size_t nextKept = 0;
    const auto& values = node.Values();
    for (size_t i = 0; i < values.size(); ++i) {
        AppendKeptLines(out, node, nextKept, i);
        const RegistryValue& value = values[i];
        if (value.name.empty()) {
            out += '@';
        } else {
            AppendQuoted(out, value.name);
        }
        out += '=';
        if (value.type == RegistryValueType::kDword) {
            char number[16];
            // "dword:" plus eight digits plus the NUL is 15 bytes, which fits in 16; 25 is written
            // as dword:00000019.
            std::snprintf(number, sizeof number, "dword:%08x", value.number);
            out += number;
        } else {
            AppendQuoted(out, value.data);
        }
        out += '\n';
    }
    // SIZE_MAX writes the kept lines that came after the last value.
    AppendKeptLines(out, node, nextKept, SIZE_MAX);
    AppendUnusedLines(out, node);
    out += '\n';
}

// Returns -1 for anything but a hex digit. Upper-case letters are accepted after FoldCase, so 'A'
// gives 10.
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
    // Skips the opening quote.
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
        // A backslash as the last character escapes nothing, so the text is refused.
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
            // Exactly two hex digits must follow: "\x1B" gives byte 27, and "\x4" at the end of
            // the line is refused.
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
            // Any other escape, such as \q, makes the whole quoted text invalid.
            default:
                return false;
        }
    }
    return false;  // no closing quote
}

// True also when pos is at or past the end of the line.
bool OnlySpaceFrom(std::string_view line, size_t pos) {
    for (; pos < line.size(); ++pos) {
        if (line[pos] != ' ' && line[pos] != '\t') {
            return false;
        }
    }
    return true;
}

}  // namespace

// Reverses ParseQuoted. Bytes from 0x80 up pass through as they are, and other control bytes and
// DEL become \x with two upper-case hex digits, so 0x1b becomes \x1B.
std::string EscapeText(std::string_view bytes) {
    std::string out;
    static const char kHex[] = "0123456789ABCDEF";
    for (char c : bytes) {
        // u holds the unsigned value, because char may be signed and bytes from 0x80 up would
        // otherwise compare as negative.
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

void AppendNode(std::string& out, const Node& node, const std::string& path) {
    // Depth first with a stack of its own; children pushed last-first so they come out in order.
    std::vector<std::pair<const Node*, std::string>> stack;
    stack.emplace_back(&node, path);
    while (!stack.empty()) {
        // The pair is moved out before pop_back destroys it.
        auto [key, keyPath] = std::move(stack.back());
        stack.pop_back();
        AppendSection(out, *key, keyPath);
        const auto& children = key->Children();
        for (auto it = children.rbegin(); it != children.rend(); ++it) {
            // Each child's path is its parent's path, a backslash and its name.
            stack.emplace_back(it->get(), keyPath + "\\" + (*it)->name);
        }
    }
}

// The root holds no section of its own. Its kept and unused lines, the lines above the first key,
// are written after the header and before any key, followed by a blank line.
std::string Serialize(const Node& root) {
    std::string out = kFileHeader;
    out += "\n\n";
    if (!root.kept.empty() || !root.unused.empty()) {
        size_t next = 0;
        AppendKeptLines(out, root, next, SIZE_MAX);
        AppendUnusedLines(out, root);
        out += '\n';
    }
    for (const auto& child : root.Children()) {
        AppendNode(out, *child, child->name);
    }
    return out;
}

// In strict mode, used for import, any error makes it return false and no lines are kept. In
// lenient mode it always returns true; every error is still added to errors, and the line becomes
// a kKeepLine or kKeepUnusedLine operation.
bool ParseText(std::string_view text, bool strict, std::vector<Operation>& ops,
               std::vector<std::string>& errors) {
    bool haveKey = false;      // value lines have a key to go to
    bool seenKeyLine = false;  // a key line of any kind came before
    bool seenHeader = false;
    // Why the lines below the last key line are unused, when it was not a usable key line. In the
    // registry file itself every line up to the next usable key line is kept with that key line, as
    // one block: where it stands, and after every value of the key before it.
    const char* unusedBlock = nullptr;
    size_t lineNumber = 0;
    size_t start = 0;
    std::string_view raw;
    // Keeps raw, with any trailing '\r', so a CRLF line is written back exactly as it was read.
    auto keep = [&]() {
        if (!strict) {
            Operation op{unusedBlock != nullptr ? Operation::kKeepUnusedLine : Operation::kKeepLine, {}, {}};
            op.value.data = raw;
            ops.push_back(std::move(op));
        }
    };
    // Records "line N: what" and then keeps the line as keep() does.
    auto fail = [&](const char* what) {
        errors.push_back("line " + std::to_string(lineNumber) + ": " + what);
        keep();
    };
    std::vector<std::string> key;
    while (start < text.size()) {
        // A last line without a newline is taken whole.
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        raw = text.substr(start, end - start);
        std::string_view line = raw;
        start = end + 1;
        ++lineNumber;
        // The '\r' is stripped only from the view that gets parsed, not from raw.
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        size_t first = line.find_first_not_of(" \t");
        // Blank lines are neither parsed nor kept; Serialize writes its own blank lines.
        if (first == std::string_view::npos) {
            continue;
        }
        if (line[first] == ';') {
            keep();
            continue;
        }
        line.remove_prefix(first);
        // Any key line first ends the previous key, so lines after a damaged key line can never be
        // added to the key before it.
        if (line[0] == '[') {
            seenKeyLine = true;
            haveKey = false;
            unusedBlock = nullptr;
            // The last ']' closes the path, and only spaces or tabs may follow it.
            size_t close = line.rfind(']');
            if (close == std::string_view::npos || !OnlySpaceFrom(line, close + 1)) {
                unusedBlock = "a value under a damaged key line";
                fail("a key line must end with ']'");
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
            // Refuses the bare hive name, a path SplitPath rejects, or a path with no components.
            if (EqualNoCase(path, "HKEY_LOCAL_MACHINE") || !SplitPath(path, key) || key.empty()) {
                unusedBlock = "a value under a damaged key line";
                fail("not a usable key path");
                continue;
            }
            if (remove && !strict) {
                // The file is written whole by every write and never holds a deletion: one there is a
                // hand edit, and what stands below it must not come alive in the key above.
                unusedBlock = "a value under a key deletion line";
                fail("a key deletion, not used in the registry file");
                continue;
            }
            // After a deletion haveKey stays false, so a value line that follows is an error.
            ops.push_back({remove ? Operation::kDeleteKey : Operation::kCreateKey, key, {}});
            haveKey = !remove;
            continue;
        }
        if (line[0] != '"' && line[0] != '@') {
            // A header is skipped only before any key line, and only once.
            if (!seenKeyLine && !seenHeader &&
                (StartsWithNoCase(line, "Windows Registry Editor") || StartsWithNoCase(line, "REGEDIT4"))) {
                seenHeader = true;
                continue;
            }
            fail("neither a key nor a value");
            continue;
        }
        if (!haveKey) {
            // Reports why there is no key: the line is under a damaged key line, under a deletion
            // line, or before any key.
            fail(unusedBlock != nullptr ? unusedBlock : "a value before any key");
            continue;
        }
        Operation op{Operation::kSetValue, {}, {}};
        size_t pos = 0;
        // '@' is the unnamed value; the name stays empty.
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
            // Only spaces may follow the closing quote of the data.
            good = ParseQuoted(line, dataPos, op.value.data) && OnlySpaceFrom(line, dataPos);
            op.value.type = RegistryValueType::kString;
        } else if (StartsWithNoCase(data, "dword:")) {
            std::string_view digits = data.substr(6);
            while (!digits.empty() && (digits.back() == ' ' || digits.back() == '\t')) {
                digits.remove_suffix(1);
            }
            // One to eight hex digits, so the number cannot overflow a DWORD: dword:ffffffff is
            // the largest, and nine digits such as 123456789 are refused.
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
            if (!strict) {
                fail("a value deletion, not used in the registry file");
                continue;
            }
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

}  // namespace RegistryInternal
