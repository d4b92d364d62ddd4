/*
 * Checks how named locations are read from an XML file and carried into a ServiceClient, up to the
 * requests a local server receives. The fixture points the settings at a scratch file; a test
 * writes that file, calls QoGetLocation or AssignLocationProperties, and judges the result by the
 * location, GetSoapErr and the captured log. The file is read once per run context, so write has
 * to come before the first lookup, and a second reading needs a new ContextScope. SetUp installs
 * the settings, the log sink and g_log, and TearDown puts them back.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common.h"
#include "tls_server.h"
#include "vt/context.h"
#include "vt/log.h"
#include "vt/services/location.h"
#include "vt/settings.h"

using namespace vt;
using namespace vt::services;

namespace {

// The sink is a plain function, so it reaches the running test's log_ through this pointer.
// Outside a test it is null and messages are dropped.
std::vector<std::string>* g_log = nullptr;
void capture(log::Level, std::string_view m, void*) {
  // Builds an owned string from the view, so a stored line does not depend on how long the
  // caller's buffer lives.
  if (g_log) g_log->emplace_back(m);
}

class Locations : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testpki::scratch("locations");
    file_ = dir_ + "/location.xml";
    Settings s;
    s.use_environment(false);
    s.set("locations.file", file_);
    set_settings(s);
    // Set before the sink is installed, so that the first message already has a place to go.
    g_log = &log_;
    log::set_sink(capture, nullptr);
  }
  void TearDown() override {
    // The sink goes first, then the pointer. log_ dies with the fixture object, so a g_log left
    // set would point into a destroyed vector during the next test.
    log::set_sink(nullptr, nullptr);
    g_log = nullptr;
    set_settings(Settings());
  }
  // Wraps the body in the root element and replaces the file. The mode is set explicitly because
  // the reader warns about files that others can read; 0600 keeps that warning out of tests that
  // are not about it.
  void write(const std::string& body, mode_t mode = 0600) {
    testpki::spit(file_, "<?xml version=\"1.0\"?>\n<QOLocations>" + body + "</QOLocations>");
    ::chmod(file_.c_str(), mode);
  }
  // Looks for the text inside single log lines. Tests use it both ways: to require a message, and
  // to prove that a password did not reach the log.
  bool logged(std::string_view part) const {
    for (const auto& l : log_) {
      if (l.find(part) != std::string::npos) return true;
    }
    return false;
  }
  std::string all_log() const {
    std::string s;
    for (const auto& l : log_) s += l + "\n";
    return s;
  }

  // GoogleTest builds a new fixture object for each test, so each one starts with its own run
  // context and reads its own file.
  ContextScope ctx_;
  std::string dir_, file_;
  std::vector<std::string> log_;
};

}  // namespace

// Three elements give two locations, because "WSFE" and "wsfe" are one name without regard to
// case. HOST is first.example in Common, then ws.example in HTTP; the later value wins and loses
// its surrounding blanks. The unknown element is passed over without an error.
TEST_F(Locations, ReadsSectionsWithDefaultsAndLaterValuesWinning) {
  write(R"(<QOLocation name="WSFE"><Common><HOST>first.example</HOST><BaseUrl>/fe</BaseUrl></Common>
             <HTTP><host> ws.example </host><Secure>1</Secure><TimeOut>30</TimeOut>
               <ProxyServerHost>proxy.local</ProxyServerHost><proxyserverport>3128</proxyserverport>
               <Unknown>x</Unknown></HTTP></QOLocation>
           <QOLocation name="Bare"><Common/></QOLocation>
           <QOLocation name="wsfe"><More><Port>8443</Port></More></QOLocation>)");
  auto l = QoGetLocation("wsfe ");
  EXPECT_EQ(GetSoapErr(), 0);
  EXPECT_EQ(GetSoapErrMsg(), "");
  EXPECT_EQ(l->LocName, "WSFE");
  EXPECT_EQ(l->Host, "ws.example");
  EXPECT_EQ(l->Port, 8443);  // the second element of the same name adds to the first
  EXPECT_EQ(l->BaseURL, "/fe");
  EXPECT_EQ(l->Secure, 1);
  EXPECT_EQ(l->Timeout, 30);
  EXPECT_EQ(l->ProxyServerHost, "proxy.local");
  EXPECT_EQ(l->ProxyServerPort, 3128);
  EXPECT_EQ(l->Authentication, 0);
  EXPECT_EQ(locations().Count(), 2);
  // Compares addresses, not contents: callers share one object, so a change made through one
  // pointer is seen through the other.
  EXPECT_EQ(l.get(), QoGetLocation("WSFE").get()) << "the same object on every call";

  // An element without settings still gets usable defaults. These differ from the initial values
  // of a failed lookup, where the host is empty and the port 0.
  auto bare = QoGetLocation("BARE");
  EXPECT_EQ(bare->Host, "localhost");
  EXPECT_EQ(bare->Port, 80);
  EXPECT_EQ(bare->BaseURL, "/");
  EXPECT_EQ(bare->Secure, 0);
  EXPECT_EQ(bare->ProxyServerHost, "");
}

// "WS" stands after "WSFE" and is a prefix of it. If prefixes counted while reading, the second
// element would be merged into the first, Count would be 2 and the host of "WSFE" would become
// "ws".
TEST_F(Locations, NamesMatchExactlyWhileReadingAndPrefixOnlyAsFallback) {
  write(R"(<QOLocation name="WSFE"><c><host>fe</host></c></QOLocation>
           <QOLocation name="WS"><c><host>ws</host></c></QOLocation>
           <QOLocation name="Other"><c><host>other</host></c></QOLocation>)");
  EXPECT_EQ(locations().Count(), 3);
  EXPECT_EQ(QoGetLocation("ws")->Host, "ws");
  EXPECT_EQ(QoGetLocation("WSFE")->Host, "fe");
  EXPECT_EQ(QoGetLocation("Oth")->Host, "other");  // the fallback
  // Both WSFE and WS begin with "W"; the order in the file decides.
  EXPECT_EQ(QoGetLocation("W")->Host, "fe");       // the first that begins with it
  EXPECT_EQ(GetSoapErr(), 0);
}

TEST_F(Locations, FailedLookupsSetTheErrorAndTheNextSuccessClearsIt) {
  write(R"(<QOLocation name="A"><c><host>a</host></c></QOLocation>)");
  // The prefix rule works in one direction only: "AB" is longer than the stored "A" and finds
  // nothing. An empty or blank name would be a prefix of everything, so it has to be refused
  // before the fallback could return the first location.
  for (const char* name : {"B", "", "   ", "AB"}) {
    auto l = QoGetLocation(name);
    EXPECT_EQ(GetSoapErr(), -20007) << '"' << name << '"';
    EXPECT_EQ(GetSoapErrMsg(), "Invalid location name.");
    EXPECT_EQ(l->Host, "") << "a new location with the initial values";
    EXPECT_EQ(l->Port, 0);
    // The lookup of "A" in this line also succeeds, and the two checks below depend on it to see
    // the error cleared.
    EXPECT_NE(l.get(), QoGetLocation("A").get());
    EXPECT_EQ(GetSoapErr(), 0);
    EXPECT_EQ(GetSoapErrMsg(), "");
  }
}

TEST_F(Locations, MissingOrBrokenFileLeavesNoLocationsForTheRun) {
  // The third document is well-formed and does hold a location "A", so the DOCTYPE alone is what
  // makes it fail.
  struct Case {
    const char* what;
    std::string content;  // empty: no file
  } cases[] = {
      {"missing", ""},
      {"not well-formed", "<QOLocations><QOLocation name=\"A\">"},
      {"with a DOCTYPE", "<!DOCTYPE x [<!ENTITY e \"e\">]><QOLocations><QOLocation name=\"A\"/></QOLocations>"},
  };
  for (const auto& c : cases) {
    // The mark that the file was read belongs to the run context. Without a new one the second
    // case would only see the result of the first.
    ContextScope fresh;
    std::filesystem::remove(file_);
    if (!c.content.empty()) testpki::spit(file_, c.content);
    QoGetLocation("A");
    EXPECT_EQ(GetSoapErr(), -20007) << c.what;
    // Read once: a file that appears later is not seen in the same run.
    write(R"(<QOLocation name="A"/>)");
    QoGetLocation("A");
    EXPECT_EQ(GetSoapErr(), -20007) << c.what;
    // A failed attempt counts as a reading too, which is why the good file written above stays
    // unseen.
    EXPECT_EQ(rt().qo_nlocread, 1);
  }
}

// The flag comes from the presence of the block; no element sets it. "Alias" gives its own host
// before naming its group, and the group's values replace it, though the location keeps its own
// LocName. Inside the blocks the element names match in whatever case they are written here.
TEST_F(Locations, AuthenticationBlocksSetTheirFlagAndGroupsCopySettings) {
  write(R"(<QOLocation name="Base"><c><host>base.example</host><port>8443</port><secure>1</secure>
             <Authentication><AuthenticationMethod>1</AuthenticationMethod>
               <authenticationuser>kel</authenticationuser><AUTHENTICATIONREALM>r</AUTHENTICATIONREALM>
               <AuthenticationPassword> s3 cret </AuthenticationPassword></Authentication>
             <Proxyauthentication><ProxyAuthenticationUser>pu</ProxyAuthenticationUser>
               <ProxyAuthenticationPassword>pp</ProxyAuthenticationPassword></Proxyauthentication></c></QOLocation>
           <QOLocation name="Alias"><c><host>own</host><GroupLocation>base</GroupLocation></c></QOLocation>
           <QOLocation name="Lost"><c><host>lost</host><GroupLocation>nowhere</GroupLocation></c></QOLocation>
           <QOLocation name="Lower"><c><authentication><authenticationuser>x</authenticationuser></authentication></c></QOLocation>)");
  auto b = QoGetLocation("Base");
  EXPECT_EQ(b->Authentication, 1);
  EXPECT_EQ(b->AuthenticationMethod, 1);
  EXPECT_EQ(b->AuthenticationUser, "kel");
  EXPECT_EQ(b->AuthenticationRealm, "r");
  // Blanks in a password may belong to it, so they are kept, while a host is trimmed.
  EXPECT_EQ(b->AuthenticationPassword, " s3 cret ");
  EXPECT_EQ(b->ProxyAuthenticationUser, "pu");

  auto a = QoGetLocation("alias");
  EXPECT_EQ(a->LocName, "Alias");
  EXPECT_EQ(a->Host, "base.example");
  EXPECT_EQ(a->Port, 8443);
  EXPECT_EQ(a->Authentication, 1);
  EXPECT_EQ(a->AuthenticationPassword, " s3 cret ");
  EXPECT_EQ(a->ProxyAuthenticationPassword, "pp");

  auto lost = QoGetLocation("Lost");
  EXPECT_EQ(GetSoapErr(), 0) << "an unknown group is ignored";
  EXPECT_EQ(lost->Host, "lost");

  // The blocks are recognised in their exact letter case only.
  EXPECT_EQ(QoGetLocation("Lower")->Authentication, 0);
  EXPECT_FALSE(logged("s3 cret")) << all_log();
}

TEST_F(Locations, ValuesOutOfRangeRefuseTheLocation) {
  // "Ok" holds the edge values that are accepted: -1 for port and secure, and 0 for the proxy
  // port. The same 0 is refused as a port. 65536 is one above the highest port number, and "80.5"
  // shows that a fraction is refused, not cut to 80.
  write(
      R"(<QOLocation name="Ok"><c><port>-1</port><proxyserverport>0</proxyserverport><secure>-1</secure></c></QOLocation>
           <QOLocation name="Zero"><c><port>0</port></c></QOLocation>
           <QOLocation name="Big"><c><port>65536</port></c></QOLocation>
           <QOLocation name="Text"><c><port>eighty</port></c></QOLocation>
           <QOLocation name="Frac"><c><port>80.5</port></c></QOLocation>
           <QOLocation name="Secure2"><c><secure>2</secure></c></QOLocation>
           <QOLocation name="Proxy"><c><proxyserverport>70000</proxyserverport></c></QOLocation>)");
  auto ok = QoGetLocation("Ok");
  EXPECT_EQ(GetSoapErr(), 0);
  EXPECT_EQ(ok->Port, -1);
  for (const char* name : {"Zero", "Big", "Text", "Frac", "Secure2", "Proxy"}) {
    QoGetLocation(name);
    EXPECT_EQ(GetSoapErr(), -20007) << name;
    // The caller gets the same error number as for an unknown name, so the log line with the
    // quoted name is what tells the operator which entry is wrong.
    EXPECT_TRUE(logged(std::string("\"") + name + "\"")) << name << "\n" << all_log();
  }
}

TEST_F(Locations, WarnsWhenOthersMayReadTheFile) {
  write(R"(<QOLocation name="A"/>)", 0644);
  QoGetLocation("A");
  EXPECT_TRUE(logged("can be read by other users")) << all_log();
  // A new context makes the file be read again, and clearing the log keeps the first warning from
  // failing the second check.
  ContextScope fresh;
  log_.clear();
  write(R"(<QOLocation name="A"/>)", 0600);
  QoGetLocation("A");
  EXPECT_FALSE(logged("can be read by other users")) << all_log();
}

TEST_F(Locations, AssignCopiesWhatIsSetAndKeepsTheClientsOwnOtherwise) {
  // "Keep" spells out the values that mean "not set": an empty host or base URL, and -1 for the
  // numbers. In "Full", secure is 0, which is a real value and must replace the client's 1.
  write(R"(<QOLocation name="Full"><c><host>h.example</host><port>8080</port><baseurl>/svc</baseurl><secure>0</secure>
             <timeout>7</timeout><proxyserverhost>p.example</proxyserverhost><proxyserverport>3128</proxyserverport>
             <Authentication><AuthenticationUser>u</AuthenticationUser><AuthenticationPassword>pw</AuthenticationPassword></Authentication>
             <Proxyauthentication><ProxyAuthenticationMethod>1</ProxyAuthenticationMethod>
               <ProxyAuthenticationUser>pu</ProxyAuthenticationUser></Proxyauthentication></c></QOLocation>
           <QOLocation name="Keep"><c><host/><port>-1</port><baseurl/><secure>-1</secure><timeout>-1</timeout>
             <proxyserverport>-1</proxyserverport></c></QOLocation>)");
  ServiceClient c;
  c.Host = "mine";
  c.Port = 1;
  c.BaseURL = "/mine";
  c.Secure = 1;
  c.Timeout = 9;
  c.ProxyServerPort = 2;
  ASSERT_TRUE(AssignLocationProperties("Keep", c));
  EXPECT_EQ(c.Host, "mine") << "an empty host leaves the client's own";
  EXPECT_EQ(c.Port, 1);
  EXPECT_EQ(c.BaseURL, "/mine");
  EXPECT_EQ(c.Secure, 1);
  EXPECT_EQ(c.Timeout, 9);
  EXPECT_EQ(c.ProxyServerPort, 2);
  EXPECT_TRUE(c.server_auth.empty());
  EXPECT_TRUE(c.proxy_auth.empty());

  // Uses the same client again, so these checks also show that set values overwrite those kept
  // above.
  ASSERT_TRUE(AssignLocationProperties("Full", c));
  EXPECT_EQ(c.Host, "h.example");
  EXPECT_EQ(c.Port, 8080);
  EXPECT_EQ(c.BaseURL, "/svc");
  EXPECT_EQ(c.Secure, 0);
  EXPECT_EQ(c.Timeout, 7);
  EXPECT_EQ(c.ProxyServerHost, "p.example");
  EXPECT_EQ(c.ProxyServerPort, 3128);
  EXPECT_EQ(c.server_auth.user, "u");
  EXPECT_EQ(c.server_auth.password, "pw");
  EXPECT_EQ(c.proxy_auth.method, 1);
  EXPECT_EQ(c.proxy_auth.user, "pu");
  EXPECT_EQ(*c.url("op"), "http://h.example:8080/svc/op");

  // A failed assignment must not leave the client half changed; the result is false and the error
  // number is set as in a plain lookup.
  ServiceClient untouched;
  untouched.Host = "mine";
  EXPECT_FALSE(AssignLocationProperties("Nope", untouched));
  EXPECT_EQ(untouched.Host, "mine");
  EXPECT_EQ(GetSoapErr(), -20007);
}

TEST_F(Locations, ClientUrlJoinsTheBaseAndThePath) {
  ServiceClient c;
  c.Host = "h";
  // Port 0 leaves the port out of the URL, while 443 is written even for https. Base and path are
  // joined by exactly one slash: "/a/" with "/b" and "a" with "b" both give "/a/b".
  struct Case {
    int secure, port;
    const char* base;
    const char* path;
    const char* url;
  } cases[] = {
      {1, 0, "/", "", "https://h/"},
      {1, 443, "/a/", "/b", "https://h:443/a/b"},
      {0, 80, "a", "b", "http://h:80/a/b"},
      {1, 0, "", "x?y=1", "https://h/x?y=1"},
  };
  for (const auto& k : cases) {
    c.Secure = k.secure;
    c.Port = k.port;
    c.BaseURL = k.base;
    auto u = c.url(k.path);
    ASSERT_TRUE(u) << u.error().message;
    EXPECT_EQ(*u, k.url);
  }
  // A host with a blank gives an error instead of a URL, before a request could be made from it.
  c.Host = "bad host";
  EXPECT_FALSE(c.url());
}

// Through a real server: credentials over TLS with the certificate checked,
// refused over plain http unless the location's setting allows them.
TEST_F(Locations, ServerCredentialsTravelOnlyOverVerifiedTls) {
  const std::string pki = testpki::pki_dir();
  testpki::TestServer tls, plain;
  std::string why;
  ASSERT_TRUE(tls.start(pki + "/server.pem", pki + "/server.key", &why)) << why;
  ASSERT_TRUE(plain.start("", "", &why)) << why;
  tls.set_response(200, "<ok/>");
  plain.set_response(200, "<ok/>");
  // The servers' ports are known only after start, so the file is written after both are running.
  write("<QOLocation name=\"Tls\"><c><host>127.0.0.1</host><port>" + std::to_string(tls.port()) +
        "</port><secure>1</secure><baseurl>/ws</baseurl><Authentication><AuthenticationUser>kel</AuthenticationUser>"
        "<AuthenticationPassword>pw1</AuthenticationPassword></Authentication></c></QOLocation>"
        "<QOLocation name=\"Plain\"><c><host>127.0.0.1</host><port>" +
        std::to_string(plain.port()) +
        "</port><secure>0</secure><Authentication><AuthenticationUser>kel</AuthenticationUser>"
        "<AuthenticationPassword>pw2</AuthenticationPassword></Authentication></c></QOLocation>");

  ServiceClient c;
  c.connect_timeout_s = 5;
  c.timeout_s = 10;
  ASSERT_TRUE(AssignLocationProperties("Tls", c));
  // The test CA is not trusted yet: the certificate check refuses the peer.
  auto untrusted = c.post_soap("op", "urn:a", "<x/>");
  EXPECT_FALSE(untrusted);
  // The refusal comes during the handshake, so no request and no credentials reached the server.
  EXPECT_TRUE(tls.requests().empty());
  c.ca_file = pki + "/ca.pem";
  auto a = c.post_soap("op", "urn:a", "<x/>");
  ASSERT_TRUE(a) << a.error().message;
  // Exactly one request: the refused attempt above left nothing behind.
  ASSERT_EQ(tls.requests().size(), 1u);
  EXPECT_EQ(tls.requests()[0].path, "/ws/op");
  EXPECT_EQ(tls.requests()[0].headers.at("authorization"), "Basic a2VsOnB3MQ==");  // kel:pw1

  ServiceClient p;
  ASSERT_TRUE(AssignLocationProperties("Plain", p));
  auto refused = p.post_soap("", "urn:a", "<x/>");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, einvoice::kErrCredentials);
  EXPECT_TRUE(plain.requests().empty()) << "nothing is sent";

  // The setting carries the location's name in lower case: "Plain" is looked up as "plain". Only
  // the settings change here; the location file is not read again.
  Settings s = settings();
  s.set("locations.plain.allow_plain_credentials", "yes");
  set_settings(s);
  // A new client is assigned after the change, so the test does not depend on whether the
  // permission is taken at assignment or at sending.
  ServiceClient allowed;
  ASSERT_TRUE(AssignLocationProperties("Plain", allowed));
  auto sent = allowed.post_soap("", "urn:a", "<x/>");
  ASSERT_TRUE(sent) << sent.error().message;
  ASSERT_EQ(plain.requests().size(), 1u);
  EXPECT_EQ(plain.requests()[0].headers.at("authorization"), "Basic a2VsOnB3Mg==");  // kel:pw2
  EXPECT_TRUE(logged("in the clear")) << all_log();
  // The warning may name the location but must not repeat a password, even when sending it in the
  // clear is allowed.
  EXPECT_FALSE(logged("pw1") || logged("pw2")) << all_log();
}

TEST_F(Locations, RequestsGoThroughTheLocationsProxyWithItsCredentials) {
  testpki::TestServer proxy;
  std::string why;
  ASSERT_TRUE(proxy.start("", "", &why)) << why;
  proxy.set_response(200, "<ok/>");
  // Names under ".invalid" are reserved and do not resolve, so an answer can only have come
  // through the proxy on 127.0.0.1.
  write(
      "<QOLocation name=\"P\"><c><host>service.invalid</host><port>8080</port><secure>0</secure>"
      "<proxyserverhost>127.0.0.1</proxyserverhost><proxyserverport>" +
      std::to_string(proxy.port()) +
      "</proxyserverport><Proxyauthentication><ProxyAuthenticationUser>pu</ProxyAuthenticationUser>"
      "<ProxyAuthenticationPassword>pp</ProxyAuthenticationPassword></Proxyauthentication></c></QOLocation>");
  ServiceClient c;
  c.connect_timeout_s = 5;
  c.timeout_s = 10;
  ASSERT_TRUE(AssignLocationProperties("P", c));
  auto a = c.post_soap("/op", "urn:a", "<x/>");
  ASSERT_TRUE(a) << a.error().message;
  ASSERT_EQ(proxy.requests().size(), 1u);
  // A proxy gets the full URL in the request line, because the path alone would not tell it which
  // host is meant.
  EXPECT_EQ(proxy.requests()[0].path, "http://service.invalid:8080/op");
  EXPECT_EQ(proxy.requests()[0].headers.at("proxy-authorization"), "Basic cHU6cHA=");  // pu:pp
}
