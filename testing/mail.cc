/*
 * Runs a local SMTP server as a child process and turns delivered messages into plain structs for
 * tests to check. The server's constructor returns only when the port answers or an error text is
 * set, so callers test running() before sending. Reading a message starts a separate Python
 * process whose script prints one escaped key=value line per fact, which parse_with_python
 * decodes.
 */
#include "testing/mail.h"

#include <chrono>
#include <sstream>
#include <thread>

#include "testing/files.h"
#include "testing/programs.h"

namespace testing_support {
namespace {

const char* kPython = "/usr/bin/python3";

// Undoes the script's esc. Each backslash is consumed together with the character after it, so an
// escaped backslash followed by n stays those two characters and does not become a line break. A
// lone backslash at the end is kept.
std::string unescape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\' || i + 1 == s.size()) {
      out += s[i];
      continue;
    }
    char c = s[++i];
    out += c == 'n' ? '\n' : c == 'r' ? '\r' : c == 't' ? '\t' : c;
  }
  return out;
}

// Two digits make one byte: "4869" gives "Hi". An odd last digit is ignored.
std::string from_hex(const std::string& h) {
  std::string out;
  for (size_t i = 0; i + 1 < h.size(); i += 2) out += static_cast<char>(std::stoi(h.substr(i, 2), nullptr, 16));
  return out;
}

// Backslashes are escaped before the control characters, or the added ones would be doubled.
// Attachments travel as hex so that their bytes survive line-based output. The defect count is
// printed last and so marks a complete run.
const char* kReader = R"PY(
import sys, email, email.policy, email.utils
sys.stdout.reconfigure(encoding='utf-8')
def esc(v):
    return str(v).replace('\\', '\\\\').replace('\r', '\\r').replace('\n', '\\n').replace('\t', '\\t')
m = email.message_from_bytes(open(sys.argv[1], 'rb').read(), policy=email.policy.default)
defects = 0
for name in set(k.lower() for k in m.keys()):
    print('h.' + name + '=' + esc(m[name]))
try:
    print('date-ok=' + ('1' if email.utils.parsedate_to_datetime(str(m['date'])) else '0'))
except Exception:
    print('date-ok=0')
for part in m.walk():
    defects += len(part.defects)
    if part.is_multipart():
        continue
    if part.get_content_disposition() == 'attachment':
        data = part.get_payload(decode=True) or b''
        print('part=' + esc(part.get_content_type()) + '\t' + esc(part.get_filename() or '') + '\t' + data.hex())
    elif part.get_content_type() == 'text/plain':
        print('text=' + esc(part.get_content()))
print('defects=%d' % defects)
)PY";

}  // namespace

SmtpServer::SmtpServer(const std::string& dir, const std::vector<std::string>& options) {
  maildir_ = dir + "/maildir";
  log_ = dir + "/smtpd.log";
  port_ = unused_port();
  std::vector<std::string> argv = {kPython, "-m", "aiosmtpd", "-n", "-l", "127.0.0.1:" + std::to_string(port_)};
  argv.insert(argv.end(), options.begin(), options.end());
  // The folder is an argument of the handler class, so it comes after the class name and the extra
  // options go before both.
  argv.insert(argv.end(), {"-c", "aiosmtpd.handlers.Mailbox", maildir_});
  server_ = std::make_unique<Process>(argv, log_);
  if (!server_->started()) {
    error_ = "could not start " + std::string(kPython);
    server_.reset();
    return;
  }
  // Wait until it listens, or until it has died.
  for (int i = 0; i < 400; ++i) {
    // Checked before the port, so a server that dies at once is reported with its log instead of
    // after the full wait of about 20 seconds (400 × 50 ms).
    if (server_->ended()) {
      error_ = "aiosmtpd ended at start: " + read_file(log_);
      server_.reset();
      return;
    }
    if (listening(port_)) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // Stopping the process first means that its log is complete when it is read.
  server_.reset();
  error_ = "aiosmtpd did not listen on port " + std::to_string(port_) + ": " + read_file(log_);
}

// Allows about 5 seconds for an orderly stop; after that, destroying the Process kills and reaps
// it.
SmtpServer::~SmtpServer() {
  if (!server_) return;
  server_->terminate();
  for (int i = 0; i < 100; ++i) {
    if (server_->ended()) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

std::vector<std::string> SmtpServer::messages() const { return files_in(maildir_ + "/new"); }

Parsed parse_with_python(const std::string& path) {
  Parsed p;
  ProgramResult r = run_program({kPython, "-c", kReader, path});
  const int rc = r.exit_code;
  const std::string& out = r.output;
  if (rc != 0) {
    p.error = "python email reader failed (" + std::to_string(rc) + ") on " + path;
    return p;
  }
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    // Splits at the first equals sign only, so a value may contain more of them.
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    if (key.rfind("h.", 0) == 0) {
      p.headers[key.substr(2)] = unescape(value);
    } else if (key == "date-ok") {
      p.date_ok = value == "1";
    } else if (key == "text") {
      p.text = unescape(value);
    } else if (key == "defects") {
      p.defects = std::stoi(value);
    } else if (key == "part") {
      // Tabs inside the fields are escaped, so the two raw tabs can only be separators.
      size_t t1 = value.find('\t'), t2 = value.find('\t', t1 + 1);
      p.attachments.push_back(
          {unescape(value.substr(0, t1)), unescape(value.substr(t1 + 1, t2 - t1 - 1)), from_hex(value.substr(t2 + 1))});
    }
  }
  // The count starts at -1, so a value of 0 or more shows that the script reached its last line.
  p.ok = p.defects >= 0;
  if (!p.ok) p.error = "python email reader gave no result for " + path;
  return p;
}

}  // namespace testing_support
