// The outbox transport: each message is one .eml file, written under a hidden
// temporary name and then linked to its final name, so that a reader of the
// folder never sees half a message and no file is ever replaced.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <strings.h>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <initializer_list>

#include "platform/files/modes.h"
#include "platform/files/whole_file.h"
#include "platform/files/write_all.h"
#include "platform/mail/address.h"
#include "platform/mail/mail.h"
#include "platform/mail/mime.h"
#include "platform/text/cp1252.h"

namespace mail {
namespace {

std::atomic<unsigned> file_counter{0};

std::string errno_text(int e) { return std::strerror(e); }

const char* const kReasonField = "X-Motivo-No-Enviado";

// The header section of `raw`, without the blank line that ends it.
std::string_view header_of(const std::string& raw) {
  size_t end = raw.find("\r\n\r\n");
  return std::string_view(raw.data(), end == std::string::npos ? raw.size() : end + 2);
}

bool field_is(std::string_view line, std::string_view name) {
  return line.size() > name.size() && line[name.size()] == ':' &&
         strncasecmp(line.data(), name.data(), name.size()) == 0;
}

bool own_field_line(std::string_view line) {
  const std::string_view prefix = kOwnFieldPrefix;
  return line.size() > prefix.size() && strncasecmp(line.data(), prefix.data(), prefix.size()) == 0 &&
         line.find(':') != std::string_view::npos;
}

// `raw` without the header fields named, nor the program's own fields (with
// their folded lines); those own fields go to *own when asked.
std::string without_fields(const std::string& raw, std::initializer_list<std::string_view> names,
                           std::string* own = nullptr) {
  const std::string_view head = header_of(raw);
  std::string out;
  bool dropping = false, owning = false;
  for (size_t pos = 0; pos < head.size();) {
    size_t eol = head.find("\r\n", pos);
    eol = eol == std::string_view::npos ? head.size() : eol + 2;
    std::string_view line = head.substr(pos, eol - pos);
    const bool folded = !line.empty() && (line[0] == ' ' || line[0] == '\t');
    if (!folded) {
      owning = own_field_line(line);
      dropping = owning;
      for (auto n : names) dropping = dropping || field_is(line, n);
    }
    if (owning && own) *own += line;
    if (!dropping) out += line;
    pos = eol;
  }
  return out + raw.substr(head.size());
}

// The unfolded value of the first header field of that name (blanks at its
// ends taken off) into *value, and whether there is such a field; *value is
// empty when there is none.
bool find_field(const std::string& raw, std::string_view name, std::string* value) {
  const std::string_view head = header_of(raw);
  std::string text;
  bool in = false;  // in the field, once found
  for (size_t pos = 0; pos < head.size();) {
    size_t eol = head.find("\r\n", pos);
    if (eol == std::string_view::npos) eol = head.size();
    std::string_view line = head.substr(pos, eol - pos);
    pos = eol + 2;
    const bool folded = !line.empty() && (line[0] == ' ' || line[0] == '\t');
    if (in && folded) {
      text += line;
      continue;
    }
    if (in) break;
    if (field_is(line, name)) {
      in = true;
      text = std::string(line.substr(name.size() + 1));
    }
  }
  size_t a = text.find_first_not_of(" \t");
  size_t b = text.find_last_not_of(" \t");
  *value = a == std::string::npos ? std::string() : text.substr(a, b - a + 1);
  return in;
}

// The value of find_field(); empty when absent.
std::string field_value(const std::string& raw, std::string_view name) {
  std::string value;
  find_field(raw, name, &value);
  return value;
}

// The header fields that mark a kept message: still to be sent, and why.
std::string kept_fields(const std::string& reason_utf8) {
  std::string f = "X-Unsent: 1\r\n";
  if (!reason_utf8.empty()) {
    std::string cp = text::from_utf8(reason_utf8.substr(0, 600));
    f += std::string(kReasonField) + ": " + encode_header_text(cp, std::strlen(kReasonField) + 2) + "\r\n";
  }
  return f;
}

// "20240305-140307-12345-000001": local time, process, counter.
std::string file_stem() {
  std::time_t t = std::time(nullptr);
  struct tm tm;
  localtime_r(&t, &tm);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d-%02d%02d%02d-%ld-%06u", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<long>(::getpid()), ++file_counter);
  return buf;
}

// Writes `content` to a temporary name in `folder`, then gives it its final
// name: `name` when given and free, else a new stem. Never replaces a file.
Status write_new(const std::string& folder, const std::string& content, std::string name = "") {
  // The outbox and its folders are made with the first notice they keep.
  if (Status made = files::make_folders(folder); !made.ok)
    return Status::Error("no se pudo crear la carpeta " + folder + ": " + made.message);
  const std::string temp = folder + "/." + file_stem() + ".tmp";
  int fd = files::open_private(temp, O_WRONLY | O_EXCL);
  if (fd < 0) return Status::Error("no se pudo crear " + temp + ": " + errno_text(errno));
  Status st;
  if (const int e = files::write_all(fd, content); e != 0) st = Status::Error(errno_text(e));
  if (st.ok && ::fsync(fd) != 0) st = Status::Error(errno_text(errno));
  if (::close(fd) != 0 && st.ok) st = Status::Error(errno_text(errno));
  if (!st.ok) {
    ::unlink(temp.c_str());
    return Status::Error("no se pudo escribir " + temp + ": " + st.message);
  }
  // link() never replaces an existing file: on a clash take the next number.
  if (name.empty()) name = file_stem();
  for (int attempt = 0;; ++attempt) {
    const std::string final_path = folder + "/" + name + ".eml";
    if (::link(temp.c_str(), final_path.c_str()) == 0) break;
    int e = errno;
    if (e != EEXIST || attempt == 1000) {
      ::unlink(temp.c_str());
      return Status::Error("no se pudo guardar " + final_path + ": " + errno_text(e));
    }
    name = file_stem();
  }
  ::unlink(temp.c_str());
  return Status::OK();
}

class OutboxTransport : public Transport {
 public:
  explicit OutboxTransport(std::string dir) : dir_(std::move(dir)) {}

  Carrier carrier() const override { return Carrier::Outbox; }

  Status send(const Envelope& envelope, const std::string& raw) override {
    if (Status st = check_envelope(envelope); !st.ok) return st;

    const bool failed = !envelope.failure.empty();
    const std::string folder = failed ? dir_ + "/" + kFailedFolder : envelope.draft ? dir_ + "/" + kDraftsFolder : dir_;
    std::string content;
    std::string own;
    if (failed) {
      const std::string rest = without_fields(raw, {"X-Unsent", kReasonField}, &own);
      content = kept_fields(envelope.failure) + own + rest;
    } else if (envelope.draft && field_value(raw, "X-Unsent").empty())
      content = "X-Unsent: 1\r\n" + raw;
    else
      content = raw;
    return write_new(folder, content);
  }

 private:
  std::string dir_;
};

std::vector<std::string> eml_files(const std::string& folder) {
  std::vector<std::string> v;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(folder, ec)) {
    const std::string name = e.path().filename().string();
    if (e.is_regular_file(ec) && name.size() > 4 && name[0] != '.' && name.substr(name.size() - 4) == ".eml")
      v.push_back(e.path().string());
  }
  std::sort(v.begin(), v.end());
  return v;
}

}  // namespace

Status NewOutboxTransport(const std::string& dir, std::unique_ptr<Transport>* result) {
  if (dir.empty()) return Status::Error("no se indic\u00f3 la carpeta de salida del correo");
  *result = std::make_unique<OutboxTransport>(dir);
  return Status::OK();
}

Status ListKept(const std::string& dir, bool drafts, std::vector<std::string>* paths, bool* exists) {
  paths->clear();
  if (exists) *exists = false;
  struct stat folder;
  if (::stat(dir.c_str(), &folder) != 0) {
    const int e = errno;
    // A run makes its outbox with the first notice it keeps: none, none kept.
    if (e == ENOENT) return Status::OK();
    return Status::Error(e, dir + ": " + errno_text(e));
  }
  if (!S_ISDIR(folder.st_mode)) return Status::Error(ENOTDIR, dir + " is not a folder");
  if (exists) *exists = true;
  for (const auto& f : eml_files(dir + "/" + kFailedFolder)) paths->push_back(f);
  for (const auto& f : eml_files(dir)) paths->push_back(f);
  if (drafts)
    for (const auto& f : eml_files(dir + "/" + kDraftsFolder)) paths->push_back(f);
  return Status::OK();
}

Status ReadKept(const std::string& path, KeptMessage* m) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Status::Error("no se pudo leer " + path + ": " + errno_text(errno));
  std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return Status::Error("no se pudo leer " + path);
  m->path = path;
  m->reason = field_value(raw, kReasonField);
  m->envelope = Envelope();
  // The header's own fields, display names and all, give the envelope back.
  const AddressList from = parse_addresses_utf8(field_value(raw, "From"));
  if (from.valid.size() == 1 && from.invalid.empty()) m->envelope.from = from.valid.front().address;
  for (const Mailbox& a : parse_addresses_utf8(field_value(raw, "To")).valid) m->envelope.to.push_back(a.address);
  if (!plausible_address(m->envelope.from)) return Status::Error(path + ": el remitente no es v\u00e1lido");
  if (m->envelope.to.empty()) return Status::Error(path + ": no tiene destinatarios v\u00e1lidos");
  m->own_fields.clear();
  m->raw = without_fields(raw, {"X-Unsent", kReasonField}, &m->own_fields);
  return Status::OK();
}

bool own_field(const KeptMessage& m, std::string_view name, std::string* value) {
  return find_field(m.own_fields, name, value);
}

Status MarkSent(const KeptMessage& m, const std::string& dir) {
  std::string name = std::filesystem::path(m.path).stem().string();
  Status st = write_new(dir + "/" + kSentFolder, m.raw, name);
  if (!st.ok) return st;
  if (::unlink(m.path.c_str()) != 0) return Status::Error("no se pudo quitar " + m.path + ": " + errno_text(errno));
  return Status::OK();
}

Status MarkFailed(const KeptMessage& m, const std::string& reason) {
  // Written whole over itself: never half a message. The failure is the
  // reason alone: the caller names the message.
  const Status st = files::write_whole(m.path, kept_fields(reason) + m.own_fields + m.raw);
  return st.ok ? st : Status::Error(st.code, errno_text(st.code));
}

}  // namespace mail
