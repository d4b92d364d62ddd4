// The locations file as the web-service clients read it: any bytes, then a
// few lookups and the copy onto a client.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "vt/context.h"
#include "vt/log.h"
#include "vt/services/location.h"
#include "vt/settings.h"

namespace {
std::string g_file;
void remove_file() { std::remove(g_file.c_str()); }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string file = [] {
    vt::log::set_level(vt::log::Level::Error);
    std::string f = "/tmp/vt-fuzz-location-" + std::to_string(::getpid()) + ".xml";
    vt::Settings s;
    s.use_environment(false);
    s.set("locations.file", f);
    vt::set_settings(s);
    g_file = f;
    std::atexit(remove_file);
    return f;
  }();
  if (FILE* f = std::fopen(file.c_str(), "wb")) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  vt::ContextScope scope;
  for (const char* name : {"WSFE", "ws", "", "A"}) {
    auto l = vt::services::QoGetLocation(name);
    vt::services::ServiceClient c;
    (void)vt::services::AssignLocationProperties(name, c);
    (void)c.url("op");
    (void)l;
  }
  vt::services::locations().Count();
  return 0;
}
