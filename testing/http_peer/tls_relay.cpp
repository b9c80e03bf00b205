#include "testing/http_peer/tls_relay.h"

#include <fcntl.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace test_peers {

namespace {

// A handshake that does not finish in this time (real time, as the peer keeps) ends the connection.
constexpr int kHandshakeLimitMs = 5000;

// Takes the oldest error from the calling thread's OpenSSL error queue and prefixes it with
// `step`; the text is cut to fit the 256-byte buffer.
std::string OpenSslErrorText(const char* step) {
    char text[256] = {};
    ERR_error_string_n(ERR_get_error(), text, sizeof(text));
    return std::string(step) + ": " + text;
}

// A self-signed certificate for 127.0.0.1 on `key`; null on failure.
X509* SelfSignedCertificate(EVP_PKEY* key) {
    X509* cert = X509_new();
    if (cert == nullptr) {
        return nullptr;
    }
    X509V3_CTX extensions;
    X509V3_set_ctx_nodb(&extensions);
    X509V3_set_ctx(&extensions, cert, cert, nullptr, nullptr, 0);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_EXTENSION* alt_name = nullptr;
    // The chain stops at the first failed call, so alt_name stays null unless its step ran.
    // Version 2 is X.509 v3, which the subjectAltName extension needs, and setting the issuer to
    // the subject name makes the certificate self-signed.
    const bool made =
        X509_set_version(cert, 2) == 1 && ASN1_INTEGER_set(X509_get_serialNumber(cert), 1) == 1 &&
        X509_gmtime_adj(X509_getm_notBefore(cert), -3600) != nullptr &&
        X509_gmtime_adj(X509_getm_notAfter(cert), 86400) != nullptr && X509_set_pubkey(cert, key) == 1 &&
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0) == 1 &&
        X509_set_issuer_name(cert, name) == 1 &&
        (alt_name = X509V3_EXT_conf_nid(nullptr, &extensions, NID_subject_alt_name, "IP:127.0.0.1")) !=
            nullptr &&
        X509_add_ext(cert, alt_name, -1) == 1 && X509_sign(cert, key, EVP_sha256()) > 0;
    // X509_add_ext keeps a copy of its own, so the extension is freed on success and failure
    // alike; freeing null does nothing.
    X509_EXTENSION_free(alt_name);
    if (!made) {
        X509_free(cert);
        return nullptr;
    }
    return cert;
}

// Waits until `fd` has `events` (true) or the stop fd is readable or `limit_ms` passes (false).
bool WaitForSocket(int fd, short events, int stop_fd, int limit_ms) {
    for (;;) {
        pollfd entries[2] = {{fd, events, 0}, {stop_fd, POLLIN, 0}};
        const int ready = ::poll(entries, 2, limit_ms);
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        // A time-out, a poll error other than EINTR, or any event on the stop fd gives false, even
        // when `fd` is ready at the same moment. After EINTR the wait starts over with the full
        // limit.
        return ready > 0 && entries[1].revents == 0 && entries[0].revents != 0;
    }
}

// Waits as OpenSSL asked after `result`; false when the connection is over.
bool WaitAsTlsAsks(SSL* ssl, int result, int fd, int stop_fd, int limit_ms) {
    // Only WANT_READ and WANT_WRITE can be retried; a closed peer, a protocol error or a syscall
    // error ends the connection.
    switch (SSL_get_error(ssl, result)) {
        case SSL_ERROR_WANT_READ:
            return WaitForSocket(fd, POLLIN, stop_fd, limit_ms);
        case SSL_ERROR_WANT_WRITE:
            return WaitForSocket(fd, POLLOUT, stop_fd, limit_ms);
        default:
            return false;
    }
}

// Writes all `size` bytes, waiting without a time limit for room when the socket is full. For
// 20000 bytes of which send takes 16384, the next round sends the remaining 3616. MSG_NOSIGNAL
// turns a closed peer into an error, and a return of 0 gives false.
bool SendPlain(int fd, const char* data, std::size_t size, int stop_fd) {
    while (size > 0) {
        const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
        if (sent > 0) {
            data += sent;
            size -= static_cast<std::size_t>(sent);
        } else if (sent < 0 && errno == EINTR) {
            continue;
        } else if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!WaitForSocket(fd, POLLOUT, stop_fd, -1)) {
                return false;
            }
        } else {
            return false;
        }
    }
    return true;
}

// A partial SSL_write advances the buffer the same way; WANT_READ or WANT_WRITE waits on the
// socket, bounded only by the stop fd.
bool SendTls(SSL* ssl, int fd, const char* data, std::size_t size, int stop_fd) {
    while (size > 0) {
        const int sent = SSL_write(ssl, data, static_cast<int>(size));
        if (sent > 0) {
            data += sent;
            size -= static_cast<std::size_t>(sent);
        } else if (!WaitAsTlsAsks(ssl, sent, fd, stop_fd, -1)) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::unique_ptr<TlsIdentity> TlsIdentity::Make(std::string* error) {
    std::unique_ptr<TlsIdentity> identity(new TlsIdentity());
    auto fail = [&](const std::string& reason) {
        if (error != nullptr) {
            *error = reason;
        }
        return nullptr;
    };
    EVP_PKEY* key = EVP_EC_gen("P-256");
    if (key == nullptr) {
        return fail(OpenSslErrorText("key"));
    }
    X509* cert = SelfSignedCertificate(key);
    SSL_CTX* context = cert == nullptr ? nullptr : SSL_CTX_new(TLS_server_method());
    const bool usable = context != nullptr && SSL_CTX_use_certificate(context, cert) == 1 &&
                        SSL_CTX_use_PrivateKey(context, key) == 1;
    // The context goes into the identity before the checks, so a failed return still frees it
    // through the destructor.
    identity->m_pContext = context;
    std::string reason = usable ? "" : OpenSslErrorText("certificate");
    if (usable) {
        // No session tickets: after its answer nothing more comes on a connection than the answer.
        SSL_CTX_set_num_tickets(context, 0);
        char path[] = "/tmp/vantrell-peer-cert-XXXXXX";
        const int fd = ::mkstemp(path);  // mode 0600
        FILE* file = fd < 0 ? nullptr : ::fdopen(fd, "w");
        if (file == nullptr && fd >= 0) {
            ::close(fd);
        }
        // The path is kept once mkstemp made the file, so the destructor removes it even when
        // writing fails.
        if (fd >= 0) {
            identity->m_strCertificateFile = path;
        }
        const bool written = file != nullptr && PEM_write_X509(file, cert) == 1;
        if ((file != nullptr && std::fclose(file) != 0) || !written) {
            reason = "the certificate file could not be written";
        }
    }
    // The context holds its own references to the certificate and key, so these are released in
    // every case.
    X509_free(cert);
    EVP_PKEY_free(key);
    if (!reason.empty()) {
        return fail(reason);  // the identity's destructor frees what was made
    }
    return identity;
}

TlsIdentity::~TlsIdentity() {
    SSL_CTX_free(m_pContext);
    if (!m_strCertificateFile.empty()) {
        std::remove(m_strCertificateFile.c_str());
    }
}

void RelayTls(ssl_ctx_st* context, int tcp_fd, int plain_fd, int stop_fd,
              const std::atomic<bool>& reset_on_close) {
    // OpenSSL writes with write(2): a client gone must not end the test program with SIGPIPE.
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
    // With non-blocking sockets OpenSSL returns WANT_READ or WANT_WRITE instead of blocking, so
    // every wait goes through poll and can see the stop fd.
    for (const int fd : {tcp_fd, plain_fd}) {
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
    SSL* ssl = SSL_new(context);
    bool open = ssl != nullptr && SSL_set_fd(ssl, tcp_fd) == 1;
    while (open) {
        const int result = SSL_accept(ssl);
        if (result == 1) {
            break;
        }
        // Each wait in the handshake is bounded by kHandshakeLimitMs; a time-out, a stop or a
        // handshake error leaves `open` false and skips the relay.
        open = WaitAsTlsAsks(ssl, result, tcp_fd, stop_fd, kHandshakeLimitMs);
    }
    bool client_sends = true;  // until the client's end closes
    char buffer[16384];
    while (open) {
        pollfd entries[3] = {
            {client_sends ? tcp_fd : -1, POLLIN, 0}, {plain_fd, POLLIN, 0}, {stop_fd, POLLIN, 0}};
        // Bytes OpenSSL already holds are taken before waiting on the socket.
        if (!(client_sends && SSL_pending(ssl) > 0)) {
            // After EINTR every revents is zero, so this round does nothing and the loop polls
            // again.
            if (::poll(entries, 3, -1) < 0 && errno != EINTR) {
                break;
            }
            if (entries[2].revents != 0) {
                break;
            }
        } else {
            // The plain side's revents stays zero here, so it is checked on the next round
            // instead.
            entries[0].revents = POLLIN;
        }
        if (entries[0].revents != 0) {
            const int got = SSL_read(ssl, buffer, sizeof(buffer));
            if (got > 0) {
                open = SendPlain(plain_fd, buffer, static_cast<std::size_t>(got), stop_fd);
            } else {
                const int reason = SSL_get_error(ssl, got);
                if (reason != SSL_ERROR_WANT_READ && reason != SSL_ERROR_WANT_WRITE) {
                    // An end of stream or error from the client drops its poll entry (fd -1) and
                    // half-closes the plain socket, so the request loop sees end of file while its
                    // answer can still go back.
                    client_sends = false;
                    ::shutdown(plain_fd, SHUT_WR);
                }
            }
        }
        if (open && entries[1].revents != 0) {
            const ssize_t got = ::recv(plain_fd, buffer, sizeof(buffer), 0);
            if (got > 0) {
                open = SendTls(ssl, tcp_fd, buffer, static_cast<std::size_t>(got), stop_fd);
            } else if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
                open = false;  // the request loop closed its end
            }
        }
    }
    // No SSL_shutdown: the connection ends without a close_notify.
    SSL_free(ssl);
    // A zero-second linger makes close send an RST instead of a FIN; the flag is read only here,
    // after the relay ended.
    if (reset_on_close) {
        const linger abort{1, 0};
        ::setsockopt(tcp_fd, SOL_SOCKET, SO_LINGER, &abort, sizeof(abort));
    }
    ::close(tcp_fd);
    ::close(plain_fd);
}

}  // namespace test_peers
