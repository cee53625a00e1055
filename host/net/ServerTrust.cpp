/*
 * Parses a server's DER certificates once, then verifies them against a store built anew for each
 * evaluation. Evaluation takes the first parsed certificate as the server's own and offers the
 * rest as possible intermediates. Anchors set beforehand replace the default store entirely, so
 * they must be in place before evaluate() is called.
 */
#include "host/net/ServerTrust.h"

#include "host/app/AppSettings.h"
#include "host/net/Network.h"

#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>

namespace host {

// Owns one reference to each parsed certificate and releases it on destruction.
struct ServerTrust::Certificates {
    std::vector<X509*> items;
    ~Certificates()
    {
        for (X509* c : items) {
            X509_free(c);
        }
    }
    bool add(const std::string& der)
    {
        // d2i_X509 advances the pointer it is given, so it gets a local one.
        const auto* bytes = reinterpret_cast<const unsigned char*>(der.data());
        X509* certificate = d2i_X509(nullptr, &bytes, static_cast<long>(der.size()));
        if (!certificate) {
            return false;
        }
        items.push_back(certificate);
        return true;
    }
};

ServerTrust::ServerTrust(const std::vector<std::string>& chain, std::string host)
    : _host(std::move(host)), _chain(std::make_unique<Certificates>())
{
    net::prepareTls();
    // An IPv6 host may come in URL brackets, which the address check would not accept: "[::1]" has
    // 5 characters, and substr(1, 3) leaves "::1".
    if (_host.size() > 2 && _host.front() == '[' && _host.back() == ']') {
        _host = _host.substr(1, _host.size() - 2);
    }
    for (const auto& der : chain) {
        _chain->add(der);
    }
}

// Defined here because unique_ptr needs the complete Certificates type to delete it.
ServerTrust::~ServerTrust() = default;

size_t ServerTrust::certificateCount() const
{
    return _chain->items.size();
}

bool ServerTrust::setAnchorCertificates(const std::vector<std::string>& der)
{
    // Parsed into a separate list first, so a failure halfway leaves the earlier anchors in force.
    auto anchors = std::make_unique<Certificates>();
    for (const auto& one : der) {
        if (!anchors->add(one)) {
            return false;
        }
    }
    if (anchors->items.empty()) {
        return false;
    }
    _anchors = std::move(anchors);
    return true;
}

ServerTrust::Result ServerTrust::evaluate() const
{
    if (_chain->items.empty()) {
        return Invalid;
    }
    std::unique_ptr<X509_STORE, void (*)(X509_STORE*)> store(X509_STORE_new(), X509_STORE_free);
    if (_anchors) {
        for (X509* anchor : _anchors->items) {
            X509_STORE_add_cert(store.get(), anchor);
        }
    } else {
        X509_STORE_set_default_paths(store.get());
        const std::string extra = setting("HOST_TLS_CA_FILE");
        if (!extra.empty()) {
            X509_STORE_load_file(store.get(), extra.c_str());
        }
    }
    // Frees only the stack, since the certificates in it still belong to _chain.
    std::unique_ptr<STACK_OF(X509), void (*)(STACK_OF(X509)*)> untrusted(sk_X509_new_null(), [](STACK_OF(X509)* s) { sk_X509_free(s); });
    for (size_t i = 1; i < _chain->items.size(); ++i) {
        sk_X509_push(untrusted.get(), _chain->items[i]);
    }
    std::unique_ptr<X509_STORE_CTX, void (*)(X509_STORE_CTX*)> context(X509_STORE_CTX_new(), X509_STORE_CTX_free);
    if (!context || X509_STORE_CTX_init(context.get(), store.get(), _chain->items[0], untrusted.get()) != 1) {
        return OtherError;
    }
    X509_STORE_CTX_set_purpose(context.get(), X509_PURPOSE_SSL_SERVER);
    X509_VERIFY_PARAM* parameters = X509_STORE_CTX_get0_param(context.get());
    in6_addr address{};
    const bool literal = inet_pton(AF_INET, _host.c_str(), &address) == 1 || inet_pton(AF_INET6, _host.c_str(), &address) == 1;
    if (literal) {
        X509_VERIFY_PARAM_set1_ip_asc(parameters, _host.c_str());
    } else {
        X509_VERIFY_PARAM_set1_host(parameters, _host.c_str(), 0);
    }
    // Every failed verification gives the same result, be it an expired certificate, an unknown
    // issuer or a wrong name.
    return X509_verify_cert(context.get()) == 1 ? Unspecified : RecoverableTrustFailure;
}

} // namespace host
