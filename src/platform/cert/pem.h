// Finding the first PEM block (RFC 7468 textual encoding) in a text and decoding its base64 body.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The decoded bytes of the first complete, well-formed PEM block in `content`, whatever its
// label; nullopt when there is none. Text before, between and after blocks is ignored, and a
// malformed block (no END line, a different label at END, bad base64) is skipped.
std::optional<std::string> FirstPemBlock(std::string_view content);

// The same for the first complete, well-formed block labelled `label` ("X509 CRL"): blocks with
// any other label are passed over like text.
std::optional<std::string> FirstPemBlockLabelled(std::string_view content, std::string_view label);

// Strict base64 (RFC 4648 alphabet, padding required, '=' only at the end); spaces, tabs, CR and
// LF anywhere are ignored. nullopt on any other character or a bad length.
std::optional<std::string> DecodeBase64(std::string_view text);

}  // namespace platform
