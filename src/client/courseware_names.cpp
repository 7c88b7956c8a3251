/*
 * Checks a name segment by segment: "a\..\b" is refused, "a..b" passes.
 */
#include "client/courseware_names.h"

bool IsRefusedCoursewareName(const std::string& name) {
  if (!name.empty() && name.front() == '/') return true;
  size_t start = 0;
  for (;;) {
    const size_t end = name.find_first_of("/\\", start);
    const size_t length = (end == std::string::npos ? name.size() : end) - start;
    if (name.compare(start, length, "..") == 0) return true;
    if (end == std::string::npos) return false;
    // After a trailing separator this equals the name's size, which compare accepts.
    start = end + 1;
  }
}
