// login_state.h: who is logged in at the host's console, the process-wide role every part checks.
#pragma once
#include <cstdint>

inline constexpr std::int32_t kLoginNobody = 0;
inline constexpr std::int32_t kLoginUser = 1;
inline constexpr std::int32_t kLoginAdministrator = 2;

// Written on the user-interface thread (start-up, login result, log-out); readable from any thread.
std::int32_t GetLoginState();
void SetLoginState(std::int32_t state);
