/*
 * Holds the process's one browser profile, copied in and read by reference.
 */
#include "client/browser_profile.h"

namespace {
BrowserProfile g_profile;
}  // namespace

void SetBrowserProfile(const BrowserProfile& profile) { g_profile = profile; }

const BrowserProfile& GetBrowserProfile() { return g_profile; }
