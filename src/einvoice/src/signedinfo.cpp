#include "signedinfo.h"

#include "vt/einvoice/names.h"

namespace vt::einvoice::detail {

std::string signed_info(const SignedInfoFields& fields) {
  std::string si;
  si.reserve(700);
  si.append("<SignedInfo xmlns=\"").append(NS_DSIG).append("\"");
  for (const auto& [prefix, name] : fields.namespaces)
    si.append(" xmlns:").append(prefix).append("=\"").append(name).append("\"");
  si.append(">");
  si.append("<CanonicalizationMethod Algorithm=\"")
      .append(fields.canonicalization)
      .append("\"></CanonicalizationMethod>");
  si.append("<SignatureMethod Algorithm=\"").append(ALG_RSA_SHA1).append("\"></SignatureMethod>");
  si.append("<Reference URI=\"").append(fields.reference_uri).append("\">");
  if (!fields.transforms.empty()) {
    si.append("<Transforms>");
    for (const auto& t : fields.transforms) si.append("<Transform Algorithm=\"").append(t).append("\"></Transform>");
    si.append("</Transforms>");
  }
  si.append("<DigestMethod Algorithm=\"").append(ALG_SHA1).append("\"></DigestMethod>");
  si.append("<DigestValue>").append(fields.digest).append("</DigestValue></Reference></SignedInfo>");
  return si;
}

}  // namespace vt::einvoice::detail
