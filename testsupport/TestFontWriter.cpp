/*
 * Makes font data in memory for tests: a TrueType font from outlines, a Windows bitmap font with
 * block glyphs, and the stream form of a glyph cache. MakeTestFont collects glyph data, offsets
 * and widths in one pass, which also yields the bounds and maxima that the header tables need. It
 * then lays the tables out behind a directory and patches the whole-file checksum last. Table
 * writes big-endian numbers for TrueType, while the bitmap font has its own little-endian writers.
 */
#include "testsupport/TestFontWriter.h"

#include <algorithm>
#include <bit>

#include "foundation/kvStream.h"
#include "text/kvGlyphCache.h"

namespace app::testsupport {

namespace {

// Big-endian table bytes.
class Table {
public:
  TBytes Data;
  void U8(uint8_t V) { Data.push_back(V); }
  void U16(uint32_t V) {
    U8(uint8_t(V >> 8));
    U8(uint8_t(V));
  }
  // Negative values go out in two's complement: -1 becomes FF FF.
  void I16(int32_t V) { U16(uint32_t(V) & 0xFFFFu); }
  void U32(uint32_t V) {
    U16(V >> 16);
    U16(V & 0xFFFFu);
  }
  void Zeros(size_t N) { Data.insert(Data.end(), N, 0); }
  void Tag(const char* T) {
    for (int I = 0; I < 4; ++I) U8(uint8_t(T[I]));
  }
  void Utf16BE(const std::u16string& S) {
    for (char16_t C : S) U16(C);
  }
  void Pad4() {
    while (Data.size() % 4 != 0) U8(0);
  }
};

// Adds the bytes as big-endian 32-bit words, wrapping at 2^32. A short last word is filled with
// zeros: 00 00 00 01 02 gives 1 + 0x02000000 = 0x02000001.
uint32_t Checksum(const TBytes& B) {
  uint32_t Sum = 0;
  for (size_t I = 0; I < B.size(); I += 4) {
    uint32_t W = 0;
    for (size_t K = 0; K < 4; ++K) W = (W << 8) | (I + K < B.size() ? B[I + K] : 0);
    Sum += W;
  }
  return Sum;
}

// Bounds that grow point by point. Empty marks a box without points, because 0 is a valid
// coordinate; such a box reads as zeros.
struct Box {
  int32_t XMin = 0, YMin = 0, XMax = 0, YMax = 0;
  bool Empty = true;
  void Add(int32_t X, int32_t Y) {
    if (Empty) {
      XMin = XMax = X;
      YMin = YMax = Y;
      Empty = false;
      return;
    }
    XMin = std::min(XMin, X);
    XMax = std::max(XMax, X);
    YMin = std::min(YMin, Y);
    YMax = std::max(YMax, Y);
  }
};

// Off-curve control points count too, so the box can be larger than the drawn curve.
Box GlyphBox(const TTestFontGlyph& G) {
  Box B;
  for (const auto& C : G.Contours)
    for (const TTestFontPoint& P : C) B.Add(P.X, P.Y);
  return B;
}

// A simple glyph: contour ends, no instructions, one flag per point, 16-bit coordinate deltas.
TBytes GlyphData(const TTestFontGlyph& G) {
  Table T;
  // A glyph without contours has no data at all; its two neighbouring offsets in "loca" are then
  // equal, which means blank.
  if (G.Contours.empty()) return {};
  const Box B = GlyphBox(G);
  T.I16(int32_t(G.Contours.size()));
  T.I16(B.XMin);
  T.I16(B.YMin);
  T.I16(B.XMax);
  T.I16(B.YMax);
  // The table wants the index of each contour's last point, hence the start at -1: contours of 4
  // and 3 points give 3 and 6.
  int32_t End = -1;
  for (const auto& C : G.Contours) {
    End += int32_t(C.size());
    T.U16(uint32_t(End));
  }
  T.U16(0);
  // Bit 0 marks a point on the curve. The other bits stay clear, which tells the reader that each
  // coordinate is a full 16-bit delta.
  for (const auto& C : G.Contours)
    for (const TTestFontPoint& P : C) T.U8(P.OnCurve ? 1 : 0);
  // Deltas run on across contours and start from 0: X values 100, 150, 100 are stored as 100, 50,
  // -50.
  int32_t Last = 0;
  for (const auto& C : G.Contours)
    for (const TTestFontPoint& P : C) {
      T.I16(P.X - Last);
      Last = P.X;
    }
  Last = 0;
  for (const auto& C : G.Contours)
    for (const TTestFontPoint& P : C) {
      T.I16(P.Y - Last);
      Last = P.Y;
    }
  T.Pad4();
  return T.Data;
}

// A format 4 map with one segment for each character.
TBytes CmapTable(const TTestFont& F) {
  struct Seg {
    uint32_t Char, Glyph;
  };
  std::vector<Seg> Segs;
  // Glyph numbers are one higher than the index here, because MakeTestFont puts the missing glyph
  // at 0.
  for (size_t I = 0; I < F.Glyphs.size(); ++I) Segs.push_back({F.Glyphs[I].Char, uint32_t(I + 1)});
  // Readers search the segments by character code, so they must ascend.
  std::sort(Segs.begin(), Segs.end(), [](const Seg& A, const Seg& B) { return A.Char < B.Char; });
  // The format requires a last segment that ends at 0xFFFF.
  Segs.push_back({0xFFFF, 0});
  const uint32_t N = uint32_t(Segs.size());
  Table Sub;
  Sub.U16(4);
  // Sixteen bytes of fixed fields and padding, plus four 16-bit values for each segment.
  Sub.U16(16 + 8 * N);
  Sub.U16(0);
  Sub.U16(2 * N);
  // Figures for a binary search: 5 segments give a range of 8 bytes, 2 steps and a remaining 2
  // bytes.
  Sub.U16(2 * std::bit_floor(N));
  Sub.U16(std::bit_width(N) - 1);
  Sub.U16(2 * N - 2 * std::bit_floor(N));
  for (const Seg& S : Segs) Sub.U16(S.Char);
  Sub.U16(0);
  for (const Seg& S : Segs) Sub.U16(S.Char);
  // The delta is added to the character modulo 65536: for 'A' (65) as glyph 1 it is 0xFFC0, and 65
  // + 0xFFC0 wraps to 1. The closing segment's 1 turns 0xFFFF into glyph 0.
  for (const Seg& S : Segs) Sub.U16(S.Char == 0xFFFF ? 1 : (S.Glyph - S.Char) & 0xFFFFu);
  // A zero range offset means that the delta alone gives the glyph.
  for (size_t I = 0; I < Segs.size(); ++I) Sub.U16(0);
  Table T;
  // One subtable, for Windows with Unicode (3, 1). It starts at byte 12, after the 4-byte header
  // and the 8-byte record.
  T.U16(0);
  T.U16(1);
  T.U16(3);
  T.U16(1);
  T.U32(12);
  T.Data.insert(T.Data.end(), Sub.Data.begin(), Sub.Data.end());
  return T.Data;
}

std::u16string StyleName(const TTestFont& F) {
  if (F.Bold && F.Italic) return u"Bold Italic";
  if (F.Bold) return u"Bold";
  if (F.Italic) return u"Italic";
  return u"Regular";
}

TBytes NameTable(const TTestFont& F) {
  // A PostScript name may not contain spaces: "Test Sans" in bold italic becomes
  // "TestSans-BoldItalic".
  std::u16string PsName;
  for (char16_t C : F.Family + u"-" + StyleName(F))
    if (C != u' ') PsName += C;
  // Records must ascend by name ID, so keep this order when adding one.
  const std::pair<uint16_t, std::u16string> Names[] = {{1, F.Family},
                                                       {2, StyleName(F)},
                                                       {3, PsName},
                                                       {4, F.Family + u" " + StyleName(F)},
                                                       {6, PsName}};
  const uint32_t Count = uint32_t(std::size(Names));
  Table T, Strings;
  T.U16(0);
  T.U16(Count);
  // The strings start after the header and the records: 6 + 12 * 5 = 66.
  T.U16(6 + 12 * Count);
  for (const auto& [Id, Text] : Names) {
    T.U16(3);
    T.U16(1);
    T.U16(0x409);
    T.U16(Id);
    T.U16(uint32_t(Text.size() * 2));
    // The offset counts from the start of the strings, so it is taken before this text is
    // appended.
    T.U16(uint32_t(Strings.Data.size()));
    Strings.Utf16BE(Text);
  }
  T.Data.insert(T.Data.end(), Strings.Data.begin(), Strings.Data.end());
  return T.Data;
}

TBytes Os2Table(const TTestFont& F, const Box& All) {
  Table T;
  T.U16(3);
  T.I16(F.UnitsPerEm / 2);
  T.U16(F.Bold ? 700 : 400);
  T.U16(5);
  T.U16(0);
  for (int I = 0; I < 8; ++I) T.I16(F.UnitsPerEm / 5);  // sub- and superscript boxes
  T.I16(F.UnderlineThickness);
  T.I16(F.Ascent / 3);  // strike-out position
  T.I16(0);
  T.Zeros(10);
  T.U32(1);  // Basic Latin
  T.U32(0);
  T.U32(0);
  T.U32(0);
  T.Tag("QORT");
  // Bit 0 is italic, bit 5 bold and bit 6 regular. The style bits in "head" are set from the same
  // two flags and must agree.
  T.U16((F.Italic ? 0x01 : 0) | (F.Bold ? 0x20 : 0) | (!F.Bold && !F.Italic ? 0x40 : 0));
  uint32_t First = 0xFFFF, Last = 0;
  for (const TTestFontGlyph& G : F.Glyphs) {
    First = std::min<uint32_t>(First, G.Char);
    Last = std::max<uint32_t>(Last, G.Char);
  }
  // Without glyphs the starting values would give a range from 0xFFFF to 0.
  T.U16(F.Glyphs.empty() ? 0 : First);
  T.U16(F.Glyphs.empty() ? 0 : Last);
  T.I16(F.Ascent);
  // Descent is kept as a positive distance below the baseline. This field wants it negative, the
  // Windows descent further down wants it positive.
  T.I16(-F.Descent);
  T.I16(0);
  // The Windows limits grow to take in the tallest and deepest glyph, since text may be clipped to
  // them.
  T.U16(uint32_t(std::max<int32_t>(F.Ascent, All.YMax)));
  T.U16(uint32_t(std::max<int32_t>(F.Descent, -All.YMin)));
  T.U32(1);  // Latin 1
  T.U32(0);
  T.I16(F.Ascent / 2);
  T.I16(F.Ascent * 7 / 10);
  T.U16(0);
  T.U16(32);
  T.U16(1);
  return T.Data;
}

}  // namespace

TBytes MakeTestFont(const TTestFont& F) {
  std::vector<TTestFontGlyph> Glyphs;
  // Glyph 0 stands for missing characters; here it is blank and half an em wide.
  Glyphs.push_back(TTestFontGlyph{0, uint16_t(F.UnitsPerEm / 2), {}});
  Glyphs.insert(Glyphs.end(), F.Glyphs.begin(), F.Glyphs.end());
  const uint32_t NumGlyphs = uint32_t(Glyphs.size());

  Box All;
  uint32_t MaxPoints = 0, MaxContours = 0, MaxAdvance = 0;
  Table Glyf, Loca, Hmtx;
  for (const TTestFontGlyph& G : Glyphs) {
    // The offset is noted before the glyph's data is added. One more entry after the loop gives
    // the last glyph its end.
    Loca.U32(uint32_t(Glyf.Data.size()));
    const TBytes D = GlyphData(G);
    Glyf.Data.insert(Glyf.Data.end(), D.begin(), D.end());
    const Box B = GlyphBox(G);
    if (!B.Empty) {
      All.Add(B.XMin, B.YMin);
      All.Add(B.XMax, B.YMax);
    }
    uint32_t Points = 0;
    for (const auto& C : G.Contours) Points += uint32_t(C.size());
    MaxPoints = std::max(MaxPoints, Points);
    MaxContours = std::max(MaxContours, uint32_t(G.Contours.size()));
    MaxAdvance = std::max<uint32_t>(MaxAdvance, G.Advance);
    Hmtx.U16(G.Advance);
    Hmtx.I16(B.Empty ? 0 : B.XMin);
  }
  Loca.U32(uint32_t(Glyf.Data.size()));

  Table Head;
  Head.U32(0x00010000);
  Head.U32(0x00010000);
  Head.U32(0);  // checksum adjustment, set below
  Head.U32(0x5F0F3CF5);
  Head.U16(0x000B);
  Head.U16(F.UnitsPerEm);
  Head.Zeros(16);
  Head.I16(All.XMin);
  Head.I16(All.YMin);
  Head.I16(All.XMax);
  Head.I16(All.YMax);
  Head.U16((F.Bold ? 1 : 0) | (F.Italic ? 2 : 0));
  Head.U16(8);
  Head.I16(2);
  Head.I16(1);  // long loca offsets
  Head.I16(0);

  Table Hhea;
  Hhea.U32(0x00010000);
  Hhea.I16(F.Ascent);
  Hhea.I16(-F.Descent);
  Hhea.I16(0);
  Hhea.U16(MaxAdvance);
  Hhea.I16(All.XMin);
  Hhea.I16(0);
  Hhea.I16(All.XMax);
  // A slope of 1 up and 0 across is an upright caret.
  Hhea.I16(1);
  Hhea.I16(0);
  Hhea.I16(0);
  Hhea.Zeros(8);
  Hhea.I16(0);
  // As many metrics as glyphs, so each glyph has its own width and left bearing in "hmtx".
  Hhea.U16(NumGlyphs);

  Table Maxp;
  Maxp.U32(0x00010000);
  Maxp.U16(NumGlyphs);
  Maxp.U16(MaxPoints);
  Maxp.U16(MaxContours);
  Maxp.U16(0);
  Maxp.U16(0);
  Maxp.U16(2);
  Maxp.Zeros(16);

  Table Post;
  // Version 3 of this table carries no glyph names.
  Post.U32(0x00030000);
  Post.U32(F.Italic ? 0xFFF40000u : 0);  // -12 degrees
  Post.I16(F.UnderlinePosition);
  Post.I16(F.UnderlineThickness);
  Post.Zeros(20);

  struct Entry {
    const char* Tag;
    TBytes Data;
  };
  // The directory must be sorted by tag, and capitals come before small letters, so "OS/2" leads.
  std::vector<Entry> Tables = {{"OS/2", Os2Table(F, All)}, {"cmap", CmapTable(F)}, {"glyf", Glyf.Data},
                               {"head", Head.Data},        {"hhea", Hhea.Data},   {"hmtx", Hmtx.Data},
                               {"loca", Loca.Data},        {"maxp", Maxp.Data},   {"name", NameTable(F)},
                               {"post", Post.Data}};
  const uint32_t N = uint32_t(Tables.size());
  Table Font;
  Font.U32(0x00010000);
  Font.U16(N);
  // Ten tables give 128, 3 and 32 for the search fields.
  Font.U16(16 * std::bit_floor(N));
  Font.U16(std::bit_width(N) - 1);
  Font.U16(16 * N - 16 * std::bit_floor(N));
  // Table data starts after the 12-byte header and the 16-byte records, at 172 for ten tables.
  uint32_t Offset = 12 + 16 * N;
  size_t HeadOffset = 0;
  for (const Entry& E : Tables) {
    Font.Tag(E.Tag);
    Font.U32(Checksum(E.Data));
    Font.U32(Offset);
    Font.U32(uint32_t(E.Data.size()));
    if (std::string(E.Tag) == "head") HeadOffset = Offset;
    // Rounds up to a multiple of four just as Pad4 does below, while the record keeps the unpadded
    // length. The two must match, or later offsets would miss their tables.
    Offset += uint32_t((E.Data.size() + 3) / 4 * 4);
  }
  for (const Entry& E : Tables) {
    Font.Data.insert(Font.Data.end(), E.Data.begin(), E.Data.end());
    Font.Pad4();
  }
  // The sum is taken while the adjustment field is still zero. Writing the difference at byte 8 of
  // "head" brings the whole file's sum to 0xB1B0AFBA.
  const uint32_t Adjust = 0xB1B0AFBAu - Checksum(Font.Data);
  for (int I = 0; I < 4; ++I) Font.Data[HeadOffset + 8 + size_t(I)] = uint8_t(Adjust >> (24 - 8 * I));
  return Font.Data;
}

TBytes MakeTestBitmapFont(const std::string& Family, int32_t PixelHeight) {
  // HeaderSize must equal the bytes written before the character table, because the offsets below
  // are computed from it.
  constexpr int32_t First = 32, Last = 126, HeaderSize = 118;
  const int32_t Height = std::clamp(PixelHeight, 4, 255), Width = Height / 2;
  const int32_t Chars = Last - First + 2;  // and the sentinel entry
  const int32_t Columns = (Width + 7) / 8;
  const int32_t BitsOffset = HeaderSize + Chars * 4;
  const int32_t GlyphBytes = Columns * Height;
  const int32_t FaceOffset = BitsOffset + Chars * GlyphBytes;
  const int32_t Size = FaceOffset + int32_t(Family.size()) + 1;
  TBytes B;
  auto U8 = [&](uint32_t V) { B.push_back(uint8_t(V)); };
  auto U16 = [&](uint32_t V) { U8(V & 0xFF); U8(V >> 8); };  // little-endian, unlike TrueType
  auto U32 = [&](uint32_t V) { U16(V & 0xFFFF); U16(V >> 16); };
  U16(0x0200);
  U32(uint32_t(Size));
  B.resize(B.size() + 60, 0);  // copyright
  U16(0);                       // raster
  // Pixels to points at 96 dots per inch: 16 pixels are 12 points.
  U16(uint32_t(Height * 72 / 96));
  U16(96);
  U16(96);
  U16(uint32_t(Height * 4 / 5));  // ascent
  U16(0);
  U16(0);
  U8(0);
  U8(0);
  U8(0);
  U16(400);
  U8(0);  // ANSI
  U16(0);  // variable pitch: each character has its own width
  U16(uint32_t(Height));
  U8(0x21);  // swiss, variable pitch
  U16(uint32_t(Width));
  U16(uint32_t(Width));
  U8(First);
  U8(Last);
  U8(0);
  U8(0);
  U16(uint32_t(Columns));
  U32(0);
  U32(uint32_t(FaceOffset));
  U32(0);
  U32(uint32_t(BitsOffset));
  U8(0);
  for (int32_t C = 0; C < Chars; ++C) {
    U16(uint32_t(Width));
    U16(uint32_t(BitsOffset + C * GlyphBytes));
  }
  // The format stores a glyph by byte columns: the first eight pixels of each row from top to
  // bottom, then the next eight.
  for (int32_t C = 0; C < Chars; ++C)
    for (int32_t Col = 0; Col < Columns; ++Col)
      for (int32_t Row = 0; Row < Height; ++Row) {
        uint32_t Bits = 0;
        for (int32_t Bit = 0; Bit < 8; ++Bit) {
          const int32_t X = Col * 8 + Bit;
          // Character 0 is the space and stays blank; the others are blocks with a one-pixel
          // margin. At height 16 the width is 8, and rows 1 to 14 are 0x7E.
          const bool Ink = C != 0 && X >= 1 && X < Width - 1 && Row >= 1 && Row < Height - 1;
          if (Ink) Bits |= 0x80u >> Bit;
        }
        U8(Bits);
      }
  B.insert(B.end(), Family.begin(), Family.end());
  U8(0);
  return B;
}

// Fields have no tags, so a reader must take them in this order and with these sizes.
void WriteFontCache(TStream* Stream, TFontCache* Cache) {
  Stream->WriteDWord(uint32_t(Cache->Glyphs.size()));
  Stream->WriteDWord(uint32_t(Cache->FontName.size()));
  Stream->WriteUnicodeString(Cache->FontName);
  for (const RefPtr<TGlyphData>& G : Cache->Glyphs) {
    const TGlyphInfo& I = G->Info;
    Stream->WriteWord(I.ID.Index);
    Stream->WriteLongInt(I.A);
    Stream->WriteLongInt(I.B);
    Stream->WriteLongInt(I.C);
    Stream->WriteLongInt(I.Ascent);
    Stream->WriteLongInt(I.Descent);
    Stream->WriteSingle(I.ID.Size);
    // Count may differ from the number of stored points. The clamp keeps the loop inside the
    // vector and makes the written count match the points that follow.
    const int32_t Count = std::clamp<int32_t>(G->Path.Count, 0, int32_t(G->Path.Points.size()));
    Stream->WriteDWord(uint32_t(Count));
    for (int32_t P = 0; P < Count; ++P) {
      const TPathItem& Item = G->Path.Points[size_t(P)];
      Stream->WriteSingle(Item.X);
      Stream->WriteSingle(Item.Y);
      Stream->WriteLongInt(Item.Kind);
    }
  }
}

}  // namespace app::testsupport
