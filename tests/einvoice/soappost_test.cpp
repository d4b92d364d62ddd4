/*
 * Tests the SOAP post call against a small server started inside each test, over TLS and over
 * plain HTTP, and the function that builds URLs from their parts. Certificates come from the test
 * PKI folder, and trust is decided per call by the CA file in the options. A result holds either
 * an answer or an error, so each test checks it before reading the one or the other. The server
 * keeps the requests it received, which shows what was really sent.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "common.h"
#include "tls_server.h"
#include "vt/einvoice/soappost.h"
#include "vt/log.h"

using namespace vt;
using namespace vt::testpki;

namespace {

// Options that accept servers certified by the test CA, with limits short enough that a stuck
// server cannot hold up the run for long.
einvoice::TransportOptions trusting(const std::string& pki_dir) {
  einvoice::TransportOptions o;
  o.ca_file = pki_dir + "/ca.pem";
  o.connect_timeout_s = 5;
  o.timeout_s = 10;
  return o;
}

// The sink receives a view that owns nothing, so each message is copied into this list. It is
// global because the sink is a plain function and the context pointer is left unused.
std::vector<std::string> g_log;
void capture(log::Level, std::string_view m, void*) { g_log.emplace_back(m); }

}  // namespace

TEST(Transport, PostsTheExactBytesWithSoapHeaders) {
  const std::string d = pki_dir();
  TestServer server;
  std::string why;
  ASSERT_TRUE(server.start(d + "/server.pem", d + "/server.key", &why)) << why;
  server.set_response(200, "<answer>\xC3\xB1</answer>");
  // Bytes above 127, a NUL and a CR: all must arrive as they were given.
  const std::string body = std::string("<s:Envelope>\xC3\xB1\x00\r\n", 13) + std::string(3000, 'x') + "</s:Envelope>";
  const std::string url = "https://127.0.0.1:" + std::to_string(server.port()) + "/efactura/ws_consultas";
  auto a = einvoice::post_soap(url, "http://x/action/Op", body, trusting(d));
  ASSERT_TRUE(a) << a.error().message;
  EXPECT_EQ(a->status, 200);
  EXPECT_EQ(a->body, "<answer>\xC3\xB1</answer>");
  const auto reqs = server.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].method, "POST");
  EXPECT_EQ(reqs[0].path, "/efactura/ws_consultas");
  EXPECT_EQ(reqs[0].headers.at("content-type"), "text/xml; charset=utf-8");
  // SOAP 1.1 wants the action inside double quotes, and the caller gives it without them.
  EXPECT_EQ(reqs[0].headers.at("soapaction"), "\"http://x/action/Op\"");
  // An "Expect: 100-continue" header would make the client wait for an interim answer before
  // sending the body.
  EXPECT_EQ(reqs[0].headers.count("expect"), 0u);
  EXPECT_EQ(reqs[0].body, body);
}

TEST(Transport, FaultAnswersAreReturnedWithTheirStatus) {
  const std::string d = pki_dir();
  TestServer server;
  std::string why;
  ASSERT_TRUE(server.start(d + "/server.pem", d + "/server.key", &why)) << why;
  server.set_response(500, "<s:Fault>no</s:Fault>");
  auto a = einvoice::post_soap("https://localhost:" + std::to_string(server.port()) + "/x", "a", "<b/>", trusting(d));
  ASSERT_TRUE(a) << a.error().message;
  // A status of 500 is an answer, not a transport error: SOAP faults come with that status, and
  // the caller needs their body.
  EXPECT_EQ(a->status, 500);
  EXPECT_EQ(a->body, "<s:Fault>no</s:Fault>");
}

TEST(Transport, UntrustedOrMisnamedServersGetNoRequest) {
  const std::string d = pki_dir();
  struct Case {
    const char* what;
    std::string cert, key, ca;
  };
  // Each case breaks one thing. The first server's certificate comes from another CA; the second
  // has a good chain and the server's own key, but names another host; the third is the server
  // accepted in the tests above, met without the test CA in the options.
  const Case cases[] = {
      {"unknown CA", d + "/rogue_server.pem", d + "/rogue_server.key", d + "/ca.pem"},
      {"certificate for another host", d + "/wronghost.pem", d + "/server.key", d + "/ca.pem"},
      {"system CA store only", d + "/server.pem", d + "/server.key", ""},
  };
  for (const Case& c : cases) {
    TestServer server;
    std::string why;
    ASSERT_TRUE(server.start(c.cert, c.key, &why)) << why;
    auto o = trusting(d);
    o.ca_file = c.ca;
    auto a = einvoice::post_soap("https://127.0.0.1:" + std::to_string(server.port()) + "/p", "a", "<secret/>", o);
    EXPECT_FALSE(a) << c.what;
    if (!a) {
      EXPECT_EQ(a.error().code, einvoice::kErrExchange) << c.what;
    }
    // Stopped before its list is read, so that no request can arrive after the check.
    server.stop();
    EXPECT_TRUE(server.requests().empty()) << c.what;
  }
}

TEST(Transport, SilentPeerEndsAtTheTimeout) {
  // A socket that takes connections but never answers the TLS hello.
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  // The kernel completes TCP connections for a listening socket without any accept call. The
  // connection therefore succeeds, and the wait happens in the TLS handshake.
  ASSERT_EQ(listen(fd, 4), 0);
  socklen_t len = sizeof a;
  // The port was left at 0, so the system chose a free one; this reads it back.
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  einvoice::TransportOptions o;
  o.connect_timeout_s = 1;
  o.timeout_s = 1;
  const auto t0 = std::chrono::steady_clock::now();
  auto r = einvoice::post_soap("https://127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + "/", "a", "<b/>", o);
  const auto secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  close(fd);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, einvoice::kErrExchange);
  // Both limits are one second; the wide margin keeps a slow machine from failing the test.
  EXPECT_LT(secs, 8.0) << "the time-out must end the call";
}

TEST(Transport, PlainHttpIsWarnedAboutOnce) {
  TestServer server;
  std::string why;
  // Without a certificate and key the server speaks plain HTTP.
  ASSERT_TRUE(server.start("", "", &why)) << why;
  server.set_response(200, "<ok/>");
  log::set_sink(capture, nullptr);
  const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/Inbox";
  auto a = einvoice::post_soap(url, "a", "<b/>", {});
  auto b = einvoice::post_soap(url, "a", "<b/>", {});
  // Taken off before the assertions, since one that leaves the test early would keep the sink
  // installed for later tests.
  log::set_sink(nullptr, nullptr);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->body, "<ok/>");
  int warnings = 0;
  for (const auto& l : g_log) warnings += l.find("plain http") != std::string::npos;
  EXPECT_EQ(warnings, 1);
}

TEST(Transport, UrlsAreBuiltFromCheckedParts) {
  struct Case {
    const char* scheme;
    const char* host;
    long port;
    const char* path;
    const char* url;  // nullptr: refused
  };
  // Port 0 leaves the port out, while a given one is written even if it is the scheme's default,
  // as with 80. The scheme is put in lower case and the host trimmed. Refused are other schemes,
  // an empty host or one with characters that would end or change the host part of a URL, a port
  // above 65535, and a path that has a blank or does not start with a slash.
  const Case cases[] = {
      {"https", "efactura.example.uy", 6443, "/efactura/ws_certificacion",
       "https://efactura.example.uy:6443/efactura/ws_certificacion"},
      {"HTTPS", " host ", 0, "/a", "https://host/a"},
      {"http", "10.0.0.1", 80, "/Inbox/CfeService.svc?singleWsdl",
       "http://10.0.0.1:80/Inbox/CfeService.svc?singleWsdl"},
      {"https", "[::1]", 6440, "/q", "https://[::1]:6440/q"},
      {"ftp", "host", 0, "/a", nullptr},
      {"https", "evil.com/x?", 0, "/a", nullptr},
      {"https", "user@host", 0, "/a", nullptr},
      {"https", "", 0, "/a", nullptr},
      {"https", "host", 70000, "/a", nullptr},
      {"https", "host", 0, "a", nullptr},
      {"https", "host", 0, "/a b", nullptr},
  };
  for (const Case& c : cases) {
    auto u = einvoice::make_url(c.scheme, c.host, c.port, c.path);
    if (c.url) {
      ASSERT_TRUE(u) << c.host << ": " << u.error().message;
      EXPECT_EQ(*u, c.url);
    } else {
      EXPECT_FALSE(u) << c.host << " " << c.path;
    }
  }
}
