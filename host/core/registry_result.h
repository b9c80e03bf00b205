// registry_result.h: the host's message for a failed registry call, and the words that say which key
// or value it concerns.
#pragma once
#include <cstddef>
#include <string>

#include "platform/registry_hive.h"

// 0: true. 5: shows "Access Denied in Reading Registry Key"; any other code: "Error in Reading Registry
// Key"; both false. A non-empty `detail` (RegistryFailureText) is shown with the message, after it. The
// user-interface thread only.
bool CheckRegistryResult(DWORD code, const std::string& detail = "");

// The result code a read gives for a value longer than the caller's buffer (ERROR_MORE_DATA).
inline constexpr DWORD kRegistryMoreData = 234;

// What a failed read of `key_path` (a full path below the hive) was, in the words an operator acts on:
// "<key>: no such key", "<key>: no value <value>", "<key>: value <value> is not a DWORD", ... An empty
// `value` is the key itself. `type` ("string", "DWORD") and `max_chars` say what the value must be.
std::string RegistryFailureText(DWORD code, const std::string& key_path, const std::string& value = "",
                                const char* type = nullptr, std::size_t max_chars = 0);
