// Temporary files: unique names created on the spot, and the two queues of
// names to remove (always, or only when the work writing them fails). The
// signal handler walks the queues, so they only grow at their head with
// complete nodes, and removal uses nothing but lstat and unlink. Removal
// never follows a link: only an entry that is itself a regular file goes.
// (Which file it is may change and still be ours: tools write their output
// to a new file and rename it over the name they were given.)
#include "exec/exec.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "cmdline/cmdline.h"
#include "search/search.h"
#include "support/platform.h"
#include "support/support.h"

namespace vek {

struct temp_file *always_delete_queue = nullptr;
struct temp_file *failure_delete_queue = nullptr;

namespace {

const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr uint64_t n_letters = sizeof letters - 1;
constexpr int max_attempts = 999999;
constexpr uint64_t attempt_step = 7777;

// Persists between calls so that a second name differs even when the
// clock has not moved.
uint64_t value = 0;

const char temp_pattern[] = "ccXXXXXX";

// A candidate must be a directory we may read, write and search (a plain
// file with those permission bits would pass the access check alone).
bool try_dir(const char *dir) {
  return dir && sys::is_accessible_directory(dir, sys::readable | sys::writable | sys::executable);
}

// The directory is chosen once per run: the candidates do not change while
// the driver runs, and every temporary file would test them again.
const char *temp_dir = nullptr;

const char *choose_temp_dir() {
  if (temp_dir) return temp_dir;
  const char *candidates[] = {std::getenv("TMPDIR"), std::getenv("TMP"), std::getenv("TEMP"),
                              "/usr/tmp", "/tmp"};
  const char *chosen = ".";
  for (const char *dir : candidates)
    if (try_dir(dir)) {
      chosen = dir;
      break;
    }
  temp_dir = save_string(chosen, std::strlen(chosen));
  return temp_dir;
}

// Every node ever made stays reachable from here: emptying a queue only
// drops its head (safe in a signal handler), and the memory lives until exit.
struct node_block {
  struct temp_file node;
  struct node_block *all_next;
};
struct node_block *all_nodes = nullptr;

// The names on each queue, so that keeping a queue free of duplicates needs
// no walk along a long one (a spec can make very many temporary files); a
// short one (a run's usual few names) is walked, which costs less than
// hashing. An index is rebuilt when its queue's head is not the one it last
// saw (the queue was emptied or replaced).
constexpr int walked_queue_length = 8;
struct queue_index {
  const struct temp_file *head = nullptr;
  int length = 0; // of the queue at head
  bool indexed = false;
  std::unordered_set<std::string_view> names; // when indexed
};
queue_index always_index, failure_index;

// The index of `queue`, brought up to date.
queue_index &index_of(struct temp_file **queue) {
  queue_index &index = queue == &always_delete_queue ? always_index : failure_index;
  if (index.head != *queue) {
    index.length = 0;
    for (const struct temp_file *t = *queue; t; t = t->next)
      index.length++;
    index.indexed = index.length > walked_queue_length;
    index.names.clear();
    if (index.indexed)
      for (const struct temp_file *t = *queue; t; t = t->next)
        index.names.insert(t->name);
    index.head = *queue;
  }
  return index;
}

bool has_name(struct temp_file **queue, const queue_index &index, const char *name) {
  if (index.indexed) return index.names.count(name) != 0;
  for (const struct temp_file *t = *queue; t; t = t->next)
    if (t->name[0] == name[0] && !std::strcmp(t->name, name)) return true;
  return false;
}

bool queued(struct temp_file **queue, const char *name) {
  return has_name(queue, index_of(queue), name);
}

// Returns whether a node was added.
bool push_unique(struct temp_file **queue, const char *name) {
  queue_index &index = index_of(queue);
  if (has_name(queue, index, name)) return false;
  auto *block = static_cast<struct node_block *>(xmalloc(sizeof(struct node_block)));
  block->all_next = all_nodes;
  all_nodes = block;
  block->node.name = name;
  block->node.next = *queue;
  // The node must be complete before a signal handler can see it.
  std::atomic_signal_fence(std::memory_order_release);
  *queue = &block->node;
  index.head = *queue;
  index.length++;
  if (index.indexed) {
    index.names.insert(name);
  } else if (index.length > walked_queue_length) {
    index.indexed = true;
    for (const struct temp_file *t = *queue; t; t = t->next)
      index.names.insert(t->name);
  }
  return true;
}

void delete_queue(const struct temp_file *queue) {
  for (const struct temp_file *t = queue; t; t = t->next)
    delete_if_ordinary(t->name);
}

} // namespace

int (*open_temp_hook)(const char *path) = nullptr;
void (*remove_temp_hook)(const char *path) = nullptr;

namespace {

// Fills the six placeholders from `value` and tries the names one after
// another until one is created. Only a name in use is worth another try: any
// other failure (a full disk, a missing permission) would fail the same way
// for every name. With `queue`, the new file goes on the always-delete queue
// in the same step: the signals are held from just before the open until it
// is queued, so a handler finds the file queued or not yet made; they are
// held for one attempt at a time, so a signal that comes during a long run
// of retries is taken between two of them.
int create_unique(char *pattern, char *placeholders, bool queue) {
  for (int attempt = 0; attempt < max_attempts; attempt++) {
    uint64_t v = value;
    // The leftmost placeholder holds the least significant digit.
    for (int k = 0; k < 6; k++) {
      placeholders[k] = letters[v % n_letters];
      v /= n_letters;
    }
    if (queue) sys::hold_signals();
    int fd = open_temp_hook ? open_temp_hook(pattern) : sys::open_exclusive(pattern);
    int open_errno = errno;
    if (fd >= 0 && queue) record_temp_file(pattern, 1, 0);
    if (queue) sys::release_signals();
    if (fd >= 0) return fd;
    if (open_errno != EEXIST) {
      pattern[0] = 0;
      errno = open_errno;
      return -1;
    }
    value += attempt_step;
  }
  pattern[0] = 0;
  errno = EEXIST;
  return -1;
}

// Checks the template and moves `value` on by the clock and the process id;
// the placeholders, or null when the template has none where they belong.
char *start_template(char *pattern, int suffix_len) {
  size_t len = std::strlen(pattern);
  if (suffix_len < 0 || len < 6 + static_cast<size_t>(suffix_len)) return nullptr;
  char *placeholders = pattern + len - 6 - suffix_len;
  if (std::strncmp(placeholders, "XXXXXX", 6) != 0) return nullptr;

  uint64_t seconds, microseconds;
  sys::time_of_day(&seconds, &microseconds);
  // Under the hook (tests, fuzzers) the names depend on the calls made alone.
  value += open_temp_hook ? 1 : (microseconds << 16) ^ seconds ^ sys::process_id();
  return placeholders;
}

char *make_temp_file_1(const char *suffix, bool queue) {
  const char *dir = choose_temp_dir();
  size_t dir_len = std::strlen(dir);
  size_t suffix_len = suffix ? std::strlen(suffix) : 0;

  std::unique_ptr<char, decltype(&std::free)> name(
      static_cast<char *>(xmalloc(dir_len + 1 + sizeof temp_pattern - 1 + suffix_len + 1)),
      std::free);
  char *end = name.get();
  std::memcpy(end, dir, dir_len);
  end += dir_len;
  if (dir_len > 0 && !is_dir_separator(dir[dir_len - 1])) *end++ = '/';
  std::memcpy(end, temp_pattern, sizeof temp_pattern - 1);
  end += sizeof temp_pattern - 1;
  if (suffix_len) std::memcpy(end, suffix, suffix_len);
  end[suffix_len] = 0;

  // A failed creation empties the template; report the name as built.
  std::string as_built = name.get();
  char *placeholders = start_template(name.get(), static_cast<int>(suffix_len));
  int fd = placeholders ? create_unique(name.get(), placeholders, queue) : -1;
  if (fd == -1) pfatal_with_name(as_built.c_str());
  if (sys::close_fd(fd) != 0) pfatal_with_name(name.get());
  return name.release();
}

} // namespace

int mkstemps(char *pattern, int suffix_len) {
  char *placeholders = start_template(pattern, suffix_len);
  return placeholders ? create_unique(pattern, placeholders, false) : -1;
}

char *make_temp_file(const char *suffix) {
  return make_temp_file_1(suffix, false);
}

char *make_queued_temp_file(const char *suffix) {
  return make_temp_file_1(suffix, true);
}

void record_temp_file(const char *filename, int always_delete, int fail_delete) {
  // Every input records the same names again: no copy when both have it.
  if ((!always_delete || queued(&always_delete_queue, filename)) &&
      (!fail_delete || queued(&failure_delete_queue, filename)))
    return;
  char *name = save_string(filename, std::strlen(filename));
  bool kept = false;
  if (always_delete && push_unique(&always_delete_queue, name)) kept = true;
  if (fail_delete && push_unique(&failure_delete_queue, name)) kept = true;
  if (!kept) std::free(name);
}

void delete_if_ordinary(const char *name) {
  if (remove_temp_hook) {
    remove_temp_hook(name);
    return;
  }
  if (!sys::entry_is_regular(name)) return;
  if (sys::remove_file(name) != 0 && verbose_notices()) perror_with_name(name);
}

void delete_temp_files() {
  delete_queue(always_delete_queue);
  always_delete_queue = nullptr;
  remove_private_temp_dir();
}

void delete_failure_queue() {
  delete_queue(failure_delete_queue);
}

void clear_failure_queue() {
  failure_delete_queue = nullptr;
}

void reset_temp_files_for_tests() {
  always_delete_queue = nullptr;
  failure_delete_queue = nullptr;
  value = 0;
  always_index = queue_index();
  failure_index = queue_index();
  std::free(const_cast<char *>(temp_dir));
  temp_dir = nullptr;
  // A name sits in at most two nodes (one per queue) and is freed once.
  std::vector<const char *> names;
  while (all_nodes) {
    struct node_block *block = all_nodes;
    all_nodes = block->all_next;
    names.push_back(block->node.name);
    std::free(block);
  }
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  for (const char *name : names)
    std::free(const_cast<char *>(name));
}

} // namespace vek

// ---- The run's private directory -----------------------------------------

namespace vek {

namespace {

// Set once the directory exists; the signal handler reads it.
const char *volatile private_dir = nullptr;

} // namespace

const char *private_temp_dir() {
  if (private_dir) return private_dir;
  const char *dir = choose_temp_dir();
  size_t dir_len = std::strlen(dir);
  char *name = static_cast<char *>(xmalloc(dir_len + 1 + sizeof temp_pattern));
  std::memcpy(name, dir, dir_len);
  size_t at = dir_len;
  if (dir_len > 0 && !is_dir_separator(dir[dir_len - 1])) name[at++] = '/';
  std::memcpy(name + at, temp_pattern, sizeof temp_pattern);
  std::string as_built = name;
  char *placeholders = start_template(name, 0);
  for (int attempt = 0; placeholders && attempt < max_attempts; attempt++) {
    uint64_t v = value;
    for (int k = 0; k < 6; k++) {
      placeholders[k] = letters[v % n_letters];
      v /= n_letters;
    }
    // Made and noted in one step, as a queued temporary file is.
    sys::hold_signals();
    // Under the hook (tests, fuzzers) temporaries live in memory: the name
    // is taken without touching the file system.
    int made = open_temp_hook ? 0 : sys::make_private_dir(name);
    int made_errno = errno;
    if (made == 0) {
      std::atomic_signal_fence(std::memory_order_release);
      private_dir = name;
    }
    sys::release_signals();
    if (made == 0) return name;
    if (made_errno != EEXIST) {
      errno = made_errno;
      break;
    }
    value += attempt_step;
  }
  pfatal_with_name(as_built.c_str());
}

void remove_private_temp_dir() {
  if (const char *dir = private_dir; dir && !open_temp_hook) sys::remove_tree(dir);
}

} // namespace vek
