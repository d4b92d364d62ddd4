// The SignedInfo element of the enveloped document signatures and of the
// web-service requests' WS-Security signature, written once.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace vt::einvoice::detail {

struct SignedInfoFields {
  // Namespace declarations that the canonical form carries besides the
  // signature's own default namespace (prefix, name), in document order.
  std::vector<std::pair<std::string, std::string>> namespaces;
  std::string canonicalization;         // the CanonicalizationMethod algorithm
  std::string reference_uri;            // "" for the enclosing document, "#Id" for an element
  std::vector<std::string> transforms;  // Transform algorithms, in order (none: no Transforms element)
  std::string digest;                   // base64 of the reference's SHA-1 digest
};

// The SignedInfo in canonical form, the bytes that are signed: signature
// method RSA-SHA1, one reference digested with SHA-1.  Every part is one of
// the published algorithm names, a fixed reference or base64 text, so
// nothing needs escaping.
std::string signed_info(const SignedInfoFields& fields);

}  // namespace vt::einvoice::detail
