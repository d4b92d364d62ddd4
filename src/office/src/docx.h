// A word-processing document (.docx) edited in place: its main part's XML
// is changed where the text is, and everything else (styles, headers,
// numbering, images, fields, the runs' formatting) stays as it was.
#pragma once

#include <string>

#include "vt/status.h"

namespace vt::office::detail {

class Docx {
 public:
  // Reads the package's main document part.
  [[nodiscard]] Outcome open(const std::string& path);
  const std::string& path() const { return path_; }
  bool modified() const { return modified_; }

  // The text of the body: paragraphs joined by CR LF, tabs as tabs (Latin-1).
  std::string text() const;
  // Appends the text as paragraphs after the last one (append), or makes it
  // the whole body (the first paragraph's formatting kept for it); CR LF,
  // CR or LF separate paragraphs.
  void put(const std::string& latin1, bool append);
  // Replaces every occurrence of `from` in the paragraphs' text; the
  // replacement takes the formatting of the run where the occurrence
  // begins.  The number of occurrences replaced.
  int replace(const std::string& from_latin1, const std::string& to_latin1, bool match_case, bool whole_word);

  // Writes the package (the main part replaced) to `target`.
  [[nodiscard]] Outcome save_as(const std::string& target);

  // A new, empty document package at `target`.
  [[nodiscard]] static Outcome create_empty(const std::string& target);

 private:
  std::string path_;
  std::string part_;  // the main document part's name
  std::string xml_;
  bool modified_ = false;
};

}  // namespace vt::office::detail
