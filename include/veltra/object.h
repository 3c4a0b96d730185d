// Our own small stand-in for the host class library's object model: the
// CObject base (virtual slots in the class library's order), the archive that
// serialises objects to a byte stream, and the file the archive writes to.
//
// Shared by the host and the driver: CPoint3 and CTransform are host types
// passed across the module boundary, so everything here is header-only and
// both modules compile the same layout.
//
// Byte order: an archive always writes little-endian, whatever the machine.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

class CArchive;
class CDumpContext;
struct CRuntimeClass;

// Thrown by an archive used in the wrong mode or reading past its end.
class CArchiveException {
 public:
  enum Cause { kNone = 0, kBadMode = 1, kEndOfFile = 2, kWriteFailed = 3 };
  explicit CArchiveException(Cause cause) : cause_(cause) {}
  Cause cause() const { return cause_; }

 private:
  Cause cause_;
};

class CObject {
 public:
  // Slot order is the class library's: run-time class, destructor,
  // Serialize, then the two diagnostic operations (which do nothing).
  virtual CRuntimeClass* GetRuntimeClass() const { return nullptr; }
  virtual ~CObject() = default;
  virtual void Serialize(CArchive&) {}
  virtual void AssertValid() const {}
  virtual void Dump(CDumpContext&) const {}

 protected:
  CObject() = default;
  CObject(const CObject&) = default;
  CObject& operator=(const CObject&) = default;
};

// A byte sink an archive may write to. The alignment-file writer gives the
// archive an open platform file through this interface.
class CArchiveSink {
 public:
  virtual ~CArchiveSink() = default;
  // Returns false when the bytes could not be written.
  virtual bool write(const void* data, std::size_t size) = 0;
};

// A store-or-load archive over an in-memory buffer (load) or a sink (store).
class CArchive {
 public:
  enum Mode { store = 0, load = 1 };

  // Store mode into a sink, or into the archive's own buffer when sink is null.
  explicit CArchive(CArchiveSink* sink) : mode_(store), sink_(sink) {}
  // Load mode from bytes.
  CArchive(const void* data, std::size_t size)
      : mode_(load),
        buffer_(static_cast<const unsigned char*>(data),
                static_cast<const unsigned char*>(data) + size) {}

  bool IsStoring() const { return mode_ == store; }
  bool IsLoading() const { return mode_ == load; }

  // Bytes stored so far when the archive has no sink.
  const std::vector<unsigned char>& stored() const { return buffer_; }

  void Write(const void* data, std::size_t size) {
    if (mode_ != store) throw CArchiveException(CArchiveException::kBadMode);
    if (sink_ != nullptr) {
      if (!sink_->write(data, size)) throw CArchiveException(CArchiveException::kWriteFailed);
    } else {
      const auto* p = static_cast<const unsigned char*>(data);
      buffer_.insert(buffer_.end(), p, p + size);
    }
  }

  void Read(void* data, std::size_t size) {
    if (mode_ != load) throw CArchiveException(CArchiveException::kBadMode);
    if (buffer_.size() - read_pos_ < size) throw CArchiveException(CArchiveException::kEndOfFile);
    std::memcpy(data, buffer_.data() + read_pos_, size);
    read_pos_ += size;
  }

  CArchive& operator<<(double v) { return put_le(&v, sizeof v); }
  CArchive& operator<<(int32_t v) { return put_le(&v, sizeof v); }
  CArchive& operator<<(uint32_t v) { return put_le(&v, sizeof v); }
  CArchive& operator<<(uint16_t v) { return put_le(&v, sizeof v); }
  CArchive& operator<<(uint8_t v) { return put_le(&v, sizeof v); }
  CArchive& operator>>(double& v) { return get_le(&v, sizeof v); }
  CArchive& operator>>(int32_t& v) { return get_le(&v, sizeof v); }
  CArchive& operator>>(uint32_t& v) { return get_le(&v, sizeof v); }

  // A wide string in the class library's archive form: byte 0xFF, 16-bit
  // 0xFFFE (wide marker), then the length (one byte below 0xFF, else 0xFF
  // followed by a 16-bit length, else 0xFFFF and a 32-bit length), then the
  // UTF-16LE code units.
  CArchive& operator<<(const std::wstring& s) {
    *this << static_cast<uint8_t>(0xFF) << static_cast<uint16_t>(0xFFFE);
    const std::size_t n = s.size();
    if (n < 0xFF) {
      *this << static_cast<uint8_t>(n);
    } else if (n < 0xFFFE) {
      *this << static_cast<uint8_t>(0xFF) << static_cast<uint16_t>(n);
    } else {
      *this << static_cast<uint8_t>(0xFF) << static_cast<uint16_t>(0xFFFF)
            << static_cast<uint32_t>(n);
    }
    for (wchar_t c : s) *this << static_cast<uint16_t>(c & 0xFFFF);
    return *this;
  }

 private:
  static bool little_endian() {
    const uint16_t probe = 1;
    unsigned char first;
    std::memcpy(&first, &probe, 1);
    return first == 1;
  }
  CArchive& put_le(const void* v, std::size_t size) {
    unsigned char bytes[8];
    std::memcpy(bytes, v, size);
    if (!little_endian())
      for (std::size_t i = 0; i < size / 2; ++i) std::swap(bytes[i], bytes[size - 1 - i]);
    Write(bytes, size);
    return *this;
  }
  CArchive& get_le(void* v, std::size_t size) {
    unsigned char bytes[8];
    Read(bytes, size);
    if (!little_endian())
      for (std::size_t i = 0; i < size / 2; ++i) std::swap(bytes[i], bytes[size - 1 - i]);
    std::memcpy(v, bytes, size);
    return *this;
  }

  Mode mode_;
  CArchiveSink* sink_ = nullptr;
  std::vector<unsigned char> buffer_;
  std::size_t read_pos_ = 0;
};
