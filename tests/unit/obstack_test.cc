// Growing arena: object identity across finishes, moving a growing object
// into a new chunk, the release rule for the old chunk, the new-chunk size.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "capture.h"
#include "support/support.h"

namespace {

using namespace vek;

// The chunks an arena asked for and gave back, in order.
std::vector<std::pair<void *, size_t>> allocated;
std::vector<void *> released;
// Shared by all tests in the file, so a test that sets it must clear it again.
bool fail_allocation = false;

void *recording_alloc(size_t size) {
  // Returns before recording, so allocated lists only requests that were not refused this way.
  if (fail_allocation) return nullptr;
  void *p = std::malloc(size);
  allocated.emplace_back(p, size);
  return p;
}

void recording_free(void *p) {
  released.push_back(p);
  std::free(p);
}

using vek_unit::exit_called;
using vek_unit::exit_status_of;
using vek_unit::throwing_exit;

// Holds one arena at a time. A test that loops over cases calls TearDown() itself at the end of
// each round, because begin() sets up h anew and would lose the chunks of the round before.
class ArenaTest : public ::testing::Test {
protected:
  vek::obstack h{};

  void begin(long size, long alignment) {
    // Emptied so that allocated[0] is the first chunk of the arena about to start.
    allocated.clear();
    released.clear();
    _obstack_begin(&h, size, alignment, recording_alloc, recording_free);
  }
  void TearDown() override {
    for (_obstack_chunk *c = h.chunk; c;) {
      // The link is read before its chunk is freed. These frees bypass recording_free, so released
      // holds only what the arena itself gave back.
      _obstack_chunk *prev = c->prev;
      std::free(c);
      c = prev;
    }
    // Makes a second call harmless, as when the framework calls TearDown() after a test already
    // did.
    h.chunk = nullptr;
  }
  void append_pattern(long n, char seed) {
    // The bytes repeat after 50, so a copy shifted by any distance that is not a multiple of 50
    // fails has_pattern, which must use the same formula.
    for (long i = 0; i < n; i++)
      obstack_append_byte(&h, static_cast<char>(seed + i % 50));
  }
  static bool has_pattern(const char *p, long n, char seed) {
    for (long i = 0; i < n; i++)
      if (p[i] != static_cast<char>(seed + i % 50)) return false;
    return true;
  }
  bool was_released(void *chunk) const {
    return std::find(released.begin(), released.end(), chunk) != released.end();
  }
};

TEST_F(ArenaTest, DefaultsAndFirstChunk) {
  // Zero for size and alignment selects the defaults: 4072 bytes and an alignment of 4, whose mask
  // is 3.
  begin(0, 0);
  ASSERT_EQ(allocated.size(), 1u);
  EXPECT_EQ(allocated[0].second, 4072u);
  EXPECT_EQ(h.chunk_size, 4072);
  EXPECT_EQ(h.alignment_mask, 3);
  EXPECT_EQ(h.object_base, h.chunk->contents);
  EXPECT_EQ(h.next_free, h.chunk->contents);
  EXPECT_EQ(h.chunk_limit, reinterpret_cast<char *>(h.chunk) + 4072);
  EXPECT_EQ(h.chunk->limit, h.chunk_limit);
  EXPECT_EQ(h.chunk->prev, nullptr);
  EXPECT_EQ(h.maybe_empty_object, 0u);
}

TEST_F(ArenaTest, InitUsesDriverDefaults) {
  // The recording functions are not passed here, so the test looks at the arena's fields and not
  // at allocated.
  obstack_init(&h);
  EXPECT_EQ(h.chunk_size, 4072);
  EXPECT_EQ(h.alignment_mask, 3);
  obstack_append0(&h, "abc", 3);
  EXPECT_STREQ(obstack_finish_object(&h), "abc");
}

TEST_F(ArenaTest, EmptyObjectTwiceGivesSameAddressAndArenaStaysUsable) {
  begin(0, 0);
  obstack_append(&h, "xyz", 3);
  obstack_finish_object(&h);
  char *first = obstack_finish_object(&h);
  char *second = obstack_finish_object(&h);
  EXPECT_EQ(first, second);
  // Marks that an empty object was handed out at the current base, which forbids releasing this
  // chunk when the object there later grows out of it.
  EXPECT_EQ(h.maybe_empty_object, 1u);
  obstack_append0(&h, "hello", 5);
  char *third = obstack_finish_object(&h);
  EXPECT_EQ(third, first);
  EXPECT_STREQ(third, "hello");
}

TEST_F(ArenaTest, FinishRoundsUpToAlignment) {
  struct {
    long alignment, size;
    long expected_gap;
  } cases[] = {{4, 5, 8}, {4, 8, 8}, {8, 1, 8}, {1, 3, 3}, {16, 17, 32}};
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << "alignment " << c.alignment << " size " << c.size);
    begin(0, c.alignment);
    append_pattern(c.size, 'a');
    char *obj = obstack_finish_object(&h);
    EXPECT_EQ(h.object_base - obj, c.expected_gap);
    EXPECT_EQ(h.next_free, h.object_base);
    TearDown();
  }
}

TEST_F(ArenaTest, FinishIsClippedAtChunkLimit) {
  // 203 bytes: the limit is not a multiple of 8 from the chunk's start.
  begin(203, 8);
  long room = h.chunk_limit - h.next_free;
  // One byte stays free, so the object ends at offset 202 of the chunk. Rounding that to a
  // multiple of 8 would give 208, beyond the limit at 203, so the base stops at the limit.
  append_pattern(room - 1, 'a');
  char *obj = obstack_finish_object(&h);
  EXPECT_TRUE(has_pattern(obj, room - 1, 'a'));
  EXPECT_EQ(h.next_free, h.chunk_limit);
  EXPECT_EQ(h.object_base, h.chunk_limit);
  // The next byte needs a new chunk; the finished object stays put.
  obstack_append_byte(&h, 'z');
  EXPECT_EQ(allocated.size(), 2u);
  EXPECT_EQ(*obstack_finish_object(&h), 'z');
  EXPECT_TRUE(has_pattern(obj, room - 1, 'a'));
}

TEST_F(ArenaTest, GrowingPastChunkMovesOnlyTheObject) {
  // Odd lengths exercise the word copy and its byte tail; alignment 1
  // copies byte by byte.
  struct {
    // The lengths must overflow a 200-byte chunk. With 64-bit pointers, limit and prev leave at
    // most 184 bytes and "first" with its NUL takes at least 6, so 181 bytes cannot fit.
    long alignment, length;
  } cases[] = {{4, 181}, {4, 183}, {8, 500}, {1, 181}, {1, 182}};
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << "alignment " << c.alignment << " length " << c.length);
    begin(200, c.alignment);
    obstack_append0(&h, "first", 5);
    char *finished = obstack_finish_object(&h);
    char *start = h.object_base;
    append_pattern(c.length, 'A');
    // Growing moved the object, so an address taken before an append must not be used after it.
    EXPECT_NE(h.object_base, start);
    EXPECT_EQ(obstack_object_size(&h), c.length);
    EXPECT_TRUE(has_pattern(h.object_base, c.length, 'A'));
    EXPECT_STREQ(finished, "first");
    char *moved = obstack_finish_object(&h);
    EXPECT_TRUE(has_pattern(moved, c.length, 'A'));
    // The first chunk still holds "first", so it is kept.
    EXPECT_FALSE(was_released(allocated[0].first));
    EXPECT_EQ(h.chunk->prev, allocated[0].first);
    TearDown();
  }
}

TEST_F(ArenaTest, OldChunkReleasedOnlyWhenObjectFilledItAlone) {
  struct {
    const char *what;
    bool finish_empty_first;
    bool finish_nonempty_first;
    bool released;
  } cases[] = {
      {"object from the chunk's start", false, false, true},
      {"empty object finished there before", true, false, false},
      {"earlier object in the chunk", false, true, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    begin(200, 0);
    void *first_chunk = h.chunk;
    if (c.finish_empty_first) obstack_finish_object(&h);
    if (c.finish_nonempty_first) {
      obstack_append(&h, "abcd", 4);
      obstack_finish_object(&h);
    }
    append_pattern(300, 'a');
    EXPECT_EQ(was_released(first_chunk), c.released);
    // A released chunk is unlinked, and the new one takes over its prev, which is null for a first
    // chunk.
    EXPECT_EQ(h.chunk->prev, c.released ? nullptr : first_chunk);
    // No object has been finished in the new chunk yet, so the mark does not carry over.
    EXPECT_EQ(h.maybe_empty_object, 0u);
    EXPECT_TRUE(has_pattern(h.object_base, 300, 'a'));
    TearDown();
  }
}

TEST_F(ArenaTest, NewChunkSizeRule) {
  // The expected size is object, length, an eighth of the object and 100 added up, or the chunk
  // size if that is larger: 10 + 5 + 1 + 100 is 116, so 200 is used.
  struct {
    long chunk_size, obj_size, length;
    size_t expected;
  } cases[] = {
      {200, 0, 300, 400},  // 0 + 300 + 0 + 100
      {200, 150, 60, 328}, // 150 + 60 + 18 (the eighth rounded down) + 100
      {200, 15, 250, 366}, // 15 + 250 + 1 + 100
      {200, 10, 5, 200},   // 116 is below the chunk size
      {4072, 100, 1, 4072},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << "obj " << c.obj_size << " length " << c.length);
    begin(c.chunk_size, 0);
    append_pattern(c.obj_size, 'a');
    // Called directly, it makes room for length bytes without adding them, so the object keeps its
    // size. Each obj_size fits the first chunk, which makes this the second allocation.
    _obstack_newchunk(&h, c.length);
    ASSERT_EQ(allocated.size(), 2u);
    EXPECT_EQ(allocated[1].second, c.expected);
    EXPECT_EQ(h.chunk_limit, reinterpret_cast<char *>(h.chunk) + c.expected);
    EXPECT_EQ(obstack_object_size(&h), c.obj_size);
    EXPECT_TRUE(has_pattern(h.object_base, c.obj_size, 'a'));
    TearDown();
  }
}

TEST_F(ArenaTest, AllocationFailurePrintsAndExits) {
  // Capture stderr in a file.
  std::fflush(stderr);
  FILE *capture = std::tmpfile();
  ASSERT_NE(capture, nullptr);
  // Keeps the real stderr open under another descriptor so that it can be put back after the run.
  int saved = dup(2);
  dup2(fileno(capture), 2);
  exit_hook = throwing_exit;
  fail_allocation = true;
  int status = exit_status_of([&] { begin(0, 0); });
  fail_allocation = false;
  exit_hook = nullptr;
  // Must come before descriptor 2 is restored, or buffered text would go to the real stderr and
  // not to the file.
  std::fflush(stderr);
  dup2(saved, 2);
  close(saved);
  std::rewind(capture);
  char buf[256] = {};
  size_t n = std::fread(buf, 1, sizeof buf - 1, capture);
  std::fclose(capture);
  // begin() was left by an exception, so TearDown() must not walk whatever h.chunk holds.
  h.chunk = nullptr;

  EXPECT_EQ(status, 1);
  EXPECT_EQ(std::string(buf, n), "memory exhausted\n");
}

} // namespace

// An arena begun with an extra argument hands it to both functions, which
// is how an interpretation's arena keeps its first chunk in its own state:
// that chunk is taken first, given back (not freed) when an object that
// filled it alone moves out, and taken again; obstack_release gives back
// every chunk, the caller's own included.
struct own_chunk {
  bool taken = false;
  alignas(16) char bytes[256];
  std::vector<void *> given_back;
};

void *take_own_chunk(void *arg, size_t size) {
  auto *c = static_cast<own_chunk *>(arg);
  if (!c->taken && size <= sizeof c->bytes) {
    c->taken = true;
    return c->bytes;
  }
  return recording_alloc(size);
}

void give_back_own_chunk(void *arg, void *block) {
  auto *c = static_cast<own_chunk *>(arg);
  c->given_back.push_back(block);
  if (block == c->bytes)
    c->taken = false;
  else
    recording_free(block);
}

TEST(ArenaWithArgTest, FirstChunkIsTheCallersAndComesBack) {
  allocated.clear();
  released.clear();
  own_chunk first;
  vek::obstack h{};
  obstack_begin_with_arg(&h, sizeof first.bytes, take_own_chunk, give_back_own_chunk, &first);
  EXPECT_EQ(reinterpret_cast<char *>(h.chunk), first.bytes);
  EXPECT_TRUE(allocated.empty());

  // An object that outgrows the first chunk from its start moves out of
  // it; the chunk is given back, and the bytes move whole.
  std::string text(1000, 'x');
  for (size_t i = 0; i < text.size(); i++)
    text[i] = static_cast<char>('a' + i % 26);
  obstack_append0(&h, text.data(), static_cast<long>(text.size()));
  char *big = obstack_finish_object(&h);
  EXPECT_EQ(std::string(big), text);
  ASSERT_EQ(allocated.size(), 1u);
  EXPECT_EQ(first.given_back, std::vector<void *>{first.bytes});
  EXPECT_FALSE(first.taken);

  obstack_release(&h);
  EXPECT_EQ(first.given_back, (std::vector<void *>{first.bytes, allocated[0].first}));
  EXPECT_EQ(released, std::vector<void *>{allocated[0].first});
  EXPECT_EQ(h.chunk, nullptr);
}
