#include <gtest/gtest.h>

#include "platform/text/cp1252.h"
#include "platform/text/fields.h"
#include "platform/text/packed_list.h"

#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>

using namespace text;

TEST(Fields, AssignmentCutsAtCapacityAndPads) {
  Cstr<121> name;  // LOC:DSC_TERCERO
  name = std::string(130, 'N');
  EXPECT_EQ(name.view().size(), 120u);
  Fixed<16> cheque;
  cheque = "123";
  EXPECT_EQ(cheque.view(), std::string_view("123             "));
  cheque = "12345678901234567890";
  EXPECT_EQ(cheque.view(), std::string_view("1234567890123456"));
  Cstr<5> tipo;
  tipo = std::string_view("AB\0CD", 5);  // a NUL ends the text
  EXPECT_EQ(tipo.view(), "AB");
}

TEST(Fields, ComparisonIgnoresTrailingBlanksOnly) {
  Fixed<9> dest;
  dest = "Disco";
  EXPECT_TRUE(dest == "Disco");
  EXPECT_TRUE(dest == "Disco   ");
  EXPECT_FALSE(dest == "DISCO");
  EXPECT_FALSE(dest == " Disco");
  EXPECT_TRUE(same_upper(dest.view(), "DISCO"));
  EXPECT_TRUE(is_blank("   "));
  EXPECT_TRUE(is_blank(""));
}

TEST(Cp1252, AllDigitsIsAWholeNumberThatALongLongHolds) {
  const struct {
    const char* s;
    bool digits;
  } cases[] = {{"1001", true},
               {"0", true},
               {"", false},
               {" 1001", false},
               {"1001 ", false},
               {"-5", false},
               {"10a1", false},
               {"\xB9", false},
               {"123456789012345678", true},
               {"1234567890123456789", false}};
  for (const auto& c : cases) EXPECT_EQ(all_digits(c.s), c.digits) << "\"" << c.s << "\"";
}

TEST(Cp1252, UpperCaseKnowsAccents) {
  // "áéíóúñü" in Windows-1252 becomes "ÁÉÍÓÚÑÜ"; ß and µ have no capital.
  EXPECT_EQ(upper("banco \xE1\xE9\xED\xF3\xFA\xF1\xFC"), "BANCO \xC1\xC9\xCD\xD3\xDA\xD1\xDC");
  EXPECT_EQ(upper("\xDF\xB5\xF7"), "\xDF\xB5\xF7");
  EXPECT_EQ(upper("\x9A\x9C\x9E\xFF"), "\x8A\x8C\x8E\x9F");
}

TEST(Cp1252, RoundTripsThroughUtf8) {
  std::string all;
  for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
  bool lossy = false;
  EXPECT_EQ(from_utf8(to_utf8(all), &lossy), all);
  EXPECT_FALSE(lossy);
  EXPECT_EQ(to_utf8("Contabilizaci\xF3n \x80"), "Contabilizaci\xC3\xB3n \xE2\x82\xAC");
  EXPECT_EQ(from_utf8("\xE4\xB8\xAD x", &lossy), "? x");  // a CJK character
  EXPECT_TRUE(lossy);
  // The best Windows-1252 form: letters without the accents Windows-1252 lacks.
  lossy = false;
  EXPECT_EQ(from_utf8("\xC5\x8Csaka \xC4\x8C\xC3\xA1p \xEF\xAC\x81n \xC5\x81", &lossy),
            "Osaka C\xE1p fin ?");  // Ō Č ﬁ Ł
  EXPECT_TRUE(lossy);
}

TEST(Cp1252, WhatIsNoUtf8IsNeverReadAsACharacter) {
  const struct {
    const char* utf8;
    const char* cp1252;
  } cases[] = {
      {"a\xC0\xAF", "a??"},          // an overlong "/"
      {"\xC0\x80", "??"},            // an overlong NUL
      {"\xE0\x80\xAF", "???"},       // another overlong "/"
      {"\xED\xA0\x80", "???"},       // a surrogate
      {"\xF4\x90\x80\x80", "????"},  // beyond U+10FFFF
      {"\xC3", "?"},                 // cut short
      {"\xC3\xB1", "\xF1"},          // ñ
  };
  for (const auto& c : cases) {
    bool lossy = false;
    EXPECT_EQ(from_utf8(c.utf8, &lossy), c.cp1252) << c.utf8;
    EXPECT_EQ(valid_utf8(c.utf8), !lossy) << c.utf8;
  }
  EXPECT_EQ(printable_utf8("a\x01\n\tb\xC0\xAF\xC2\x85 \xC3\xB1\\"), "a\\x01\\n\\tb\\xC0\\xAF\\xC2\\x85 \xC3\xB1\\");
}

TEST(Fields, OptionTextsReadAsWholeNumbers) {
  const struct {
    const char* text;
    int32_t value;
  } cases[] = {{"1", 1},
               {" 2", 2},
               {"3 d\xEDas", 3},
               {"-4", -4},
               {"+5", 5},
               {"", 0},
               {"x1", 0},
               {"1.9", 1},
               {"99999999999", INT32_MAX},
               {"-99999999999", INT32_MIN}};
  for (const auto& c : cases) EXPECT_EQ(whole_number(c.text), c.value) << c.text;
}

TEST(Dates, DayNumbersAndIsoText) {
  const struct {
    int y, m, d;
    const char* iso;
  } cases[] = {{1801, 1, 1, "1801-01-01"},
               {2024, 3, 5, "2024-03-05"},
               {2000, 2, 29, "2000-02-29"},
               {2026, 12, 31, "2026-12-31"}};
  for (const auto& c : cases) {
    Date d = date_from_ymd(c.y, c.m, c.d);
    EXPECT_EQ(date_to_iso(d), c.iso);
    EXPECT_EQ(date_from_iso(c.iso), d) << c.iso;
    int y, m, dd;
    ymd_from_date(d, y, m, dd);
    EXPECT_EQ(y * 10000 + m * 100 + dd, c.y * 10000 + c.m * 100 + c.d);
  }
  EXPECT_EQ(date_from_ymd(1801, 1, 1), 1);
  EXPECT_EQ(date_from_ymd(2024, 3, 6) - date_from_ymd(2024, 3, 5), 1);
  EXPECT_EQ(date_to_iso(0), "");
  EXPECT_EQ(date_from_iso(""), 0);
  EXPECT_EQ(date_from_iso("garbage"), 0);
  // A text that is no day of the calendar is no date, never another day.
  for (const char* bad : {"2026-02-30", "2023-02-29", "2026-13-01", "2026-00-10", "2026-04-31", "1800-12-31",
                          "2026-1-01", "26-01-01", "garbage", "2026-01-01x"}) {
    EXPECT_EQ(date_from_iso(bad), 0) << bad;
    EXPECT_FALSE(iso_is_date(bad)) << bad;
  }
  EXPECT_TRUE(iso_is_date(""));
  EXPECT_TRUE(iso_is_date("2024-02-29"));
  EXPECT_EQ(date_from_iso("2024-03-05 10:20:30"), date_from_ymd(2024, 3, 5));
  EXPECT_EQ(time_to_text(time_from_hms(13, 5, 9)), "13:05:09");
  EXPECT_EQ(time_from_text("13:05:09"), time_from_hms(13, 5, 9));
}

// Days and times are written as "%04d-%02d-%02d" and "%02d:%02d:%02d" write
// them, beyond four-digit years and two-digit hours too.
TEST(Dates, DayAndTimeTextsAreWhatTheirFormatsWrite) {
  char want[40];
  for (Date d = 1; d < date_from_ymd(10050, 1, 1); d += d < 3000 || d > date_from_ymd(9990, 1, 1) ? 1 : 97) {
    int y, m, dd;
    ymd_from_date(d, y, m, dd);
    std::snprintf(want, sizeof want, "%04d-%02d-%02d", y, m, dd);
    ASSERT_EQ(date_to_iso(d), want) << d;
  }
  for (int h : {0, 9, 23, 99, 100, 250})
    for (int s = 0; s < 3600; s += 7) {
      std::snprintf(want, sizeof want, "%02d:%02d:%02d", h, s / 60, s % 60);
      ASSERT_EQ(time_to_text(time_from_hms(h, s / 60, s % 60)), want) << h << " " << s;
    }
}

// An entry of a packed list comes back byte for byte, whatever its fields
// hold, and a mostly blank entry takes little room.
TEST(PackedList, EntriesComeBackByteForByteAndBlankRunsTakeLittleRoom) {
  struct Entry {
    Cstr<1000> EMAIL;
    int32_t NRO = 0;
    Fixed<300> NAME;
    double AMOUNT = 0;
  };
  std::vector<Entry> given(6);
  given[0].EMAIL = "pagos@proveedor.example";
  given[0].NRO = 1;
  given[1].EMAIL = std::string(999, 'x');  // full: the cut stays at 999
  given[1].NAME = std::string(300, '\xFF');
  given[1].AMOUNT = -0.0;
  given[2].NAME = "A   B    C";  // short and long runs of blanks inside a field
  given[2].NRO = 0x20202020;     // a number whose bytes are blanks
  given[3].AMOUNT = 1234567.89;
  std::memset(static_cast<void*>(&given[4]), 0, sizeof(Entry));    // nothing but NULs
  std::memset(static_cast<void*>(&given[5]), ' ', sizeof(Entry));  // nothing but blanks
  PackedList<Entry> list;
  for (const Entry& e : given) list.push_back(e);
  ASSERT_EQ(list.size(), given.size());
  for (size_t i = 0; i < given.size(); ++i) {
    const Entry e = list[i];
    EXPECT_EQ(std::memcmp(&e, &given[i], sizeof(Entry)), 0) << "entry " << i;
  }
  // Written over, inserted before another, read in order.
  Entry changed = given[0];
  changed.NRO = 7;
  list.set(0, changed);
  list.insert(list.begin() + 1, given[3]);
  EXPECT_EQ(list[0].NRO, 7);
  EXPECT_EQ(list[1].AMOUNT, 1234567.89);
  EXPECT_EQ(list[2].EMAIL.str(), std::string(999, 'x'));
  std::vector<Entry> all = list;
  EXPECT_EQ(all.size(), 7u);
  list.clear();
  EXPECT_TRUE(list.empty());
  EXPECT_LT(packing::pack(&given[0], sizeof(Entry)).size(), 80u);
}

// Entries written again, inserted anywhere and cut off keep their places,
// as in a plain list, across the blocks of the list's index.
TEST(PackedList, EntriesKeepTheirPlacesThroughWritesInsertsAndCuts) {
  struct Entry {
    Cstr<64> NAME;
    int32_t NRO = 0;
  };
  PackedList<Entry> list;
  std::vector<Entry> model;
  uint32_t seed = 12345;
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 8) & 0xFFFF; };
  for (int step = 0; step < 6000; ++step) {
    Entry e;
    e.NRO = step;
    e.NAME = std::string(next() % 60, static_cast<char>('a' + step % 26));
    const uint32_t op = next() % 10;
    if (op < 5 || model.empty()) {
      list.push_back(e);
      model.push_back(e);
    } else if (op < 7) {
      const size_t at = next() % (model.size() + 1);
      list.insert(list.begin() + static_cast<std::ptrdiff_t>(at), e);
      model.insert(model.begin() + static_cast<std::ptrdiff_t>(at), e);
    } else if (op < 9) {
      const size_t at = next() % model.size();
      list.set(at, e);
      model[at] = e;
    } else if (step % 50 == 0) {
      const size_t n = model.size() - next() % (model.size() / 4 + 1);
      list.resize(n);
      model.resize(n);
    }
  }
  ASSERT_EQ(list.size(), model.size());
  for (size_t i = 0; i < model.size(); ++i) {
    const Entry got = list[i];
    ASSERT_EQ(std::memcmp(&model[i], &got, sizeof(Entry)), 0) << "entry " << i;
  }
  EXPECT_THROW(list[model.size()], std::out_of_range);
  PackedList<Entry> copy;
  copy = list;
  ASSERT_EQ(copy.size(), model.size());
  EXPECT_EQ(copy.back().NRO, model.back().NRO);
}

// A long list moves to its temporary file and still gives back every entry,
// also those written again or inserted after the move.
TEST(PackedList, ALongListKeepsEveryEntryOnceItMovesToItsFile) {
  struct Entry {
    Cstr<1000> EMAIL;
    int32_t NRO = 0;
  };
  PackedList<Entry> list;
  const int n = 40000;  // far beyond what stays in memory
  for (int i = 0; i < n; ++i) {
    Entry e;
    e.EMAIL = "pagos" + std::to_string(i) + "@proveedor.example";
    e.NRO = i;
    list.push_back(e);
  }
  Entry first = list[0];
  first.NRO = -1;
  list.set(0, first);
  Entry extra;
  extra.EMAIL = "nuevo@proveedor.example";
  list.insert(list.begin() + 20000, extra);
  ASSERT_EQ(list.size(), static_cast<size_t>(n + 1));
  EXPECT_EQ(list[0].NRO, -1);
  EXPECT_EQ(list[20000].EMAIL.str(), "nuevo@proveedor.example");
  for (int i = 1; i < n; ++i) {
    const Entry e = list[static_cast<size_t>(i < 20000 ? i : i + 1)];
    ASSERT_EQ(e.NRO, i);
    ASSERT_EQ(e.EMAIL.str(), "pagos" + std::to_string(i) + "@proveedor.example");
  }
  list.clear();
  EXPECT_TRUE(list.empty());
}

namespace {

// The write calls this thread has made so far, as the system counts them;
// -1 on a kernel that keeps no such count.
long long writes_so_far() {
  std::ifstream io("/proc/thread-self/io");
  std::string name;
  long long value = 0;
  while (io >> name >> value)
    if (name == "syscw:") return value;
  return -1;
}

}  // namespace

// A list whose temporary file cannot be made, cannot take the entries held
// so far, or stops taking them part-way keeps every entry in memory, and
// the first such failure is told once, naming the folder and the reason.
// A file that failed is not tried again at every entry: the list makes a
// few dozen writes in all (one per 64 KiB that fit), not one an entry.
TEST(PackedList, AListThatCannotUseItsFileKeepsEveryEntryAndTellsWhyOnce) {
  struct Entry {
    Cstr<1000> EMAIL;
    int32_t NRO = 0;
  };
  char base[] = "/tmp/trv07-packed-XXXXXX";
  ASSERT_NE(::mkdtemp(base), nullptr);
  const std::string folder = base;
  const char* const tmpdir = std::getenv("TMPDIR");
  const std::string kept_tmpdir = tmpdir ? tmpdir : "";
  struct rlimit kept_limit;
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &kept_limit), 0);
  const auto kept_signal = std::signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails with EFBIG
  struct Case {
    const char* what;
    std::string tmpdir;
    rlim_t file_limit;  // bytes a file may take
    const char* reason;
  };
  const Case cases[] = {
      {"a folder that does not exist", folder + "/missing", RLIM_INFINITY, "No such file or directory"},
      {"a file that takes nothing", folder, 4096, "File too large"},
      {"a file that fills part-way", folder, 3 << 20, "File too large"},
      {"a file that takes everything", folder, RLIM_INFINITY, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ::setenv("TMPDIR", c.tmpdir.c_str(), 1);
    struct rlimit limit = kept_limit;
    limit.rlim_cur = c.file_limit;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    EXPECT_EQ(packing::take_spill_failure(), "");
    {
      PackedList<Entry> list;
      const int n = 120000;  // about 4 MiB packed
      const long long before = writes_so_far();
      for (int i = 0; i < n; ++i) {
        Entry e;
        e.EMAIL = "pagos" + std::to_string(i) + "@proveedor.example";
        e.NRO = i;
        list.push_back(e);
      }
      if (before >= 0)
        EXPECT_LT(writes_so_far() - before, 200);
      else
        std::printf("this kernel counts no write calls: the count of the list's writes is not checked\n");
      for (int i = 0; i < n; ++i) {
        const Entry e = list[static_cast<size_t>(i)];
        ASSERT_EQ(e.NRO, i);
        ASSERT_EQ(e.EMAIL.str(), "pagos" + std::to_string(i) + "@proveedor.example");
      }
    }
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &kept_limit), 0);
    EXPECT_EQ(packing::take_spill_failure(), c.reason ? c.tmpdir + ": " + c.reason : "");
    EXPECT_EQ(packing::take_spill_failure(), "") << "told once";
  }
  std::signal(SIGXFSZ, kept_signal);
  if (tmpdir)
    ::setenv("TMPDIR", kept_tmpdir.c_str(), 1);
  else
    ::unsetenv("TMPDIR");
  ::rmdir(base);
}
