// A throw-away certificate authority and server certificate for HTTPS tests: made fresh in
// memory with OpenSSL, never shipped, never reused.

#include <fmt/format.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <memory>

#include "devserver/server.hpp"

namespace qel::devserver {

namespace {

// One deleter for the three C handle types held here; overload resolution picks the matching
// release call. unique_ptr skips it for null, so a failed open or allocation needs no extra care.
struct Free {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
  void operator()(X509* p) const { X509_free(p); }
  void operator()(FILE* p) const { std::fclose(p); }
};
using Key = std::unique_ptr<EVP_PKEY, Free>;
using Cert = std::unique_ptr<X509, Free>;

Key newKey() {
  return Key(EVP_EC_gen("P-256"));
}

// Builds one extension from OpenSSL's configuration text and appends it to cert. The context needs
// both certificates: "hash" reads the subject's public key, "keyid" the issuer's key identifier.
// X509_add_ext stores a copy, so ext is freed here whether or not that worked.
bool addExt(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (ext == nullptr) return false;
  bool ok = X509_add_ext(cert, ext, -1) == 1;
  X509_EXTENSION_free(ext);
  return ok;
}

// Returns null on failure. A null issuer makes the certificate its own issuer, and issuerKey must
// then be its own key. The caller keeps ownership of both keys.
Cert newCert(EVP_PKEY* key, const char* cn, long serial, X509* issuer, EVP_PKEY* issuerKey,
             bool ca) {
  Cert cert(X509_new());
  if (!cert) return nullptr;
  // X.509 counts versions from zero: 2 means v3, which extensions require.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 7L * 24 * 3600);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn),
                             -1, -1, 0);
  X509* self = issuer != nullptr ? issuer : cert.get();
  // Must follow the CN entry, because a self-signed certificate copies its own subject here.
  X509_set_issuer_name(cert.get(), X509_get_subject_name(self));
  bool ok = true;
  if (ca) {
    ok = addExt(cert.get(), self, NID_basic_constraints, "critical,CA:TRUE") &&
         addExt(cert.get(), self, NID_key_usage, "critical,keyCertSign,cRLSign") &&
         addExt(cert.get(), self, NID_subject_key_identifier, "hash");
  } else {
    // Clients match the host they dialled against the alternative names; "IP:::1" is the prefix
    // "IP:" followed by ::1. "keyid:always" fails unless the issuer carries a subject key
    // identifier, which the CA branch adds.
    ok = addExt(cert.get(), self, NID_basic_constraints, "critical,CA:FALSE") &&
         addExt(cert.get(), self, NID_key_usage, "critical,digitalSignature") &&
         addExt(cert.get(), self, NID_ext_key_usage, "serverAuth") &&
         addExt(cert.get(), self, NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1,IP:::1") &&
         addExt(cert.get(), self, NID_authority_key_identifier, "keyid:always");
  }
  if (!ok || X509_sign(cert.get(), issuerKey, EVP_sha256()) == 0) return nullptr;
  return cert;
}

bool writeCert(const std::string& path, X509* cert) {
  std::unique_ptr<FILE, Free> f(std::fopen(path.c_str(), "w"));
  return f && PEM_write_X509(f.get(), cert) == 1;
}

}  // namespace

// The CA is made first because the server certificate takes its issuer name and key identifier
// from it. dir must already exist. The CA's private key is never written out and is freed on
// return.
std::expected<TestPki, std::string> makeTestPki(const std::string& dir) {
  Key caKey = newKey();
  Key serverKey = newKey();
  if (!caKey || !serverKey) return std::unexpected("cannot make keys");
  Cert ca = newCert(caKey.get(), "qel devserver test CA", 1, nullptr, caKey.get(), true);
  if (!ca) return std::unexpected("cannot make the CA certificate");
  Cert server = newCert(serverKey.get(), "localhost", 2, ca.get(), caKey.get(), false);
  if (!server) return std::unexpected("cannot make the server certificate");

  TestPki pki{dir + "/ca.pem", dir + "/server.pem", dir + "/server-key.pem"};
  if (!writeCert(pki.caFile, ca.get()) || !writeCert(pki.certFile, server.get())) {
    return std::unexpected(fmt::format("cannot write certificates into {}", dir));
  }
  std::unique_ptr<FILE, Free> f(std::fopen(pki.keyFile.c_str(), "w"));
  if (!f ||
      PEM_write_PrivateKey(f.get(), serverKey.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1) {
    return std::unexpected(fmt::format("cannot write the key into {}", dir));
  }
  return pki;
}

}  // namespace qel::devserver
