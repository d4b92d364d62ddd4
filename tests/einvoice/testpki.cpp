/*
 * Makes the keys, certificates and PKCS #12 files the tests work with, and runs outside programs
 * for them. folder() is the way in: it takes a finished set named by an environment variable if
 * its password fits, and otherwise makes one set for the process. make() creates keys and
 * certificates in memory through OpenSSL, writes them as PEM, and then has the openssl program
 * pack pairs of them into .pfx files by way of run(). A marker file is written last, so a set left
 * half made is not taken for a finished one.
 */
#include "testpki.h"

#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>

#include "vt/kernel/misc.h"
#include "vt/latin1.h"
#include "vt/tempdir.h"

namespace vt::testpki {
namespace {

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Cert = std::unique_ptr<X509, decltype(&X509_free)>;

// Gives an empty pointer on failure; make() tests all the keys together before it uses any.
Key new_key() { return Key(EVP_RSA_gen(2048), EVP_PKEY_free); }

// Binary mode keeps the bytes as given, which matters for password.txt: folder() compares it
// exactly.
bool write_text(const std::string& path, const std::string& text) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << text;
  return static_cast<bool>(f);
}

// No cipher is passed, so the key is written unencrypted and the openssl program can read it later
// without asking for a password.
bool write_key(const std::string& path, EVP_PKEY* k) {
  BIO* b = BIO_new_file(path.c_str(), "wb");
  if (!b) return false;
  const bool ok = PEM_write_bio_PrivateKey(b, k, nullptr, nullptr, 0, nullptr, nullptr) == 1;
  BIO_free(b);
  return ok;
}

bool write_cert(const std::string& path, X509* x) {
  BIO* b = BIO_new_file(path.c_str(), "wb");
  if (!b) return false;
  const bool ok = PEM_write_bio_X509(b, x) == 1;
  BIO_free(b);
  return ok;
}

// A list and not a map, because the order of the parts is part of a certificate name: C, O, CN
// here is what the tests read back in reverse.
struct Name {
  std::vector<std::pair<std::string, std::string>> parts;  // field, UTF-8 value
};

// The context names issuer and subject so that values such as "hash" and "keyid" can be worked out
// from their keys. X509_add_ext stores a copy, so the extension is freed here whether or not it
// was added.
bool add_ext(X509* x, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, x, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (!ext) return false;
  const bool ok = X509_add_ext(x, ext, -1) == 1;
  X509_EXTENSION_free(ext);
  return ok;
}

enum class Kind { Ca, Signer, Server };

// Builds and signs one certificate. Without an issuer it signs itself, using its own name and key.
// The day counts are relative to now and may be negative: -400 and -30 give a certificate that
// expired thirty days ago. alt_names matters for servers only. The result is empty if an extension
// or the signature fails.
Cert make_cert(EVP_PKEY* key, const Name& subject, X509* issuer, EVP_PKEY* issuer_key, const char* serial_dec,
               long from_days, long to_days, Kind kind, const char* alt_names = "DNS:localhost,IP:127.0.0.1") {
  Cert x(X509_new(), X509_free);
  // The version field counts from zero, so 2 means X.509 version 3, the one that allows
  // extensions.
  X509_set_version(x.get(), 2);
  // Serial numbers may be longer than a machine integer, so the decimal text goes through a
  // BIGNUM, which BN_dec2bn allocates because the pointer is null.
  BIGNUM* bn = nullptr;
  BN_dec2bn(&bn, serial_dec);
  BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(x.get()));
  BN_free(bn);
  const std::time_t now = std::time(nullptr);
  ASN1_TIME_set(X509_getm_notBefore(x.get()), now + from_days * 86400);
  ASN1_TIME_set(X509_getm_notAfter(x.get()), now + to_days * 86400);
  X509_NAME* n = X509_get_subject_name(x.get());
  for (const auto& [field, value] : subject.parts) {
    // The first -1 takes the length from the terminating NUL; the second -1 and the 0 append the
    // part at the end as a component of its own, which keeps the order of the list.
    X509_NAME_add_entry_by_txt(n, field.c_str(), MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(value.c_str()),
                               -1, -1, 0);
  }
  X509_set_issuer_name(x.get(), issuer ? X509_get_subject_name(issuer) : n);
  X509_set_pubkey(x.get(), key);
  X509* iss = issuer ? issuer : x.get();
  // The key identifier is a hash of the public key, so this has to come after the key is set.
  bool ok = add_ext(x.get(), iss, NID_subject_key_identifier, "hash");
  // "keyid:always" fails if the issuer has no key identifier, so an issuer passed in must already
  // have its own, as those made by this function do.
  if (issuer) ok = ok && add_ext(x.get(), iss, NID_authority_key_identifier, "keyid:always");
  switch (kind) {
    case Kind::Ca:
      ok = ok && add_ext(x.get(), iss, NID_basic_constraints, "critical,CA:TRUE") &&
           add_ext(x.get(), iss, NID_key_usage, "critical,keyCertSign,cRLSign");
      break;
    case Kind::Signer:
      ok = ok && add_ext(x.get(), iss, NID_basic_constraints, "CA:FALSE") &&
           add_ext(x.get(), iss, NID_key_usage, "critical,digitalSignature,nonRepudiation,keyEncipherment");
      break;
    case Kind::Server:
      ok = ok && add_ext(x.get(), iss, NID_basic_constraints, "CA:FALSE") &&
           add_ext(x.get(), iss, NID_key_usage, "critical,digitalSignature,keyEncipherment") &&
           add_ext(x.get(), iss, NID_ext_key_usage, "serverAuth") &&
           add_ext(x.get(), iss, NID_subject_alt_name, alt_names);
      break;
  }
  // Signing comes last because the signature covers everything set above; a later change would
  // make it invalid. X509_sign returns the signature's length, and zero or less on failure.
  if (!ok || X509_sign(x.get(), issuer_key ? issuer_key : key, EVP_sha256()) <= 0) return Cert(nullptr, X509_free);
  return x;
}

// PKCS #12 through the openssl program (another process: the legacy
// provider that old files need is never loaded into the test process).
bool make_pfx(const std::string& dir, const std::string& base, const std::string& cert, const std::string& key,
              const std::string& password_utf8, bool legacy, std::string* why) {
  // The password travels in the child's environment, so it does not appear among the program's
  // arguments. The CA certificate is packed into the file as well.
  std::vector<std::string> argv = {"openssl",
                                   "pkcs12",
                                   "-export",
                                   "-in",
                                   dir + "/" + cert,
                                   "-inkey",
                                   dir + "/" + key,
                                   "-certfile",
                                   dir + "/ca.pem",
                                   "-name",
                                   base,
                                   "-out",
                                   dir + "/" + base + ".pfx",
                                   "-passout",
                                   "env:VT_PFX_PASSWORD"};
  if (legacy) argv.push_back("-legacy");
  std::string out;
  // No separate error text is asked for, so the program's complaints land in out and can be quoted
  // in the reason.
  const int rc = run(argv, &out, "", {"VT_PFX_PASSWORD=" + password_utf8});
  if (rc != 0) {
    *why = "openssl pkcs12 for " + base + " failed: " + out;
    return false;
  }
  return true;
}

}  // namespace

// Runs a program found through PATH and waits for it to end. The result is its exit code, 127 if
// it could not be started, or -1 if a pipe or the fork failed or a signal ended it. When err is
// null, standard error is mixed into the normal output.
int run(const std::vector<std::string>& argv, std::string* out, const std::string& stdin_text,
        const std::vector<std::string>& env, std::string* err) {
  int in_pipe[2], out_pipe[2], err_pipe[2];
  if (pipe(in_pipe) != 0) return -1;
  if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) return -1;
  std::vector<std::string> envs;
  for (char** e = environ; *e; ++e) envs.emplace_back(*e);
  for (const auto& e : env) envs.push_back(e);
  // These pointers lead into the strings of envs, so that list must not change after this point;
  // the same holds for args and cargv below. exec expects both arrays to end with a null pointer.
  std::vector<char*> envp;
  for (auto& e : envs) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = argv;
  std::vector<char*> cargv;
  for (auto& a : args) cargv.push_back(a.data());
  cargv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    dup2(in_pipe[0], 0);
    dup2(out_pipe[1], 1);
    dup2(err ? err_pipe[1] : out_pipe[1], 2);
    // The originals go once they are copied to 0, 1 and 2. If the child kept the writing end of
    // its own input, it would never see that input end.
    for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]}) close(fd);
    execvpe(cargv[0], cargv.data(), envp.data());
    // Reached only if exec failed. _exit skips the exit handlers and the buffered output that the
    // child inherited from the test process. 127 is the shell's code for a command not found.
    _exit(127);
  }
  // The parent drops the child's ends. While it held a writing end of an output pipe, reading that
  // pipe would never reach its end.
  close(in_pipe[0]);
  close(out_pipe[1]);
  close(err_pipe[1]);
  // Feed standard input and read both outputs together, so that no pipe fills up.
  std::size_t fed = 0;
  int to_child = in_pipe[1];
  // With nothing to feed, closing at once tells the child that its input is empty.
  if (stdin_text.empty()) {
    close(to_child);
    to_child = -1;
  }
  int from_out = out_pipe[0], from_err = err_pipe[0];
  std::string collected, collected_err;
  // Goes on until both outputs have reached their end. A descriptor set to -1 is finished and is
  // left out of the next poll, which is why the positions in fds are worked out anew each round.
  while (from_out >= 0 || from_err >= 0) {
    pollfd fds[3];
    int n = 0, i_out = -1, i_err = -1, i_in = -1;
    if (from_out >= 0) {
      i_out = n;
      fds[n++] = {from_out, POLLIN, 0};
    }
    if (from_err >= 0) {
      i_err = n;
      fds[n++] = {from_err, POLLIN, 0};
    }
    if (to_child >= 0) {
      i_in = n;
      fds[n++] = {to_child, POLLOUT, 0};
    }
    if (poll(fds, static_cast<nfds_t>(n), -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (i_in >= 0 && (fds[i_in].revents & (POLLOUT | POLLERR | POLLHUP))) {
      const ssize_t w = write(to_child, stdin_text.data() + fed, stdin_text.size() - fed);
      if (w > 0) fed += static_cast<std::size_t>(w);
      // Once all the text is in, closing the pipe gives the child its end of input. A failed write
      // ends the feeding as well, and the outputs are still read.
      if (w < 0 || fed == stdin_text.size()) {
        close(to_child);
        to_child = -1;
      }
    }
    // Takes at most one buffer per round, so neither stream starves the other. A hang-up can come
    // without POLLIN; the read then returns 0, and the descriptor is closed and marked finished. A
    // position of -1 means the stream was not polled this round.
    const auto drain = [&](int idx, int& fd, std::string& into) {
      if (idx < 0 || !(fds[idx].revents & (POLLIN | POLLHUP | POLLERR))) return;
      char buf[8192];
      const ssize_t r = read(fd, buf, sizeof buf);
      if (r <= 0) {
        close(fd);
        fd = -1;
      } else {
        into.append(buf, static_cast<std::size_t>(r));
      }
    };
    drain(i_out, from_out, collected);
    drain(i_err, from_err, collected_err);
  }
  if (to_child >= 0) close(to_child);
  int status = 0;
  // A signal may interrupt the wait, so it is repeated; the child has to be collected before its
  // status can be read.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
  if (out) *out = collected;
  if (err) *err = collected_err;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Fills dir with the whole set, or returns false with a reason in why. Each step uses the results
// of the one before: keys, the CA, certificates signed by it, PEM files, then .pfx files. The
// password comes in Latin-1 and goes to openssl as UTF-8, but password.txt keeps the original
// bytes for the comparison in folder().
bool make(const std::string& dir, const std::string& pfx_password, std::string* why) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  const std::string pw = latin1_to_utf8(pfx_password);
  const auto p = [&](const std::string& f) { return dir + "/" + f; };

  Key ca_key = new_key(), company_key = new_key(), other_key = new_key(), server_key = new_key(), rogue_key = new_key(),
      rogue_server_key = new_key(), dgi_key = new_key();
  if (!ca_key || !company_key || !other_key || !server_key || !rogue_key || !rogue_server_key || !dgi_key) {
    *why = "RSA key generation failed";
    return false;
  }
  // "ó" and "&" in the issuer name: the name is written as UTF-8 and escaped in signatures.
  const Name ca_name{{{"C", "UY"}, {"O", "Pruebas & Asociados"}, {"CN", "Autoridad Certificadora de Prueba \xC3\xB3"}}};
  const Name company{
      {{"C", "UY"}, {"O", "Empresa de Prueba S.A."}, {"CN", "EMPRESA DE PRUEBA"}, {"serialNumber", kRut}}};
  // Has no serialNumber, the case in which an opened certificate reports "RUC" instead of a
  // number.
  const Name no_rut{{{"C", "UY"}, {"O", "Sin Numero"}, {"CN", "SIN NUMERO"}}};
  const Name other{{{"C", "UY"}, {"CN", "OTRA EMPRESA"}, {"serialNumber", "RUC210000000019"}}};
  const Name server{{{"CN", "localhost"}}};
  const Name rogue{{{"CN", "Nobody Trusts Me"}}};
  const Name dgi{{{"C", "UY"}, {"O", "Autoridad Tributaria"}, {"CN", "CERT_DGI_EFACTURA"}}};

  // Starts ten days back, so the certificates that begin yesterday fall inside the CA's own
  // period.
  Cert ca = make_cert(ca_key.get(), ca_name, nullptr, nullptr, "1", -10, 3650, Kind::Ca);
  if (!ca) {
    *why = "CA certificate failed";
    return false;
  }
  struct Leaf {
    const char* base;
    EVP_PKEY* key;
    const Name* name;
    const char* serial;
    long from, to;
  };
  // The first four share the company key, which is why their .pfx files are later packed with
  // empresa.key. expirado ended thirty days ago and futuro starts in thirty days; the others are
  // valid from yesterday for a year.
  const Leaf leaves[] = {
      {"empresa", company_key.get(), &company, kCompanySerial, -1, 365},
      {"expirado", company_key.get(), &company, "1001", -400, -30},
      {"futuro", company_key.get(), &company, "1002", 30, 400},
      {"sinrut", company_key.get(), &no_rut, "1003", -1, 365},
      {"otra", other_key.get(), &other, "1004", -1, 365},
  };
  for (const Leaf& l : leaves) {
    Cert c = make_cert(l.key, *l.name, ca.get(), ca_key.get(), l.serial, l.from, l.to, Kind::Signer);
    if (!c || !write_cert(p(std::string(l.base) + ".pem"), c.get())) {
      *why = std::string("certificate ") + l.base + " failed";
      return false;
    }
  }
  Cert srv = make_cert(server_key.get(), server, ca.get(), ca_key.get(), "2001", -1, 365, Kind::Server);
  // Same CA and same key as the good server, so only the host name can be the reason for refusing
  // it.
  const Name wrong_host{{{"CN", "otherhost"}}};
  Cert wrong =
      make_cert(server_key.get(), wrong_host, ca.get(), ca_key.get(), "2002", -1, 365, Kind::Server, "DNS:otherhost");
  // A second CA, separate from ca.pem. Its server certificate carries the same names as the good
  // one, so only the issuer tells them apart.
  Cert rca = make_cert(rogue_key.get(), rogue, nullptr, nullptr, "1", -1, 365, Kind::Ca);
  Cert rsrv = make_cert(rogue_server_key.get(), server, rca.get(), rogue_key.get(), "2", -1, 365, Kind::Server);
  Cert dgic = make_cert(dgi_key.get(), dgi, ca.get(), ca_key.get(), "3001", -1, 365, Kind::Signer);
  if (!srv || !wrong || !rca || !rsrv || !dgic) {
    *why = "server or authority certificate failed";
    return false;
  }
  bool ok = write_cert(p("ca.pem"), ca.get()) && write_key(p("ca.key"), ca_key.get()) &&
            write_key(p("empresa.key"), company_key.get()) && write_key(p("otra.key"), other_key.get()) &&
            write_cert(p("server.pem"), srv.get()) && write_key(p("server.key"), server_key.get()) &&
            write_cert(p("wronghost.pem"), wrong.get()) && write_cert(p("rogue_ca.pem"), rca.get()) &&
            write_cert(p("rogue_server.pem"), rsrv.get()) && write_key(p("rogue_server.key"), rogue_server_key.get()) &&
            write_cert(p("dgiprueba.pem"), dgic.get()) && write_key(p("dgiprueba.key"), dgi_key.get()) &&
            write_text(p("password.txt"), pfx_password);
  // Same certificate under other names.
  std::filesystem::copy_file(p("empresa.pem"), p("legacy.pem"), std::filesystem::copy_options::overwrite_existing, ec);
  // Each copy resets ec, so it has to be looked at after every one; a single check at the end
  // would see only the last.
  ok = ok && !ec;
  std::filesystem::copy_file(p("empresa.pem"), p("sinclave.pem"), std::filesystem::copy_options::overwrite_existing,
                             ec);
  ok = ok && !ec;
  // This is the company's certificate, but the cruzado.pfx made below holds the key of otra, which
  // gives the pair that does not match.
  std::filesystem::copy_file(p("empresa.pem"), p("cruzado.pem"), std::filesystem::copy_options::overwrite_existing, ec);
  ok = ok && !ec;
  if (!ok) {
    *why = "cannot write the test PKI files in " + dir;
    return false;
  }
  // The key file whose password is its own base path, lower case, no extension.
  const std::string own = latin1_to_utf8(lower(dir + "/sinclave"));
  // The chain stops at the first failure, with the reason left in why. The marker is its last
  // link, so it is written only if every .pfx was made.
  return make_pfx(dir, "empresa", "empresa.pem", "empresa.key", pw, false, why) &&
         make_pfx(dir, "legacy", "empresa.pem", "empresa.key", pw, true, why) &&
         make_pfx(dir, "sinclave", "empresa.pem", "empresa.key", own, false, why) &&
         make_pfx(dir, "expirado", "expirado.pem", "empresa.key", pw, false, why) &&
         make_pfx(dir, "futuro", "futuro.pem", "empresa.key", pw, false, why) &&
         make_pfx(dir, "sinrut", "sinrut.pem", "empresa.key", pw, false, why) &&
         make_pfx(dir, "cruzado", "otra.pem", "otra.key", pw, false, why) && write_text(p("complete"), "1");
}

// Gives the folder of a complete set, or empty text with a reason in why. The set is kept for the
// life of the process, because making seven RSA keys and running openssl for every test would be
// slow.
std::string folder(const std::string& pfx_password, std::string* why) {
  if (const char* env = std::getenv("VT_TEST_PKI"); env && *env) {
    std::string d = env;
    std::ifstream f(d + "/password.txt", std::ios::binary);
    // The extra parentheses keep this from being read as a function declaration. A missing file
    // leaves the text empty.
    std::string stored((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    // Both the marker and the same password are needed: a set made with another password has .pfx
    // files that would not open. If either is lacking, a new set is made and the named folder is
    // left alone.
    if (std::filesystem::exists(d + "/complete") && stored == pfx_password) return d;
  }
  static std::string made;
  if (!made.empty()) return made;
  auto tmp = private_temp_dir();
  if (!tmp) {
    *why = tmp.error().message;
    return {};
  }
  const std::string d = *tmp + "/pki";
  if (!make(d, pfx_password, why)) return {};
  // Set only after success, so a failed attempt is made again on the next call.
  made = d;
  return made;
}

}  // namespace vt::testpki

namespace vt::testpki {
// What opens a .pfx file directly, as xmakecert does. The tests give xCrypCreate the typed
// password instead.
std::string key_file_password() { return xencripta(kUserPassword); }
}  // namespace vt::testpki
