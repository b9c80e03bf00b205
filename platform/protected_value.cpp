/*
 * Seals and opens password values with libsodium secretbox under a 32-byte machine key kept in a
 * file. EnsureMachineKey, and ProtectValue when no key file exists, create the key; a key file
 * that exists but cannot be used is never replaced. ProtectValue and UnprotectValue load the key
 * from disk on every call into a MachineKey that wipes itself. Failures go to the function set
 * through SetProtectedValueLog, or to stderr. SodiumReady initialises libsodium once and is
 * checked before any cryptographic step.
 */
#include "platform/protected_value.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "platform/instance_home.h"
#include "platform/system_error.h"

namespace {

constexpr size_t kKeyBytes = crypto_secretbox_KEYBYTES;
static_assert(kKeyBytes == 32);

// Read on every Log call; nullptr selects stderr.
std::atomic<ProtectedValueLog> g_Log{nullptr};

void Log(const std::string& line) {
    ProtectedValueLog log = g_Log.load();
    if (log != nullptr) {
        log(line);
    } else {
        std::fprintf(stderr, "protected value: %s\n", line.c_str());
    }
}

// Reads errno when called, so callers invoke it right after the failing system call.
void LogSystemError(const std::string& step, const std::string& path) {
    Log(step + " " + path + ": " + SystemErrorText(errno));
}

// call_once runs sodium_init a single time, even when first calls come at once; the result is then
// returned on every call.
bool SodiumReady() {
    static std::once_flag once;
    static bool ready = false;
    std::call_once(once, [] {
        ready = sodium_init() >= 0;
        if (!ready) {
            Log("the crypto library could not be initialised");
        }
    });
    return ready;
}

std::string KeyFolder() {
    return InstancePath("keys");
}

std::string KeyPath() {
    return InstancePath("keys/machine.key");
}

// Wipes the key bytes when it goes out of scope.
struct MachineKey {
    unsigned char bytes[kKeyBytes];
    MachineKey() = default;
    ~MachineKey() { sodium_memzero(bytes, sizeof bytes); }
    MachineKey(const MachineKey&) = delete;
    MachineKey& operator=(const MachineKey&) = delete;
};

enum class KeyState { kLoaded, kMissing, kBroken };

// ENOENT is kMissing and is not logged, because callers then create the key. Any other open or
// read error, or a size other than 32 bytes, is kBroken and logged. The buffer holds one byte more
// than a key, so a 40-byte file stops at 33 read and a 5-byte file stops at end of file; both fail
// the size check.
KeyState LoadKey(MachineKey& key) {
    std::string path = KeyPath();
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) {
            return KeyState::kMissing;
        }
        LogSystemError("cannot open the machine key", path);
        return KeyState::kBroken;
    }
    unsigned char extra[kKeyBytes + 1];
    size_t have = 0;
    for (;;) {
        ssize_t got = ::read(fd, extra + have, sizeof extra - have);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            LogSystemError("cannot read the machine key", path);
            ::close(fd);
            sodium_memzero(extra, sizeof extra);
            return KeyState::kBroken;
        }
        if (got == 0 || (have += static_cast<size_t>(got)) == sizeof extra) {
            break;
        }
    }
    ::close(fd);
    bool good = have == kKeyBytes;
    if (good) {
        std::memcpy(key.bytes, extra, kKeyBytes);
    } else {
        Log("the machine key " + path + " is not " + std::to_string(kKeyBytes) + " bytes long");
    }
    sodium_memzero(extra, sizeof extra);
    return good ? KeyState::kLoaded : KeyState::kBroken;
}

// Loops over partial writes; a write that returns 0 counts as failure, so the loop cannot spin
// forever.
bool WriteAll(int fd, const unsigned char* bytes, size_t size) {
    while (size > 0) {
        ssize_t put = ::write(fd, bytes, size);
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put <= 0) {
            return false;
        }
        bytes += put;
        size -= static_cast<size_t>(put);
    }
    return true;
}

// Writes a new key to a private temporary file, then links it into place: link never replaces an
// existing key, and no reader ever sees a half-written one.
bool CreateKey() {
    std::string folder = KeyFolder();
    // An existing folder is accepted, and chmod then sets it to 0700 whatever mode it had.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        LogSystemError("cannot create the key folder", folder);
        return false;
    }
    if (::chmod(folder.c_str(), 0700) != 0) {
        LogSystemError("cannot restrict the key folder", folder);
        return false;
    }
    std::string path = KeyPath();
    // A name of its own for every attempt, so that concurrent creators never share a file.
    std::string temporary = path + ".new.XXXXXX";
    // mkostemp replaces XXXXXX inside temporary, so temporary then names the file it created.
    int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        LogSystemError("cannot create a temporary key file beside", path);
        return false;
    }
    MachineKey key;
    randombytes_buf(key.bytes, sizeof key.bytes);
    // fsync before link gets the key bytes to disk before the key name can point at them.
    bool written = ::fchmod(fd, 0600) == 0 && WriteAll(fd, key.bytes, sizeof key.bytes) && ::fsync(fd) == 0;
    if (!written) {
        LogSystemError("cannot write", temporary);
    }
    ::close(fd);
    // EEXIST means another creator linked its key first; this counts as success, and the caller's
    // next LoadKey reads that key.
    bool linked = written && (::link(temporary.c_str(), path.c_str()) == 0 || errno == EEXIST);
    if (written && !linked) {
        LogSystemError("cannot put the machine key in place at", path);
    }
    ::unlink(temporary.c_str());
    int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);  // the new name must survive a crash with the values sealed under it
        ::close(dir);
    }
    return linked;
}

std::string ToBase64(const unsigned char* bytes, size_t size) {
    const int variant = sodium_base64_VARIANT_ORIGINAL;
    // The encoded length includes the terminating NUL, which the resize to strlen removes.
    std::string text(sodium_base64_encoded_len(size, variant), '\0');
    sodium_bin2base64(text.data(), text.size(), bytes, size, variant);
    text.resize(std::strlen(text.c_str()));
    return text;
}

bool FromBase64(const std::string& text, std::string& bytes) {
    // Decoded bytes never outnumber the text's characters, so this buffer is large enough.
    bytes.assign(text.size(), '\0');
    size_t size = 0;
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), text.data(),
                          text.size(), nullptr, &size, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0) {
        return false;
    }
    bytes.resize(size);
    return true;
}

}  // namespace

void SetProtectedValueLog(ProtectedValueLog log) {
    g_Log.store(log);
}

bool EnsureMachineKey() {
    if (!SodiumReady()) {
        return false;
    }
    MachineKey key;
    switch (LoadKey(key)) {
        case KeyState::kLoaded:
            return true;
        case KeyState::kBroken:
            return false;  // never replace it: values sealed with it would be lost for good
        case KeyState::kMissing:
            break;
    }
    // Reloads after creating, so a key linked by a concurrent creator is the one checked.
    return CreateKey() && LoadKey(key) == KeyState::kLoaded;
}

bool IsProtectedValue(const std::string& stored) {
    // A string shorter than the prefix compares unequal, so "" and "prot" count as plain text.
    return stored.compare(0, std::strlen(kProtectedPrefix), kProtectedPrefix) == 0;
}

std::string ProtectValue(const std::string& clear) {
    if (clear.empty() || !SodiumReady()) {
        return "";
    }
    MachineKey key;
    KeyState state = LoadKey(key);
    // Only a missing key leads to creation; a broken one is left alone and the value is refused.
    if (state == KeyState::kMissing && EnsureMachineKey()) {
        state = LoadKey(key);
    }
    if (state != KeyState::kLoaded) {
        Log("a value could not be protected: no usable machine key");
        return "";
    }
    // The layout is nonce, then MAC, then cipher text; "quilt" takes 24 + 16 + 5 = 45 bytes, 60
    // base64 characters, 66 with the prefix.
    std::string sealed(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + clear.size(), '\0');
    auto* nonce = reinterpret_cast<unsigned char*>(sealed.data());
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
                          reinterpret_cast<const unsigned char*>(clear.data()), clear.size(), nonce,
                          key.bytes);
    return kProtectedPrefix + ToBase64(nonce, sealed.size());
}

std::string UnprotectValue(const std::string& stored) {
    if (!IsProtectedValue(stored)) {
        return stored;  // legacy plain text
    }
    if (!SodiumReady()) {
        return "";
    }
    std::string sealed;
    if (!FromBase64(stored.substr(std::strlen(kProtectedPrefix)), sealed)) {
        Log("a protected value is damaged: not base64");
        return "";
    }
    // Without a full nonce and MAC, the size subtractions below would wrap around.
    if (sealed.size() < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) {
        Log("a protected value is damaged: too short");
        return "";
    }
    MachineKey key;
    if (LoadKey(key) != KeyState::kLoaded) {
        Log("a protected value cannot be read: no usable machine key");
        return "";
    }
    const auto* nonce = reinterpret_cast<const unsigned char*>(sealed.data());
    size_t cipherSize = sealed.size() - crypto_secretbox_NONCEBYTES;
    std::string clear(cipherSize - crypto_secretbox_MACBYTES, '\0');
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(clear.data()),
                                   nonce + crypto_secretbox_NONCEBYTES, cipherSize, nonce, key.bytes) != 0) {
        Log("a protected value is damaged or was sealed with another machine key");
        // Wipes the output buffer before discarding it.
        sodium_memzero(clear.data(), clear.size());
        return "";
    }
    return clear;
}
