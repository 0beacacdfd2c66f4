// Test tool: icon DIBs, ".ico" and ".cur" files, group-icon resources and ".kvres" packs.
#include "testsupport/TestIconWriter.h"

namespace app::testsupport {

namespace {

// Keeps only the low 16 bits of V, low byte first; the casts drop anything higher.
void Put16(TBytes& B, uint32_t V) {
  B.push_back(uint8_t(V));
  B.push_back(uint8_t(V >> 8));
}

void Put32(TBytes& B, uint32_t V) {
  Put16(B, V & 0xFFFF);
  Put16(B, V >> 16);
}

// A given Count replaces the number of images in the header alone. With one image and Count 3 the
// header claims three, while one entry follows.
void PutDirectoryHeader(TBytes& B, uint16_t Reserved, uint16_t Type, std::optional<uint16_t> Count, size_t Images) {
  Put16(B, Reserved);
  Put16(B, Type);
  Put16(B, Count.value_or(uint16_t(Images)));
}

// Writes the 12 bytes that both directory kinds share. The caller must complete the entry, with a
// 32-bit offset (16 bytes in all) or a 16-bit id (14 bytes).
void PutDirectoryFields(TBytes& B, const TTestIconImage& I) {
  B.push_back(I.Width);
  B.push_back(I.Height);
  B.push_back(I.ColorCount);
  B.push_back(I.Reserved);
  Put16(B, I.Planes);
  Put16(B, I.BitCount);
  Put32(B, I.BytesInRes.value_or(uint32_t(I.Data.size())));
}

}  // namespace

TBytes MakeIconDib(int32_t Width, int32_t Height, uint32_t Argb) {
  TBytes B;
  Put32(B, 40);
  Put32(B, uint32_t(Width));
  // The height covers colour and mask rows together, so a 32 by 32 icon states 64 here.
  Put32(B, uint32_t(Height) * 2);
  Put16(B, 1);
  Put16(B, 32);
  Put32(B, 0);
  Put32(B, 0);
  Put32(B, 0);
  Put32(B, 0);
  Put32(B, 0);
  Put32(B, 0);
  // Low byte first, 0xAARRGGBB lands in the data as B, G, R, A. The count is 64-bit so that the
  // product cannot overflow.
  for (int64_t I = 0; I < int64_t(Width) * Height; ++I) Put32(B, Argb);
  // One bit per pixel, each row filled to a multiple of 4 bytes: width 32 takes 4 bytes, width 33
  // takes 8.
  const size_t MaskRow = size_t((Width + 31) / 32 * 4);
  B.insert(B.end(), MaskRow * size_t(Height), 0);
  return B;
}

TTestIconImage DibIconImage(int32_t Width, int32_t Height, uint32_t Argb, uint16_t Id) {
  TTestIconImage I;
  // A width or height of 256 becomes 0 in the cast, which is how the directory states that size.
  I.Width = uint8_t(Width);
  I.Height = uint8_t(Height);
  I.Data = MakeIconDib(Width, Height, Argb);
  I.Id = Id;
  return I;
}

TBytes MakeIcoFile(const TTestIcoSpec& Spec) {
  TBytes B;
  PutDirectoryHeader(B, Spec.Reserved, Spec.Type, Spec.Count, Spec.Images.size());
  uint32_t Offset = uint32_t(6 + 16 * Spec.Images.size());
  for (const TTestIconImage& I : Spec.Images) {
    PutDirectoryFields(B, I);
    Put32(B, I.ImageOffset.value_or(Offset));
    // Steps by the true data size even when BytesInRes or ImageOffset is overridden, so the
    // offsets of later images stay right. Two images of 100 bytes start at 38 and 138.
    Offset += uint32_t(I.Data.size());
  }
  for (const TTestIconImage& I : Spec.Images) B.insert(B.end(), I.Data.begin(), I.Data.end());
  return B;
}

TBytes MakeGroupIcon(const TTestGroupSpec& Spec) {
  TBytes B;
  PutDirectoryHeader(B, Spec.Reserved, Spec.Type, Spec.Count, Spec.Images.size());
  for (const TTestIconImage& I : Spec.Images) {
    PutDirectoryFields(B, I);
    Put16(B, I.Id);
  }
  B.insert(B.end(), Spec.Trailer.begin(), Spec.Trailer.end());
  return B;
}

// Names that already start with "_" are escaped too, which keeps keys distinct: "1" becomes "_1"
// and "_1" becomes "__1".
std::string EscapedPackKey(const std::string& Name) {
  if (!Name.empty() && ((Name[0] >= '0' && Name[0] <= '9') || Name[0] == '_')) return "_" + Name;
  return Name;
}

// Finds the section or appends it, so sections keep the order of first use. The reference holds
// only until the next new section, which may move the vector's elements.
TTestPackWriter::TSectionLines& TTestPackWriter::SectionOf(const std::string& Name) {
  for (TSectionLines& S : FSections)
    if (S.Name == Name) return S;
  FSections.push_back({Name, {}});
  return FSections.back();
}

// The offset is that of the length field, not of the data, and counts the six-byte signature: the
// first entry is at 6. Key is written as given, so the caller applies EscapedPackKey where it is
// needed.
int64_t TTestPackWriter::Add(const std::string& Section, const std::string& Key, const TBytes& Data) {
  const int64_t Offset = Size();
  Put32(FData, uint32_t(Data.size()));
  FData.insert(FData.end(), Data.begin(), Data.end());
  SectionOf(Section).Lines.push_back(Key + "=" + std::to_string(Offset));
  return Offset;
}

void TTestPackWriter::AddRaw(const TBytes& Bytes) { FData.insert(FData.end(), Bytes.begin(), Bytes.end()); }

void TTestPackWriter::AddIndexLine(const std::string& Section, const std::string& Line) {
  SectionOf(Section).Lines.push_back(Line);
}

std::string TTestPackWriter::IndexText() const {
  std::string T;
  for (const TSectionLines& S : FSections) {
    T += "[" + S.Name + "]\r\n";
    for (const std::string& L : S.Lines) T += L + "\r\n";
  }
  return T;
}

TBytes TTestPackWriter::Finish(std::optional<int32_t> IndexLength) const {
  // Works on a copy, so entries can still be added afterwards and the pack finished again.
  TBytes B = FData;
  const std::string T = IndexText();
  B.insert(B.end(), T.begin(), T.end());
  Put32(B, uint32_t(IndexLength.value_or(int32_t(T.size()))));
  return B;
}

}  // namespace app::testsupport
