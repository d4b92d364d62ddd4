#include "signedinfo.h"

#include "vt/einvoice/names.h"

namespace vt::einvoice::detail {

std::string signed_info(const SignedInfoSpec& spec) {
  std::string si;
  si.reserve(700);
  si.append("<SignedInfo xmlns=\"").append(NS_DSIG).append("\"");
  for (const auto& [prefix, name] : spec.namespaces)
    si.append(" xmlns:").append(prefix).append("=\"").append(name).append("\"");
  si.append(">");
  si.append("<CanonicalizationMethod Algorithm=\"")
      .append(spec.canonicalization)
      .append("\"></CanonicalizationMethod>");
  si.append("<SignatureMethod Algorithm=\"").append(ALG_RSA_SHA1).append("\"></SignatureMethod>");
  si.append("<Reference URI=\"").append(spec.reference_uri).append("\">");
  if (!spec.transforms.empty()) {
    si.append("<Transforms>");
    for (const auto& t : spec.transforms) si.append("<Transform Algorithm=\"").append(t).append("\"></Transform>");
    si.append("</Transforms>");
  }
  si.append("<DigestMethod Algorithm=\"").append(ALG_SHA1).append("\"></DigestMethod>");
  si.append("<DigestValue>").append(spec.digest).append("</DigestValue></Reference></SignedInfo>");
  return si;
}

}  // namespace vt::einvoice::detail
