// SAP archives of a disk: a 66-byte header (the disk type, 01 for 80
// tracks of 256-byte sectors, and the archiver's signature), then every
// sector from track 0 sector 1: `00 00 TRACK SECTOR`, the 256 bytes each
// XOR B3, and a big-endian check over the four header bytes and the plain
// bytes, taken a nibble at a time, low nibble first.
#include <array>
#include <cstring>

#include "media/media.h"

namespace vek {

namespace {

constexpr char signature[] = "SYSTEME D'ARCHIVAGE PUKALL S.A.P. (c) Alexandre PUKALL Avril 1998";
constexpr size_t header_size = 66;
constexpr size_t record_size = 4 + sector_size + 2;
constexpr uint8_t scramble = 0xB3;
constexpr uint8_t disk_type_80_tracks = 0x01;

uint16_t crc_nibble(uint16_t crc, unsigned nibble) {
  return static_cast<uint16_t>(((crc >> 4) & 0x0FFF) ^ (0x1081 * ((crc ^ nibble) & 0xF)));
}

// The check taken a byte at a time: both nibbles of byte B on CRC come to
// (CRC >> 8) ^ table[(CRC ^ B) & FF], the table being both nibbles of 00
// on each CRC below 100.
const uint16_t *byte_table() {
  static const auto table = [] {
    std::array<uint16_t, 256> t{};
    for (unsigned i = 0; i < 256; i++)
      t[i] = crc_nibble(crc_nibble(static_cast<uint16_t>(i), 0), 0);
    return t;
  }();
  return table.data();
}

void crc_byte(uint16_t &crc, uint8_t b) {
  crc = static_cast<uint16_t>((crc >> 8) ^ byte_table()[(crc ^ b) & 0xFF]);
}

// Where sector S (1-16) of track T is in the image.
size_t image_offset(int t, int s) {
  return (static_cast<size_t>(t) * sectors_per_track + static_cast<size_t>(s) - 1) * sector_size;
}

} // namespace

uint16_t sap_crc(const uint8_t *header4, const uint8_t *data256) {
  uint16_t crc = 0xFFFF;
  for (int i = 0; i < 4; i++)
    crc_byte(crc, header4[i]);
  for (int i = 0; i < sector_size; i++)
    crc_byte(crc, data256[i]);
  return crc;
}

bytes sap_encode(const bytes &image) {
  static_assert(sizeof signature - 1 == header_size - 1, "the signature fills the header");
  bytes out(header_size + record_size * disk_tracks * sectors_per_track);
  out[0] = disk_type_80_tracks;
  std::memcpy(out.data() + 1, signature, header_size - 1);
  uint8_t *r = out.data() + header_size;
  for (int t = 0; t < disk_tracks; t++)
    for (int s = 1; s <= sectors_per_track; s++, r += record_size) {
      const uint8_t *data = image.data() + image_offset(t, s);
      r[0] = r[1] = 0;
      r[2] = static_cast<uint8_t>(t);
      r[3] = static_cast<uint8_t>(s);
      for (int i = 0; i < sector_size; i++)
        r[4 + i] = data[i] ^ scramble;
      const uint16_t crc = sap_crc(r, data);
      r[4 + sector_size] = static_cast<uint8_t>(crc >> 8);
      r[5 + sector_size] = static_cast<uint8_t>(crc);
    }
  return out;
}

std::string sap_decode(const bytes &sap, bytes &image) {
  const size_t want = header_size + record_size * disk_tracks * sectors_per_track;
  if (sap.size() < header_size || std::memcmp(sap.data() + 1, signature, header_size - 1) != 0)
    return "not a SAP archive: its header is not the archiver's";
  if (sap[0] != disk_type_80_tracks)
    return "a SAP archive of disk type " + std::to_string(sap[0]) +
           ": only type 1 (80 tracks of 256-byte sectors) is read";
  if (sap.size() != want)
    return "a SAP archive of " + std::to_string(sap.size()) + " bytes, not " + std::to_string(want);
  image.assign(disk_image_size, 0);
  const uint8_t *r = sap.data() + header_size;
  for (int t = 0; t < disk_tracks; t++)
    for (int s = 1; s <= sectors_per_track; s++, r += record_size) {
      const std::string where = "track " + std::to_string(t) + " sector " + std::to_string(s);
      if (r[2] != t || r[3] != s) return "the SAP archive's record for " + where + " names another";
      uint8_t *data = image.data() + image_offset(t, s);
      for (int i = 0; i < sector_size; i++)
        data[i] = r[4 + i] ^ scramble;
      const uint16_t crc = sap_crc(r, data);
      if (r[4 + sector_size] != (crc >> 8) || r[5 + sector_size] != (crc & 0xFF))
        return "the SAP archive's " + where + " fails its check";
    }
  return "";
}

} // namespace vek
