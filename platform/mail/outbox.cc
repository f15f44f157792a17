// The outbox transport: each message is one .eml file, written under a hidden
// temporary name and then linked to its final name, so that a reader of the
// folder never sees half a message and no file is ever replaced.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <ctime>
#include <filesystem>

#include "platform/files/modes.h"
#include "platform/mail/address.h"
#include "platform/mail/mail.h"

namespace mail {
namespace {

std::atomic<unsigned> file_counter{0};

std::string errno_text(int e) { return std::strerror(e); }

Status write_all(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Status::Error(errno_text(errno));
    }
    done += static_cast<size_t>(n);
  }
  return Status::OK();
}

// True when the header section of `raw` already has an X-Unsent field.
bool has_unsent_header(const std::string& raw) {
  size_t end = raw.find("\r\n\r\n");
  std::string_view head(raw.data(), end == std::string::npos ? raw.size() : end);
  for (size_t pos = 0; pos < head.size();) {
    size_t eol = head.find("\r\n", pos);
    if (eol == std::string_view::npos) eol = head.size();
    std::string_view line = head.substr(pos, eol - pos);
    if (line.size() >= 9 && strncasecmp(line.data(), "X-Unsent:", 9) == 0) return true;
    pos = eol + 2;
  }
  return false;
}

class OutboxTransport : public Transport {
 public:
  explicit OutboxTransport(std::string dir) : dir_(std::move(dir)) {}

  Status send(const Envelope& envelope, const std::string& raw) override {
    if (!plausible_address(envelope.from)) return Status::Error("remitente no v\u00e1lido: " + printable(envelope.from));
    if (envelope.to.empty()) return Status::Error("el mensaje no tiene destinatarios");
    for (const auto& a : envelope.to)
      if (!plausible_address(a)) return Status::Error("destinatario no v\u00e1lido: " + printable(a));

    const std::string folder = envelope.draft ? dir_ + "/drafts" : dir_;
    // The outbox is made with the first notice it keeps.
    std::string why;
    if (!files::make_folders(folder, &why)) return Status::Error("no se pudo crear la carpeta " + folder + ": " + why);

    std::string content;
    if (envelope.draft && !has_unsent_header(raw)) content = "X-Unsent: 1\r\n";
    content += raw;

    // Hidden while it is being written; readers look for *.eml only.
    const std::string stem = file_stem();
    const std::string temp = folder + "/." + stem + ".tmp";
    int fd = files::open_private(temp, O_WRONLY | O_EXCL);
    if (fd < 0) return Status::Error("no se pudo crear " + temp + ": " + errno_text(errno));
    Status st = write_all(fd, content);
    if (st.ok && ::fsync(fd) != 0) st = Status::Error(errno_text(errno));
    if (::close(fd) != 0 && st.ok) st = Status::Error(errno_text(errno));
    if (!st.ok) {
      ::unlink(temp.c_str());
      return Status::Error("no se pudo escribir " + temp + ": " + st.message);
    }
    // link() never replaces an existing file: on a clash take the next number.
    std::string name = stem;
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

 private:
  // "20240305-140307-12345-000001": local time, process, counter.
  static std::string file_stem() {
    std::time_t t = std::time(nullptr);
    struct tm tm;
    localtime_r(&t, &tm);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d%02d%02d-%02d%02d%02d-%ld-%06u", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<long>(::getpid()), ++file_counter);
    return buf;
  }

  std::string dir_;
};

}  // namespace

Status NewOutboxTransport(const std::string& dir, std::unique_ptr<Transport>* result) {
  if (dir.empty()) return Status::Error("no se indic\u00f3 la carpeta de salida del correo");
  *result = std::make_unique<OutboxTransport>(dir);
  return Status::OK();
}

}  // namespace mail
