#pragma once

#include <gio/gio.h>

#include "client/net_error.h"

// WebKit reports a failed load as a GError; the client takes the network
// error code instead.
namespace net_error {

// The code of one certificate failure; with several problems the most
// serious one names it.
int FromCertificateFlags(GTlsCertificateFlags flags);

// The code of a failed load: `tls_flags` are the certificate's problems
// when the engine reported them for this load, else 0.
int FromLoadError(GQuark domain, int code, GTlsCertificateFlags tls_flags);

}  // namespace net_error
