/*
 * Supports the catalogue tests: it finds the schemas, writes temporary files, runs xmllint as a
 * child process and fills objects through dotted paths. validate() writes its document with
 * temp_file(), takes the schema from schema_dir() and returns the tool's output as text. put()
 * relies on at() to reach the owner of a member. Wrong paths and unknown classes are recorded as
 * gtest failures, so these helpers belong inside a running test.
 */
#include "util.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "vt/cfe/catalogue.h"
#include "vt/shared_folder.h"
#include "vt/tempdir.h"

namespace cfetest {

// The environment variable wins when it has a value; set but empty counts as not set.
std::string schema_dir() {
  const char* e = std::getenv("VT_CFE_SCHEMAS");
  // The authority's schemas live beside the project, in the shared folder.
  return e && *e ? e : vt::testsupport::shared_path("schemas/cfe");
}

std::string schema_marker() { return schema_dir() + "/CFEType.xsd"; }

bool have_schemas() { return vt::testsupport::path_exists(schema_marker()); }

bool have_xmllint() {
  // These fixed places are tried in turn, and the file must be executable, not just present.
  for (const char* d : {"/usr/bin/xmllint", "/usr/local/bin/xmllint", "/bin/xmllint"}) {
    if (::access(d, X_OK) == 0) return true;
  }
  return false;
}

std::string temp_file(const std::string& name, const std::string& bytes) {
  auto dir = vt::private_temp_dir();
  std::string path = dir.value() + "/" + name;
  // The stream is a temporary, so it is flushed and closed at the end of this statement. The file
  // is complete before its path is returned.
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

std::string validate(const std::string& utf8, const std::string& xsd) {
  // Numbers the files doc1.xml, doc2.xml and so on, so a later call in the same process does not
  // overwrite an earlier document.
  static int n = 0;
  std::string file = temp_file("doc" + std::to_string(++n) + ".xml", utf8);
  std::string schema = schema_dir() + "/" + xsd;
  int fds[2];
  if (::pipe(fds) != 0) return "pipe failed";
  pid_t pid = ::fork();
  // The child sends both standard output and standard error into the pipe, because the validator's
  // messages are the result of this function.
  if (pid == 0) {
    ::dup2(fds[1], 1);
    ::dup2(fds[1], 2);
    ::close(fds[0]);
    ::close(fds[1]);
    execlp("xmllint", "xmllint", "--noout", "--nonet", "--schema", schema.c_str(), file.c_str(),
           static_cast<char*>(nullptr));
    // Reached when xmllint could not be started. _exit leaves without running the exit handlers or
    // flushing the buffers inherited from the test process.
    _exit(127);
  }
  ::close(fds[1]);
  // The parent has just closed its write end; with it open, read() would not see the end of the
  // output.
  std::string out;
  char buf[4096];
  ssize_t r;
  while ((r = ::read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(r));
  ::close(fds[0]);
  // Waiting comes after the pipe has been drained. The other way round, a child with much to say
  // could block on a full pipe while the parent waits for it.
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return "";
  // A failure without output still returns some text, because "" means valid.
  return out.empty() ? "xmllint failed" : out;
}

std::string with_signature(std::string latin1, const std::string& before) {
  static const std::string sig =
      "<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\"><SignedInfo>"
      "<CanonicalizationMethod Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"/>"
      "<SignatureMethod Algorithm=\"http://www.w3.org/2000/09/xmldsig#rsa-sha1\"/>"
      "<Reference URI=\"\"><Transforms><Transform Algorithm=\"http://www.w3.org/2000/09/xmldsig#enveloped-signature\"/>"
      "</Transforms><DigestMethod Algorithm=\"http://www.w3.org/2000/09/xmldsig#sha1\"/>"
      "<DigestValue>AAAA</DigestValue></Reference></SignedInfo><SignatureValue>AAAA</SignatureValue></Signature>";
  std::size_t pos = 0;
  while ((pos = latin1.find(before, pos)) != std::string::npos) {
    latin1.insert(pos, sig);
    // Skips the inserted signature and the marker behind it. Without this the next search would
    // find the same marker again and the loop would not end.
    pos += sig.size() + before.size();
  }
  return latin1;
}

// Walks one nested object per dotted part: for "encabezado.iddoc" the dot is at 10, so the first
// part is "encabezado" and the next starts at 11. An empty path gives o itself. A missing part
// fails the test without stopping it and returns the last object reached.
vt::sdt::xsdt& at(vt::sdt::xsdt& o, const std::string& path) {
  vt::sdt::xsdt* cur = &o;
  std::size_t start = 0;
  while (start < path.size()) {
    std::size_t dot = path.find('.', start);
    std::string part = path.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    vt::sdt::xsdt* next = cur->obj(part);
    if (!next) {
      ADD_FAILURE() << cur->class_name() << " has no nested member " << part;
      return *cur;
    }
    cur = next;
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  return *cur;
}

// Splits at the last dot: "caratula.fecha" sets fecha on the object at "caratula". Without a dot
// the member belongs to o.
void put(vt::sdt::xsdt& o, const std::string& path, vt::Value v) {
  std::size_t dot = path.rfind('.');
  vt::sdt::xsdt& owner = dot == std::string::npos ? o : at(o, path.substr(0, dot));
  std::string member = dot == std::string::npos ? path : path.substr(dot + 1);
  EXPECT_TRUE(owner.set(member, std::move(v))) << owner.class_name() << " has no member " << member;
}

vt::sdt::SdtRef item(const char* cls) {
  // An expectation is used because gtest's fatal assertions do not compile in a function that
  // returns a value.
  auto r = vt::cfe::create(cls);
  EXPECT_TRUE(r) << cls;
  return r;
}

}  // namespace cfetest
