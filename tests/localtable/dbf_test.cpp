/*
 * Checks DBF export and import by round trips through real files and by feeding the reader bytes
 * built or damaged in memory. Cursors from a memory session go out through write_dbf and come back
 * through Session::open_dbf, as a table with a cursor, or through DbfReader, which hands out one
 * record per next(). Python's dbf module is a second reader where installed, so a mistake shared
 * by writer and reader still shows. The tests share one folder per process and therefore use
 * different file names. Failures are mostly compared by error code, which separates bad format
 * from file trouble.
 */
#include <gtest/gtest.h>

#include <unistd.h>
#include "print.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "vt/localtable/dbf.h"
#include "vt/localtable/table.h"
#include "vt/tempdir.h"

namespace vt::lt {
namespace {

namespace fs = std::filesystem;

// Gives 0 for success, so a single EXPECT_EQ against a kErr code checks both that the call failed
// and why.
int code(const Outcome& o) { return o ? 0 : o.error().code; }

std::string folder() {
  // The static initializer runs once per process; later calls return the same path without
  // touching the disk.
  static std::string d = [] {
    std::string p = private_temp_dir().value() + "/dbf";
    fs::create_directories(p);
    return p;
  }();
  return d;
}

std::string slurp(const std::string& p) { return read_file_bytes(p).value(); }

// Binary mode keeps the bytes as given, and the stream closes on return, so the file is complete
// before another process or reader opens it.
void put(const std::string& p, const std::string& bytes) {
  std::ofstream f(p, std::ios::binary);
  f << bytes;
}

// A cursor with every type, a long-named pair and a deleted record.
Cursor* sample(Session& s) {
  // HORA, CANTIDAD and PRECIO have types that the written file replaces with plain C and N fields.
  // The last two names are longer than ten characters and share their first ten, which forces the
  // writer to tell them apart.
  Structure st = {*make_field("NOMBRE", 'C', 12),
                  *make_field("IMPORTE", 'N', 10, 2),
                  *make_field("FECHA", 'D'),
                  *make_field("HORA", 'T'),
                  *make_field("ACTIVO", 'L'),
                  *make_field("NOTA", 'M'),
                  *make_field("CANTIDAD", 'I'),
                  *make_field("PRECIO", 'Y'),
                  *make_field("FECHA_DE_EMISION", 'C', 4),
                  *make_field("FECHA_DE_ENTREGA", 'C', 4)};
  auto c = s.create("muestra", st);
  EXPECT_TRUE(c) << c.error().message;
  Cursor& t = **c;
  EXPECT_TRUE(t.append({Value("Jos\xE9 Mu\xF1oz"), Value(1234.5), Value(Date::ymd(2023, 12, 31)),
                        Value(DateTime::of(2023, 12, 31, 23, 59, 58)), Value(true), Value("l\xEDnea 1\r\nl\xEDnea 2"),
                        Value(-7), Value(19.99), Value("e1"), Value("e2")}));
  EXPECT_TRUE(t.append({Value(""), Value(-0.5), Value(Date()), Value(DateTime()), Value(false), Value(""), Value(0),
                        Value(0), Value(""), Value("")}));
  // Only three values are given, so the remaining fields are blank. The year 100 needs a leading
  // zero in a four-digit year. The appended record is current, so delete_record() below marks this
  // one.
  EXPECT_TRUE(t.append({Value("borrado"), Value(1), Value(Date::ymd(100, 1, 1))}));
  EXPECT_TRUE(t.delete_record());
  return &t;
}

TEST(Dbf, WritesDbaseThreeThatReadsBackTheSame) {
  Session s(StorageKind::Memory);
  Cursor* c = sample(s);
  const std::string p = folder() + "/muestra.dbf";
  ASSERT_TRUE(write_dbf(*c, p));
  const std::string bytes = slurp(p);
  EXPECT_EQ(static_cast<unsigned char>(bytes[0]), 0x83);   // dBASE III with memo
  EXPECT_EQ(static_cast<unsigned char>(bytes[29]), 0x03);  // code page: Windows ANSI
  EXPECT_EQ(bytes.back(), '\x1A');
  EXPECT_TRUE(fs::exists(folder() + "/muestra.dbt"));

  // The alias differs from "muestra" on purpose: opening under an alias already in use replaces
  // that table, and the source cursor c is still needed for the second export below.
  auto back = s.open_dbf(p, "leido");
  ASSERT_TRUE(back) << back.error().message;
  Cursor& r = **back;
  ASSERT_EQ(r.reccount(), 3);
  const Structure& st = r.structure();
  std::vector<std::string> names;
  std::string types;
  for (const auto& f : st) {
    names.push_back(f.name);
    types += f.type;
  }
  // Both long names cut to ten characters give FECHA_DE_E; the second gets a digit in its last
  // place and becomes FECHA_DE_1.
  EXPECT_EQ(names, (std::vector<std::string>{"NOMBRE", "IMPORTE", "FECHA", "HORA", "ACTIVO", "NOTA", "CANTIDAD",
                                             "PRECIO", "FECHA_DE_E", "FECHA_DE_1"}));
  EXPECT_EQ(types, "CNDCLMNNCC");
  EXPECT_EQ(st[6].width, 11);
  EXPECT_EQ(st[7].decimals, 4);
  ASSERT_TRUE(r.go_top());
  EXPECT_EQ(r.value(0), Value("Jos\xE9 Mu\xF1oz  "));
  EXPECT_EQ(r.value(1), Value(1234.5));
  EXPECT_EQ(r.value(2), Value(Date::ymd(2023, 12, 31)));
  // A datetime becomes 14 characters, year to second without separators, so the value read back is
  // text and no longer a DateTime.
  EXPECT_EQ(r.value(3), Value("20231231235958"));
  EXPECT_EQ(r.value(4), Value(true));
  EXPECT_EQ(r.value(5), Value("l\xEDnea 1\r\nl\xEDnea 2"));
  EXPECT_EQ(r.value(6), Value(-7.0));
  EXPECT_EQ(r.value(7), Value(19.99));
  ASSERT_TRUE(r.skip());
  EXPECT_EQ(r.value(1), Value(-0.5));
  EXPECT_EQ(r.value(2), Value(Date()));
  // An empty datetime is 14 blanks, because the field is now character and keeps its full width.
  EXPECT_EQ(r.value(3), Value(std::string(14, ' ')));
  EXPECT_EQ(r.value(5), Value(""));
  ASSERT_TRUE(r.skip());
  EXPECT_TRUE(r.deleted());
  EXPECT_EQ(r.value(2), Value(Date::ymd(100, 1, 1)));

  // Only the listed fields, only what the session shows.
  s.set_hide_deleted(true);
  const std::string p2 = folder() + "/parte.dbf";
  // The output follows the order of this list, not that of the table, and names match in either
  // case. The deleted third record is left out because the session hides it, which leaves 2.
  ASSERT_TRUE(write_dbf(*c, p2, {"importe", "nombre"}));
  auto part = DbfReader::open(slurp(p2));
  ASSERT_TRUE(part);
  EXPECT_EQ(part->record_count(), 2);
  ASSERT_EQ(part->structure().size(), 2u);
  EXPECT_EQ(part->structure()[0].name, "IMPORTE");
  EXPECT_EQ(static_cast<unsigned char>(slurp(p2)[0]), 0x03);  // no memo
  EXPECT_EQ(code(write_dbf(*c, p2, {"nope"})), kErrNoField);
}

TEST(Dbf, AnIndependentReaderReadsOurTables) {
  const char* py = "/usr/bin/python3";
  if (access(py, X_OK) != 0) GTEST_SKIP() << "Debian's python3 is not installed";
  // A failed import gives a nonzero exit status, so a Python without the module skips the test
  // instead of failing it.
  if (std::system("/usr/bin/python3 -c 'import dbf' 2>/dev/null") != 0) GTEST_SKIP() << "python3-dbf is not installed";
  Session s(StorageKind::Memory);
  const std::string p = folder() + "/indep.dbf";
  ASSERT_TRUE(write_dbf(*sample(s), p));
  const std::string script = folder() + "/read.py";
  // Writes the field names and then one line per record, with the deleted mark as an extra last
  // column. Line breaks inside the memo become "/" so that getline below still reads one record
  // per line. The output is UTF-8, hence the two-byte accented letters in the expected text.
  put(script,
      "import sys, dbf\n"
      "t = dbf.Table(sys.argv[1], codepage='cp1252')\n"
      "t.open()\n"
      "out = open(sys.argv[2], 'w', encoding='utf-8')\n"
      "out.write('|'.join(t.field_names) + '\\n')\n"
      "for r in t:\n"
      "    out.write('|'.join(str(v).rstrip().replace('\\r\\n', '/') for v in r) + '|' + str(dbf.is_deleted(r)) + "
      "'\\n')\n");
  const std::string outp = folder() + "/read.txt";
  // The shell creates read.err even when nothing is written to it, so it can be read for the
  // failure message.
  ASSERT_EQ(std::system(("/usr/bin/python3 " + script + " " + p + " " + outp + " 2>" + folder() + "/read.err").c_str()),
            0)
      << slurp(folder() + "/read.err");
  std::ifstream in(outp);
  std::string head, r1, r2, r3;
  std::getline(in, head);
  std::getline(in, r1);
  std::getline(in, r2);
  std::getline(in, r3);
  EXPECT_EQ(head, "nombre|importe|fecha|hora|activo|nota|cantidad|precio|fecha_de_e|fecha_de_1");
  // Cuts before the memo column, whose text starts with "l"; the columns after it are looked up
  // separately below.
  EXPECT_EQ(r1.substr(0, r1.find("|l")), "Jos\xC3\xA9 Mu\xC3\xB1oz|1234.5|2023-12-31|20231231235958|True");
  EXPECT_NE(r1.find("-7|19.99|e1|e2|False"), std::string::npos) << r1;
  // The empty date prints as None, while the blank name, datetime, memo and short texts print as
  // nothing between their bars.
  EXPECT_EQ(r2, "|-0.5|None||False||0|0.0|||False");
  EXPECT_EQ(r3.substr(0, 8), "borrado|");
  EXPECT_EQ(r3.substr(r3.size() - 5), "|True");
}

// A table of the run time's own kind (0x30) built byte by byte: integer,
// currency, datetime, double and a nullable field, text in code page 850.
std::string fox_table() {
  struct F {
    const char* name;
    char type;
    int len, dec, flags;
  } fields[] = {{"NOMBRE", 'C', 6, 0, 0}, {"CUENTA", 'I', 4, 0, 0}, {"SALDO", 'Y', 8, 0, 0},     {"ALTA", 'T', 8, 0, 0},
                {"TASA", 'B', 8, 2, 0},   {"EXTRA", 'N', 3, 0, 2},  {"_NullFlags", '0', 1, 0, 5}};
  const int n = 7;
  // 32 + 224 + 1 + 263 = 520, or 0x0208, so both length bytes at 8 and 9 are in use. The record
  // length below is 39 and fits in one byte.
  const int header = 32 + 32 * n + 1 + 263;
  const int reclen = 1 + 6 + 4 + 8 + 8 + 8 + 3 + 1;
  std::string h(static_cast<std::size_t>(header), '\0');
  h[0] = 0x30;
  h[4] = 2;
  h[8] = static_cast<char>(header & 0xFF);
  h[9] = static_cast<char>(header >> 8);
  h[10] = static_cast<char>(reclen);
  h[29] = 0x02;  // code page 850
  for (int i = 0; i < n; ++i) {
    char* d = &h[32 + std::size_t{32} * static_cast<std::size_t>(i)];
    // The name slot has 11 bytes including its closing zero, which "_NullFlags" fills exactly; the
    // type follows at offset 11.
    std::snprintf(d, 11, "%s", fields[i].name);
    d[11] = fields[i].type;
    d[16] = static_cast<char>(fields[i].len);
    d[17] = static_cast<char>(fields[i].dec);
    d[18] = static_cast<char>(fields[i].flags);
  }
  h[32 + std::size_t{32} * static_cast<std::size_t>(n)] = 0x0D;
  // Appends the low bytes first whatever the host's byte order: -42 in four bytes becomes D6 FF FF
  // FF.
  auto le = [](std::string& s, std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  };
  std::string r1 = " ";
  // The literal is split because a hex escape takes all the hex digits that follow; "\xA4a" would
  // be read as one number.
  r1 +=
      "Pe\xA4"
      "a  ";  // 0xA4 is n with tilde in code page 850
  le(r1, static_cast<std::uint32_t>(-42), 4);
  le(r1, static_cast<std::uint64_t>(1234567), 8);  // 123.4567
  // A datetime is a Julian day number followed by the milliseconds since midnight. Day 2451545 is
  // 2000-01-01, and 10:30:15 is 37815000 ms.
  le(r1, 2451545 + 31, 4);                         // 2000-02-01
  le(r1, (10 * 3600 + 30 * 60 + 15) * 1000ull, 4);
  double tasa = 2.75;
  std::uint64_t bits;
  // Copies the bit pattern, since passing the double itself to le() would convert it to the
  // integer 2.
  std::memcpy(&bits, &tasa, 8);
  le(r1, bits, 8);
  r1 += " 12";
  r1.push_back('\0');
  std::string r2 = "*";
  r2 += "x     ";
  le(r2, 0, 4);
  le(r2, 0, 8);
  le(r2, 0, 8);  // empty datetime
  le(r2, 0, 8);
  r2 += "   ";
  // The lowest bit belongs to EXTRA, the first and only nullable field.
  r2.push_back('\x01');  // EXTRA is null
  return h + r1 + r2 + "\x1A";
}

TEST(Dbf, ReadsTheRunTimesOwnTablesAndCodePage850) {
  auto rd = DbfReader::open(fox_table());
  ASSERT_TRUE(rd) << rd.error().message;
  ASSERT_EQ(rd->structure().size(), 6u);  // the null flags are not a field
  EXPECT_TRUE(rd->structure()[5].nullable);
  std::vector<Value> v;
  // Starts as true so that the check after the first next() proves the flag was written.
  bool del = true;
  ASSERT_TRUE(rd->next(v, del).value());
  EXPECT_FALSE(del);
  EXPECT_EQ(v[0], Value("Pe\xF1"
                        "a  "));
  EXPECT_EQ(v[1], Value(-42.0));
  EXPECT_EQ(v[2], Value(123.4567));
  EXPECT_EQ(v[3], Value(DateTime::of(2000, 2, 1, 10, 30, 15)));
  EXPECT_EQ(v[4], Value(2.75));
  EXPECT_EQ(v[5], Value(12.0));
  ASSERT_TRUE(rd->next(v, del).value());
  EXPECT_TRUE(del);
  EXPECT_EQ(v[3], Value(DateTime()));
  EXPECT_TRUE(v[5].is_null());
  EXPECT_FALSE(rd->next(v, del).value());
}

TEST(Dbf, DamagedFilesAreRefusedWithAReason) {
  const std::string good = fox_table();
  // Works on a copy with one byte changed, so each case below carries a single kind of damage. For
  // example, setting byte 9 to 0x7F claims a header of 0x7F08 = 32520 bytes in a file of 599.
  auto with = [&](std::size_t at, char b) {
    std::string s = good;
    s[at] = b;
    return s;
  };
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"cut header", good.substr(0, 20)},
      {"unknown kind", with(0, 0x7F)},
      {"too many records", with(4, 50)},
      {"header length past the end", with(9, 0x7F)},
      {"field of length 0", with(32 + 16, 0)},
      {"field past the record", with(32 + 16, 100)},
      {"unknown type", with(32 + 11, 'Q')},
      {"no end of the field list", with(32 + 32 * 7, 'A')},
      {"cut records", good.substr(0, good.size() - 30)},
  };
  for (const auto& c : cases) {
    auto rd = DbfReader::open(c.bytes);
    if (rd) {
      // Some damage shows only in the records.
      std::vector<Value> v;
      bool del;
      // Starts as true to enter the loop, which ends at an error or at the end of the table.
      // Reaching the end without an error fails the assertion below. In "cut records", the first
      // record is whole and the second has 10 of its 39 bytes.
      Result<bool> r = true;
      while (r && *r) r = rd->next(v, del);
      ASSERT_FALSE(r) << c.what;
      EXPECT_EQ(r.error().code, kErrFormat) << c.what;
    } else {
      EXPECT_EQ(rd.error().code, kErrFormat) << c.what << ": " << rd.error().message;
    }
  }
  // Record-level damage: a deleted mark that is neither blank nor "*", a bad date.
  Session s(StorageKind::Memory);
  auto c = s.create("d", {*make_field("F", 'D')});
  ASSERT_TRUE((*c)->append({Value(Date::ymd(2020, 5, 6))}));
  const std::string p = folder() + "/fecha.dbf";
  ASSERT_TRUE(write_dbf(**c, p));
  std::string bytes = slurp(p);
  // The file ends with one record of 9 bytes, a mark and the date's 8 digits, followed by the end
  // byte. With "20200506", offset rec + 5 is the first digit of the month, so '9' there makes
  // month 95, and 'a' at rec + 1 is no digit.
  const std::size_t rec = bytes.size() - 1 - 9;
  for (auto [at, b] : {std::pair<std::size_t, char>{rec, 'X'}, {rec + 5, '9'}, {rec + 1, 'a'}}) {
    std::string bad = bytes;
    bad[at] = b;
    auto rd = DbfReader::open(bad);
    // The header is intact, so opening must succeed and the damage must come out of next().
    ASSERT_TRUE(rd);
    std::vector<Value> v;
    bool del;
    auto r = rd->next(v, del);
    ASSERT_FALSE(r) << at;
    EXPECT_EQ(r.error().code, kErrFormat);
  }
  // A memo pointing past its file.
  auto m = s.create("m", {*make_field("N", 'M')});
  ASSERT_TRUE((*m)->append({Value("texto")}));
  const std::string pm = folder() + "/memo.dbf";
  ASSERT_TRUE(write_dbf(**m, pm));
  // A memo file starts with a 512-byte header block and the texts follow it, so this cut keeps the
  // header and removes the text that the record points to.
  auto rd = DbfReader::open(slurp(pm), slurp(memo_path(pm, false)).substr(0, 512));
  ASSERT_TRUE(rd);
  std::vector<Value> v;
  bool del;
  EXPECT_EQ(rd->next(v, del).error().code, kErrFormat);
  EXPECT_EQ(s.open_dbf(folder() + "/none.dbf").error().code, kErrIo);
}

TEST(Dbf, ReadingIsBoundedByTheHeadersClaimsAndALimit) {
  Session s(StorageKind::Memory);
  // Not a file at all: refused before anything is read.
  for (const char* dev : {"/dev/zero", "/dev/urandom", "/tmp"}) {
    // The two devices would deliver bytes without end and /tmp is a folder, so the error has to be
    // kErrIo and not a complaint about the format.
    auto c = s.open_dbf(dev, "dev");
    ASSERT_FALSE(c) << dev;
    EXPECT_EQ(c.error().code, kErrIo) << dev;
  }
  const std::string p = folder() + "/junk.dbf";
  {
    auto c = s.create("orig", {*make_field("COD", 'N', 4)});
    ASSERT_TRUE((*c)->append({Value(7)}));
    ASSERT_TRUE(write_dbf(**c, p));
  }
  // What follows the table is never read.
  const std::string table = slurp(p);
  // Adds 3 MiB after the table. The unnamed stream closes at the end of the statement, so the
  // bytes are on disk before the next read.
  std::ofstream(p, std::ios::binary | std::ios::app) << std::string(3 << 20, 'j');
  auto cut = read_table_file(p);
  ASSERT_TRUE(cut);
  // Compared as a prefix, with the size checked below, because the reader may stop short of the
  // closing end byte.
  EXPECT_EQ(*cut, table.substr(0, cut->size()));
  EXPECT_LE(cut->size(), table.size());
  auto c = s.open_dbf(p, "junk");
  ASSERT_TRUE(c) << c.error().message;
  EXPECT_EQ((*c)->reccount(), 1);
  // A header that claims more than the limit.
  std::string huge = table;
  // The record count becomes 0x7FFFFFFF. At 5 bytes a record that claims over 10 GB, while the
  // file itself stays tiny, so the refusal must come from the header's arithmetic and not from the
  // size on disk.
  huge[4] = huge[5] = huge[6] = '\xFF';
  huge[7] = '\x7F';
  std::ofstream(p, std::ios::binary | std::ios::trunc) << huge;
  auto big = read_table_file(p, std::size_t{1} << 20);
  ASSERT_FALSE(big);
  // The text is checked too, since a file shorter than its header claims could also be refused for
  // other reasons.
  EXPECT_NE(big.error().message.find("more than the limit"), std::string::npos) << big.error().message;
  EXPECT_FALSE(read_file_bytes(p, 10)) << "a whole file larger than the limit";
}

TEST(Dbf, TablesOpenedForWritingAreWrittenBackWholeOnClose) {
  Session s(StorageKind::Memory);
  const std::string p = folder() + "/vuelta.dbf";
  {
    auto c = s.create("orig", {*make_field("COD", 'N', 4), *make_field("TXT", 'C', 5)});
    for (int i = 1; i <= 3; ++i) ASSERT_TRUE((*c)->append({Value(i), Value("r" + std::to_string(i))}));
    ASSERT_TRUE(write_dbf(**c, p));
  }
  // No mode is given, which opens the table for writing, and the alias is taken from the file name
  // in capitals.
  auto c = s.open_dbf(p);
  ASSERT_TRUE(c);
  EXPECT_EQ((*c)->alias(), "VUELTA");
  ASSERT_TRUE((*c)->go(2));
  ASSERT_TRUE((*c)->replace("TXT", Value("nuevo")));
  ASSERT_TRUE((*c)->delete_record());
  // Comes last because append moves the pointer away from record 2, which the two calls above
  // change.
  ASSERT_TRUE((*c)->append({Value(4), Value("r4")}));
  ASSERT_TRUE(s.close("vuelta"));
  auto rd = DbfReader::open(slurp(p));
  ASSERT_TRUE(rd);
  // The deleted record is written back with its mark, as this session does not hide deleted
  // records: three original records and one new make 4.
  EXPECT_EQ(rd->record_count(), 4);
  std::vector<Value> v;
  bool del;
  ASSERT_TRUE(rd->next(v, del).value());
  ASSERT_TRUE(rd->next(v, del).value());
  EXPECT_TRUE(del);
  EXPECT_EQ(v[1], Value("nuevo"));
  // Read-only tables refuse changes and leave the file as it was.
  const std::string before = slurp(p);
  auto ro = s.open_dbf(p, "ro", OpenMode::ReadOnly);
  ASSERT_TRUE(ro);
  EXPECT_EQ(code((*ro)->replace("TXT", Value("x"))), kErrReadOnly);
  EXPECT_EQ(code((*ro)->append_blank()), kErrReadOnly);
  ASSERT_TRUE(s.close("ro"));
  EXPECT_EQ(slurp(p), before);
}

TEST(Dbf, AFailedWriteLeavesNoFileBehind) {
  Session s(StorageKind::Memory);
  auto c = s.create("m", {*make_field("N", 'M'), *make_field("K", 'N', 2)});
  ASSERT_TRUE((*c)->append({Value("bien"), Value(1)}));
  // The byte 0x1A ends a memo text in this format, so a text containing it cannot be stored. A
  // good record comes first, so the failure is not on the first one.
  ASSERT_TRUE((*c)->append({Value("mal \x1A aqu\xED"), Value(2)}));
  const std::string p = folder() + "/fallo.dbf";
  auto o = write_dbf(**c, p);
  ASSERT_FALSE(o);
  EXPECT_EQ(o.error().code, kErrTypeMismatch);
  // Looks for names that begin with "fallo" rather than for the .dbf alone, which also covers the
  // memo file beside it.
  for (const auto& e : fs::directory_iterator(folder()))
    EXPECT_EQ(e.path().filename().string().rfind("fallo", 0), std::string::npos) << e.path();
  EXPECT_EQ(code(write_dbf(**c, folder() + "/no/such/folder.dbf")), kErrIo);
}

}  // namespace
}  // namespace vt::lt
