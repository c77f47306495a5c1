// Bytes this process has read so far, by every thread and every call that
// reads (read, pread, ...): -1 when the system does not tell.
#pragma once

#include <fstream>
#include <string>

inline long long BytesReadByProcess() {
  std::ifstream io("/proc/self/io");
  for (std::string line; std::getline(io, line);)
    if (line.rfind("rchar:", 0) == 0) return std::stoll(line.substr(6));
  return -1;
}
