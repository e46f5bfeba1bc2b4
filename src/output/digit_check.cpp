/*
 * Feeds text piece by piece into a SHA-256 and compares its hexadecimal form with an expected
 * value. A failure in set-up or in an update clears ready_, which makes later adds do nothing and
 * the final text empty, so check_decimals reports it as a mismatch.
 */
#include "output/digit_check.h"

#include <openssl/err.h>
#include <openssl/evp.h>

#include <cstring>

DecimalsDigest::DecimalsDigest() : context_(EVP_MD_CTX_new()) {
  ready_ = context_ != nullptr && EVP_DigestInit_ex(context_, EVP_sha256(), nullptr) == 1;
  if (!ready_ && context_ != nullptr) {
    // The library's own reason, as "unsupported": the first error it
    // queued names the cause, the later ones what failed because of it.
    const unsigned long error = ERR_peek_error();
    const char* reason = error != 0 ? ERR_reason_error_string(error) : nullptr;
    why_not_ = reason != nullptr ? reason : "no SHA-256";
    // Empties this thread's OpenSSL error queue, so that a later look at it does not find these
    // entries.
    ERR_clear_error();
  }
}

// Freeing a null context does nothing, so a failed allocation needs no test.
DecimalsDigest::~DecimalsDigest() { EVP_MD_CTX_free(context_); }

void DecimalsDigest::add(const char* text, size_t length) {
  if (ready_ && EVP_DigestUpdate(context_, text, length) != 1) ready_ = false;
}

std::string DecimalsDigest::finish_hex() {
  unsigned char value[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // A digest that failed on the way gives an empty text, which matches no
  // known value.
  if (!ready_ || EVP_DigestFinal_ex(context_, value, &length) != 1) length = 0;
  // A finalised context takes no more data; a second call returns an empty text.
  ready_ = false;
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex(2 * length, '0');
  for (unsigned int i = 0; i < length; ++i) {
    // High half first: byte 0xa7 becomes "a7".
    hex[2 * i] = kHex[value[i] >> 4];
    hex[2 * i + 1] = kHex[value[i] & 15];
  }
  return hex;
}

bool check_decimals(DecimalsDigest& digest, const char* expected_hex, int64_t decimals,
                    const char* path, std::FILE* err, int64_t written) {
  const std::string actual = digest.finish_hex();
  // Without an expected value the check fails, whatever the digest.
  if (expected_hex != nullptr && actual == expected_hex) return true;
  std::string which = std::to_string(decimals) + " decimals in " + path;
  if (written != 0 && written != decimals) {
    which = std::to_string(decimals) + " decimals computed for " + path + " (the first " +
            std::to_string(written) + " written)";
  }
  std::fprintf(err, "Digit check failed: the %s have SHA-256 %s, expected %s\n", which.c_str(),
               actual.empty() ? "(not computed)" : actual.c_str(),
               expected_hex != nullptr ? expected_hex : "(none known)");
  return false;
}
