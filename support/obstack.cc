// Growing arena: a chain of chunks in which one object at a time grows at the
// end of the newest chunk. Appending is inline (support.h); only a full chunk
// costs a call.
#include "support/support.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vek {

namespace {

constexpr long default_chunk_size = 4096 - 24;
constexpr long default_alignment = 4;
// Unit of the bulk copy when an object moves to a new chunk.
using copying_unit = uint32_t;

void print_and_abort() {
  std::fputs("memory exhausted\n", stderr);
  vek_exit(obstack_exit_failure);
}

using chunkfun_with_arg = void *(*)(void *, size_t);
using freefun_with_arg = void (*)(void *, void *);

void *call_chunkfun(struct obstack *h, size_t size) {
  if (h->use_extra_arg) return reinterpret_cast<chunkfun_with_arg>(h->chunkfun)(h->extra_arg, size);
  return h->chunkfun(size);
}

void call_freefun(struct obstack *h, void *block) {
  if (h->use_extra_arg)
    reinterpret_cast<freefun_with_arg>(h->freefun)(h->extra_arg, block);
  else
    h->freefun(block);
}

_obstack_chunk *allocate_chunk(struct obstack *h, long size) {
  auto *chunk = static_cast<_obstack_chunk *>(call_chunkfun(h, static_cast<size_t>(size)));
  if (!chunk) {
    obstack_alloc_failed_handler();
    // The handler must not return: there is no chunk to build in.
    std::abort();
  }
  return chunk;
}

} // namespace

void (*obstack_alloc_failed_handler)(void) = print_and_abort;
int obstack_exit_failure = 1;

namespace {

// _obstack_begin from step 3 on, the functions and flags in place.
int begin_arena(struct obstack *h, long size, long alignment) {
  if (size == 0) size = default_chunk_size;
  if (alignment == 0) alignment = default_alignment;
  h->chunk_size = size;
  h->alignment_mask = alignment - 1;

  _obstack_chunk *chunk = allocate_chunk(h, h->chunk_size);
  h->chunk = chunk;
  h->object_base = h->next_free = chunk->contents;
  h->chunk_limit = chunk->limit = reinterpret_cast<char *>(chunk) + h->chunk_size;
  chunk->prev = nullptr;
  h->temp = 0;
  h->maybe_empty_object = 0;
  h->alloc_failed = 0;
  return 1;
}

} // namespace

int _obstack_begin(struct obstack *h, long size, long alignment, void *(*chunkfun)(size_t),
                   void (*freefun)(void *)) {
  h->chunkfun = chunkfun;
  h->freefun = freefun;
  h->use_extra_arg = 0;
  h->extra_arg = nullptr;
  return begin_arena(h, size, alignment);
}

int obstack_begin_with_arg(struct obstack *h, long size, void *(*chunkfun)(void *, size_t),
                           void (*freefun)(void *, void *), void *arg) {
  h->chunkfun = reinterpret_cast<void *(*)(size_t)>(chunkfun);
  h->freefun = reinterpret_cast<void (*)(void *)>(freefun);
  h->use_extra_arg = 1;
  h->extra_arg = arg;
  return begin_arena(h, size, 0);
}

void _obstack_newchunk(struct obstack *h, long length) {
  _obstack_chunk *old_chunk = h->chunk;
  long obj_size = h->next_free - h->object_base;

  long new_size = obj_size + length + (obj_size >> 3) + 100;
  if (new_size < h->chunk_size) new_size = h->chunk_size;

  _obstack_chunk *new_chunk = allocate_chunk(h, new_size);
  new_chunk->prev = old_chunk;
  h->chunk = new_chunk;
  h->chunk_limit = new_chunk->limit = reinterpret_cast<char *>(new_chunk) + new_size;

  // Whole words first, then the remaining bytes.
  char *dest = new_chunk->contents;
  const char *src = h->object_base;
  long already = 0;
  if (h->alignment_mask + 1 >= static_cast<long>(sizeof(copying_unit))) {
    long words = obj_size / static_cast<long>(sizeof(copying_unit));
    for (long i = 0; i < words; i++) {
      copying_unit w;
      std::memcpy(&w, src + i * sizeof(copying_unit), sizeof w);
      std::memcpy(dest + i * sizeof(copying_unit), &w, sizeof w);
    }
    already = words * static_cast<long>(sizeof(copying_unit));
  }
  for (long i = already; i < obj_size; i++)
    dest[i] = src[i];

  // An object that filled its chunk from the very start leaves nothing
  // behind, unless an empty object was finished at that same place.
  if (h->object_base == old_chunk->contents && !h->maybe_empty_object) {
    new_chunk->prev = old_chunk->prev;
    call_freefun(h, old_chunk);
  }

  h->object_base = new_chunk->contents;
  h->next_free = h->object_base + obj_size;
  h->maybe_empty_object = 0;
}

char *obstack_finish_object(struct obstack *h) {
  char *value = h->object_base;
  if (h->next_free == value) h->maybe_empty_object = 1;
  uintptr_t mask = static_cast<uintptr_t>(h->alignment_mask);
  uintptr_t aligned = (reinterpret_cast<uintptr_t>(h->next_free) + mask) & ~mask;
  char *chunk_start = reinterpret_cast<char *>(h->chunk);
  h->next_free += aligned - reinterpret_cast<uintptr_t>(h->next_free);
  if (h->next_free - chunk_start > h->chunk_limit - chunk_start) h->next_free = h->chunk_limit;
  h->object_base = h->next_free;
  return value;
}

void obstack_release(struct obstack *h) {
  for (_obstack_chunk *c = h->chunk; c;) {
    _obstack_chunk *prev = c->prev;
    call_freefun(h, c);
    c = prev;
  }
  h->chunk = nullptr;
  h->object_base = h->next_free = h->chunk_limit = nullptr;
}

void obstack_init(struct obstack *h, long chunk_size) {
  _obstack_begin(h, chunk_size, 0, xmalloc, std::free);
}

} // namespace vek
