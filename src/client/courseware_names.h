#pragma once

#include <string>

// Whether a page's folder or file name could reach outside the courseware
// cache: it begins with "/" or has a ".." segment, with "/" and backslash
// both separating segments (creatDir treats a backslash as a separator).
bool IsRefusedCoursewareName(const std::string& name);
