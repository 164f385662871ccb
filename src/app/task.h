#pragma once
// A search as the window showed it when the user added it as a task or
// pressed 采集公司①. It is made once, from the boxes; its task row shows and
// keeps it, and the run that runs it captures it whole and builds every
// address from it.

#include <string>

#include "net/site.h"

namespace app {

struct Task {
  net::SearchCriteria criteria;
  std::string name;  // the keyword as typed, "-", the city box's text
};

// The name of a task searching keyword in the region the city box shows.
inline std::string taskName(const std::string& keyword, const std::string& cityShown) {
  return keyword + "-" + cityShown;
}

}  // namespace app
