// Web-service locations: generated web-service clients name a location
// instead of carrying a server address, and the location's settings come
// from the file "location.xml" in the working folder (setting
// `locations.file` names another), read once per run.
//
// The file:
//
//     <QOLocations>
//       <QOLocation name="WSFE">
//         <Common>                                 any section name
//           <Host>ws.example.com</Host>            names of any letter case:
//           <Port>443</Port>                       host, port, baseurl, secure,
//           <BaseURL>/ws/fe</BaseURL>              proxyserverhost, proxyserverport,
//           <Secure>1</Secure>                     timeout, cancelonerror,
//           <GroupLocation>OTHER</GroupLocation>   grouplocation
//           <Authentication>                       exact case; its presence sets
//             <AuthenticationMethod>0</...>        Authentication = 1
//             <AuthenticationUser>u</...>          (also ...Realm, ...Password)
//           </Authentication>
//           <Proxyauthentication>...</Proxyauthentication>   exact case
//         </Common>
//       </QOLocation>
//     </QOLocations>
//
// It is read with the project's XML reader (no DTD, no network).  A location
// starts from the defaults (host "localhost", port 80, base URL "/", not
// secure, no proxy, no authentication, no group); every section of it writes
// into the same location, later values replacing earlier ones, and a
// location named twice is one location.  Names are trimmed and compared
// without regard to letter case; while reading they must match exactly, so
// "WS" and "WSFE" stay two locations.  A lookup tries the exact name first
// and only then the first location whose name begins with the given one; an
// empty name finds nothing.
//
// Values are checked while reading: a port must be a whole number from 1 to
// 65535 (or -1: keep the client's own), a proxy port the same or 0, secure
// 0, 1 or -1.  A location with a value outside these is refused (logged with
// the reason) and its lookups fail.  The file holds passwords: a warning is
// logged when other users may read it; passwords never reach the log.
//
// Server credentials (the Authentication block) travel only over TLS: a
// location that is not secure sends none unless the setting
// `locations.<name>.allow_plain_credentials` is true for it, and then with a
// warning.  Secure means https with the peer's certificate and host name
// verified (vt/einvoice/soappost.h).
//
// Errors go to the SOAP error state of the context (qo_nsoaperr,
// qo_ssoaperrmsg), which GetSoapErr / GetSoapErrMsg return.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "vt/einvoice/soappost.h"
#include "vt/status.h"
#include "vt/value.h"

namespace vt::services {

inline constexpr double kErrInvalidLocation = -20007;
inline constexpr const char* kMsgInvalidLocation = "Invalid location name.";

class QOLocation : public Object {
 public:
  std::string class_name() const override { return "QOLocation"; }

  std::string LocName;
  std::string Host;
  int Port = 0;
  int Secure = 0;
  int Timeout = 0;  // seconds for the whole exchange; 0 = the transport's own
  int CancelOnError = 0;
  std::string BaseURL;
  int Authentication = 0;
  int AuthenticationMethod = 0;
  std::string AuthenticationUser, AuthenticationRealm, AuthenticationPassword;
  std::string GroupLocation;
  std::string ProxyServerHost;
  int ProxyServerPort = 0;
  int ProxyAuthentication = 0;
  int ProxyAuthenticationMethod = 0;
  std::string ProxyAuthenticationUser, ProxyAuthenticationRealm, ProxyAuthenticationPassword;

  // Takes a group location's settings (everything but the name and group).
  void copy_settings_from(const QOLocation& other);
};

// Locations by name.
class QOCollection : public Object {
 public:
  std::string class_name() const override { return "QOCollection"; }
  void Add(std::shared_ptr<QOLocation> location, std::string_view id);
  // The location whose id equals the given one (trimmed, any letter case),
  // else the first whose id begins with it; null for an empty id or none.
  std::shared_ptr<QOLocation> Item(std::string_view id) const;
  // Only the exact match.
  std::shared_ptr<QOLocation> Exact(std::string_view id) const;
  int Count() const { return static_cast<int>(items_.size()); }

 private:
  std::vector<std::pair<std::string, std::shared_ptr<QOLocation>>> items_;  // upper-case trimmed id
};

// The location of that name (reads the file on the first call of the run).
// Found: clears the SOAP error state and returns the collection's object
// (the same object on every call), with its group's settings applied.  Not
// found: qo_nsoaperr -20007, qo_ssoaperrmsg "Invalid location name.", and a
// new location with the initial values.
std::shared_ptr<QOLocation> getLocation(std::string_view name);
inline std::shared_ptr<QOLocation> QoGetLocation(std::string_view name) { return getLocation(name); }

// The collection of this run (reads the file when not read yet).
QOCollection& locations();

double GetSoapErr();
std::string GetSoapErrMsg();

// A web-service client: the transport's options extended with the server's
// address and the proxy and authentication that a location gives.
struct ServiceClient : einvoice::TransportOptions {
  ServiceClient() : einvoice::TransportOptions(einvoice::transport_options()) {}

  std::string Host;
  int Port = 0;  // 0: the scheme's own
  std::string BaseURL = "/";
  int Secure = 1;
  int Timeout = 0;
  std::string ProxyServerHost;
  int ProxyServerPort = 0;

  void AddAuthentication(int method, std::string_view realm, std::string_view user, std::string_view password);
  void AddProxyAuthentication(int method, std::string_view realm, std::string_view user, std::string_view password);

  // "http(s)://Host[:Port]" + BaseURL + path (one "/" between them).
  Result<std::string> url(std::string_view path = {}) const;
  // The transport's options as this client sets them.
  einvoice::TransportOptions options() const;
  // Posts a SOAP request to url(path).
  Result<einvoice::HttpAnswer> post_soap(std::string_view path, std::string_view soap_action,
                                         std::string_view body) const;
};

// Copies the location's settings onto the client: Host and the proxy host
// when not empty, Port, the proxy port, Secure and Timeout when not -1,
// BaseURL when not empty; the proxy credentials when the proxy user is not
// empty; the server credentials when Authentication is 1.  When the lookup
// fails the client is left alone.  True when the location was found.
bool AssignLocationProperties(std::string_view location_name, ServiceClient& client);

}  // namespace vt::services
