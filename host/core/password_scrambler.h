// password_scrambler.h: the reversible scramble of console and multicast user passwords as the
// database stores them: one decimal digit and one character per position, made from the installation's
// scramble key, the user id and the password.
#pragma once
#include <string>

// Stateless; safe from any thread.

// The scrambled text of `password` for `user_id` (both trimmed of surrounding white space) under
// `key` (8 upper-case letters). Commutative in id and password; callers pass the id first.
std::string EncryptPassword(const std::string& user_id, const std::string& password, const std::string& key);
// The password back from a scrambled text; a trailing odd character is ignored.
std::string DecryptPassword(const std::string& user_id, const std::string& scrambled, const std::string& key);

// The same with the key of this installation (deployment.conf's ScrambleKey).
std::string EncryptPassword(const std::string& user_id, const std::string& password);
std::string DecryptPassword(const std::string& user_id, const std::string& scrambled);
