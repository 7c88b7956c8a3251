#pragma once

#include <sys/stat.h>

#include <string>
#include <string_view>

namespace coursehost {

// Validators of one file version. Courseware is replaced in place when an
// archive is unpacked again, so the browser must revalidate every time
// ("Cache-Control: no-cache") and these tell it whether its copy is current.
struct Validators {
  std::string etag;           // strong, from size and modification time
  std::string last_modified;  // HTTP-date
};

Validators ValidatorsFor(const struct stat& info);

// If-None-Match (weak comparison, "*" or a list) wins over If-Modified-Since,
// which must repeat Last-Modified exactly. Absent headers are nullptr.
bool IsNotModified(const Validators& current, const char* if_none_match,
                   const char* if_modified_since);

// A Range is honoured only when If-Range is absent or still names this
// version (strong comparison, or the exact Last-Modified date).
bool RangeStillValid(const Validators& current, const char* if_range);

}  // namespace coursehost
