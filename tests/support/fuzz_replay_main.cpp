// Replays a fuzzer's seed corpus (files or folders given as arguments) through
// its LLVMFuzzerTestOneInput, for builds without libFuzzer.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

static int replay(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  // The extra parentheses around the first iterator keep this from parsing as a function
  // declaration. An empty file gives a size of 0.
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  // The result is ignored: an input fails by ending the process, which also stops the replay.
  LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
  return 1;
}

int main(int argc, char** argv) {
  int n = 0;
  for (int i = 1; i < argc; ++i) {
    std::filesystem::path p(argv[i]);
    if (std::filesystem::is_directory(p)) {
      for (const auto& e : std::filesystem::recursive_directory_iterator(p))
        if (e.is_regular_file()) n += replay(e.path());
    } else if (std::filesystem::exists(p)) {
      n += replay(p);
    }
  }
  std::printf("replayed %d inputs\n", n);
  // Replaying nothing counts as failure, so a wrong path or empty folder cannot pass: three files
  // give 0, no arguments give 1.
  return n > 0 ? 0 : 1;
}
