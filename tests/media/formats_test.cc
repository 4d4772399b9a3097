// The BIN stream, the memory and name checks, and the two tape layouts.
#include <gtest/gtest.h>

#include "media/media.h"

namespace vek {
namespace {

// Takes ints so that the lists can mix numbers and characters without a narrowing error; each is
// cut to its low 8 bits.
bytes bin_of(std::initializer_list<int> b) {
  bytes out;
  for (int v : b)
    out.push_back(static_cast<uint8_t>(v));
  return out;
}

TEST(BinStream, ReadsBlocksAndTheRunAddress) {
  // A block is 00, its length and its address, both high byte first, then its data. The end block
  // is FF, a length of 0 and the run address.
  const bytes s = bin_of({0x00, 0x00, 0x02, 0xA0, 0x00, 0x11, 0x22, 0x00, 0x00, 0x01, 0xB0, 0x00,
                          0x33, 0xFF, 0x00, 0x00, 0xA0, 0x01});
  bin_program p;
  ASSERT_EQ(parse_bin(s, "x.bin", p), "");
  ASSERT_EQ(p.blocks.size(), 2u);
  EXPECT_EQ(p.blocks[0].address, 0xA000);
  // The offset is that of the data in the stream, past the 5-byte header, so a block refers to the
  // stream and not to a copy.
  EXPECT_EQ(p.blocks[0].offset, 5u);
  EXPECT_EQ(p.blocks[0].length, 2u);
  EXPECT_EQ(p.blocks[1].address, 0xB000);
  EXPECT_EQ(p.blocks[1].length, 1u);
  EXPECT_EQ(p.exec, 0xA001);
}

TEST(BinStream, RefusesWhatIsNoBinStream) {
  // Most cases break one rule of an otherwise good stream. The last has two bytes for FFFF, so the
  // second would land past the top of memory; the one before it is a lone end block, well formed
  // but with nothing to load.
  struct {
    bytes stream;
    const char *says;
  } cases[] = {
      {{}, "it is empty"},
      {bin_of({0x00, 0x00, 0x01, 0xA0, 0x00, 0x11}), "ends before its end block"},
      {bin_of({0x00, 0x00, 0x05, 0xA0, 0x00, 0x11}), "is cut short"},
      {bin_of({0x00, 0x00}), "ends inside a block header at byte 0"},
      {bin_of({0x7F, 0x45, 0x4C, 0x46, 0x02, 0x01}), "byte 0 begins no block (7F"},
      {bin_of({0x00, 0x00, 0x01, 0xA0, 0x00, 0x11, 0xFF, 0x00, 0x00, 0xA0, 0x00, 0x0A}),
       "1 bytes follow its end block"},
      {bin_of({0x00, 0x00, 0x01, 0xA0, 0x00, 0x11, 0xFF, 0x00, 0x01, 0xA0, 0x00}),
       "has length 1, not 0"},
      {bin_of({0xFF, 0x00, 0x00, 0xA0, 0x00}), "no block to load"},
      {bin_of({0x00, 0x00, 0x02, 0xFF, 0xFF, 0x11, 0x22, 0xFF, 0x00, 0x00, 0xA0, 0x00}),
       "runs past address 0xFFFF"},
  };
  for (const auto &c : cases) {
    bin_program p;
    const std::string e = parse_bin(c.stream, "x.bin", p);
    // Whatever the reason, the message starts with the file's name and the same phrase.
    EXPECT_NE(e.find("x.bin: not a Thomson machine-code (BIN) file"), std::string::npos) << e;
    EXPECT_NE(e.find(c.says), std::string::npos) << e;
  }
}

TEST(BinStream, AProgramMustFitInTheMachinesMemory) {
  // The windows are 6100-DFFF and 2100-9FFF, tried on both sides of each edge: A000 + 4000 ends at
  // DFFF and fits, one byte more does not. An empty block at E000 fits since it loads nothing.
  struct {
    machine m;
    unsigned address, length;
    bool fits;
  } cases[] = {
      {machine::to, 0xA000, 0x4000, true}, {machine::to, 0xA000, 0x4001, false},
      {machine::to, 0x6100, 1, true},      {machine::to, 0x60FF, 1, false},
      {machine::mo, 0x2800, 0x7800, true}, {machine::mo, 0x2800, 0x7801, false},
      {machine::mo, 0x2100, 1, true},      {machine::mo, 0x20FF, 2, false},
      {machine::mo, 0xA000, 0x100, false}, {machine::to, 0xE000, 0, true},
  };
  for (const auto &c : cases) {
    bin_program p;
    p.blocks.push_back({static_cast<uint16_t>(c.address), 5, c.length});
    const std::string e = check_fits(p, c.m, "g.bin");
    EXPECT_EQ(e.empty(), c.fits) << std::hex << c.address << "+" << c.length << ": " << e;
  }
  bin_program p;
  // The message gives the last address loaded, not the one after it: A000 + 5000 - 1 = EFFF.
  p.blocks.push_back({0xA000, 5, 0x5000});
  EXPECT_EQ(check_fits(p, machine::to, "g.bin"),
            "g.bin: the program does not fit in the memory of the TO machines: it loads "
            "0xA000-0xEFFF, the RAM for programs is 0x6100-0xDFFF");
}

// Low in the window the firmware keeps its own data: a warning only.
TEST(BinStream, ALowLoadAddressIsWarnedOf) {
  // The limits are 8000 and 2400, and the limit itself gives no warning.
  struct {
    machine m;
    unsigned address;
    bool warned;
  } cases[] = {{machine::to, 0x7FFF, true},  {machine::to, 0x8000, false},
               {machine::to, 0x6100, true},  {machine::mo, 0x23FF, true},
               {machine::mo, 0x2400, false}, {machine::mo, 0x2800, false}};
  for (const auto &c : cases) {
    bin_program p;
    // A high block comes first, so the low one is found only if the blocks after it are looked at
    // too.
    p.blocks.push_back({0xB000, 5, 0x10});
    p.blocks.push_back({static_cast<uint16_t>(c.address), 21, 1});
    p.blocks.push_back({static_cast<uint16_t>(c.address - 0x100), 26, 0}); // empty: no load
    EXPECT_EQ(low_memory_warning(p, c.m, "g.fd: G.BIN").empty(), !c.warned)
        << std::hex << c.address;
  }
  bin_program p;
  p.blocks.push_back({0x6200, 5, 0x10});
  EXPECT_EQ(low_memory_warning(p, machine::to, "g.fd: G.BIN"),
            "g.fd: G.BIN loads from 0x6200, below 0x8000, where a TO8's BASIC 512 and its disk "
            "system keep data of their own: it may not start there");
}

TEST(FileNames, AreEightAndThreeUpperCaseLettersOrDigits) {
  struct {
    // BIN is filled in only when there is no dot: "x." asks for an empty extension and gets it.
    const char *text, *name, *ext;
  } ok[] = {{"game", "GAME", "BIN"}, {"Game.k", "GAME", "K"}, {"12345678", "12345678", "BIN"},
            {"a.bat", "A", "BAT"},   {"x.", "X", ""},         {"Z9.D1", "Z9", "D1"}};
  for (const auto &c : ok) {
    file_name n;
    EXPECT_EQ(make_file_name(c.text, "BIN", n), "") << c.text;
    EXPECT_EQ(n.name, c.name);
    EXPECT_EQ(n.ext, c.ext);
  }
  // Among these are an empty name, names or extensions that are too long, a second dot, and
  // characters other than plain letters and digits.
  for (const char *bad :
       {"", "toolongname", "my game", "x.abcd", "a-b", "caf\xc3\xa9", ".bin", "a.b.c", "a_b"}) {
    file_name n;
    EXPECT_EQ(make_file_name(bad, "BIN", n),
              std::string("`") + bad +
                  "' cannot be a file name on a Thomson: 1 to 8 letters or digits, then "
                  "optionally '.' and up to 3 more");
  }
}

// The data starts 1, 8, the two bytes spelled out in the layout tests below.
medium_file program(size_t n) {
  medium_file f;
  f.name = {"AB", "BIN"};
  for (size_t i = 0; i < n; i++)
    f.data.push_back(static_cast<uint8_t>(i * 7 + 1));
  return f;
}

TEST(Tapes, MoLayoutByteForByte) {
  const bytes got = write_tape(machine::mo, {program(2)});
  bytes want;
  auto leader = [&] { want.insert(want.end(), 16, 0x01); };
  leader();
  // On an MO tape the size byte counts 2 more than the data: 14 bytes of name block give 16.
  bytes name = bin_of({0x3C, 0x5A, 0x00, 16, 'A', 'B', ' ', ' ', ' ', ' ', ' ', ' ', 'B', 'I', 'N',
                       0x02, 0x00, 0x00});
  unsigned sum = 0;
  for (size_t i = 4; i < name.size(); i++)
    sum += name[i];
  // The check is the negated sum of the data alone, so data and check add up to 0 modulo 256. For
  // the data block, 1 + 8 = 9 gives F7.
  name.push_back(static_cast<uint8_t>(-sum));
  want.insert(want.end(), name.begin(), name.end());
  leader();
  for (int b : {0x3C, 0x5A, 0x01, 4, 1, 8, 0xF7})
    want.push_back(static_cast<uint8_t>(b));
  leader();
  // The end block has no data, hence size 2 and check 0.
  for (int b : {0x3C, 0x5A, 0xFF, 2, 0})
    want.push_back(static_cast<uint8_t>(b));
  EXPECT_EQ(got, want);
}

TEST(Tapes, ToLayoutByteForByte) {
  const bytes got = write_tape(machine::to, {program(2)});
  bytes want;
  auto leader = [&] { want.insert(want.end(), 10, 0xFF); };
  leader();
  // Here the size byte is the data alone, and the name block is padded with zeros to 20 bytes.
  bytes name = bin_of({0x01, 0x3C, 0x00, 20,   'A',  'B', ' ', ' ', ' ', ' ', ' ', ' ',
                       'B',  'I',  'N',  0x02, 0x00, 0,   0,   0,   0,   0,   0,   0});
  unsigned sum = 0;
  // Starts at the type byte: unlike the MO check, this one is a plain sum that takes in type and
  // size. The data block gives 1 + 2 + 1 + 8 = 0C.
  for (size_t i = 2; i < name.size(); i++)
    sum += name[i];
  name.push_back(static_cast<uint8_t>(sum));
  want.insert(want.end(), name.begin(), name.end());
  leader();
  for (int b : {0x01, 0x3C, 0x01, 2, 1, 8, 0x0C})
    want.push_back(static_cast<uint8_t>(b));
  leader();
  for (int b : {0x01, 0x3C, 0xFF, 0, 0xFF})
    want.push_back(static_cast<uint8_t>(b));
  EXPECT_EQ(got, want);
}

// Data blocks are full but the last; SIZE 0 on an MO tape is a full block.
TEST(Tapes, SplitIntoFullBlocksAndReadBack) {
  // A full block is 254 bytes on MO and 255 on TO, so 1000 bytes make three full blocks and one of
  // 235. An empty file has no data block at all.
  struct {
    machine m;
    size_t length, data_blocks;
  } cases[] = {{machine::mo, 254, 1}, {machine::mo, 255, 2}, {machine::mo, 508, 2},
               {machine::mo, 0, 0},   {machine::to, 255, 1}, {machine::to, 256, 2},
               {machine::to, 1000, 4}};
  for (const auto &c : cases) {
    const medium_file f = program(c.length);
    const bytes t = write_tape(c.m, {f, program(3)});
    const size_t leader = c.m == machine::mo ? 16 : 10;
    // The 5 are two start bytes, type, size and check.
    const size_t framing = leader + 5;
    const size_t name = c.m == machine::mo ? 14 : 20;
    // Two name blocks, the data blocks of both files (the second has one, of 3 bytes) and two end
    // blocks. For MO and 254 bytes: 70 + 42 + 254 + 42 + 3 = 411.
    EXPECT_EQ(t.size(),
              2 * (framing + name) + (c.data_blocks + 1) * framing + c.length + 2 * framing + 3)
        << c.length;
    // The size byte of the first data block: 254 + 2 = 256 does not fit in a byte and becomes 0.
    if (c.m == machine::mo && c.length == 254) EXPECT_EQ(t[framing + name + leader + 3], 0);
    // Starts as the wrong machine, so the check below passes only if the reader sets it.
    machine found = c.m == machine::mo ? machine::to : machine::mo;
    std::vector<medium_file> back;
    ASSERT_EQ(read_tape(t, found, back), "");
    EXPECT_EQ(found, c.m);
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0].data, f.data);
    EXPECT_EQ(display_name(back[0].name), "AB.BIN");
    EXPECT_EQ(back[0].kind, machine_code_file);
  }
}

TEST(Tapes, ADamagedTapeIsReported) {
  const bytes good = write_tape(machine::to, {program(300)});
  // Byte 20 is in the name block's data, after the 10-byte leader and 4 header bytes. Cutting 3
  // bytes leaves part of the end block; cutting 15 takes its leader and all 5 of its bytes, so the
  // tape stops cleanly after the data. Byte 10 is the first start byte.
  struct {
    size_t at; // byte changed, or the length cut to
    bool cut;
    const char *says;
  } cases[] = {{20, false, "fails its check"},
               {good.size() - 3, true, "ends inside a block"},
               {good.size() - 15, true, "ends before the end block of AB.BIN"},
               {10, false, "damaged at byte 10"}};
  for (const auto &c : cases) {
    bytes t = good;
    if (c.cut)
      t.resize(c.at);
    else
      t[c.at] ^= 0x40;
    machine m;
    std::vector<medium_file> files;
    const std::string e = read_tape(t, m, files);
    EXPECT_NE(e.find(c.says), std::string::npos) << e;
  }
}

} // namespace
} // namespace vek
