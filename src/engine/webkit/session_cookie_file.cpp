/*
 * Turns a list of cookies into GVariant text and such text back into cookies. Compose and Parse
 * share one type string, so what one prints the other can read, and one table of same-site names
 * serves both directions. Neither touches the disk or keeps state between calls; the caller gets a
 * parsing failure as text in the result.
 */
#include "engine/webkit/session_cookie_file.h"

#include <array>
#include <utility>

namespace session_cookie_file {

namespace {

constexpr char kFileType[] = "a(ssssbbs)";
constexpr char kEntryType[] = "(ssssbbs)";

constexpr std::array<std::pair<SoupSameSitePolicy, const char*>, 3> kSameSite{{
    {SOUP_SAME_SITE_POLICY_NONE, "None"},
    {SOUP_SAME_SITE_POLICY_LAX, "Lax"},
    {SOUP_SAME_SITE_POLICY_STRICT, "Strict"},
}};

const char* SameSiteName(SoupSameSitePolicy policy) {
  for (const auto& [known, name] : kSameSite)
    if (known == policy) return name;
  return "Lax";
}

// A name that is not in the table becomes Lax instead of an error, so the rest of the cookie is
// kept.
SoupSameSitePolicy SameSitePolicy(std::string_view name) {
  for (const auto& [policy, known] : kSameSite)
    if (known == name) return policy;
  return SOUP_SAME_SITE_POLICY_LAX;
}

const char* OrEmpty(const char* text) { return text ? text : ""; }

}  // namespace

std::string Compose(const GList* cookies) {
  GVariantBuilder entries;
  g_variant_builder_init(&entries, G_VARIANT_TYPE(kFileType));
  for (const GList* item = cookies; item; item = item->next) {
    auto* cookie = static_cast<SoupCookie*>(item->data);
    if (soup_cookie_get_expires(cookie)) continue;
    g_variant_builder_add(&entries, kEntryType, OrEmpty(soup_cookie_get_name(cookie)),
                          OrEmpty(soup_cookie_get_value(cookie)), OrEmpty(soup_cookie_get_domain(cookie)),
                          OrEmpty(soup_cookie_get_path(cookie)), soup_cookie_get_secure(cookie),
                          soup_cookie_get_http_only(cookie), SameSiteName(soup_cookie_get_same_site_policy(cookie)));
  }
  // The builder's result is floating; sinking it gives us the one reference released below. The
  // text carries no type annotation: without session cookies it is "[]" and a newline, which Parse
  // can read because it names the type itself.
  GVariant* file = g_variant_ref_sink(g_variant_builder_end(&entries));
  gchar* text = g_variant_print(file, FALSE);
  std::string composed = std::string(text) + "\n";
  g_free(text);
  g_variant_unref(file);
  return composed;
}

Parsed Parse(std::string_view text) {
  Parsed parsed;
  // The parser takes UTF-8 only, and stops at a NUL.
  if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) {
    parsed.error = "not UTF-8 text";
    return parsed;
  }
  GError* error = nullptr;
  GVariant* file = g_variant_parse(G_VARIANT_TYPE(kFileType), text.data(), text.data() + text.size(), nullptr, &error);
  if (!file) {
    parsed.error = error->message;
    g_error_free(error);
    return parsed;
  }
  GVariantIter entries;
  g_variant_iter_init(&entries, file);
  // The strings point into `file` and are not copies, so skipping an entry leaves nothing to free,
  // and `file` must stay until the loop is done.
  const char *name, *value, *domain, *path, *same_site;
  gboolean secure, http_only;
  while (g_variant_iter_next(&entries, "(&s&s&s&sbb&s)", &name, &value, &domain, &path, &secure, &http_only,
                             &same_site)) {
    // A cookie needs a domain; the engine never hands out one without.
    if (!*domain) continue;
    // An age of -1 makes a cookie without an expiry, so the next Compose takes it up again.
    CookiePtr cookie(soup_cookie_new(name, value, domain, path, -1));
    soup_cookie_set_secure(cookie.get(), secure);
    soup_cookie_set_http_only(cookie.get(), http_only);
    soup_cookie_set_same_site_policy(cookie.get(), SameSitePolicy(same_site));
    parsed.cookies.push_back(std::move(cookie));
  }
  g_variant_unref(file);
  return parsed;
}

}  // namespace session_cookie_file
