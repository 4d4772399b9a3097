// Temporary files: unique names created on the spot, and the two queues of
// names to remove (always, or only when the work writing them fails). The
// signal handler walks the queues, so they only grow at their head with
// complete nodes, and removal uses nothing but lstat and unlink. All of it
// is one object, which the process reaches through one pointer. Removal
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

#include "search/search.h"
#include "support/platform.h"
#include "support/support.h"

namespace vek {

// Every node ever made stays reachable from its state: emptying a queue
// only drops its head (safe in a signal handler), and the memory lives as
// long as the state.
struct temp_file_block {
  struct temp_file node;
  struct temp_file_block *all_next;
};

namespace {

// The process's state; null until the first use. A lock-free atomic, so
// the signal handler may read it.
constinit std::atomic<temp_files *> current_state{nullptr};
static_assert(std::atomic<temp_files *>::is_always_lock_free);

// The state, made on first use (published whole) and kept until exit.
temp_files &state() {
  temp_files *s = current_state.load(std::memory_order_relaxed);
  if (!s) {
    s = new temp_files;
    std::atomic_signal_fence(std::memory_order_release);
    current_state.store(s, std::memory_order_relaxed);
  }
  return *s;
}

// The state as a signal handler may read it: null when there is none yet.
temp_files *state_if_made() {
  temp_files *s = current_state.load(std::memory_order_relaxed);
  std::atomic_signal_fence(std::memory_order_acquire);
  return s;
}

const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr uint64_t n_letters = sizeof letters - 1;
constexpr int max_attempts = 999999;
constexpr uint64_t attempt_step = 7777;

const char temp_pattern[] = "ccXXXXXX";

// A candidate must be a directory we may read, write and search (a plain
// file with those permission bits would pass the access check alone).
bool try_dir(const char *dir) {
  return dir && sys::is_accessible_directory(dir, sys::readable | sys::writable | sys::executable);
}

// The directory is chosen once per run: the candidates do not change while
// the driver runs, and every temporary file would test them again.
const char *choose_temp_dir() {
  const char *&temp_dir = state().temp_dir;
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

constexpr int walked_queue_length = 8;

// The index of `queue`, one of the two of `s`, brought up to date.
temp_queue_index &index_of(temp_files &s, struct temp_file **queue) {
  temp_queue_index &index = queue == &s.always_delete_queue ? s.always_index : s.failure_index;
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

bool has_name(struct temp_file **queue, const temp_queue_index &index, const char *name) {
  if (index.indexed) return index.names.count(name) != 0;
  for (const struct temp_file *t = *queue; t; t = t->next)
    if (t->name[0] == name[0] && !std::strcmp(t->name, name)) return true;
  return false;
}

bool queued(temp_files &s, struct temp_file **queue, const char *name) {
  return has_name(queue, index_of(s, queue), name);
}

// Returns whether a node was added.
bool push_unique(temp_files &s, struct temp_file **queue, const char *name) {
  temp_queue_index &index = index_of(s, queue);
  if (has_name(queue, index, name)) return false;
  auto *block = static_cast<struct temp_file_block *>(xmalloc(sizeof(struct temp_file_block)));
  block->all_next = s.all_nodes;
  s.all_nodes = block;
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
  uint64_t &value = state().value;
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
  state().value += open_temp_hook ? 1 : (microseconds << 16) ^ seconds ^ sys::process_id();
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
  temp_files &s = state();
  // Every input records the same names again: no copy when both have it.
  if ((!always_delete || queued(s, &s.always_delete_queue, filename)) &&
      (!fail_delete || queued(s, &s.failure_delete_queue, filename)))
    return;
  char *name = save_string(filename, std::strlen(filename));
  bool kept = false;
  if (always_delete && push_unique(s, &s.always_delete_queue, name)) kept = true;
  if (fail_delete && push_unique(s, &s.failure_delete_queue, name)) kept = true;
  if (!kept) std::free(name);
}

const struct temp_file *always_delete_queue() {
  const temp_files *s = state_if_made();
  return s ? s->always_delete_queue : nullptr;
}

const struct temp_file *failure_delete_queue() {
  const temp_files *s = state_if_made();
  return s ? s->failure_delete_queue : nullptr;
}

void delete_if_ordinary(const char *name) {
  if (remove_temp_hook) {
    remove_temp_hook(name);
    return;
  }
  if (!sys::entry_is_regular(name)) return;
  if (sys::remove_file(name) != 0 && verbose_notices()) perror_with_name(name);
}

// These three run in the signal handler too.
void delete_temp_files() {
  temp_files *s = state_if_made();
  if (!s) return;
  delete_queue(s->always_delete_queue);
  s->always_delete_queue = nullptr;
  remove_private_temp_dir();
}

void delete_failure_queue() {
  if (const temp_files *s = state_if_made()) delete_queue(s->failure_delete_queue);
}

void clear_failure_queue() {
  if (temp_files *s = state_if_made()) s->failure_delete_queue = nullptr;
}

temp_files::~temp_files() {
  std::free(const_cast<char *>(temp_dir));
  std::free(const_cast<char *>(private_dir));
  // A name sits in at most two nodes (one per queue) and is freed once.
  std::vector<const char *> names;
  while (all_nodes) {
    struct temp_file_block *block = all_nodes;
    all_nodes = block->all_next;
    names.push_back(block->node.name);
    std::free(block);
  }
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  for (const char *name : names)
    std::free(const_cast<char *>(name));
}

std::unique_ptr<temp_files> replace_temp_files(std::unique_ptr<temp_files> fresh) {
  std::atomic_signal_fence(std::memory_order_release);
  return std::unique_ptr<temp_files>(current_state.exchange(fresh.release()));
}

} // namespace vek

// ---- The run's private directory -----------------------------------------

namespace vek {

const char *private_temp_dir() {
  temp_files &s = state();
  if (s.private_dir) return s.private_dir;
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
    uint64_t v = s.value;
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
      s.private_dir = name;
    }
    sys::release_signals();
    if (made == 0) return name;
    if (made_errno != EEXIST) {
      errno = made_errno;
      break;
    }
    s.value += attempt_step;
  }
  pfatal_with_name(as_built.c_str());
}

void remove_private_temp_dir() {
  const temp_files *s = state_if_made();
  if (const char *dir = s ? s->private_dir : nullptr; dir && !open_temp_hook) sys::remove_tree(dir);
}

} // namespace vek
