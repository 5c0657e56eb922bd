#include "backend/base/uuid.h"

#include <pthread.h>
#include <sys/random.h>
#include <uuid/uuid.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>

namespace tendra {
namespace {

// An analysis gives every pair and passage an id. Drawing each id from the
// system on its own cost several system calls an id, seconds over a large
// analysis, so each thread draws a block of the kernel's random bytes at a
// time and cuts its ids from it.
constexpr size_t kIdBytes = sizeof(uuid_t);
constexpr size_t kIdsPerDraw = 256;

// A forked child starts with its parent's unused bytes; it must not hand out
// the ids its parent is about to.
std::atomic<uint64_t> forkGeneration{0};

struct RandomBlock {
  uint8_t bytes[kIdBytes * kIdsPerDraw];
  size_t used = sizeof(bytes);
  uint64_t generation = 0;
};

bool fillFromKernel(uint8_t* out, size_t n) {
  while (n > 0) {
    const ssize_t got = getrandom(out, n, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    out += got;
    n -= static_cast<size_t>(got);
  }
  return true;
}

bool nextRandomId(uuid_t id) {
  static std::once_flag registered;
  std::call_once(registered, [] { pthread_atfork(nullptr, nullptr, [] { forkGeneration.fetch_add(1); }); });
  thread_local RandomBlock block;
  const uint64_t generation = forkGeneration.load(std::memory_order_relaxed);
  if (block.used == sizeof(block.bytes) || block.generation != generation) {
    if (!fillFromKernel(block.bytes, sizeof(block.bytes))) return false;
    block.used = 0;
    block.generation = generation;
  }
  std::memcpy(id, block.bytes + block.used, kIdBytes);
  block.used += kIdBytes;
  id[6] = static_cast<uint8_t>((id[6] & 0x0F) | 0x40);  // version 4
  id[8] = static_cast<uint8_t>((id[8] & 0x3F) | 0x80);  // RFC 4122 variant
  return true;
}

}  // namespace

std::string NewUuid() {
  uuid_t id;
  if (!nextRandomId(id)) uuid_generate_random(id);
  char text[37];
  uuid_unparse_lower(id, text);
  return text;
}
}  // namespace tendra
