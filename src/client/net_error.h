#pragma once

#include <gio/gio.h>

// The engine reports a failed load as a GError; pages and the error page
// speak the well-known negative network error codes instead.
namespace net_error {

constexpr int kFailed = -2;
constexpr int kAborted = -3;
constexpr int kConnectionRefused = -102;
constexpr int kNameNotResolved = -105;
constexpr int kTimedOut = -118;
constexpr int kCertCommonNameInvalid = -200;
constexpr int kCertDateInvalid = -201;
constexpr int kCertAuthorityInvalid = -202;
constexpr int kCertRevoked = -206;
constexpr int kCertInvalid = -207;
constexpr int kCertWeakSignatureAlgorithm = -208;

// The code of one certificate failure; with several problems the most
// serious one names it.
int FromCertificateFlags(GTlsCertificateFlags flags);

// The code of a failed load: `tls_flags` are the certificate's problems
// when the engine reported them for this load, else 0.
int FromLoadError(GQuark domain, int code, GTlsCertificateFlags tls_flags);

}  // namespace net_error
