// The disk image and its catalogue, AUTO.BAT and the SAP archive.
#include <gtest/gtest.h>

#include "media/media.h"

namespace vek {
namespace {

// Tracks count from 0 and sectors from 1, with 16 sectors of 256 bytes to a track. Track 20 sector
// 2 is thus (320 + 2 - 1) * 256 = 82176.
size_t at(int track, int sector) {
  return (size_t{static_cast<size_t>(track)} * 16 + sector - 1) * 256;
}

// The pattern repeats only every 256 bytes while a sector takes 255, so neighbouring sectors
// differ and a swapped pair would show. The name check is an EXPECT, since ASSERT cannot be used
// in a function that returns a value.
medium_file file_of(const char *name, size_t n, uint8_t seed = 1) {
  medium_file f;
  file_name fn;
  EXPECT_EQ(make_file_name(name, "BIN", fn), "");
  f.name = fn;
  for (size_t i = 0; i < n; i++)
    f.data.push_back(static_cast<uint8_t>(i * 13 + seed));
  return f;
}

// The table starts one byte into its sector, so a block's number is its index here. The pointer
// goes into the image and is good only while that buffer stays in place.
const uint8_t *fat(const bytes &image) {
  return image.data() + at(20, 2) + 1;
}

TEST(Disks, ABlankDiskIsWhatDskinitLeaves) {
  // 80 tracks of 16 sectors of 256 bytes make the 327680.
  const bytes d = blank_disk();
  ASSERT_EQ(d.size(), 327680u);
  EXPECT_EQ(std::string(d.begin() + at(20, 1), d.begin() + at(20, 1) + 8), "        ");
  EXPECT_EQ(d[at(20, 2)], 0x00);
  // Two blocks to a track, so 40 and 41 are track 20 itself: they are reserved (FE), the other 158
  // are free (FF).
  for (int b = 0; b < 160; b++)
    EXPECT_EQ(fat(d)[b], b == 40 || b == 41 ? 0xFE : 0xFF) << b;
  for (int i = 161; i < 256; i++)
    EXPECT_EQ(d[at(20, 2) + i], 0x00);
  for (int s = 3; s <= 16; s++)
    EXPECT_EQ(d[at(20, s)], 0xFF);
  EXPECT_EQ(d[at(0, 1)], 0xE5);
  // 158 free blocks at 2 KB each.
  EXPECT_EQ(disk_free_kilobytes(d), 316);
}

// What BASIC 512 wrote for SAVEM"GAME",40960,41215,40960: 266 bytes, 255
// a sector, so 11 in the second; the comment a 00 and seven blanks.
TEST(Disks, AnEntryAndItsSectorsAsBasicWritesThem) {
  bytes d = blank_disk();
  const medium_file f = file_of("game", 266);
  ASSERT_EQ(add_to_disk(d, f), "");
  const uint8_t *e = d.data() + at(20, 3);
  // The first block is copied from the entry itself, as the test does not fix which one is chosen.
  // Bytes 14 and 15 are the count in the last sector, high byte first: 00 0B is 11.
  const uint8_t want[32] = {'G',  'A',  'M',   'E',  ' ',  ' ',  ' ', ' ', 'B', 'I', 'N',
                            0x02, 0x00, e[13], 0x00, 0x0B, 0x00, ' ', ' ', ' ', ' ', ' ',
                            ' ',  ' ',  0,     0,    0,    0,    0,   0,   0,   0};
  EXPECT_EQ(bytes(e, e + 32), bytes(want, want + 32));
  EXPECT_EQ(e[32], 0xFF);
  const int b = e[13];
  // C0 plus the number of sectors used marks the last block of a file, here 2.
  EXPECT_EQ(fat(d)[b], 0xC2);
  // A block is half a track, so an odd one starts at sector 9: block 43 would be track 21, sectors
  // 9 to 16.
  const uint8_t *s1 = d.data() + at(b / 2, (b % 2) * 8 + 1);
  EXPECT_EQ(bytes(s1, s1 + 255), bytes(f.data.begin(), f.data.begin() + 255));
  EXPECT_EQ(s1[255], 0x00);
  EXPECT_EQ(bytes(s1 + 256, s1 + 256 + 11), bytes(f.data.begin() + 255, f.data.end()));
  EXPECT_EQ(disk_free_kilobytes(d), 314);
}

TEST(Disks, FilesChainBlocksAndReadBack) {
  bytes d = blank_disk();
  // 0 bytes; a sector; a block exactly; a block and a byte; 3 blocks.
  const size_t lengths[] = {0, 255, 8 * 255, 8 * 255 + 1, 20 * 255 + 7};
  std::vector<medium_file> files;
  for (size_t i = 0; i < sizeof lengths / sizeof *lengths; i++) {
    files.push_back(
        file_of(("f" + std::to_string(i)).c_str(), lengths[i], static_cast<uint8_t>(i)));
    ASSERT_EQ(add_to_disk(d, files.back()), "");
  }
  std::vector<medium_file> back;
  std::vector<long> kb;
  ASSERT_EQ(read_disk(d, back, &kb), "");
  ASSERT_EQ(back.size(), files.size());
  // Space goes by whole blocks of 8 * 255 = 2040 bytes. An empty file still takes one, and 2041
  // bytes take two.
  const long want_kb[] = {2, 2, 2, 4, 6};
  for (size_t i = 0; i < files.size(); i++) {
    EXPECT_EQ(back[i].data, files[i].data) << i;
    EXPECT_EQ(display_name(back[i].name), display_name(files[i].name));
    EXPECT_EQ(kb[i], want_kb[i]) << i;
  }
  // The last of 3 blocks holds 5 sectors (21 in all).
  const int first = d[at(20, 3) + 4 * 32 + 13];
  // Each table byte below 160 names the file's next block, so the chain is followed from the
  // entry's first block.
  const int second = fat(d)[first], third = fat(d)[second];
  EXPECT_LT(second, 160);
  EXPECT_LT(third, 160);
  EXPECT_EQ(fat(d)[third], 0xC5);
  EXPECT_EQ(disk_free_kilobytes(d), 316 - 16);
}

TEST(Disks, RefusesAndLeavesTheImageAsItWas) {
  bytes d = blank_disk();
  ASSERT_EQ(add_to_disk(d, file_of("game", 10)), "");
  const bytes before = d;
  EXPECT_EQ(add_to_disk(d, file_of("game", 10)),
            "GAME.BIN: the disk already has a file of that name");
  // 158 blocks are all that a blank disk has, and GAME.BIN already holds one of them.
  EXPECT_EQ(add_to_disk(d, file_of("big", 158 * 8 * 255)),
            "BIG.BIN: does not fit on the disk: it needs 316 KB, 314 KB are free");
  EXPECT_EQ(d, before);
  // Exactly the 157 blocks left, so a file that just fits must be taken.
  ASSERT_EQ(add_to_disk(d, file_of("fill", 157 * 8 * 255)), "");
  EXPECT_EQ(disk_free_kilobytes(d), 0);
  // Even an empty file needs a block, and there is none.
  EXPECT_NE(add_to_disk(d, file_of("one", 0)).find("does not fit"), std::string::npos);

  bytes c = blank_disk();
  // 14 catalogue sectors of 8 entries give 112. One-byte files use only 224 KB, so the catalogue
  // runs out before the blocks do.
  for (int i = 0; i < 112; i++)
    ASSERT_EQ(add_to_disk(c, file_of(("n" + std::to_string(i)).c_str(), 1)), "") << i;
  const bytes full = c;
  EXPECT_EQ(add_to_disk(c, file_of("more", 1)),
            "MORE.BIN: the disk's catalogue is full (112 files)");
  EXPECT_EQ(c, full);
}

TEST(Disks, ADeletedEntryIsReused) {
  bytes d = blank_disk();
  ASSERT_EQ(add_to_disk(d, file_of("a", 1)), "");
  ASSERT_EQ(add_to_disk(d, file_of("b", 1)), "");
  d[at(20, 3)] = 0x00; // A deleted, as the disk system marks it
  ASSERT_EQ(add_to_disk(d, file_of("c", 1)), "");
  std::vector<medium_file> back;
  ASSERT_EQ(read_disk(d, back, nullptr), "");
  ASSERT_EQ(back.size(), 2u);
  // C comes first because it took A's entry, and files are read back in catalogue order.
  EXPECT_EQ(back[0].name.name, "C");
  EXPECT_EQ(back[1].name.name, "B");
}

TEST(Disks, ADamagedCatalogueIsReported) {
  bytes d = blank_disk();
  // 3000 bytes are 12 sectors, hence two blocks: the first block's table byte is a link, which the
  // cases below can break.
  ASSERT_EQ(add_to_disk(d, file_of("game", 3000)), "");
  const int first = d[at(20, 3) + 13];
  // In turn: a block that links to itself, a link to a reserved block, a link to 160 (one past the
  // last block), a first block of 240, and a last-sector count of 0x01C3, more than the 255 a
  // sector holds.
  struct {
    size_t offset;
    uint8_t value;
    const char *says;
  } cases[] = {
      {at(20, 2) + 1 + static_cast<size_t>(first), static_cast<uint8_t>(first),
       "allocation table is damaged"},
      {at(20, 2) + 1 + static_cast<size_t>(first), 0xFE, "allocation table is damaged"},
      {at(20, 2) + 1 + static_cast<size_t>(first), 0xA0, "allocation table is damaged"},
      {at(20, 3) + 13, 0xF0, "allocation table is damaged"},
      {at(20, 3) + 14, 0x01, "catalogue entry is damaged"},
  };
  for (const auto &c : cases) {
    // Damage goes into a fresh copy, so that each case has just one fault.
    bytes x = d;
    x[c.offset] = c.value;
    std::vector<medium_file> back;
    const std::string e = read_disk(x, back, nullptr);
    EXPECT_NE(e.find(c.says), std::string::npos) << c.offset << " " << int(c.value) << ": " << e;
  }
}

// The bytes BASIC 512 writes for SAVE"AUTO.BAT",A of 10 LOADM"GAME",,R.
TEST(Disks, AutoBatIsTheTextBasicWrites) {
  const medium_file a = auto_bat({"GAME", "BIN"});
  EXPECT_EQ(display_name(a.name), "AUTO.BAT");
  EXPECT_EQ(a.kind, basic_file);
  EXPECT_EQ(a.mode, 0xFF);
  EXPECT_EQ(std::string(a.data.begin(), a.data.end()), "\r\n10 LOADM\"GAME\",,R\r\n");
  // BIN is left out of the LOADM line above, but another extension has to be written.
  const medium_file b = auto_bat({"PROG", "X"});
  EXPECT_EQ(std::string(b.data.begin(), b.data.end()), "\r\n10 LOADM\"PROG.X\",,R\r\n");
  EXPECT_EQ(listing_line(a, 2), "AUTO     BAT B A 2   21 bytes");
}

TEST(Sap, EncodesEverySectorAndDecodesBack) {
  bytes d = blank_disk();
  ASSERT_EQ(add_to_disk(d, file_of("game", 5000)), "");
  const bytes s = sap_encode(d);
  // A 66-byte header, then for each of the 1280 sectors a record of 4 header bytes, 256 data bytes
  // and a 2-byte check.
  ASSERT_EQ(s.size(), 66u + 1280u * 262u);
  EXPECT_EQ(s[0], 0x01);
  EXPECT_EQ(std::string(s.begin() + 1, s.begin() + 66),
            "SYSTEME D'ARCHIVAGE PUKALL S.A.P. (c) Alexandre PUKALL Avril 1998");
  // Track 20 sector 2: its header, its bytes scrambled, its check.
  const size_t r = 66 + (20 * 16 + 1) * 262;
  EXPECT_EQ(bytes(s.begin() + r, s.begin() + r + 4), (bytes{0, 0, 20, 2}));
  EXPECT_EQ(s[r + 4], d[at(20, 2)] ^ 0xB3);
  // The check is taken over the record's header and the plain sector, not the scrambled bytes, and
  // is stored high byte first.
  const uint16_t crc = sap_crc(s.data() + r, d.data() + at(20, 2));
  EXPECT_EQ(s[r + 260], crc >> 8);
  EXPECT_EQ(s[r + 261], crc & 0xFF);
  bytes back;
  ASSERT_EQ(sap_decode(s, back), "");
  EXPECT_EQ(back, d);
}

// The check as the format gives it, a nibble at a time, low nibble first:
// crc = ((crc >> 4) & 0FFF) ^ (1081 * ((crc ^ nibble) & F)), from FFFF.
TEST(Sap, TheCheckIsTakenANibbleAtATimeLowFirst) {
  auto by_nibbles = [](const uint8_t *head, const uint8_t *data) {
    uint16_t crc = 0xFFFF;
    auto step = [&](unsigned n) {
      // From FFFF a nibble of 0 gives 0FFF ^ (1081 * F) = 0FFF ^ F78F = F870.
      crc = static_cast<uint16_t>(((crc >> 4) & 0x0FFF) ^ (0x1081 * ((crc ^ n) & 0xF)));
    };
    // The 4 header bytes go in before the 256 of the sector.
    for (int i = 0; i < 260; i++) {
      const uint8_t b = i < 4 ? head[i] : data[i - 4];
      step(b & 0xF);
      step(b >> 4);
    }
    return crc;
  };
  uint8_t head[4] = {0, 0, 20, 2}, data[256] = {};
  EXPECT_EQ(sap_crc(head, data), by_nibbles(head, data));
  for (int i = 0; i < 256; i++)
    data[i] = static_cast<uint8_t>(i * 97 + 13);
  EXPECT_EQ(sap_crc(head, data), by_nibbles(head, data));
  // Low nibble first: 01 and 10 differ.
  uint8_t a[256] = {0x01}, b[256] = {0x10};
  EXPECT_NE(sap_crc(head, a), sap_crc(head, b));
}

TEST(Sap, RefusesWhatIsNoArchiveOfThisDisk) {
  const bytes good = sap_encode(blank_disk());
  // Record 3 is track 0 sector 4, and its byte 3 is the sector number, so the flip makes it 5. The
  // check covers that byte too, yet the error must name the wrong sector. Byte 100 of record 5 is
  // data, so there only the check can tell.
  struct {
    size_t offset; // changed byte, or 0 for a cut
    const char *says;
  } cases[] = {{5, "its header is not the archiver's"},
               {66 + 262 * 3 + 3, "record for track 0 sector 4 names another"},
               {66 + 262 * 5 + 100, "track 0 sector 6 fails its check"},
               {0, "a SAP archive of 335000 bytes"}};
  for (const auto &c : cases) {
    bytes s = good;
    if (c.offset)
      s[c.offset] ^= 1;
    else
      s.resize(335000);
    bytes image;
    const std::string e = sap_decode(s, image);
    EXPECT_NE(e.find(c.says), std::string::npos) << e;
  }
  // The disk type is byte 0, which the table cannot change because offset 0 stands for a cut.
  bytes s = good;
  s[0] = 2;
  bytes image;
  EXPECT_NE(sap_decode(s, image).find("disk type 2"), std::string::npos);
}

} // namespace
} // namespace vek
