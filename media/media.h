// The media of the Thomson machines, as pure functions on bytes: the
// machine-code file ("BIN") stream, the MO and TO tape layouts, the disk
// image with its catalogue on track 20, and the SAP archive of a disk.
// Every check that can refuse an input returns a message (empty when all
// is well), so that the tool refuses before it writes anything.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vek {

using bytes = std::vector<uint8_t>;

// The two families: MO (MO5, MO6) and TO (TO7, TO8, TO9).
enum class machine { mo, to };

// ---- BIN streams -----------------------------------------------------------

struct bin_block {
  uint16_t address;
  size_t offset; // of the block's data in the stream
  size_t length;
};

struct bin_program {
  std::vector<bin_block> blocks;
  uint16_t exec = 0;
};

// Reads blocks `00 LEN ADDR DATA`, then `FF 00 00 EXEC`, which must end the
// stream. `what` names the input in the message.
std::string parse_bin(const bytes &stream, const std::string &what, bin_program &out);

// The RAM a machine-code program may be loaded into: [low, high].
struct memory_window {
  unsigned low, high;
};
memory_window program_memory(machine m);
// Every block must lie inside the machine's window.
std::string check_fits(const bin_program &p, machine m, const std::string &what);
// Where the firmware keeps data of its own, in the window's low part (MO
// below 0x2400, TO below 0x8000), programs may not start (found on the
// emulated MO5 and TO8: loaded there, they did not run): a warning, or
// empty.
std::string low_memory_warning(const bin_program &p, machine m, const std::string &what);

// ---- Files on a medium -----------------------------------------------------

enum file_kind : uint8_t { basic_file = 0, data_file = 1, machine_code_file = 2 };

struct file_name {
  std::string name; // 1-8 characters, upper case
  std::string ext;  // 0-3 characters, upper case
};

// Upper-cases `text` ("game", "game.bin") into a name; the extension is
// `default_ext` when `text` has none. A name the machines cannot take is
// refused: 1 to 8 letters or digits, optionally '.' and up to 3 more.
std::string make_file_name(const std::string &text, const std::string &default_ext, file_name &out);
// "NAME.EXT", or "NAME" without an extension.
std::string display_name(const file_name &n);
// The 11 bytes a tape's name block and a catalogue entry begin with: the
// name and the extension, each padded with blanks; and back.
void write_entry_name(const file_name &n, uint8_t *entry);
file_name read_entry_name(const uint8_t *entry);

struct medium_file {
  file_name name;
  uint8_t kind = machine_code_file;
  uint8_t mode = 0; // 00 binary, FF text
  bytes data;
  uint8_t date[3] = {0, 0, 0}; // day, month, year (disk only; 0 = none)
};

// One line of a catalogue listing, in the columns BASIC's DIR shows:
// name, extension, kind (B D M A), mode (B A), then the size in kilobytes
// of disk space (blocks of 2 KB count 2) or "-" on a tape, and the length
// in bytes.
std::string listing_line(const medium_file &f, long disk_kilobytes);

// ---- Tapes -----------------------------------------------------------------

bytes write_tape(machine m, const std::vector<medium_file> &files);
// Reads a tape in either layout (`m` is set to the one found).
std::string read_tape(const bytes &tape, machine &m, std::vector<medium_file> &files);

// ---- Disks -----------------------------------------------------------------

constexpr int disk_tracks = 80;
constexpr int sectors_per_track = 16;
constexpr int sector_size = 256;
constexpr size_t disk_image_size = size_t{disk_tracks} * sectors_per_track * sector_size;
constexpr int catalogue_track = 20;
constexpr int disk_blocks = disk_tracks * 2; // a block is half a track
constexpr int directory_entries = 14 * 8;
// The disk system keeps 255 bytes of a file in each 256-byte sector.
constexpr int sector_payload = 255;

// A formatted, empty disk, as the disk system's DSKINIT leaves it.
bytes blank_disk();
// Adds a file in free blocks and a catalogue entry; refuses (changing
// nothing) a name already there, a full catalogue or too little room.
std::string add_to_disk(bytes &image, const medium_file &f);
// The files of the catalogue, in its order; `kilobytes` (if not null) gets
// each file's size as DIR counts it.
std::string read_disk(const bytes &image, std::vector<medium_file> &files,
                      std::vector<long> *kilobytes);
// Free space as DIR's DSKF counts it (kilobytes).
long disk_free_kilobytes(const bytes &image);

// The BASIC program that BASIC 512 runs from a disk when it starts: it
// loads and runs `program`. Written as BASIC writes a text program.
medium_file auto_bat(const file_name &program);

// ---- SAP archives ----------------------------------------------------------

uint16_t sap_crc(const uint8_t *header4, const uint8_t *data256);
bytes sap_encode(const bytes &image);
std::string sap_decode(const bytes &sap, bytes &image);

} // namespace vek
