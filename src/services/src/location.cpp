/*
 * Reads named service locations from an XML file, answers them by name and hands their settings to
 * a client that posts SOAP messages. The first lookup loads the file into a collection kept in the
 * run-time context, and later lookups reuse it. getLocation finds an entry, applies its group's
 * settings and leaves the outcome in the context's error code and message, which
 * AssignLocationProperties tests before it touches the client. The client then builds the address
 * and transport options for each post.
 */
#include "vt/services/location.h"

#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <optional>

#include "vt/context.h"
#include "vt/latin1.h"
#include "vt/log.h"
#include "vt/settings.h"
#include "vt/xml/dom.h"

namespace vt::services {
namespace {

// The one form in which names are stored and compared, so " pay " and "PAY" are the same location.
std::string key_of(std::string_view id) { return upper(alltrim(id)); }

// The run time's VAL of a whole number: leading blanks, a sign, digits and an
// optional fraction; nullopt when the text holds anything else or a fraction
// that is not zero.
std::optional<long long> whole_number(std::string_view text) {
  const std::string t = alltrim(text);
  if (t.empty()) return std::nullopt;
  char* end = nullptr;
  const double d = std::strtod(t.c_str(), &end);
  // "80.0" passes as 80 and "80.5" does not. The limit of 1e9 also keeps the result within an int,
  // which the cancelonerror cast relies on.
  if (end == t.c_str() || *end != '\0' || !std::isfinite(d) || d != std::floor(d) || std::fabs(d) > 1e9) {
    return std::nullopt;
  }
  return static_cast<long long>(d);
}

struct Reader {
  QOCollection& out;
  // Called only from number_field, so user names and passwords are not written to the log.
  std::string file;

  // A value refused while reading: the location is marked bad.
  void refuse(const std::string& loc, std::string_view field, std::string_view value, std::string_view rule) {
    log::error("locations: " + file + ": location \"" + loc + "\": " + std::string(field) + " \"" + std::string(value) +
               "\" refused (" + std::string(rule) + "); the location cannot be used");
  }

  bool number_field(const std::string& loc, std::string_view field, std::string_view text, int& target, long long lo,
                    long long hi, bool allow_minus_one) {
    auto n = whole_number(text);
    // A refused value leaves the target as it was. -1 stands for "not set":
    // AssignLocationProperties then keeps the client's own value.
    if (!n || !((*n >= lo && *n <= hi) || (allow_minus_one && *n == -1))) {
      std::string rule = "a whole number from " + std::to_string(lo) + " to " + std::to_string(hi);
      if (allow_minus_one) rule += ", or -1";
      refuse(loc, field, text, rule);
      return false;
    }
    target = static_cast<int>(*n);
    return true;
  }

  // One child of a section (not an authentication block).  False when its
  // value was refused.
  bool field(QOLocation& l, std::string_view name, const std::string& text) {
    const std::string n = lower(name);
    const std::string& loc = l.LocName;
    if (n == "host") {
      l.Host = alltrim(text);
    } else if (n == "port") {
      return number_field(loc, name, text, l.Port, 1, 65535, true);
    } else if (n == "baseurl") {
      l.BaseURL = alltrim(text);
    } else if (n == "secure") {
      return number_field(loc, name, text, l.Secure, 0, 1, true);
    } else if (n == "proxyserverhost") {
      l.ProxyServerHost = alltrim(text);
    } else if (n == "proxyserverport") {
      return number_field(loc, name, text, l.ProxyServerPort, 0, 65535, true);
    } else if (n == "timeout") {
      return number_field(loc, name, text, l.Timeout, 0, 86400, true);
    } else if (n == "cancelonerror") {
      auto v = whole_number(text);
      l.CancelOnError = v ? static_cast<int>(*v) : 0;
    } else if (n == "grouplocation") {
      l.GroupLocation = alltrim(text);
    }
    // Unknown names also end here and are ignored without a message.
    return true;
  }

  bool auth_block(QOLocation& l, xml::Element block, bool proxy) {
    bool ok = true;
    // The presence of the block alone turns authentication on, with method 0 until a method
    // element says otherwise.
    if (proxy) {
      l.ProxyAuthentication = 1;
      l.ProxyAuthenticationMethod = 0;
    } else {
      l.Authentication = 1;
      l.AuthenticationMethod = 0;
    }
    const std::string prefix = proxy ? "proxyauthentication" : "authentication";
    for (xml::Element e : block.children()) {
      const std::string n = lower(e.tag_name());
      // Only names that start with the block's own prefix count: "AuthenticationUser" gives "user"
      // here, but is skipped inside a proxy block.
      if (n.rfind(prefix, 0) != 0) continue;
      const std::string what = n.substr(prefix.size());
      // Kept untrimmed because a password is stored exactly as written; user and realm are trimmed
      // below.
      const std::string text = e.text();
      if (what == "method") {
        // The call stands before "&& ok" so that it still runs after an earlier refusal and every
        // bad value gets logged.
        ok = number_field(l.LocName, e.tag_name(), text, proxy ? l.ProxyAuthenticationMethod : l.AuthenticationMethod,
                          0, 3, false) &&
             ok;
      } else if (what == "user") {
        (proxy ? l.ProxyAuthenticationUser : l.AuthenticationUser) = alltrim(text);
      } else if (what == "realm") {
        (proxy ? l.ProxyAuthenticationRealm : l.AuthenticationRealm) = alltrim(text);
      } else if (what == "password") {
        (proxy ? l.ProxyAuthenticationPassword : l.AuthenticationPassword) = text;
      }
    }
    return ok;
  }

  void location(xml::Element e, std::vector<std::string>& refused) {
    auto name_attr = e.attribute("name");
    const std::string name = alltrim(name_attr ? *name_attr : std::string_view());
    if (name.empty()) {
      log::warn("locations: " + file + ": a QOLocation without a name is ignored");
      return;
    }
    // Exact, not Item: with Item's prefix match a new "PAY" would be merged into an existing
    // "PAYMENTS". A repeated name updates the location already read, and the defaults below are
    // set only for a new one.
    auto l = out.Exact(name);
    if (!l) {
      l = std::make_shared<QOLocation>();
      l->LocName = name;
      l->Host = "localhost";
      l->Port = 80;
      l->BaseURL = "/";
      out.Add(l, name);
    }
    // A repeated element must name its group again, while its other values stay unless
    // overwritten.
    l->GroupLocation.clear();
    bool ok = true;
    // Fields are read two levels down, inside sections whose own names are not checked.
    for (xml::Element section : e.children()) {
      for (xml::Element c : section.children()) {
        const std::string_view tag = c.tag_name();
        if (tag == "Authentication") {
          ok = auth_block(*l, c, false) && ok;
        } else if (tag == "Proxyauthentication") {
          ok = auth_block(*l, c, true) && ok;
        } else {
          ok = field(*l, tag, c.text()) && ok;
        }
      }
    }
    // The location stays in the collection and is only listed as refused. A later correct element
    // of the same name does not take it off the list.
    if (!ok) refused.push_back(key_of(name));
  }
};

// Depth-first search for the first element of that name.
xml::Element find_element(xml::Element e, std::string_view name) {
  if (!e) return {};
  if (e.tag_name() == name) return e;
  for (xml::Element c : e.children()) {
    if (auto f = find_element(c, name)) return f;
  }
  return {};
}

void warn_if_readable_by_others(const std::string& file) {
  struct stat st {};
  // Mode 0640 or 0644 triggers the warning, 0600 does not. It is only a warning, and a failing
  // stat is passed over.
  if (::stat(file.c_str(), &st) == 0 && (st.st_mode & (S_IRGRP | S_IROTH)) != 0) {
    log::warn("locations: " + file +
              " can be read by other users and may hold passwords; make it readable by its owner only (chmod 600)");
  }
}

// A type of its own keeps the refused names with the collection and lets location_set notice when
// another kind of object was stored in the context.
class LocationSet : public QOCollection {
 public:
  std::vector<std::string> refused;  // upper-case names of refused locations
};

void initLocations(Context& c) {
  // The flag and the empty set are stored before reading, so a missing or broken file leaves no
  // locations and is not read again at each lookup.
  c.qo_nlocread = 1;
  auto set = std::make_shared<LocationSet>();
  c.qo_collocations = Value(ObjectRef(set));
  const std::string file = settings().get_or("locations.file", "location.xml");
  xml::Document doc;
  const xml::LoadStatus st = doc.load(file);
  if (!st.ok()) {
    if (st.code != xml::LoadCode::Missing) log::error("locations: " + file + ": " + st.message);
    return;
  }
  warn_if_readable_by_others(file);
  xml::Element top = find_element(doc.root(), "QOLocations");
  if (!top) {
    log::warn("locations: " + file + " holds no QOLocations element");
    return;
  }
  Reader r{*set, file};
  for (xml::Element e : top.children()) {
    if (e.tag_name() == "QOLocation") r.location(e, set->refused);
  }
}

// The reference stays valid because the context owns the set; it must not be kept after
// qo_collocations is replaced.
LocationSet& location_set() {
  Context& c = rt();
  if (c.qo_nlocread == 0 || !c.qo_collocations.is_object()) initLocations(c);
  auto set = c.qo_collocations.object_as<LocationSet>();
  if (!set) {  // something else was stored there: start over
    initLocations(c);
    set = c.qo_collocations.object_as<LocationSet>();
  }
  return *set;
}

bool is_refused(const LocationSet& set, const QOLocation& l) {
  const std::string k = key_of(l.LocName);
  for (const auto& r : set.refused) {
    if (r == k) return true;
  }
  return false;
}

}  // namespace

// Takes over unset values (-1 or empty) as well, but leaves LocName and GroupLocation alone, so
// the location keeps its identity and its group.
void QOLocation::copy_settings_from(const QOLocation& o) {
  Host = o.Host;
  Port = o.Port;
  BaseURL = o.BaseURL;
  Secure = o.Secure;
  ProxyServerHost = o.ProxyServerHost;
  ProxyServerPort = o.ProxyServerPort;
  Timeout = o.Timeout;
  CancelOnError = o.CancelOnError;
  Authentication = o.Authentication;
  AuthenticationMethod = o.AuthenticationMethod;
  AuthenticationRealm = o.AuthenticationRealm;
  AuthenticationUser = o.AuthenticationUser;
  AuthenticationPassword = o.AuthenticationPassword;
  ProxyAuthentication = o.ProxyAuthentication;
  ProxyAuthenticationMethod = o.ProxyAuthenticationMethod;
  ProxyAuthenticationRealm = o.ProxyAuthenticationRealm;
  ProxyAuthenticationUser = o.ProxyAuthenticationUser;
  ProxyAuthenticationPassword = o.ProxyAuthenticationPassword;
}

// Duplicates are not checked: with equal keys, the one added first is found.
void QOCollection::Add(std::shared_ptr<QOLocation> location, std::string_view id) {
  items_.emplace_back(key_of(id), std::move(location));
}

std::shared_ptr<QOLocation> QOCollection::Exact(std::string_view id) const {
  const std::string k = key_of(id);
  if (k.empty()) return nullptr;
  for (const auto& [key, loc] : items_) {
    if (key == k) return loc;
  }
  return nullptr;
}

// An exact match wins over order: with PAYROLL added before PAY, "pay" finds PAY and "payr" finds
// PAYROLL. Otherwise the first key starting with the text is taken.
std::shared_ptr<QOLocation> QOCollection::Item(std::string_view id) const {
  if (auto l = Exact(id)) return l;
  const std::string k = key_of(id);
  // An empty text is a prefix of every key and would answer the first location.
  if (k.empty()) return nullptr;
  for (const auto& [key, loc] : items_) {
    if (key.rfind(k, 0) == 0) return loc;
  }
  return nullptr;
}

QOCollection& locations() { return location_set(); }

// Does not answer null: on failure the caller gets a new, unregistered location and must look at
// the error code to tell.
std::shared_ptr<QOLocation> getLocation(std::string_view name) {
  LocationSet& set = location_set();
  Context& c = rt();
  auto l = set.Item(name);
  // A prefix that lands on a refused location fails; the search does not go on to the next match.
  if (!l || is_refused(set, *l)) {
    c.qo_nsoaperr = kErrInvalidLocation;
    c.qo_ssoaperrmsg = kMsgInvalidLocation;
    return std::make_shared<QOLocation>();
  }
  if (!l->GroupLocation.empty()) {
    auto g = set.Item(l->GroupLocation);
    // The stored location itself is changed, and its own values are overwritten at each lookup.
    // The group's own GroupLocation is not followed, so grouping is one level deep.
    if (g && g != l && !is_refused(set, *g)) l->copy_settings_from(*g);
  }
  c.qo_nsoaperr = 0;
  c.qo_ssoaperrmsg.clear();
  return l;
}

double GetSoapErr() { return rt().qo_nsoaperr; }
std::string GetSoapErrMsg() { return rt().qo_ssoaperrmsg; }

void ServiceClient::AddAuthentication(int method, std::string_view realm, std::string_view user,
                                      std::string_view password) {
  server_auth = einvoice::HttpCredentials{method, std::string(realm), std::string(user), std::string(password)};
}

void ServiceClient::AddProxyAuthentication(int method, std::string_view realm, std::string_view user,
                                           std::string_view password) {
  proxy_auth = einvoice::HttpCredentials{method, std::string(realm), std::string(user), std::string(password)};
}

// Joins base and path with exactly one slash between them: "api/" becomes "/api/", and with
// "/send" gives "/api/send".
Result<std::string> ServiceClient::url(std::string_view path) const {
  std::string p = BaseURL.empty() ? std::string("/") : BaseURL;
  if (p.front() != '/') p.insert(p.begin(), '/');
  if (!path.empty()) {
    if (p.back() == '/' && path.front() == '/') {
      p.pop_back();
    } else if (p.back() != '/' && path.front() != '/') {
      p += '/';
    }
    p += path;
  }
  return einvoice::make_url(Secure == 1 ? "https" : "http", Host, Port, p);
}

einvoice::TransportOptions ServiceClient::options() const {
  einvoice::TransportOptions o = *this;
  // A timeout of 0 or -1 leaves the transport's own value in place.
  if (Timeout > 0) o.timeout_s = Timeout;
  o.proxy_host = ProxyServerHost;
  o.proxy_port = ProxyServerPort > 0 ? ProxyServerPort : 0;
  return o;
}

Result<einvoice::HttpAnswer> ServiceClient::post_soap(std::string_view path, std::string_view soap_action,
                                                      std::string_view body) const {
  auto u = url(path);
  if (!u) return u.error();
  return einvoice::post_soap(*u, soap_action, body, options());
}

bool AssignLocationProperties(std::string_view location_name, ServiceClient& client) {
  auto l = getLocation(location_name);
  // Tested before any assignment, so an unknown or refused location leaves the client unchanged.
  if (rt().qo_nsoaperr != 0) return false;
  if (!l->Host.empty()) client.Host = l->Host;
  // Locations read from the file start with port 80, so a file entry without a port still replaces
  // the client's port; only an explicit -1 keeps it.
  if (l->Port != -1) client.Port = l->Port;
  if (!l->ProxyServerHost.empty()) client.ProxyServerHost = l->ProxyServerHost;
  if (l->ProxyServerPort != -1) client.ProxyServerPort = l->ProxyServerPort;
  if (!l->BaseURL.empty()) client.BaseURL = l->BaseURL;
  if (l->Secure != -1) client.Secure = l->Secure;
  if (l->Timeout != -1) client.Timeout = l->Timeout;
  // Proxy credentials depend on a user name being present, server credentials on the
  // Authentication flag.
  if (!l->ProxyAuthenticationUser.empty()) {
    client.AddProxyAuthentication(l->ProxyAuthenticationMethod, l->ProxyAuthenticationRealm, l->ProxyAuthenticationUser,
                                  l->ProxyAuthenticationPassword);
  }
  if (l->Authentication == 1) {
    client.AddAuthentication(l->AuthenticationMethod, l->AuthenticationRealm, l->AuthenticationUser,
                             l->AuthenticationPassword);
  }
  // Comes from the settings, not the location file: "Pay" reads
  // "locations.pay.allow_plain_credentials". It is assigned each time, so a missing setting turns
  // it off.
  client.allow_plain_credentials =
      settings().get_bool("locations." + lower(alltrim(l->LocName)) + ".allow_plain_credentials", false);
  return true;
}

}  // namespace vt::services
