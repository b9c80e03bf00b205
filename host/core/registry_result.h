// registry_result.h: the host's message for a failed registry call.
#pragma once
#include "platform/registry_hive.h"

// 0: true. 5: shows "Access Denied in Reading Registry Key"; any other code: "Error in Reading Registry
// Key"; both false. The user-interface thread only.
bool CheckRegistryResult(DWORD code);

// The result code a read gives for a value longer than the caller's buffer (ERROR_MORE_DATA).
inline constexpr DWORD kRegistryMoreData = 234;
