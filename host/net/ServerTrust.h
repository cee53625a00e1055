#pragma once

#include <memory>
#include <string>
#include <vector>

// A server's certificate chain as met in a TLS handshake, and its evaluation: OpenSSL chain
// verification plus the host-name check, against the system store and HOST_TLS_CA_FILE, or
// against exactly the anchors set on it.
namespace host {

class ServerTrust {
public:
    // The phone's result values; evaluation gives Unspecified on success.
    enum Result { Invalid = 0, Proceed = 1, Deny = 3, Unspecified = 4, RecoverableTrustFailure = 5, FatalTrustFailure = 6, OtherError = 7 };

    // The chain as DER certificates, the server's own first, and the name it must carry.
    ServerTrust(const std::vector<std::string>& chain, std::string host);
    ~ServerTrust();
    ServerTrust(const ServerTrust&) = delete;
    ServerTrust& operator=(const ServerTrust&) = delete;

    // From then on only these anchors count. False, changing nothing, when the list is empty
    // or one of them is not a DER certificate.
    bool setAnchorCertificates(const std::vector<std::string>& der);
    Result evaluate() const;

    const std::string& host() const { return _host; }
    size_t certificateCount() const;

    struct Certificates;

private:
    std::string _host;
    std::unique_ptr<Certificates> _chain;
    std::unique_ptr<Certificates> _anchors; // null: the default store
};

} // namespace host
