/*
 * Turns a page model into the bytes of a placeable metafile, writes them to disk under a lock, and
 * rebuilds a page from such bytes. On the way out one Writer gathers the drawing records and a
 * second the headers, which need the finished records' length and the longest record. On the way
 * back the parser walks the records in order, holding the selected font and text colour as drawing
 * state. Objects carry no number in their records: both directions rely on a new object taking the
 * lowest free slot, so the order of creation is part of the format.
 */
#include "platform/report/wmf.h"

#include "platform/files/modes.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>

#include "platform/report/font_metrics.h"

namespace report {

namespace {

// Record functions used.
constexpr uint16_t kEof = 0x0000;
constexpr uint16_t kSetBkMode = 0x0102;
constexpr uint16_t kSetMapMode = 0x0103;
constexpr uint16_t kSelectObject = 0x012D;
constexpr uint16_t kSetTextAlign = 0x012E;
constexpr uint16_t kDeleteObject = 0x01F0;
constexpr uint16_t kSetWindowOrg = 0x020B;
constexpr uint16_t kSetWindowExt = 0x020C;
constexpr uint16_t kSetTextColor = 0x0209;
constexpr uint16_t kCreatePen = 0x02FA;
constexpr uint16_t kCreateFont = 0x02FB;
constexpr uint16_t kCreateBrush = 0x02FC;
constexpr uint16_t kRectangle = 0x041B;
constexpr uint16_t kTextOut = 0x0521;
constexpr uint16_t kExtTextOut = 0x0A32;

constexpr uint32_t kPlaceableKey = 0x9AC6CDD7;
// Includes the closing NUL, so a face name keeps 31 bytes at most. The count must stay even, since
// the font record announces it as half as many words.
constexpr int kFaceBytes = 32;

// Builds the record stream in 16-bit little-endian words.
class Writer {
 public:
  // Keeps the low 16 bits, low byte first. A negative value goes out in two's complement: -153 is
  // 0xFF67, written 67 FF.
  void word(int v) {
    uint16_t w = static_cast<uint16_t>(v);
    out_.push_back(char(w & 0xFF));
    out_.push_back(char(w >> 8));
  }
  void dword(uint32_t v) {
    word(int(v & 0xFFFF));
    word(int(v >> 16));
  }
  // An odd run gets a NUL behind it, so that the next record starts on a word. Callers must count
  // the padded length, (n + 1) / 2 words, in their record size.
  void bytes(const char* p, size_t n) {
    out_.append(p, n);
    if (n % 2) out_.push_back('\0');
  }
  // Starts a record of `params` parameter words.
  void record(uint16_t function, size_t params) {
    // The size counts itself (two words) and the function (one word) besides the parameters.
    // Nothing compares it with what the caller then writes, so the two must be kept in step by
    // hand.
    uint32_t size = uint32_t(3 + params);
    if (size > max_record_) max_record_ = size;
    dword(size);
    word(function);
  }
  std::string& out() { return out_; }
  void reserve(size_t bytes) { out_.reserve(bytes); }
  uint32_t max_record() const { return max_record_; }

 private:
  std::string out_;
  uint32_t max_record_ = 0;
};

// A negative colour is written as black; of the others the low 24 bits count.
uint32_t colorref(int color) { return color < 0 ? 0u : uint32_t(color) & 0x00FFFFFFu; }

// The minus sign marks the height as that of the em, not of the whole cell. 11 points give 152.8,
// so -153; the parser gets 153 * 72 / 1000 = 11.02 and rounds back to 11.
int font_height(const Font& f) { return -int(std::lround(f.size * 1000.0 / 72.0)); }

// The nine fixed words are the five written singly and the eight bytes of `b`; the face name adds
// sixteen.
void create_font(Writer& w, const Font& f) {
  w.record(kCreateFont, 9 + kFaceBytes / 2);
  w.word(font_height(f));
  w.word(0);  // width: the face's own
  w.word(0);  // escapement
  w.word(0);  // orientation
  w.word(f.bold ? 700 : 400);
  Family fam = family_of(f.face);
  const char pitch_family = fam == Family::Serif ? 0x12 : fam == Family::Mono ? 0x31 : 0x22;
  const char b[8] = {char((f.style & kItalic) ? 1 : 0),
                     char((f.style & kUnderline) ? 1 : 0),
                     char((f.style & kStrikeout) ? 1 : 0),
                     0,  // ANSI character set
                     0,
                     0,  // output and clip precision: default
                     0,  // quality: default
                     pitch_family};
  w.bytes(b, 8);
  char face[kFaceBytes] = {};
  // Copies at most 31 bytes into the zeroed array, so a longer name is cut and still ends in a
  // NUL.
  std::memcpy(face, f.face.data(), std::min(f.face.size(), size_t(kFaceBytes - 1)));
  w.bytes(face, kFaceBytes);
}

// A view of the caller's bytes, which must outlive it. ok(n) counts from `at`, while the reads
// take an absolute position and expect it to be in range. The casts to uint8_t keep a byte above
// 0x7F from spreading its sign over the high byte.
struct Reader {
  const std::string& b;
  size_t at = 0;
  bool ok(size_t n) const { return at + n <= b.size(); }
  int u16(size_t p) const { return uint8_t(b[p]) | uint8_t(b[p + 1]) << 8; }
  int s16(size_t p) const { return int16_t(u16(p)); }
  uint32_t u32(size_t p) const { return uint32_t(u16(p)) | uint32_t(u16(p + 2)) << 16; }
};

}  // namespace

std::string wmf_bytes(const Page& page) {
  // Distinct fonts, in order of first use; each becomes one object.
  std::vector<Font> fonts;
  std::vector<int> font_of(page.items.size());
  // Maps each item to its index in `fonts`. An item with empty text registers its font too, though
  // it draws nothing; the object count below includes it, so the numbering holds.
  for (size_t i = 0; i < page.items.size(); ++i) {
    Font f = page.items[i].font;
    f.color = 0;  // the colour is the text colour, not part of the font object
    size_t k = 0;
    while (k < fonts.size() && !(fonts[k] == f)) ++k;
    // Items in fonts A, B, A give two entries and the indexes 0, 1, 0.
    if (k == fonts.size()) fonts.push_back(f);
    font_of[i] = int(k);
  }

  // Room for every record at once: a text's record takes at most 34 bytes
  // and 3 a character, a font's 66.
  size_t room = 256 + 66 * fonts.size();
  for (const TextItem& t : page.items) room += 34 + 3 * t.text.size();
  Writer w;
  w.reserve(room);
  w.record(kSetMapMode, 1);
  w.word(8);  // anisotropic: the placeable header gives the scale
  w.record(kSetWindowOrg, 2);
  // Record parameters run y before x, here and in the records below.
  w.word(0), w.word(0);
  w.record(kSetWindowExt, 2);
  w.word(page.height), w.word(page.width);
  w.record(kSetBkMode, 1);
  w.word(1);  // transparent
  w.record(kSetTextAlign, 1);
  w.word(0);  // left, top, no update of the current position
  // Written outright so that the starting value of `color` further down is also true of the
  // metafile; black texts then need no colour record.
  w.record(kSetTextColor, 2);
  w.dword(0);

  // The invisible page frame: objects 0 (null pen) and 1 (null brush).
  w.record(kCreatePen, 5);
  // Style 5 is the null pen; the width takes two words and the colour two more, which makes the
  // five announced.
  w.word(5), w.word(0), w.word(0), w.dword(0);
  w.record(kCreateBrush, 4);
  w.word(1), w.dword(0), w.word(0);
  w.record(kSelectObject, 1);
  w.word(0);
  w.record(kSelectObject, 1);
  w.word(1);
  w.record(kRectangle, 4);
  // Bottom, right, top, left. It must come while the null pen and brush are selected, or the frame
  // would show.
  w.word(page.height), w.word(page.width), w.word(0), w.word(0);

  for (const Font& f : fonts) create_font(w, f);  // objects 2, 3, ...

  // No font index is -1, so the first text drawn selects its font.
  int selected = -1;
  uint32_t color = 0;
  for (size_t i = 0; i < page.items.size(); ++i) {
    const TextItem& t = page.items[i];
    if (t.text.empty()) continue;
    if (font_of[i] != selected) {
      selected = font_of[i];
      w.record(kSelectObject, 1);
      w.word(2 + selected);
    }
    // Compares the converted colours, so that a negative colour after black writes no needless
    // record.
    if (colorref(t.font.color) != color) {
      color = colorref(t.font.color);
      w.record(kSetTextColor, 2);
      w.dword(color);
    }
    const size_t n = t.text.size();
    // Four fixed words, the padded text, then one advance a byte: three characters take 4 + 2 + 3
    // = 9 parameter words.
    w.record(kExtTextOut, 4 + (n + 1) / 2 + n);
    w.word(t.y), w.word(t.text_x), w.word(int(n)), w.word(0);
    w.bytes(t.text.data(), n);
    // A missing advance becomes 0 and a surplus one is dropped, so the record holds exactly the n
    // words it announced.
    for (size_t k = 0; k < n; ++k) w.word(k < t.advances.size() ? t.advances[k] : 0);
  }
  // The two extra objects are the frame's pen and brush.
  for (size_t k = 0; k < fonts.size() + 2; ++k) {
    w.record(kDeleteObject, 1);
    w.word(int(k));
  }
  w.record(kEof, 0);

  // Placeable header and the metafile header in front of the records.
  Writer h;
  // 22 bytes of placeable header and 18 of metafile header.
  h.reserve(40 + w.out().size());
  h.dword(kPlaceableKey);
  h.word(0);  // handle
  h.word(0), h.word(0), h.word(page.width), h.word(page.height);
  h.word(1000);  // logical units to the inch
  h.dword(0);
  uint16_t sum = 0;
  // The checksum is the exclusive or of the ten words before it, so it can be taken only once they
  // are all in place.
  for (size_t k = 0; k < 20; k += 2) sum ^= uint16_t(uint8_t(h.out()[k]) | uint8_t(h.out()[k + 1]) << 8);
  h.word(sum);
  h.word(1);  // in memory
  h.word(9);  // header words
  h.word(0x0300);
  // Counted in words, from the metafile header on; the placeable header is left out.
  h.dword(uint32_t(9 + w.out().size() / 2));
  h.word(int(fonts.size() + 2));
  h.dword(w.max_record());
  h.word(0);
  h.out() += w.out();
  // out() gives a reference, which would be copied without the move.
  return std::move(h.out());
}

// Fails rather than waits when another opener holds the lock. The first error is the one reported,
// and closing the descriptor releases the lock.
Status write_wmf(const Page& page, const std::string& path, const std::function<void()>& while_locked) {
  if (!page.lines.empty()) return Status::Error("page image " + path + ": a page image holds texts only, no lines");
  const std::string bytes = wmf_bytes(page);
  // Opened without O_TRUNC: emptying at the open would destroy an image that another writer still
  // holds, before the lock could refuse this one.
  int fd = files::open_private_unset(path, O_WRONLY);
  if (fd < 0) return Status::Error("cannot create page image " + path + ": " + std::strerror(errno));
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return Status::Error("page image " + path + " is in use");
  }
  Status st;
  // Read once the image is held: its mode is set when it has another, and
  // an image written over an old one is emptied first; a new file is left
  // as it is, since emptying an empty file makes some file systems write it
  // out at its close (their guard for files replaced by truncation).
  struct stat sb;
  const bool known = ::fstat(fd, &sb) == 0;
  if (!known) sb.st_mode = 0;  // unknown: the mode is set
  files::set_private_mode(fd, sb);
  if ((!known || sb.st_size != 0) && ::ftruncate(fd, 0) != 0)
    st = Status::Error("cannot write page image " + path + ": " + std::strerror(errno));
  // A write may take only part of the bytes, so the rest is offered again from `done`; an
  // interrupted one is repeated. No progress counts as a failure, which keeps the loop from
  // running forever.
  for (size_t done = 0; st.ok && done < bytes.size();) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0)
      st = Status::Error("cannot write page image " + path + ": " + std::strerror(errno));
    else
      done += size_t(n);
  }
  if (st.ok && while_locked) while_locked();
  // A close can report a write failure that came late, but must not hide an earlier error.
  if (::close(fd) != 0 && st.ok) st = Status::Error("cannot write page image " + path + ": " + std::strerror(errno));
  return st;
}

// The page is replaced once the header is accepted. When a later record fails, it keeps the items
// read up to there, so callers must look at the status first.
Status parse_wmf(const std::string& bytes, Page& page) {
  Reader r{bytes};
  if (!r.ok(22 + 18) || r.u32(0) != kPlaceableKey) return Status::Error("not a placeable metafile");
  const int left = r.s16(6), top = r.s16(8), right = r.s16(10), bottom = r.s16(12), inch = r.u16(14);
  if (inch <= 0) return Status::Error("metafile without a scale");
  // Our pages are in thousandths of an inch; scale anything else to them.
  auto scale = [inch](int v) { return inch == 1000 ? v : int(std::lround(v * 1000.0 / inch)); };
  page = Page();
  // At 1440 units to the inch, a width of 12240 becomes 8500.
  page.width = scale(right - left);
  page.height = scale(bottom - top);
  // Orientation is not stored but follows from the size; a square page counts as portrait.
  page.landscape = page.width > page.height;

  const int header_words = r.u16(22 + 2);
  const int objects = r.u16(22 + 10);
  std::vector<std::optional<Font>> table(static_cast<size_t>(objects));  // fonts; non-font objects hold nullopt
  // Kept apart from `table`, because a slot holding a pen and a free slot both have no font there.
  std::vector<bool> used(static_cast<size_t>(objects));
  std::optional<Font> font;
  int color = 0;

  r.at = 22 + 2 * size_t(header_words);
  while (r.ok(6)) {
    const size_t rec = r.at;
    const uint32_t size = r.u32(rec);
    const int fn = r.u16(rec + 4);
    // The size is in words. Below 3 it could not cover its own head, and a size of 0 would leave
    // the loop standing still.
    if (size < 3 || !r.ok(2 * size_t(size))) return Status::Error("metafile record cut short");
    const size_t p = rec + 6, end = rec + 2 * size_t(size);
    // Moved on before the record is looked at, so that one of an unknown kind is simply passed
    // over.
    r.at = end;
    if (fn == kEof) return Status::OK();
    auto take_slot = [&](std::optional<Font> f) {
      // Takes the lowest free slot; with the table full the object is dropped.
      for (size_t k = 0; k < used.size(); ++k)
        if (!used[k]) {
          used[k] = true;
          table[k] = std::move(f);
          return;
        }
    };
    switch (fn) {
      case kCreateFont: {
        if (end < p + 18) return Status::Error("font record cut short");
        Font f;
        const int height = r.s16(p);
        // Any weight from 600 up reads as bold; the writer uses 400 and 700.
        f.bold = r.s16(p + 8) >= 600;
        f.style = (bytes[p + 10] ? kItalic : 0) | (bytes[p + 11] ? kUnderline : 0) | (bytes[p + 12] ? kStrikeout : 0);
        size_t fe = p + 18;
        while (fe < end && bytes[fe] != '\0') ++fe;
        f.face.assign(bytes, p + 18, fe - (p + 18));
        double points = std::abs(scale(height)) * 72.0 / 1000.0;
        // A positive height spans ascent and descent, so the em is its share units_per_em /
        // (ascent + descent).
        if (height > 0) {  // a cell height: take the em out of it
          const FaceMetrics& m = metrics_of(f);
          points = points * m.units_per_em / (m.ascent + m.descent);
        }
        f.size = int(std::lround(points));
        take_slot(f);
        break;
      }
      case kCreatePen:
      case kCreateBrush:
      case 0x00F7:  // palette
      case 0x01F9:  // pattern brush
      case 0x0142:  // dib pattern brush
      case 0x06FF:  // region
        // No use is made of these objects, but each must take its slot or the fonts after it would
        // get wrong numbers.
        take_slot(std::nullopt);
        break;
      case kSelectObject: {
        size_t k = size_t(r.u16(p));
        // Selecting a pen or brush leaves the text font alone. `font` is a copy, so it outlasts
        // the deletion of its object.
        if (k < table.size() && used[k] && table[k]) font = table[k];
        break;
      }
      case kDeleteObject: {
        size_t k = size_t(r.u16(p));
        // The freed number goes to a later object.
        if (k < table.size()) used[k] = false, table[k].reset();
        break;
      }
      case kSetTextColor:
        color = int(r.u32(p) & 0x00FFFFFF);
        break;
      case kExtTextOut:
      case kTextOut: {
        TextItem t;
        size_t n, sp;
        if (fn == kExtTextOut) {
          t.y = scale(r.s16(p));
          t.text_x = scale(r.s16(p + 2));
          n = size_t(r.u16(p + 4));
          const int options = r.u16(p + 6);
          // With either option bit set, a rectangle of four words stands between the options and
          // the text.
          sp = p + 8 + ((options & 0x0006) ? 8 : 0);
        } else {
          n = size_t(r.u16(p));
          sp = p + 2;
          // In this record the position follows the padded text: after three characters it starts
          // four bytes on.
          t.y = scale(r.s16(sp + n + (n % 2)));
          t.text_x = scale(r.s16(sp + n + (n % 2) + 2));
        }
        if (sp + n > end) return Status::Error("text record cut short");
        t.text.assign(bytes, sp, n);
        // A text drawn before any font was selected gets this default.
        t.font = font.value_or(Font{"Arial", 8, false, 0, 0});
        t.font.color = color;
        const size_t dx = sp + n + (n % 2);
        // Advances are optional; when they do not fit in the record, the widths come from the
        // font's metrics.
        const bool has_dx = fn == kExtTextOut && dx + 2 * n <= end;
        const double unit = unit_scale(t.font);
        const FaceMetrics& m = metrics_of(t.font);
        for (size_t k = 0; k < n; ++k)
          t.advances.push_back(has_dx ? scale(r.s16(dx + 2 * k))
                                      : int(std::lround(m.widths[static_cast<unsigned char>(t.text[k])] * unit)));
        t.x = t.text_x;
        t.w = t.text_width();
        t.h = line_height(t.font);
        t.ascent = ascent_of(t.font);
        page.items.push_back(std::move(t));
        break;
      }
      default:
        break;
    }
  }
  // Reached when the bytes run out first; only the end record makes a parse succeed.
  return Status::Error("metafile without an end record");
}

Status read_wmf(const std::string& path, Page& page) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Status::Error("cannot open page image " + path);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return parse_wmf(bytes, page);
}

}  // namespace report
