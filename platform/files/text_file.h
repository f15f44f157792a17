// The line-oriented text work file: one record field, one record per line,
// each line ended by a carriage return and a line feed. Two access modes:
// shared-read (read and write; others may read, not write) and
// exclusive-read (read only; nobody else may open it). The modes are
// enforced between openers with advisory locks on the file.
#pragma once
#include <cstdio>
#include <string>
#include <string_view>

#include "platform/status.h"
#include "platform/text/fields.h"

namespace files {

using Status = platform::Status;

// The failure of a file operation: its errno value as the code and the
// system's text for it as the message.
Status failure(int errno_value);

enum class Mode { SharedRead, ExclusiveRead };

class TextFile {
 public:
  TextFile() = default;
  ~TextFile();
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;

  text::Fixed<255> STRING;  // the record

  // The name is Windows-1252, like every text of the run; the file system
  // sees it in UTF-8. At most 254 characters are kept.
  void set_name(std::string_view name);
  const std::string& name() const { return name_; }

  // Each returns OK, or the failure with its errno value (ENODATA from
  // next() at the end of the file).
  Status open(Mode mode);
  Status create();  // creates the file empty (not left open)
  Status close();   // the error of the last write, if the file was open for writing
  Status remove();
  Status copy_to(const std::string& target);    // byte copy of the named file; target in Windows-1252
  Status rename_to(const std::string& target);  // renames the named file over target (Windows-1252), then its name
  long long size();                             // bytes of the named file, -1 when it cannot be read
  // What the name is, itself (a link is not followed): nothing, a plain
  // file, or anything else (a link, a folder, a device, or not to be known).
  enum class Kind { Missing, Plain, Other };
  Kind kind();
  Status append();  // writes STRING, without trailing blanks, as one line of UTF-8
  Status next();    // reads the next line into STRING
  bool is_open() const { return fd_ >= 0; }

 private:
  std::string name_;
  std::string path_;  // the name in UTF-8
  int fd_ = -1;
  FILE* in_ = nullptr;
};

// The calling thread's instance, set up on first use and kept until the
// thread ends.
TextFile& thread_text_file();

}  // namespace files
