#include "host/core/login_state.h"

#include <atomic>

namespace {
// Atomic, so any thread reads a whole value; it holds nobody until a login sets it.
std::atomic<std::int32_t> g_nLoginState{kLoginNobody};
}

std::int32_t GetLoginState() {
    return g_nLoginState.load();
}

void SetLoginState(std::int32_t state) {
    g_nLoginState.store(state);
}
