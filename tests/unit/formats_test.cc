// The structure checks of the 6809 tools' files: a complete file passes,
// every proper prefix of one fails (what a full file system leaves), and so
// do garbage and the wrong format. The fixtures are what lwasm and lwlink
// wrote for a small program (tiny.s: code with a reference, rodata, bss;
// fx.s: an import, an export and three sections), and dependency files
// as clang writes them.
#include "support/formats.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace vek {
namespace {

using bytes = std::vector<unsigned char>;

// Passes as lwobj and fails at each shorter length. It is also reused as wrong input: the DECB,
// S-record and dependency checks must reject it, and a copy with one byte changed must fail as
// lwobj.
const bytes tiny_o = {
    0x4c, 0x57, 0x4f, 0x42, 0x4a, 0x31, 0x36, 0x00, 0x62, 0x73, 0x73, 0x00, 0x01, 0x00, 0x02,
    0x62, 0x73, 0x73, 0x00, 0x00, 0x00, 0x7a, 0x7a, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x03, 0x72, 0x6f, 0x64, 0x61, 0x74, 0x61, 0x00, 0x00, 0x02, 0x72, 0x6f, 0x64, 0x61, 0x74,
    0x61, 0x00, 0x00, 0x00, 0x64, 0x61, 0x74, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03,
    0x01, 0x02, 0x03, 0x63, 0x6f, 0x64, 0x65, 0x00, 0x00, 0x02, 0x63, 0x6f, 0x64, 0x65, 0x00,
    0x00, 0x00, 0x73, 0x74, 0x61, 0x72, 0x74, 0x00, 0x00, 0x00, 0x00, 0x73, 0x74, 0x61, 0x72,
    0x74, 0x00, 0x00, 0x00, 0x00, 0x03, 0x02, 0x72, 0x6f, 0x64, 0x61, 0x74, 0x61, 0x00, 0x00,
    0x00, 0x03, 0x00, 0x00, 0x06, 0x86, 0x01, 0x8e, 0x00, 0x00, 0x39, 0x00,
};
const bytes fx_o = {
    0x4c, 0x57, 0x4f, 0x42, 0x4a, 0x31, 0x36, 0x00, 0x72, 0x6f, 0x64, 0x61, 0x74, 0x61, 0x00,
    0x00, 0x02, 0x72, 0x6f, 0x64, 0x61, 0x74, 0x61, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x02, 0x01, 0x02, 0x62, 0x73, 0x73, 0x00, 0x01, 0x00, 0x02, 0x62, 0x73, 0x73, 0x00, 0x00,
    0x00, 0x7a, 0x7a, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03, 0x63, 0x6f, 0x64, 0x65,
    0x00, 0x00, 0x02, 0x63, 0x6f, 0x64, 0x65, 0x00, 0x00, 0x00, 0x66, 0x6f, 0x6f, 0x00, 0x00,
    0x00, 0x00, 0x66, 0x6f, 0x6f, 0x00, 0x00, 0x00, 0x00, 0x02, 0x62, 0x61, 0x72, 0x00, 0x00,
    0x00, 0x03, 0x00, 0x00, 0x06, 0x86, 0x01, 0xbe, 0x00, 0x00, 0x39, 0x00,
};
const bytes tiny_bin = {
    0x00, 0x00, 0x09, 0x28, 0x00, 0x86, 0x01, 0x8e, 0x28, 0x06,
    0x39, 0x01, 0x02, 0x03, 0xff, 0x00, 0x00, 0x28, 0x00,
};
// Lines end in CR LF here, while fixtures() also holds the same records ended by LF alone. Both
// must pass, yet this text cut just after its last CR must still fail.
const std::string tiny_srec = "S109280086018E28063952\r\nS1062806010203C5\r\nS9032800D4\r\n";

// As clang writes them: long rules continued, blanks in names escaped.
const std::string deps = "obj/x.o: src/x.c /usr/share/cmoc/include/cmoc.h \\\n"
                         "  inc/a\\ b.h inc/c.h\n";
// Adds an empty rule for each of the three headers, but none for the source src/x.c. The rules
// stand in another order than in the first rule, so the check may not depend on order. The blank
// in "a b.h" stays escaped in both places.
const std::string deps_mp =
    deps + "\ninc/a\\ b.h:\n\ninc/c.h:\n\n/usr/share/cmoc/include/cmoc.h:\n";

// Copies the characters without a terminating NUL, so the size is exactly the length of the text
// and a cut by one byte really removes its last newline.
bytes of(const std::string &s) {
  return bytes(s.begin(), s.end());
}

// Checks a whole buffer. A null result means the file is complete and well formed; otherwise the
// result tells what is wrong.
const char *fault(file_format f, const bytes &b) {
  return format_fault(f, b.data(), b.size());
}

struct fixture {
  const char *what;
  file_format format;
  bytes data;
};

// Both tests below loop over this list, so an entry must pass whole and fail at every shorter
// length. That is why the -MP file needs its own format: its first deps.size() bytes are a
// complete file as makedeps, but as makedeps_mp they lack the header rules and must fail.
std::vector<fixture> fixtures() {
  return {{"tiny.o", file_format::lwobj, tiny_o},
          {"fx.o", file_format::lwobj, fx_o},
          {"tiny.bin", file_format::decb, tiny_bin},
          {"tiny.srec", file_format::srec, of(tiny_srec)},
          {"tiny.srec, lines ended by LF alone", file_format::srec,
           of("S109280086018E28063952\nS1062806010203C5\nS9032800D4\n")},
          {"a dependency file", file_format::makedeps, of(deps)},
          {"a dependency file with -MP", file_format::makedeps_mp, of(deps_mp)},
          {"a dependency file of no header, with -MP", file_format::makedeps_mp, of("x.o: x.c\n")}};
}

TEST(FormatsTest, CompleteFilesPass) {
  for (const fixture &f : fixtures()) {
    SCOPED_TRACE(f.what);
    EXPECT_EQ(fault(f.format, f.data), nullptr);
  }
}

TEST(FormatsTest, EveryProperPrefixFails) {
  for (const fixture &f : fixtures()) {
    // Starts at 0, so an empty file must fail too, and stops one short of the full size, which the
    // test above expects to pass.
    for (size_t n = 0; n < f.data.size(); n++) {
      SCOPED_TRACE(std::string(f.what) + " cut to " + std::to_string(n) + " bytes");
      EXPECT_NE(format_fault(f.format, f.data.data(), n), nullptr);
    }
  }
}

TEST(FormatsTest, GarbageAndOtherFormatsFail) {
  bytes noise(300);
  // The fixed seed gives the same 300 bytes in each run, so a failure can be repeated. The
  // unsigned arithmetic wraps at 32 bits by definition, and the bytes come from bits 16 to 23
  // because the low bits of such a generator repeat after short periods.
  uint32_t seed = 12345;
  for (unsigned char &c : noise) {
    seed = seed * 1103515245 + 12345;
    c = static_cast<unsigned char>(seed >> 16);
  }
  bytes longer = tiny_bin;
  longer.push_back(0);
  std::string bad_sum = tiny_srec;
  // The first record is 22 characters long and ends in "52", at indexes 20 and 21. The change
  // makes that "32" and leaves the length and the data as they were, so only the sum can give it
  // away.
  bad_sum[20] = '3'; // the first record's checksum
  bytes renamed = tiny_o;
  renamed[1] = 'X'; // the magic
  // Each case needs just some fault; the wording is not checked. In the case of the missing -MP
  // target, the rule for inc/c.h is left out between two that are present.
  const fixture cases[] = {
      {"text as an object", file_format::lwobj, of("hello, world\n")},
      {"noise as an object", file_format::lwobj, noise},
      {"noise as DECB", file_format::decb, noise},
      {"noise as S-records", file_format::srec, noise},
      {"an object as DECB", file_format::decb, tiny_o},
      {"an object as S-records", file_format::srec, tiny_o},
      {"DECB as an object", file_format::lwobj, tiny_bin},
      {"S-records as DECB", file_format::decb, of(tiny_srec)},
      {"a byte after the end block", file_format::decb, longer},
      {"a record after the end record", file_format::srec, of(tiny_srec + "S9032800D4\r\n")},
      {"a wrong checksum", file_format::srec, of(bad_sum)},
      {"a wrong magic", file_format::lwobj, renamed},
      {"a dependency rule with no ':'", file_format::makedeps, of("x.o x.c\n")},
      {"an -MP target missing", file_format::makedeps_mp,
       of(deps + "\ninc/a\\ b.h:\n\n/usr/share/cmoc/include/cmoc.h:\n")},
      {"an object as a dependency file", file_format::makedeps, tiny_o},
  };
  for (const fixture &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_NE(fault(c.format, c.data), nullptr);
  }
}

TEST(FormatsTest, FormatNames) {
  // Has no value until format_named succeeds, so each successful lookup is an ASSERT that ends the
  // test before f could be read unset.
  file_format f;
  ASSERT_TRUE(format_named("decb", 4, &f));
  EXPECT_EQ(f, file_format::decb);
  ASSERT_TRUE(format_named("lwobj", 5, &f));
  EXPECT_EQ(f, file_format::lwobj);
  ASSERT_TRUE(format_named("srec", 4, &f));
  EXPECT_EQ(f, file_format::srec);
  // The name begins with "makedeps", itself a format, so a lookup that took the shorter match
  // would give the wrong one.
  ASSERT_TRUE(format_named("makedeps-mp", 11, &f));
  EXPECT_EQ(f, file_format::makedeps_mp);
  EXPECT_FALSE(format_named("raw", 3, &f));
  // The length covers the trailing x, so a name that merely starts with a known one must be
  // refused.
  EXPECT_FALSE(format_named("srecx", 4 + 1, &f));
  EXPECT_FALSE(format_named("", 0, &f));
}

} // namespace
} // namespace vek
