/*
 * Computes SHA-256 through OpenSSL and FNV-1a by hand. Sha256Hex and Sha256HexFile each run one
 * Sha256 object: the constructor starts the digest, Update feeds it, and FinishHex ends it and
 * formats it with HexLower. One object gives one digest, since nothing restarts the context.
 */
#include "backend/base/hash.h"

#include <openssl/evp.h>

#include <cstdio>

namespace tendra::hash {

struct Sha256::Impl {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  ~Impl() { EVP_MD_CTX_free(ctx); }
};

Sha256::Sha256() : impl_(std::make_unique<Impl>()) { EVP_DigestInit_ex(impl_->ctx, EVP_sha256(), nullptr); }
// Defined here because unique_ptr needs the complete Impl to delete it.
Sha256::~Sha256() = default;

void Sha256::Update(std::string_view data) { EVP_DigestUpdate(impl_->ctx, data.data(), data.size()); }

std::string Sha256::FinishHex() {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_DigestFinal_ex(impl_->ctx, md, &n);
  return HexLower(std::string_view(reinterpret_cast<const char*>(md), n));
}

std::string Sha256Hex(std::string_view data) {
  Sha256 h;
  h.Update(data);
  return h.FinishHex();
}

Result<std::string> Sha256HexFile(const std::filesystem::path& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return Fail("open " + path.string() + ": no such file or not readable");
  Sha256 h;
  char buf[1 << 16];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) h.Update(std::string_view(buf, n));
  // fread returns 0 both at end of file and on an error, so ferror tells them apart, before fclose
  // ends the stream.
  bool bad = std::ferror(f) != 0;
  std::fclose(f);
  if (bad) return Fail("read " + path.string() + ": i/o error");
  return h.FinishHex();
}

uint64_t Fnv1a64(std::string_view data) {
  uint64_t h = 14695981039346656037ULL;
  // unsigned char keeps bytes from 0x80 up from being sign-extended into the hash's high bits.
  for (unsigned char c : data) {
    h ^= c;
    h *= 1099511628211ULL;
  }
  return h;
}

uint32_t Fnv1a32(std::string_view data) {
  uint32_t h = 2166136261U;
  for (unsigned char c : data) {
    h ^= c;
    h *= 16777619U;
  }
  return h;
}

std::string HexLower(std::string_view bytes) {
  static const char* kDigits = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    // High nibble first: 0xAF gives 10 then 15, so "af".
    out.push_back(kDigits[c >> 4]);
    out.push_back(kDigits[c & 15]);
  }
  return out;
}

}  // namespace tendra::hash
