// registry_store.h: the registry of one instance, kept as a text file in .reg form.
//
// File: $VANTRELL_HOME/registry.reg (the path is read at every call, so tests can move it).
//   [SOFTWARE\Dunmarrow\Vantrell\System]      one section per key, full path below the hive
//   "Administrator"="ops@example.org"           a string value (REG_SZ, any bytes)
//   "SmtpPort"=dword:00000019                   a DWORD value, eight hex digits
// Every key has its own section, in creation order (a parent before its children), so subkeys
// enumerate in the order they were created. Key and value names match without regard to case and
// keep the case they were created with.
//
// Escaping inside the quotes of names and string data, so that every byte round-trips:
//   \\ backslash   \" quote   \n newline   \r carriage return   \t tab   \0 zero byte
//   \xHH any other byte below 0x20 and 0x7f (two hex digits); bytes 0x20..0x7e except \ and " and
//   bytes 0x80..0xff (Windows-1252 text) stand as they are.
// Import also takes the usual .reg forms: a "HKEY_LOCAL_MACHINE\" prefix on section paths,
// "[-path]" to delete a key, "name"=- to delete a value, @ for the unnamed value, ';' comments.
//
// A line of the file that cannot be understood (a hand edit gone wrong, a key line without its ']')
// is not used, is named on standard error with every other such line whenever the file is read, and
// is written back as it stands, in its place, by every later write: a write never drops text. The
// lines below a damaged key line belong to no key and are kept the same way, in one block after the
// values of the key above, so that no value written later lands among them. Deletions ("[-path]",
// "name"=-) and key lines more than 64 levels deep are damaged lines in the file. Comments are kept.
//
// Writes: under an flock on registry.reg.lock the file is read afresh, changed, written to a temporary
// file, fsynced and renamed over the old one, so concurrent writers in several processes lose nothing
// and readers never see half a file. Reads use a cached copy that is reloaded when the file changed.
// Safe from any thread of any process.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry_hive.h"

enum class RegistryValueType { kString, kDword };

struct RegistryValue {
    std::string name;  // as created
    RegistryValueType type = RegistryValueType::kString;
    std::string data;  // kString: the stored bytes, as written (may hold a terminating zero)
    DWORD number = 0;  // kDword
};

// Process-wide; every function below may be called from any thread. Result codes are those of
// registry_hive.h: kRegistrySuccess, kRegistryNotFound, kRegistryAccessDenied, kRegistryIoFailed, ...
// `path` is a full key path below the hive with backslashes ("SOFTWARE\\Dunmarrow\\Vantrell\\System");
// "" is the hive itself, which always exists. Empty path components are ignored.
namespace RegistryStore {

// The registry file of the current instance folder.
std::string FilePath();

// Reads the file when it changed since the last read. Success when it could be read (or is missing: an
// empty registry); otherwise the code of the failed read and, in `reason`, "cannot read <path>:
// <system's words>", which is not written to standard error: the caller says it.
DWORD CheckReadable(std::string& reason);

DWORD OpenKey(const std::string& path);    // success when the key exists
DWORD CreateKey(const std::string& path);  // creates the key and any missing parents

// The value as stored. kRegistryNotFound when the key or the value is missing.
DWORD ReadValue(const std::string& path, const std::string& name, RegistryValue& value);
DWORD WriteString(const std::string& path, const std::string& name, const std::string& bytes);
DWORD WriteDword(const std::string& path, const std::string& name, DWORD number);
DWORD DeleteValue(const std::string& path, const std::string& name);
DWORD DeleteKey(const std::string& path);  // with every key below it
// In one write: `to` (created when missing, keeping its name and place) gets the values and subkeys
// of `from`, losing its own; then `from` is deleted.
DWORD MoveKey(const std::string& from, const std::string& to);

DWORD EnumSubKeys(const std::string& path, std::vector<std::string>& names);  // creation order
DWORD CountSubKeys(const std::string& path, DWORD& count);
DWORD EnumValues(const std::string& path, std::vector<RegistryValue>& values);  // creation order

// The key and everything below it as .reg text ("" exports the whole registry).
DWORD ExportText(const std::string& path, std::string& text);
// Merges .reg text into the registry in one write. On a syntax error nothing is written,
// kRegistryInvalidParameter is returned and `error` names every bad line.
DWORD ImportText(const std::string& text, std::string& error);

// `bytes` escaped as inside the quotes of .reg text (the rules above), without the quotes.
std::string EscapeRegistryText(std::string_view bytes);

// Test hook: every open, read and write of the key and the keys below it gives
// kRegistryAccessDenied in this process. Matching ignores case.
void DenyAccessForTest(const std::string& path);
void ClearDeniedForTest();

}  // namespace RegistryStore
