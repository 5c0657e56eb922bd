// SHA-256 in lower-case hexadecimal, over bytes or a whole file (streamed).
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "backend/base/error.h"

namespace tendra::hash {

std::string Sha256Hex(std::string_view data);
Result<std::string> Sha256HexFile(const std::filesystem::path& path);

// Incremental form. Not copyable; not thread-safe.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  void Update(std::string_view data);
  std::string FinishHex();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// 64-bit FNV-1a, the hash the fingerprints and content keys are specified with.
uint64_t Fnv1a64(std::string_view data);
uint32_t Fnv1a32(std::string_view data);

std::string HexLower(std::string_view bytes);

}  // namespace tendra::hash
