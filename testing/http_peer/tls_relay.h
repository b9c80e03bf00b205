// tls_relay.h: the HTTPS side of the HTTP peer. A throwaway self-signed certificate for 127.0.0.1,
// made when the peer starts, and a relay that speaks TLS on an accepted connection and plain bytes to
// the peer's own request loop, so the peer serves HTTPS exactly as it serves HTTP.
//
// The relay ends a connection the way a gateway that crashed or was cut off does: when the request
// loop closes its end, the TCP connection is closed (or reset, when the loop asked for that) without
// a TLS close_notify.
#pragma once
#include <atomic>
#include <memory>
#include <string>

struct ssl_ctx_st;

namespace test_peers {

class TlsIdentity {
public:
    // A new key and certificate (for "127.0.0.1", valid from an hour ago for a day), the certificate
    // written to a file of its own (mode 0600) for the client to trust. Null, with the reason in
    // `error`, when OpenSSL could not make them.
    static std::unique_ptr<TlsIdentity> Make(std::string* error);
    ~TlsIdentity();  // removes the file
    TlsIdentity(const TlsIdentity&) = delete;
    TlsIdentity& operator=(const TlsIdentity&) = delete;

    ssl_ctx_st* ServerContext() const { return m_pContext; }
    const std::string& CertificateFile() const { return m_strCertificateFile; }

private:
    TlsIdentity() = default;
    ssl_ctx_st* m_pContext = nullptr;
    std::string m_strCertificateFile;
};

// Runs a connection's TLS side until either end closes or `stop_fd` becomes readable: the handshake
// on `tcp_fd`, then what the client sends, decrypted, to `plain_fd`, and what comes from `plain_fd`
// to the client. Closes both sockets when it ends, the TCP one without a close_notify, and with a
// reset (RST) when `reset_on_close` is set by then.
void RelayTls(ssl_ctx_st* context, int tcp_fd, int plain_fd, int stop_fd,
              const std::atomic<bool>& reset_on_close);

}  // namespace test_peers
