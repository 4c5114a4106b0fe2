/*
 * Turns an ASN.1 time into an instant in two steps: a check of type, length and characters, then
 * OpenSSL's conversion, whose looser forms the first step has already shut out.
 */
#include "platform/cert/asn1_time.h"

#include <algorithm>
#include <cstdint>
#include <ctime>

namespace platform {
namespace {

bool HasRfc5280Form(const ASN1_TIME* time) {
  const int type = ASN1_STRING_type(time);
  const int digits = type == V_ASN1_UTCTIME ? 12 : type == V_ASN1_GENERALIZEDTIME ? 14 : 0;
  if (digits == 0 || ASN1_STRING_length(time) != digits + 1) return false;
  const unsigned char* text = ASN1_STRING_get0_data(time);
  return std::all_of(text, text + digits, [](unsigned char c) { return c >= '0' && c <= '9'; }) &&
         text[digits] == 'Z';
}

}  // namespace

std::optional<Instant> Rfc5280Time(const ASN1_TIME* time) {
  std::tm tm{};
  if (time == nullptr || !HasRfc5280Form(time) || ASN1_TIME_to_tm(time, &tm) != 1) return std::nullopt;
  // std::tm counts years from 1900 and months from 0: February 2020 arrives as 120 and 1.
  const CivilTime civil{static_cast<int64_t>(tm.tm_year) + 1900, tm.tm_mon + 1, tm.tm_mday,
                        tm.tm_hour, tm.tm_min, tm.tm_sec};
  return FromCivil(civil, 0, 0);
}

}  // namespace platform
