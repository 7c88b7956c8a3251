#pragma once

// The well-known negative network error codes, in which pages and the error
// page learn why a load failed. Each engine maps its own errors onto them.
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

}  // namespace net_error
