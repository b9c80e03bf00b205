// registry_hive.h: the few Win32 registry names that callers of the registry keep using.
// Only the local-machine hive exists; it is the registry file of the instance folder.
#pragma once
#include <cstdint>

using DWORD = std::uint32_t;

// Opaque handle of a root hive. Callers only pass it on; nothing dereferences it.
enum class HKEY : std::uint32_t {};
inline constexpr HKEY HKEY_LOCAL_MACHINE = HKEY{0x80000002u};

// Result codes of registry calls, with the Win32 numbers callers branch on.
inline constexpr DWORD kRegistrySuccess = 0;            // ERROR_SUCCESS
inline constexpr DWORD kRegistryNotFound = 2;           // ERROR_FILE_NOT_FOUND: key or value missing
inline constexpr DWORD kRegistryAccessDenied = 5;       // ERROR_ACCESS_DENIED
inline constexpr DWORD kRegistryInvalidHandle = 6;      // ERROR_INVALID_HANDLE: no key open
inline constexpr DWORD kRegistryInvalidParameter = 87;  // ERROR_INVALID_PARAMETER: unusable name
inline constexpr DWORD kRegistryIoFailed = 1016;  // ERROR_REGISTRY_IO_FAILED: the file could not be written
inline constexpr DWORD kRegistryEncryptionFailed = 6000;  // ERROR_ENCRYPTION_FAILED: a value not protected
