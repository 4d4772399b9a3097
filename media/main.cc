// vek-media: puts Thomson machine-code programs (BIN files, as lwlink
// writes them) on the media the machines load: a tape (.k7) in the MO or TO
// layout, a disk image (.fd) or its SAP archive (.sap), with an AUTO.BAT
// that starts the program when BASIC 512 starts. Also adds files to a disk,
// lists a medium's catalogue and extracts a file. Everything is checked
// before anything is written, and a medium is written whole or not at all.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "media/media.h"
#include "media/output.h"

namespace vek {

namespace {

const char usage_text[] =
    "Usage: vek-media write [--mo|--to] [--name NAME] [--no-auto] [--data FILE]... -o MEDIUM "
    "PROGRAM.bin [PROGRAM.bin]...\n"
    "       vek-media add [--mo|--to] [--name NAME] [--data] DISK FILE\n"
    "       vek-media list MEDIUM\n"
    "       vek-media extract MEDIUM NAME [-o FILE]\n"
    "MEDIUM ends in .k7 (a tape), .fd (a disk image) or .sap (a disk archive).\n"
    "  --mo, --to    the machines: MO5/MO6 or TO7/TO8/TO9 (the default)\n"
    "  --name NAME   the first program's name on the medium (default: MEDIUM's base name)\n"
    "  --no-auto     no AUTO.BAT on a disk\n"
    "  --data FILE   also put FILE on the medium, as a data file\n";

enum class medium_kind { none, tape, disk, sap };

// Folds the case of `s` only, so `suffix` must be given in lower case: "GAME.FD" ends with ".fd".
bool ends_with(const std::string &s, const char *suffix) {
  const size_t n = std::strlen(suffix);
  if (s.size() < n) return false;
  for (size_t i = 0; i < n; i++) {
    char c = s[s.size() - n + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != suffix[i]) return false;
  }
  return true;
}

// Decides by the suffix alone and never opens the file; the readers check the contents later.
medium_kind kind_of(const std::string &path) {
  if (ends_with(path, ".k7")) return medium_kind::tape;
  if (ends_with(path, ".fd")) return medium_kind::disk;
  if (ends_with(path, ".sap")) return medium_kind::sap;
  return medium_kind::none;
}

std::string base_name(const std::string &path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The base name without its last suffix.
std::string stem(const std::string &path) {
  std::string b = base_name(path);
  // A dot in first place starts a hidden file's name, not a suffix, so ".k7" stays whole. Only the
  // last suffix goes: "game.v2.k7" gives "game.v2", which make_file_name then reads as GAME with
  // extension V2.
  const size_t dot = b.find_last_of('.');
  return dot == std::string::npos || dot == 0 ? b : b.substr(0, dot);
}

// `data` is the bare flag of add, `data_files` the list that write collects; parse_options fills
// one or the other according to `data_flag`.
struct options {
  machine target = machine::to;
  std::string name;
  bool auto_bat = true;
  bool data = false;
  std::string output;
  std::vector<std::string> data_files;
  std::vector<std::string> operands;
};

// Reads the options of a sub-command (for add, --data takes no file);
// returns a message on a bad one.
std::string parse_options(int argc, char **argv, bool data_flag, options &o) {
  for (int i = 0; i < argc; i++) {
    const std::string a = argv[i];
    // Takes the next argument whatever it looks like, even one that begins with '-', and moves `i`
    // on so that the loop does not read it again as an option.
    auto value = [&](std::string &into) -> bool {
      if (i + 1 >= argc) return false;
      into = argv[++i];
      return true;
    };
    if (a == "--mo") {
      o.target = machine::mo;
    } else if (a == "--to") {
      o.target = machine::to;
    } else if (a == "--no-auto") {
      o.auto_bat = false;
    } else if (a == "--name" || a == "-o") {
      if (!value(a == "-o" ? o.output : o.name)) return "missing argument to " + a;
    } else if (a.size() > 2 && a.compare(0, 2, "-o") == 0) {
      // The joined form, as in "-ogame.k7". The test for a bare "-o" has to come earlier, since
      // that one takes its value from the next argument.
      o.output = a.substr(2);
    } else if (a == "--data" && data_flag) {
      o.data = true;
    } else if (a == "--data") {
      std::string f;
      if (!value(f)) return "missing argument to --data";
      o.data_files.push_back(f);
    } else if (a.size() > 1 && a[0] == '-') {
      // A lone "-" is too short for this test and becomes an operand.
      return "unknown option " + a;
    } else {
      o.operands.push_back(a);
    }
  }
  return "";
}

std::string read_input(const std::string &path, bytes &out) {
  std::string e = read_whole_file(path, out);
  return e.empty() ? "" : path + ": " + e;
}

// A program file, checked, as a file named `name` of `medium`.
std::string load_program(const std::string &path, const std::string &name, machine m,
                         const std::string &medium, medium_file &f) {
  // Each step runs only while `e` is empty, so the first failure is the one reported, and the
  // later checks never see a program that did not parse.
  std::string e = read_input(path, f.data);
  bin_program p;
  if (e.empty()) e = parse_bin(f.data, path, p);
  if (e.empty()) e = make_file_name(name, "BIN", f.name);
  // Built after make_file_name because the messages name the program as it will stand on the
  // medium, for example "game.k7: GAME.BIN".
  const std::string what = medium + ": " + display_name(f.name);
  if (e.empty()) e = check_fits(p, m, what);
  if (e.empty()) {
    const std::string w = low_memory_warning(p, m, what);
    if (!w.empty()) std::fprintf(stderr, "vek-media: warning: %s\n", w.c_str());
  }
  f.kind = machine_code_file;
  return e;
}

// The contents are not examined, so a data file may hold any bytes. A name without an extension
// gets DAT.
std::string load_data(const std::string &path, const std::string &name, medium_file &f) {
  std::string e = read_input(path, f.data);
  if (e.empty()) e = make_file_name(name, "DAT", f.name);
  f.kind = data_file;
  return e;
}

// Leaves the plain disk image in `image` for either suffix, so the callers need not know about the
// archive. Each message it returns already begins with the path, which read_medium takes into
// account.
std::string read_disk_medium(const std::string &path, bytes &image) {
  bytes raw;
  std::string e = read_input(path, raw);
  if (!e.empty()) return e;
  if (kind_of(path) == medium_kind::sap) {
    e = sap_decode(raw, image);
    return e.empty() ? "" : path + ": " + e;
  }
  if (raw.size() != disk_image_size)
    return path + ": not a disk image (" + std::to_string(raw.size()) + " bytes, not " +
           std::to_string(disk_image_size) + ")";
  image = std::move(raw);
  return "";
}

// The medium's bytes: the image itself, or its archive.
bytes disk_bytes(const std::string &path, bytes &&image) {
  // Gives `image` up to the result for a .fd, so a caller must not use it afterwards.
  return kind_of(path) == medium_kind::sap ? sap_encode(image) : std::move(image);
}

// Builds the whole medium in memory and hands it to replace_file as the last step, so an error at
// any earlier point returns before the output is touched.
std::string do_write(const options &o) {
  const medium_kind k = kind_of(o.output);
  // Tested before the kind, because an empty path has no known suffix either and would get the
  // less helpful message.
  if (o.output.empty()) return "write: no medium named (-o MEDIUM)";
  if (k == medium_kind::none) return o.output + ": the suffix names no medium (.k7, .fd or .sap)";
  if (o.operands.empty()) return "write: no program";
  std::vector<medium_file> files;
  for (size_t i = 0; i < o.operands.size(); i++) {
    medium_file f;
    // Only the first program takes --name or the medium's name. With "-o game.k7 main.bin
    // extra.bin", main.bin is stored as GAME.BIN and extra.bin as EXTRA.BIN.
    const std::string name = i > 0             ? stem(o.operands[i])
                             : !o.name.empty() ? o.name
                                               : stem(o.output);
    std::string e = load_program(o.operands[i], name, o.target, o.output, f);
    if (!e.empty()) return e;
    files.push_back(std::move(f));
  }
  for (const std::string &d : o.data_files) {
    // The base name keeps its extension here, unlike a program's: notes.txt goes on as NOTES.TXT.
    medium_file f;
    std::string e = load_data(d, base_name(d), f);
    if (!e.empty()) return e;
    files.push_back(std::move(f));
  }
  // files[0] is the first program, which exists because an empty operand list was refused above.
  // AUTO.BAT joins the list before the check for equal names, so a --data file called auto.bat is
  // reported as a clash.
  if (k != medium_kind::tape && o.auto_bat) files.push_back(auto_bat(files[0].name));
  // Compares each file with those before it. The names are already in upper case, so a.bin and
  // A.BIN clash. add_to_disk makes a check of its own, but the tape branch gets no message back
  // from write_tape and depends on this one.
  for (size_t i = 0; i < files.size(); i++)
    for (size_t j = 0; j < i; j++)
      if (display_name(files[i].name) == display_name(files[j].name))
        return display_name(files[i].name) + ": two files of that name on one medium";

  bytes out;
  if (k == medium_kind::tape) {
    out = write_tape(o.target, files);
  } else {
    bytes image = blank_disk();
    for (const medium_file &f : files) {
      std::string e = add_to_disk(image, f);
      if (!e.empty()) return o.output + ": " + e;
    }
    out = disk_bytes(o.output, std::move(image));
  }
  return replace_file(o.output, out);
}

std::string do_add(const options &o) {
  if (o.operands.size() != 2) return "add: give a disk and a file";
  const std::string &disk = o.operands[0], &path = o.operands[1];
  if (kind_of(disk) != medium_kind::disk && kind_of(disk) != medium_kind::sap)
    return disk + ": files are added to a disk (.fd or .sap) only";
  bytes image;
  std::string e = read_disk_medium(disk, image);
  if (!e.empty()) return e;
  medium_file f;
  // A data file keeps its own extension, while a program loses it and gets BIN from load_program:
  // prog.obj becomes PROG.BIN. A --name overrides both.
  const std::string name = !o.name.empty() ? o.name : o.data ? base_name(path) : stem(path);
  e = o.data ? load_data(path, name, f) : load_program(path, name, o.target, disk, f);
  if (!e.empty()) return e;
  e = add_to_disk(image, f);
  if (!e.empty()) return disk + ": " + e;
  return replace_file(disk, disk_bytes(disk, std::move(image)));
}

// The medium's files; `kilobytes` holds -1 for a tape's.
std::string read_medium(const std::string &path, std::vector<medium_file> &files,
                        std::vector<long> &kilobytes) {
  const medium_kind k = kind_of(path);
  if (k == medium_kind::none) return path + ": the suffix names no medium (.k7, .fd or .sap)";
  if (k == medium_kind::tape) {
    bytes tape;
    std::string e = read_input(path, tape);
    if (!e.empty()) return e;
    machine m;
    e = read_tape(tape, m, files);
    // Keeps `kilobytes` as long as `files`, since do_list reads both with one index.
    kilobytes.assign(files.size(), -1);
    return e.empty() ? "" : path + ": " + e;
  }
  bytes image;
  std::string e = read_disk_medium(path, image);
  if (e.empty()) e = read_disk(image, files, &kilobytes);
  // Errors from read_disk_medium carry the path already and those from read_disk do not; the test
  // for the prefix keeps it from being printed twice.
  return e.empty() || e.rfind(path, 0) == 0 ? e : path + ": " + e;
}

std::string do_list(const options &o) {
  if (o.operands.size() != 1) return "list: give one medium";
  std::vector<medium_file> files;
  std::vector<long> kb;
  std::string e = read_medium(o.operands[0], files, kb);
  if (!e.empty()) return e;
  for (size_t i = 0; i < files.size(); i++)
    std::printf("%s\n", listing_line(files[i], kb[i]).c_str());
  if (kind_of(o.operands[0]) != medium_kind::tape) {
    // read_medium hands back files but not the image, and the free space can only be counted from
    // the image's allocation table, so the disk is read again.
    bytes image;
    read_disk_medium(o.operands[0], image);
    std::printf("%ld KB free\n", disk_free_kilobytes(image));
  }
  return "";
}

std::string do_extract(const options &o) {
  if (o.operands.size() != 2) return "extract: give a medium and a file name";
  std::vector<medium_file> files;
  std::vector<long> kb;
  std::string e = read_medium(o.operands[0], files, kb);
  if (!e.empty()) return e;
  file_name want;
  // The empty default leaves `want.ext` empty when none was typed, and the search takes that as
  // any extension. "GAME" finds GAME.BIN, but if GAME.DAT is there too the request is ambiguous
  // and is refused.
  e = make_file_name(o.operands[1], "", want);
  if (!e.empty()) return e;
  const medium_file *found = nullptr;
  for (const medium_file &f : files)
    if (f.name.name == want.name && (want.ext.empty() || f.name.ext == want.ext)) {
      if (found)
        return o.operands[0] + ": more than one file is named " + want.name +
               ": give its extension";
      // Points into `files`, which must stay unchanged until the data has been written.
      found = &f;
    }
  if (!found) return o.operands[0] + ": no file " + display_name(want) + " on it";
  std::string out = o.output;
  // Without -o the file goes to the current directory under its name in lower case: GAME.BIN is
  // written as game.bin.
  if (out.empty())
    for (char c : display_name(found->name))
      out += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  return replace_file(out, found->data);
}

} // namespace

int media_main(int argc, char **argv) {
  if (argc < 2) {
    std::fputs(usage_text, stderr);
    return 1;
  }
  const std::string command = argv[1];
  if (command == "--help" || command == "-h") {
    std::fputs(usage_text, stdout);
    return 0;
  }
  options o;
  // Skips the program's name and the command, so parse_options counts from 0. Only add reads
  // --data as a flag without a file.
  std::string e = parse_options(argc - 2, argv + 2, command == "add", o);
  if (e.empty()) {
    if (command == "write")
      e = do_write(o);
    else if (command == "add")
      e = do_add(o);
    else if (command == "list")
      e = do_list(o);
    else if (command == "extract")
      e = do_extract(o);
    else
      e = "unknown command `" + command + "' (write, add, list or extract)";
  }
  // Printed lines may still be in stdout's buffer, so a listing that cannot be delivered shows up
  // at this flush and turns the status into 1.
  if (e.empty()) return std::fflush(stdout) == 0 ? 0 : 1;
  std::fprintf(stderr, "vek-media: %s\n", e.c_str());
  return 1;
}

} // namespace vek

int main(int argc, char **argv) {
  return vek::media_main(argc, argv);
}
