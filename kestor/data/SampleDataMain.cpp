// kestor-sample-data DIR: fills DIR with sample shop tables and the
// utility's own tables, or completes a DIR filled earlier (see SampleData.h).

#include <cstdio>

#include "kestor/data/SampleData.h"
#include "platform/FileSystem.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: kestor-sample-data DIR\n");
    return 2;
  }
  auto fs = platform::makeRealFileSystem();
  auto written = kestor::data::makeSampleData(*fs, argv[1]);
  if (!written) {
    std::fprintf(stderr, "kestor-sample-data: %s: %s (error %d)\n", argv[1],
                 written.status().text().c_str(), written.code());
    return 1;
  }
  if (written->empty()) {
    std::printf("%s is complete; nothing written\n", argv[1]);
    return 0;
  }
  for (const std::string& name : *written) std::printf("wrote %s\n", name.c_str());
  return 0;
}
