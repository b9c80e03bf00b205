// protected_value.h: password values kept unreadable at rest in the registry.
//
// Protected text is "prot1:" + base64(nonce + crypto_secretbox_easy(clear)), sealed with the
// instance's machine key $VANTRELL_HOME/keys/machine.key (32 random bytes, mode 0600, folder 0700).
// A value without the "prot1:" prefix is legacy plain text. Safe from any thread.
#pragma once
#include <string>

inline constexpr const char* kProtectedPrefix = "prot1:";

// Creates the machine key when it is missing; never replaces an existing one. False when the key
// is missing and cannot be made, or an existing one is unreadable or not 32 bytes (logged).
bool EnsureMachineKey();

// The protected form of `clear`, made with the machine key (created first when missing); "" when
// there is no usable machine key (logged, the secret never).
// An empty clear text stays "" so that an empty password reads as missing, as before.
std::string ProtectValue(const std::string& clear);

// The clear text of a stored value: plain text as is; a protected value decrypted; "" when it is
// damaged or cannot be decrypted with this machine's key (the reason is logged, never the secret).
std::string UnprotectValue(const std::string& stored);

// True when `stored` carries the protected prefix.
bool IsProtectedValue(const std::string& stored);

// Where the reasons for failures go: one line each, without any secret. nullptr (the default)
// writes them to stderr. Set once, before other threads use protected values.
using ProtectedValueLog = void (*)(const std::string& line);
void SetProtectedValueLog(ProtectedValueLog log);
