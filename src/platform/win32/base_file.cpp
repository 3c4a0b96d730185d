// Files for writing on Windows: _wfsopen with other writers denied
// (_SH_DENYWR); the C runtime's text mode writes "\n" as CR LF.
#include <share.h>
#include <stdio.h>

#include "platform/file.h"

namespace platform {
namespace {

class StdioWriteFile : public WriteFile {
 public:
  explicit StdioWriteFile(FILE* file) : file_(file) {}
  ~StdioWriteFile() override { close(); }
  bool write(const void* data, std::size_t size) override {
    return file_ && std::fwrite(data, 1, size, file_) == size;
  }
  bool close() override {
    if (!file_) return true;
    bool ok = std::fclose(file_) == 0;
    file_ = nullptr;
    return ok;
  }

 private:
  FILE* file_;
};

}  // namespace

std::unique_ptr<WriteFile> open_write_file(const std::wstring& path, OpenMode mode) {
  const wchar_t* how = L"wt";
  int share = _SH_DENYWR;
  if (mode == OpenMode::kAppendText) how = L"at";
  if (mode == OpenMode::kReplaceBinary) {
    how = L"wb";
    share = _SH_DENYRW;
  }
  FILE* file = _wfsopen(path.c_str(), how, share);
  if (!file) return nullptr;
  return std::unique_ptr<WriteFile>(new StdioWriteFile(file));
}

}  // namespace platform
