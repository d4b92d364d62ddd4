/*
 * Lists print queues and sends jobs to them through the CUPS client library. The public print
 * functions differ in their source, format and copies, and all end in send_job, which resolves the
 * queue, connects, creates a job and streams one document. The data comes from a reader callback,
 * so text in memory and files share that path. Failures are logged where they arise and returned
 * as an Error.
 */
#include "vt/components/rawprint.h"

#include <cups/cups.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "vt/latin1.h"
#include "vt/log.h"
#include "vt/settings.h"

namespace vt {
namespace {

// Applies the setting "print.server" before every use of the client library
// (the library keeps the server per thread; the setting may change in tests).
void use_configured_server() {
  if (auto s = settings().get("print.server"); s && !s->empty()) cupsSetServer(s->c_str());
  else cupsSetServer(nullptr);  // back to CUPS_SERVER / client.conf
}

// Must be read before another CUPS call, which can replace the last error. Without a text the
// numeric status is used.
std::string last_error() {
  const char* m = cupsLastErrorString();
  return m && *m ? std::string(m) : std::string("print scheduler error ") + std::to_string(cupsLastError());
}

struct Dests {
  cups_dest_t* list = nullptr;
  int count = 0;
  ~Dests() { cupsFreeDests(count, list); }
};

struct Http {
  http_t* h = nullptr;
  ~Http() {
    if (h) httpClose(h);
  }
};

Error fail(int code, std::string message) {
  log::warn("print: " + message);
  return Error{code, std::move(message)};
}

// Streams the job from a reader; answers the job id.
template <class Reader>
Result<int> send_job(std::string_view queue_in, std::string_view title, const char* format, int copies,
                     Reader&& next_chunk) {
  use_configured_server();
  std::string queue;
  if (queue_in.empty()) {
    auto d = default_printer();
    if (!d) return d.error();
    queue = *d;
  } else {
    auto q = find_printer(queue_in);
    if (!q) return q.error();
    queue = *q;
  }
  Http http;
  // Blocking connection with a timeout of 30000 ms; the Http object closes it on each return.
  http.h = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, 30000, nullptr);
  if (!http.h) return fail(kErrPrintFailed, "cannot reach the print scheduler " + std::string(cupsServer()));
  const std::string t = latin1_to_utf8(title);
  cups_option_t* options = nullptr;
  int noptions = 0;
  // One copy needs no option. The options are freed right after the job is created, as nothing
  // later uses them.
  if (copies > 1) noptions = cupsAddOption("copies", std::to_string(copies).c_str(), noptions, &options);
  const int job = cupsCreateJob(http.h, queue.c_str(), t.c_str(), noptions, options);
  cupsFreeOptions(noptions, options);
  if (job <= 0) return fail(kErrPrintFailed, "queue " + queue + " refused the job: " + last_error());
  if (cupsStartDocument(http.h, queue.c_str(), job, t.c_str(), format, 1) != HTTP_STATUS_CONTINUE) {
    // The reason is saved first because cancelling is itself a request that can replace the last
    // error.
    const std::string why = last_error();
    cupsCancelJob2(http.h, queue.c_str(), job, 0);
    return fail(kErrPrintFailed, "queue " + queue + " refused the document: " + why);
  }
  std::string chunk;
  for (;;) {
    auto more = next_chunk(chunk);
    if (!more.ok()) {
      // The document request is still open on this connection, so it is ended before the cancel
      // request goes out over it.
      cupsFinishDocument(http.h, queue.c_str());
      cupsCancelJob2(http.h, queue.c_str(), job, 0);
      return more.error();
    }
    if (chunk.empty()) break;
    if (cupsWriteRequestData(http.h, chunk.data(), chunk.size()) != HTTP_STATUS_CONTINUE) {
      const std::string why = last_error();
      cupsFinishDocument(http.h, queue.c_str());
      cupsCancelJob2(http.h, queue.c_str(), job, 0);
      return fail(kErrPrintFailed, "sending the job to " + queue + " failed: " + why);
    }
  }
  // The successful IPP statuses run up to this one, so a greater value is a failure.
  if (cupsFinishDocument(http.h, queue.c_str()) > IPP_STATUS_OK_EVENTS_COMPLETE)
    return fail(kErrPrintFailed, "queue " + queue + " did not take the job: " + last_error());
  log::info("print: job " + std::to_string(job) + " sent to " + queue);
  return job;
}

}  // namespace

std::vector<std::string> printer_names() {
  use_configured_server();
  Dests d;
  d.count = cupsGetDests2(CUPS_HTTP_DEFAULT, &d.list);
  // An empty list alone is not an error: the status tells a system without printers from a failed
  // query. Both answer no names.
  if (d.count == 0 && cupsLastError() > IPP_STATUS_OK_EVENTS_COMPLETE)
    log::warn("print: cannot list the printers: " + last_error());
  std::vector<std::string> names;
  // An instance is a saved set of options for a queue, not a queue of its own, so listing it would
  // repeat the queue's name.
  for (int i = 0; i < d.count; ++i)
    if (!d.list[i].instance) names.emplace_back(d.list[i].name);
  return names;
}

// Asks for the list again on each call and answers the listed spelling: "office" finds a queue
// called "Office".
Result<std::string> find_printer(std::string_view name) {
  const std::string wanted = alltrim(name);
  for (const auto& n : printer_names())
    if (iequals(n, wanted)) return n;
  return fail(kErrNoPrinter, "no printer named " + wanted);
}

Result<std::string> default_printer() {
  use_configured_server();
  cups_dest_t* d = cupsGetNamedDest(CUPS_HTTP_DEFAULT, nullptr, nullptr);
  if (!d) return fail(kErrNoPrinter, "no default printer: " + last_error());
  // Copied before the destination that owns the text is freed.
  std::string name = d->name;
  cupsFreeDests(1, d);
  return name;
}

Result<int> print_raw(std::string_view queue, std::string_view bytes, std::string_view title) {
  // The first call hands over all the bytes and the second an empty chunk, which ends send_job's
  // loop. Empty input ends it at the first call, and the job goes out with an empty document.
  bool sent = false;
  return send_job(queue, title, CUPS_FORMAT_RAW, 1, [&](std::string& chunk) -> Outcome {
    chunk.clear();
    if (!sent) chunk.assign(bytes);
    sent = true;
    return {};
  });
}

namespace {
Result<int> send_file(std::string_view queue, const std::string& path, std::string_view title, const char* format,
                      int copies) {
  // Opened before the scheduler is contacted, so a file that cannot be opened creates no job.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(kErrSpoolRead, "cannot read " + path + ": " + std::strerror(errno));
  // Closes the descriptor on return, after send_job has finished reading.
  std::unique_ptr<int, void (*)(const int*)> closer(new int(fd), [](const int* p) {
    ::close(*p);
    delete p;
  });
  return send_job(queue, title, format, copies, [&](std::string& chunk) -> Outcome {
    // Back to full size each time, since the previous read shrank it. A file of 100000 bytes
    // typically arrives as 65536, then 34464, then 0 bytes, and that empty chunk ends the
    // document.
    chunk.resize(65536);
    for (;;) {
      const ssize_t n = ::read(fd, chunk.data(), chunk.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        chunk.clear();
        return Error{kErrSpoolRead,
                     fail(kErrSpoolRead, "reading " + path + " failed: " + std::strerror(errno)).message};
      }
      chunk.resize(static_cast<std::size_t>(n));
      return {};
    }
  });
}
}  // namespace

Result<int> print_raw_file(std::string_view queue, const std::string& path, std::string_view title) {
  return send_file(queue, path, title, CUPS_FORMAT_RAW, 1);
}

Result<int> print_file(std::string_view queue, const std::string& path, std::string_view title, int copies) {
  // CUPS_FORMAT_AUTO leaves it to the scheduler to detect the file type; counts below 1 become 1.
  return send_file(queue, path, title, CUPS_FORMAT_AUTO, copies < 1 ? 1 : copies);
}

}  // namespace vt
