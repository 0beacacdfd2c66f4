// Text scanners: a cursor over a framework stream read through a 32 KB window, in ANSI,
// UTF-8 or UTF-16 (either byte order) chosen from the byte-order mark, that skips over or up
// to ASCII characters of a set and extracts text at any byte position. Decoding errors are
// reported by the answer and HasError / ErrorText, never raised.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/Lang.h"
#include "foundation/SysObj.h"
#include "foundation/kvStream.h"

namespace app {

class TTextScanner : public TRefObject {
  using inherited = TRefObject;

public:
  TStream* Stream = nullptr;  // holds a reference only when OwnsStream
  bool OwnsStream = false;
  int64_t DataStart = 0;
  bool AtEnd = true;
  bool HasError = false;
  std::u16string ErrorText;

  TTextScanner(TStream* AStream, bool AOwnsStream, int64_t ADataStart);

  virtual int64_t GetPosition() = 0;
  virtual void SetPosition(int64_t P) = 0;
  virtual void Reset() = 0;
  virtual bool SkipTo(const CharSet& Chars) = 0;
  virtual bool SkipWhile(const CharSet& Chars) = 0;
  virtual bool GetText(int64_t Position, int32_t ByteCount, std::u16string& S) = 0;
  virtual bool GetTextUtf8(int64_t Position, int32_t ByteCount, std::string& S);
  virtual char CurrentChar() = 0;
  virtual bool Skip(int32_t N);

protected:
  void Dispose() override;
  void SetError(const char16_t* Text);
};

class TBufferedScanner : public TTextScanner {
  using inherited = TTextScanner;

public:
  static constexpr int32_t WindowSize = 32768;
  int64_t BufferStart = 0;
  std::vector<uint8_t> Buffer;
  int32_t BufferSize = 0;
  int32_t BufferPos = 0;

  using TTextScanner::TTextScanner;

  int64_t GetPosition() override;
  void SetPosition(int64_t P) override;
  void Reset() override;
  bool GetText(int64_t Position, int32_t ByteCount, std::u16string& S) override;
  virtual bool Decode(const uint8_t* Buf, int32_t High, int32_t Start, int32_t Count, std::u16string& S) = 0;

protected:
  void Fill(int64_t P);
  // Moves the cursor N bytes on, refilling when it leaves the window; false at the end.
  bool Advance(int32_t N);
};

class TAnsiScanner : public TBufferedScanner {
  using inherited = TBufferedScanner;

public:
  using TBufferedScanner::TBufferedScanner;
  bool SkipTo(const CharSet& Chars) override;
  bool SkipWhile(const CharSet& Chars) override;
  char CurrentChar() override;
  bool Decode(const uint8_t* Buf, int32_t High, int32_t Start, int32_t Count, std::u16string& S) override;
};

class TUTF8Scanner : public TAnsiScanner {
  using inherited = TAnsiScanner;

public:
  using TAnsiScanner::TAnsiScanner;
  bool GetTextUtf8(int64_t Position, int32_t ByteCount, std::string& S) override;
  bool Decode(const uint8_t* Buf, int32_t High, int32_t Start, int32_t Count, std::u16string& S) override;
};

class TUTF16Scanner : public TBufferedScanner {
  using inherited = TBufferedScanner;

public:
  bool BigEndian = false;

  TUTF16Scanner(TStream* AStream, bool AOwnsStream, int64_t ADataStart, bool ABigEndian)
      : TBufferedScanner(AStream, AOwnsStream, ADataStart), BigEndian(ABigEndian) {}
  bool SkipTo(const CharSet& Chars) override;
  bool SkipWhile(const CharSet& Chars) override;
  char CurrentChar() override;
  bool Decode(const uint8_t* Buf, int32_t High, int32_t Start, int32_t Count, std::u16string& S) override;

private:
  // The unit at the cursor; false when less than a whole unit is left.
  bool Unit(uint16_t& U);
};

// Picks the scanner class from the byte-order mark; the scanner is positioned at its text.
RefPtr<TTextScanner> CreateTextScanner(TStream* Stream, bool OwnsStream);

using TCreateTextScannerHook = RefPtr<TTextScanner> (*)(TStream* Stream, bool OwnsStream);
// Installed at start-up with CreateTextScanner; a replacement may fall back to the previous one.
extern constinit TCreateTextScannerHook CreateTextScannerHook;

void Initialize_kvTextScanner2();

}  // namespace app
