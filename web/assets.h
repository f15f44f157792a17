// The pages, script and style sheet of the clerk's screen, built into the
// program from web/assets/ so that it needs nothing beside itself.
#pragma once
#include <cstddef>
#include <vector>

namespace web {

struct Asset {
  const char* path;  // as requested, e.g. "/app.js"; "/index.html" is also "/"
  const char* type;  // its content type
  const char* data;
  size_t size;
};

const std::vector<Asset>& assets();

}  // namespace web
