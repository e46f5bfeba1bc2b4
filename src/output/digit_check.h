// The digit check: the SHA-256 of the printed decimals against the known
// value for the run's n.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

struct evp_md_ctx_st;  // OpenSSL's EVP_MD_CTX

// A running SHA-256 (OpenSSL's EVP interface) over the printed decimals: the
// digits after "3.", in order, nothing else. Made and started before the
// computation, so that the check needs no allocation once Pi is computed.
class DecimalsDigest {
 public:
  DecimalsDigest();
  ~DecimalsDigest();
  DecimalsDigest(const DecimalsDigest&) = delete;
  DecimalsDigest& operator=(const DecimalsDigest&) = delete;

  // False if the library could not set up the digest: no memory for its
  // context (out_of_memory()), or no SHA-256 to be had (an OpenSSL
  // configured without it; why_not() gives the library's reason).
  bool ready() const { return ready_; }
  bool out_of_memory() const { return context_ == nullptr; }
  const std::string& why_not() const { return why_not_; }
  void add(const char* text, size_t length);
  // The digest of everything added, in 64 lower-case hexadecimal digits.
  // Ends the digest: nothing may be added afterwards.
  std::string finish_hex();

 private:
  evp_md_ctx_st* context_ = nullptr;
  bool ready_ = false;
  std::string why_not_;
};

// The SHA-256 of the 4 * result_digit_count(n) printed decimals of Pi, in
// hexadecimal, for every n of the built-in table (5 <= n <= 29, and 30 once
// its row is added); nullptr for any other n: no value is ever made up.
const char* known_decimals_sha256(int n);

// Compares the digest of a written result with `expected_hex`. On a mismatch
// prints one line on `err` naming the file, the number of decimals and both
// digests, and returns false. Finishes `digest`. `written`, if not 0 nor
// `decimals`, is how many of the decimals the file holds (the run was asked
// for fewer than it computed), and the line says so.
bool check_decimals(DecimalsDigest& digest, const char* expected_hex, int64_t decimals,
                    const char* path, std::FILE* err, int64_t written = 0);
