/*
 * Creates a certificate authority for each TestAuthority object: an EC P-256 key and a self-signed
 * CA certificate, written as ca.pem into a new temporary folder. issue() then makes server
 * certificates for given subject alternative names, signs them with the CA key and writes each
 * with its own new key as PEM files named after the caller's label. Certificates are valid from an
 * hour ago for a day, or already expired. The folder and everything in it are removed with the
 * object, which is why copying is deleted.
 */
#pragma once
// Certificate authorities and server certificates made at run time, in a temporary folder that
// goes with the object: no key material lives in the tree.
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

namespace test_tls {

struct CertificateFiles {
  std::string cert;
  std::string key;
};

/// A CA of its own and the certificates it issues.
class TestAuthority {
 public:
  // folder_ is declared first, so the folder exists before the body writes ca.pem into it.
  TestAuthority() : folder_(make_folder()) {
    key_.reset(EVP_EC_gen("P-256"));
    // Named after its folder: a CA that shares a trusted CA's name would fail its signature instead.
    cert_ = sign(make_cert("Test CA " + folder_.filename().string(), false), key_.get(), true);
    // A null key writes only the certificate; the CA's private key stays in key_ and never reaches
    // disk.
    write(cert_.get(), nullptr, "ca");
  }
  ~TestAuthority() {
    std::error_code ignored;
    // The error_code overload keeps the destructor from throwing; a failed removal is ignored.
    std::filesystem::remove_all(folder_, ignored);
  }
  TestAuthority(const TestAuthority&) = delete;
  TestAuthority& operator=(const TestAuthority&) = delete;

  /// The CA's certificate, to trust.
  std::string ca_file() const { return (folder_ / "ca.pem").string(); }

  /// A server certificate for `alt_names` ("DNS:localhost,IP:127.0.0.1"), valid for a day or
  /// expired an hour ago; `file` names its files.
  CertificateFiles issue(const std::string& file, const std::string& alt_names, bool expired = false) {
    // Each issued certificate gets a new key, whose private half is written beside the
    // certificate.
    const Key key(EVP_EC_gen("P-256"));
    Cert cert = make_cert(file, expired);
    // The issuer is set to the CA's subject and the signature below uses the CA key key_, so the
    // certificate chains to ca.pem.
    X509_set_issuer_name(cert.get(), X509_get_subject_name(cert_.get()));
    X509_set_pubkey(cert.get(), key.get());
    // cert_ is set by now, so add_extension gives the CA certificate as issuer in the extension
    // context.
    add_extension(cert.get(), NID_subject_alt_name, alt_names);
    if (!X509_sign(cert.get(), key_.get(), EVP_sha256())) throw std::runtime_error("signing failed");
    // Issuing twice under the same file name overwrites the earlier files.
    return write(cert.get(), key.get(), file);
  }

 private:
  struct Free {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
    void operator()(X509* cert) const { X509_free(cert); }
    void operator()(std::FILE* file) const { std::fclose(file); }
  };
  using Key = std::unique_ptr<EVP_PKEY, Free>;
  using Cert = std::unique_ptr<X509, Free>;

  // mkdtemp replaces the trailing XXXXXX in place with a unique suffix and creates the folder. The
  // edited pattern becomes the path.
  static std::filesystem::path make_folder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tarnel-tls-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("no temporary folder");
    return pattern;
  }

  Cert make_cert(const std::string& common_name, bool expired) {
    Cert cert(X509_new());
    // Version value 2 means X.509 v3, since the field counts from zero; v3 is needed for the
    // extensions added later.
    X509_set_version(cert.get(), 2);
    // The serial comes from a counter, so certificates from one authority never share a number.
    // The CA takes 1, and the first issued certificate takes 2.
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), ++serial_);
    const long hour = 3600;
    // Normal certificates run from an hour ago to 24 hours ahead. Expired ones run from two hours
    // ago to one hour ago, so they are already past their end.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), expired ? -2 * hour : -hour);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), expired ? -hour : 24 * hour);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(common_name.c_str()),
                               -1, -1, 0);
    return cert;
  }

  // Self-signed: the issuer is the certificate's own subject and it is signed with its own key.
  // authority adds critical CA and key-usage extensions so that verifiers accept it as a signer.
  Cert sign(Cert cert, EVP_PKEY* key, bool authority) {
    X509_set_issuer_name(cert.get(), X509_get_subject_name(cert.get()));
    X509_set_pubkey(cert.get(), key);
    if (authority) {
      add_extension(cert.get(), NID_basic_constraints, "critical,CA:TRUE");
      add_extension(cert.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
    }
    if (!X509_sign(cert.get(), key, EVP_sha256())) throw std::runtime_error("signing failed");
    return cert;
  }

  void add_extension(X509* cert, int nid, const std::string& value) {
    X509V3_CTX context;
    // While the CA itself is being built cert_ is still empty, so the certificate is its own
    // issuer in the context; afterwards the CA is.
    X509V3_set_ctx(&context, cert_ ? cert_.get() : cert, cert, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
    if (!extension) throw std::runtime_error("bad extension " + value);
    // X509_add_ext stores a copy, so the local extension is freed right after.
    X509_add_ext(cert, extension, -1);
    X509_EXTENSION_free(extension);
  }

  // The certificate goes to file.pem and, when a key is given, the key to file.key in folder_.
  // Each FILE is closed by Free when its unique_ptr leaves scope.
  CertificateFiles write(X509* cert, EVP_PKEY* key, const std::string& file) {
    CertificateFiles files{(folder_ / (file + ".pem")).string(), (folder_ / (file + ".key")).string()};
    const std::unique_ptr<std::FILE, Free> cert_out(std::fopen(files.cert.c_str(), "w"));
    if (!cert_out || !PEM_write_X509(cert_out.get(), cert)) throw std::runtime_error("cannot write " + files.cert);
    if (!key) return files;
    const std::unique_ptr<std::FILE, Free> key_out(std::fopen(files.key.c_str(), "w"));
    if (!key_out || !PEM_write_PrivateKey(key_out.get(), key, nullptr, nullptr, 0, nullptr, nullptr)) {
      throw std::runtime_error("cannot write " + files.key);
    }
    return files;
  }

  std::filesystem::path folder_;
  Key key_;
  Cert cert_;
  long serial_ = 0;
};

}  // namespace test_tls
