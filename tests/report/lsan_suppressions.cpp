// fontconfig, pango, cairo and GLib keep process-wide caches (the font
// configuration, font maps, type registrations) that they never free; under
// LeakSanitizer those are passed over, and only them.
// The name is LeakSanitizer's hook.
extern "C" const char* __lsan_default_suppressions() {  // NOLINT(bugprone-reserved-identifier)
  return "leak:libfontconfig.so\n"
         "leak:libpango-1.0.so\n"
         "leak:libpangoft2-1.0.so\n"
         "leak:libpangocairo-1.0.so\n"
         "leak:libcairo.so\n"
         "leak:libglib-2.0.so\n"
         "leak:libgobject-2.0.so\n"
         "leak:libharfbuzz.so\n";
}
