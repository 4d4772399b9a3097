// Disk images (.fd) as the disk system of the TO machines writes them, one
// face of 80 tracks of 16 sectors of 256 bytes. Track 20 is the catalogue:
// sector 1 the disk's name, sector 2 the allocation table (byte 1 + B for
// block B, a block being half a track: FF free, FE reserved, C1-C8 the last
// block of a file with that many sectors used, else the next block), and
// sectors 3-16 the directory, 32 bytes an entry (FF: none after it, 00: a
// deleted one). A file fills 255 bytes of each of its sectors.
#include <cstring>

#include "media/media.h"

namespace vek {

namespace {

constexpr uint8_t block_free = 0xFF, block_reserved = 0xFE, last_block = 0xC0;
constexpr size_t entry_size = 32;
// The two blocks of the catalogue track.
constexpr size_t catalogue_block = size_t{catalogue_track} * 2;

size_t sector_offset(int track, int sector) {
  return (size_t{static_cast<size_t>(track)} * sectors_per_track + sector - 1) * sector_size;
}

// The sector that holds sector `k` (0-7) of block `b`.
size_t block_sector(int b, int k) {
  return sector_offset(b / 2, (b % 2) * 8 + k + 1);
}

uint8_t *table(bytes &image) {
  return image.data() + sector_offset(catalogue_track, 2) + 1;
}

const uint8_t *table(const bytes &image) {
  return image.data() + sector_offset(catalogue_track, 2) + 1;
}

size_t entry_offset(int i) {
  return sector_offset(catalogue_track, 3) + static_cast<size_t>(i) * entry_size;
}

// The order in which free blocks are taken: down from the catalogue, then
// up from it, so that a file lies near the catalogue and in one run.
std::vector<int> allocation_order() {
  std::vector<int> order;
  for (int b = catalogue_track * 2 - 1; b >= 0; b--)
    order.push_back(b);
  for (int b = catalogue_track * 2 + 2; b < disk_blocks; b++)
    order.push_back(b);
  return order;
}

bool same_name(const uint8_t *entry, const file_name &n) {
  uint8_t want[11];
  write_entry_name(n, want);
  return std::memcmp(entry, want, sizeof want) == 0;
}

} // namespace

bytes blank_disk() {
  bytes image(disk_image_size, 0xE5);
  const size_t name = sector_offset(catalogue_track, 1);
  for (int i = 0; i < 8; i++)
    image[name + i] = ' ';
  const size_t t = sector_offset(catalogue_track, 2);
  for (int i = 0; i < sector_size; i++)
    image[t + i] = i >= 1 && i <= disk_blocks ? block_free : 0x00;
  table(image)[catalogue_block] = block_reserved;
  table(image)[catalogue_block + 1] = block_reserved;
  for (int s = 3; s <= sectors_per_track; s++)
    for (int i = 0; i < sector_size; i++)
      image[sector_offset(catalogue_track, s) + i] = 0xFF;
  return image;
}

std::string add_to_disk(bytes &image, const medium_file &f) {
  if (image.size() != disk_image_size) return "not a disk image of 327680 bytes";
  const std::string what = display_name(f.name);
  int slot = -1;
  for (int i = 0; i < directory_entries; i++) {
    const uint8_t *e = image.data() + entry_offset(i);
    if (e[0] == 0xFF) {
      if (slot < 0) slot = i;
      break;
    }
    if (e[0] == 0x00) {
      if (slot < 0) slot = i;
      continue;
    }
    if (same_name(e, f.name)) return what + ": the disk already has a file of that name";
  }
  if (slot < 0)
    return what + ": the disk's catalogue is full (" + std::to_string(directory_entries) +
           " files)";

  const size_t n = f.data.size();
  const size_t sectors = n == 0 ? 1 : (n + sector_payload - 1) / sector_payload;
  const size_t blocks = (sectors + 7) / 8;
  std::vector<int> chosen;
  for (int b : allocation_order())
    if (chosen.size() < blocks && table(image)[b] == block_free) chosen.push_back(b);
  if (chosen.size() < blocks)
    return what + ": does not fit on the disk: it needs " + std::to_string(blocks * 2) + " KB, " +
           std::to_string(disk_free_kilobytes(image)) + " KB are free";

  for (size_t s = 0; s < sectors; s++) {
    uint8_t *sec = image.data() + block_sector(chosen[s / 8], static_cast<int>(s % 8));
    const size_t from = s * sector_payload;
    const size_t k = n - from < sector_payload ? n - from : sector_payload;
    std::memset(sec, 0, sector_size);
    if (k) std::memcpy(sec, f.data.data() + from, k);
  }
  for (size_t i = 0; i < blocks; i++)
    table(image)[chosen[i]] = i + 1 < blocks
                                  ? static_cast<uint8_t>(chosen[i + 1])
                                  : static_cast<uint8_t>(last_block + (sectors - 8 * (blocks - 1)));

  uint8_t *e = image.data() + entry_offset(slot);
  for (size_t i = 0; i < entry_size; i++)
    e[i] = 0x00;
  write_entry_name(f.name, e);
  e[11] = f.kind;
  e[12] = f.mode;
  e[13] = static_cast<uint8_t>(chosen[0]);
  const size_t in_last = n - (sectors - 1) * sector_payload;
  e[14] = static_cast<uint8_t>(in_last >> 8);
  e[15] = static_cast<uint8_t>(in_last);
  // The comment: what BASIC writes, a 00 and seven blanks.
  for (int i = 17; i < 24; i++)
    e[i] = ' ';
  for (int i = 0; i < 3; i++)
    e[24 + i] = f.date[i];
  return "";
}

std::string read_disk(const bytes &image, std::vector<medium_file> &files,
                      std::vector<long> *kilobytes) {
  files.clear();
  if (kilobytes) kilobytes->clear();
  if (image.size() != disk_image_size) return "not a disk image of 327680 bytes";
  const uint8_t *fat = table(image);
  for (int i = 0; i < directory_entries; i++) {
    const uint8_t *e = image.data() + entry_offset(i);
    if (e[0] == 0xFF) break;
    if (e[0] == 0x00) continue;
    medium_file f;
    f.name = read_entry_name(e);
    f.kind = e[11];
    f.mode = e[12];
    for (int k = 0; k < 3; k++)
      f.date[k] = e[24 + k];
    const size_t in_last = static_cast<size_t>(e[14] << 8 | e[15]);
    std::string damaged = display_name(f.name) + ": the disk's allocation table is damaged";
    if (in_last > sector_payload) return display_name(f.name) + ": the catalogue entry is damaged";
    int b = e[13];
    long used = 0;
    for (int steps = 0;; steps++) {
      if (b >= disk_blocks || steps >= disk_blocks) return damaged;
      const uint8_t next = fat[b];
      const bool is_last = next > last_block && next <= last_block + 8;
      if (!is_last && next >= disk_blocks) return damaged;
      const int n = is_last ? next - last_block : 8;
      used += 2;
      for (int k = 0; k < n; k++) {
        const uint8_t *sec = image.data() + block_sector(b, k);
        f.data.insert(f.data.end(), sec, sec + (is_last && k == n - 1 ? in_last : sector_payload));
      }
      if (is_last) break;
      b = next;
    }
    files.push_back(std::move(f));
    if (kilobytes) kilobytes->push_back(used);
  }
  return "";
}

long disk_free_kilobytes(const bytes &image) {
  long free = 0;
  for (int b = 0; b < disk_blocks; b++)
    if (table(image)[b] == block_free) free += 2;
  return free;
}

medium_file auto_bat(const file_name &program) {
  medium_file f;
  f.name = {"AUTO", "BAT"};
  f.kind = basic_file;
  f.mode = 0xFF;
  const std::string target = program.ext == "BIN" ? program.name : display_name(program);
  const std::string text = "\r\n10 LOADM\"" + target + "\",,R\r\n";
  f.data.assign(text.begin(), text.end());
  return f;
}

} // namespace vek
