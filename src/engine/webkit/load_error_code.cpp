/*
 * Translates a failed load's GLib error into a net_error code. Domain and code are compared
 * together, since a code number has meaning only within its domain. Stopped loads are sorted out
 * first, a bad certificate is refined through its flags, and what matches nothing becomes kFailed.
 */
#include "engine/webkit/load_error_code.h"

#include <webkit2/webkit2.h>

namespace net_error {

// Several flags can be set at once and the first match wins: an expired certificate from an
// unknown authority gives kCertAuthorityInvalid, not kCertDateInvalid.
int FromCertificateFlags(GTlsCertificateFlags flags) {
  if (flags & G_TLS_CERTIFICATE_GENERIC_ERROR) return kCertInvalid;
  if (flags & G_TLS_CERTIFICATE_REVOKED) return kCertRevoked;
  if (flags & G_TLS_CERTIFICATE_UNKNOWN_CA) return kCertAuthorityInvalid;
  if (flags & G_TLS_CERTIFICATE_BAD_IDENTITY) return kCertCommonNameInvalid;
  if (flags & G_TLS_CERTIFICATE_INSECURE) return kCertWeakSignatureAlgorithm;
  if (flags & (G_TLS_CERTIFICATE_EXPIRED | G_TLS_CERTIFICATE_NOT_ACTIVATED)) return kCertDateInvalid;
  return kCertInvalid;
}

int FromLoadError(GQuark domain, int code, GTlsCertificateFlags tls_flags) {
  // Loads that were stopped rather than failed: a newer navigation, a
  // download, or the media engine taking the address over.
  if (domain == WEBKIT_NETWORK_ERROR && code == WEBKIT_NETWORK_ERROR_CANCELLED) return kAborted;
  if (domain == WEBKIT_POLICY_ERROR && code == WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE)
    return kAborted;
  if (domain == WEBKIT_PLUGIN_ERROR && code == WEBKIT_PLUGIN_ERROR_WILL_HANDLE_LOAD) return kAborted;

  if (domain == G_IO_ERROR) {
    switch (code) {
      case G_IO_ERROR_CANCELLED: return kAborted;
      case G_IO_ERROR_CONNECTION_REFUSED: return kConnectionRefused;
      case G_IO_ERROR_TIMED_OUT: return kTimedOut;
      default: return kFailed;
    }
  }
  if (domain == G_RESOLVER_ERROR && code == G_RESOLVER_ERROR_NOT_FOUND) return kNameNotResolved;
  // The flags count only for this error; other TLS errors fall through to kFailed.
  if (domain == G_TLS_ERROR && code == G_TLS_ERROR_BAD_CERTIFICATE) return FromCertificateFlags(tls_flags);
  return kFailed;
}

}  // namespace net_error
