// Mail in tests: a real SMTP server (aiosmtpd) on 127.0.0.1 delivering into
// a Maildir, and Python's email package as an independent reader of messages.
#pragma once
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace testing_support {

class Process;

// aiosmtpd on 127.0.0.1 with its Mailbox handler, started by the constructor
// and stopped (by its PID) by the destructor.
class SmtpServer {
 public:
  // `options`: more server options, such as {"--tlscert", c, "--tlskey", k}.
  explicit SmtpServer(const std::string& dir, const std::vector<std::string>& options = {});
  ~SmtpServer();
  SmtpServer(const SmtpServer&) = delete;
  SmtpServer& operator=(const SmtpServer&) = delete;

  bool running() const { return server_ != nullptr; }
  const std::string& error() const { return error_; }  // why it did not start, with its log
  int port() const { return port_; }
  std::string url() const { return "smtp://127.0.0.1:" + std::to_string(port_); }
  // Delivered messages, oldest name first.
  std::vector<std::string> messages() const;

 private:
  std::unique_ptr<Process> server_;
  int port_ = 0;
  std::string maildir_, log_, error_;
};

// A message as Python's email package (policy "default") reads it.
struct Parsed {
  bool ok = false;
  std::string error;
  std::map<std::string, std::string> headers;  // lower-case name -> decoded value
  bool date_ok = false;                        // Date read back as a date
  int defects = -1;                            // defects found in all parts
  std::string text;                            // the text/plain body
  struct Part {
    std::string content_type, filename, data;
  };
  std::vector<Part> attachments;
  std::string header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
  }
};
Parsed parse_with_python(const std::string& path);

}  // namespace testing_support
