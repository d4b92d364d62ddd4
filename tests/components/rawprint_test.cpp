/*
 * Sends raw bytes and a raw file to test print queues and compares what was printed with what was
 * sent, then checks the error codes for a missing queue and a missing file.
 */
#include "vt/components/rawprint.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <string>

#include "vt/tempdir.h"
#include "vt/testcups.h"

namespace {

using namespace std::string_literals;

TEST(RawPrint, BytesReachTheDeviceUnchanged) {
  VT_REQUIRE_TESTCUPS(cups);
  // The s suffix keeps the length of each literal, so the NUL does not cut the text short. The
  // last case sends 200,000 bytes in one job.
  struct Case {
    std::string queue;  // as the caller spells it ("" = default)
    std::string expect_queue;
    std::string bytes;
  } cases[] = {
      {"", cups.default_queue(), "ABC\xE1\xF1\xD1\x0C"s},      // Latin-1 and a form feed, no line end added
      {"VTRAW2", "vtraw2", "line 1\r\nline 2\x1B@\x00tail"s},  // any case; escape codes and NUL kept
      {cups.default_queue(), cups.default_queue(), std::string(200000, '\xB0')},
  };
  for (const auto& c : cases) {
    auto job = vt::print_raw(c.queue, c.bytes, "raw test");
    ASSERT_TRUE(job.ok()) << job.error().message;
    auto got = vt::testcups::printed(cups, c.expect_queue, *job);
    // Checked before *got is read; an ASSERT ends the test at the first queue that prints nothing.
    ASSERT_TRUE(got) << "job " << *job << " never printed on " << c.expect_queue;
    EXPECT_EQ(*got, c.bytes) << "queue " << c.queue;
  }
}

TEST(RawPrint, FileAndErrors) {
  VT_REQUIRE_TESTCUPS(cups);
  auto tf = vt::create_temp_file("raw", ".prn");
  ASSERT_TRUE(tf.ok());
  // Split in two because a hex escape takes every hex digit that follows: joined, \x1B and E would
  // be read as one number.
  const std::string content =
      "\x1B"
      "E report\xE9\r\n\x0C"s;
  ASSERT_EQ(::write(tf->fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
  ::close(tf->fd);
  auto job = vt::print_raw_file("vtraw2", tf->path);
  ASSERT_TRUE(job.ok()) << job.error().message;
  EXPECT_EQ(vt::testcups::printed(cups, "vtraw2", *job).value_or("<none>"), content);

  auto missing = vt::print_raw("no_such_queue", "x");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().code, vt::kErrNoPrinter);
  // The path is the temporary one with a suffix added, so the file does not exist and reading
  // fails.
  auto unreadable = vt::print_raw_file("", tf->path + ".absent");
  ASSERT_FALSE(unreadable.ok());
  EXPECT_EQ(unreadable.error().code, vt::kErrSpoolRead);

  auto def = vt::default_printer();
  ASSERT_TRUE(def.ok()) << def.error().message;
  EXPECT_EQ(*def, cups.default_queue());
}

}  // namespace
