/*
 * Lays out lines of glyph outlines and paints them, either into one picture or into separate
 * bitmaps for glyphs with ink. TVectorText asks its subclass for glyph metrics and paths, corrects
 * the metrics from the outlines and caches them; ComputeLayout turns them into line rectangles and
 * overhangs. TTextProducer sizes the canvas from that layout, moves each line into place and draws
 * through a transform that reads the shared members Scale and Origin, so both must be set before a
 * path is drawn. OnProgress can stop the work, and the flag it sets lasts until the next
 * BeginRendering.
 */
#include "text/kvTextProducer2.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "foundation/kxExceptions.h"
#include "imaging/kvPixelFormat.h"

namespace app {

namespace {

// Layout arithmetic runs in 64 bits and saturates: outlines and metrics of a stored text may
// hold any values, and a size no bitmap can have is refused before painting.
constexpr double Far = 1099511627776.0;  // 2^40

// Clamps before the cast, because converting a double outside the int64_t range is undefined; NaN
// would pass through the clamp, so it is caught first. The limit also leaves room to add several
// results without overflow.
int64_t Whole(double X) {
  if (std::isnan(X)) return 0;
  return static_cast<int64_t>(std::clamp(X, -Far, Far));
}
int64_t CeilW(double X) { return Whole(std::ceil(X)); }
int64_t FloorW(double X) { return Whole(std::floor(X)); }
// To the nearest whole number, halves to even.
int64_t NearestW(double X) { return Whole(std::nearbyint(X)); }
int32_t Narrow(int64_t V) { return static_cast<int32_t>(std::clamp<int64_t>(V, INT32_MIN, INT32_MAX)); }
// A line box moved by DX, DY: its edges may already sit at the integer limits.
void MoveSaturated(TRect& R, int64_t DX, int64_t DY) {
  R = TRect{Narrow(R.Left + DX), Narrow(R.Top + DY), Narrow(R.Right + DX), Narrow(R.Bottom + DY)};
}

// Takes the metrics A, B, C, ascent, descent and height from the outline's extremes; the
// advance and pen position stay as measured. A is the whole pixel at or left of the ink (not the
// ink truncated towards zero), so that ink reaching left of the pen keeps its last fraction of a
// pixel inside the room the layout gives it, at every scale.
void CorrectFromOutline(TGlyphInfo& Info, const TPath& Path) {
  const int32_t N = std::min(Path.Count, static_cast<int32_t>(Path.Points.size()));
  if (N <= 0) return;
  double MinX = Path.Points[0].X, MaxX = MinX, MinY = Path.Points[0].Y, MaxY = MinY;
  for (int32_t I = 1; I < N; ++I) {
    const TPathItem& P = Path.Points[size_t(I)];
    MinX = std::min<double>(MinX, P.X);
    MaxX = std::max<double>(MaxX, P.X);
    MinY = std::min<double>(MinY, P.Y);
    MaxY = std::max<double>(MaxY, P.Y);
  }
  // Ink from -0.3 to 7.2 with an advance of 8 gives A = -1, B = 9 and C = 0, so the three still
  // add up to the advance.
  const int64_t A = FloorW(MinX), Right = CeilW(MaxX);
  Info.A = Narrow(A);
  Info.B = Narrow(Right - Info.A);
  Info.C = Narrow(int64_t(Info.Advance) - Right);
  // Y grows downwards, so a MinY of -12.4 asks for an ascent of 13. Ascent and descent can grow
  // here but not fall below the measured values.
  Info.Ascent = std::max(Info.Ascent, Narrow(CeilW(-MinY)));
  Info.Descent = std::max(Info.Descent, Narrow(CeilW(MaxY)));
  Info.Height = Narrow(int64_t(Info.Ascent) + Info.Descent);
}

// The rendering's pixel size before the minimum of 1.
void RenderingSize(const TVectorLayout& L, const TOutlineMetrics& M, double Scale, int64_t& Width, int64_t& Height) {
  const int64_t W = NearestW(L.Size.X), H = NearestW(L.Size.Y);
  // The 2 is one spare pixel on each side; the + 1 in PlaceLine steps over the left and top ones.
  // A layout 100 wide with MaxLeft 1.5 and no right overhang gives 100 + 2 + 0 + 2 = 104.
  Width = W + CeilW(L.MaxLeft) + CeilW(L.MaxRight) + 2;
  Height = H + CeilW(L.MaxAscent - M.Ascent * Scale) + CeilW(L.MaxDescent - M.Descent * Scale) + 2;
}

// A rectangle of font pixels as a closed four-point path.
TPath BarPath(float Left, float Top, float Right, float Bottom) {
  TPath P;
  PathAddPoint(P, Left, Top, pk_MoveTo);
  PathAddPoint(P, Right, Top, pk_LineTo);
  PathAddPoint(P, Right, Bottom, pk_LineTo);
  PathAddPoint(P, Left, Bottom, pk_LineTo);
  return P;
}

}  // namespace

TFontParams DefaultFontParams() {
  return MakeFontParams(u"Arial", 72, 0, MakeFColor(0, 0, 0), MakeFColor(255, 255, 255), true);
}

// ---------------------------------------------------------------------------------------------
// TVectorText

void TVectorText::Dispose() {
  ClearGlyphs();
  inherited::Dispose();
}

// Makes the glyph record on first request and returns null for an index out of range. GlyphLines
// owns the record, so the pointer is good until ClearGlyphs. When paths are not kept, the outline
// passes through the shared FGlyphPath and overwrites what an earlier GlyphPath call returned a
// reference to.
TGlyphInfoEx* TVectorText::GetGlyph(int32_t Line, int32_t Glyph) {
  if (Line < 0 || Line >= LineCount || Glyph < 0) return nullptr;
  const int32_t Count = LineGlyphCount(Line);
  if (Glyph >= Count) return nullptr;
  if (static_cast<int32_t>(GlyphLines.size()) < LineCount) GlyphLines.resize(size_t(LineCount));
  TGlyphInfoLine& Glyphs = GlyphLines[size_t(Line)];
  if (static_cast<int32_t>(Glyphs.size()) < Count) Glyphs.resize(size_t(Count));
  RefPtr<TGlyphInfoEx>& G = Glyphs[size_t(Glyph)];
  if (!G) {
    RefPtr<TGlyphInfoEx> Made = New<TGlyphInfoEx>();
    LineGlyphInfo(Line, Glyph, Made->Info);
    if (KeepsGlyphPaths()) {
      LineGlyphPath(Line, Glyph, Made->Path);
      CorrectFromOutline(Made->Info, Made->Path);
    } else {
      LineGlyphPath(Line, Glyph, FGlyphPath);
      CorrectFromOutline(Made->Info, FGlyphPath);
    }
    // Stored only once complete: if fetching the outline throws, the slot stays empty and the next
    // call starts afresh.
    G = std::move(Made);
  }
  return G.Get();
}

// GetGlyph comes first, since it checks the indexes. Without kept paths the outline is fetched
// again here, and a later GetGlyph or GlyphPath call may overwrite it, so use the reference at
// once. An index out of range gives an empty path.
const TPath& TVectorText::GlyphPath(int32_t Line, int32_t Glyph) {
  TGlyphInfoEx* G = GetGlyph(Line, Glyph);
  if (G && KeepsGlyphPaths()) return G->Path;
  FGlyphPath = TPath();
  if (G) LineGlyphPath(Line, Glyph, FGlyphPath);
  return FGlyphPath;
}

void TVectorText::ClearGlyphs() { GlyphLines.clear(); }

void TVectorText::GetLineExtent(int32_t Line, TLineExtent& Extent) {
  Extent = TLineExtent();
  const int32_t Count = Line >= 0 && Line < LineCount ? LineGlyphCount(Line) : 0;
  if (Count <= 0) {
    Extent.Ascent = Metrics.Ascent;
    Extent.Descent = Metrics.Descent;
    Extent.Height = Narrow(int64_t(Extent.Ascent) + Extent.Descent);
    return;
  }
  int64_t Left = INT64_MAX, Right = INT64_MIN, PenStart = INT64_MAX, PenEnd = INT64_MIN;
  for (int32_t J = 0; J < Count; ++J) {
    const TGlyphInfo& G = GetGlyph(Line, J)->Info;
    // A, B and C can be negative, so all four edges compete for both extremes. One glyph with X 0,
    // A -2, B 10 and C 1 has the edges 0, -2, 8 and 9, giving InkLeft -2, InkWidth 11, RightSpace
    // 0 and Advance 9. As pen positions take part, InkLeft and RightSpace are 0 or negative, a
    // negative value being an overhang.
    const int64_t Edges[] = {G.X, int64_t(G.X) + G.A, int64_t(G.X) + G.A + G.B, int64_t(G.X) + G.A + G.B + G.C};
    for (int64_t E : Edges) {
      Left = std::min(Left, E);
      Right = std::max(Right, E);
    }
    PenStart = std::min<int64_t>(PenStart, G.X);
    PenEnd = std::max(PenEnd, Edges[3]);
    Extent.Ascent = std::max(Extent.Ascent, G.Ascent);
    Extent.Descent = std::max(Extent.Descent, G.Descent);
  }
  Extent.Advance = Narrow(PenEnd - PenStart);
  Extent.InkLeft = Narrow(Left - PenStart);
  Extent.InkWidth = Narrow(Right - Left);
  Extent.RightSpace = Narrow(PenEnd - Right);
  Extent.Height = Narrow(int64_t(Extent.Ascent) + Extent.Descent);
}

// Each rectangle is relative to its own line's baseline and each position is the line's top;
// PlaceLine later joins the two. Both spans must hold exactly LineCount entries. The maxima start
// from the font's ascent and descent, so RenderingSize adds room just for what glyphs need beyond
// them.
void TVectorText::ComputeLayout(double Scale, float Spacing, std::span<TRect> Rects, std::span<TFloatPoint> Positions,
                                TVectorLayout& Layout) {
  APP_ASSERT(static_cast<int64_t>(Rects.size()) == LineCount && static_cast<int64_t>(Positions.size()) == LineCount);
  const double FA = Metrics.Ascent, FD = Metrics.Descent;
  Layout = TVectorLayout();
  Layout.MaxAscent = FA * Scale;
  Layout.MaxDescent = FD * Scale;
  double Y = 0;
  for (int32_t I = 0; I < LineCount; ++I) {
    TLineExtent E;
    GetLineExtent(I, E);
    Rects[size_t(I)] = TRect{0, Narrow(FloorW(-FA * Scale)), Narrow(CeilW(E.Advance * Scale)), Narrow(CeilW(FD * Scale))};
    Layout.Size.X = std::max(Layout.Size.X, static_cast<float>(Rects[size_t(I)].Right));
    // Spacing is a percentage of half a line height and goes between lines, not after the last.
    // With FA + FD = 80, Scale 1 and Spacing 50, the second line starts at 80 + 20 = 100, and two
    // lines give a Size.Y of 180.
    if (I > 0) Y += Spacing * (FA + FD) * Scale / 200;
    Positions[size_t(I)] = TFloatPoint{0, static_cast<float>(Y)};
    Y += (FA + FD) * Scale;
    Layout.MaxLeft = std::max(Layout.MaxLeft, -double(E.InkLeft) * Scale);
    Layout.MaxRight = std::max(Layout.MaxRight, -double(E.RightSpace) * Scale);
    Layout.MaxAscent = std::max(Layout.MaxAscent, E.Ascent * Scale);
    Layout.MaxDescent = std::max(Layout.MaxDescent, E.Descent * Scale);
  }
  Layout.Size.Y = static_cast<float>(Y);
}

// Shares RenderingSize with BeginRendering, so the answer matches the canvas, except that a size
// below 1 is raised to 1 here and refused there.
TFloatPoint TVectorText::GetBitmapSize(double Scale, float Spacing) {
  std::vector<TRect> Rects(size_t(std::max(LineCount, 0)));
  std::vector<TFloatPoint> Positions(Rects.size());
  TVectorLayout L;
  ComputeLayout(Scale, Spacing, Rects, Positions, L);
  int64_t W = 0, H = 0;
  RenderingSize(L, Metrics, Scale, W, H);
  return TFloatPoint{static_cast<float>(std::max<int64_t>(W, 1)), static_cast<float>(std::max<int64_t>(H, 1))};
}

void TVectorText::GetTextRect(TFloatRect& Rect, double Scale, float Spacing) {
  std::vector<TRect> Rects(size_t(std::max(LineCount, 0)));
  std::vector<TFloatPoint> Positions(Rects.size());
  TVectorLayout L;
  ComputeLayout(Scale, Spacing, Rects, Positions, L);
  Rect.Left = static_cast<float>(L.MaxLeft);
  Rect.Top = static_cast<float>(CeilW(L.MaxAscent - Metrics.Ascent * Scale));
  Rect.Right = Rect.Left + std::max(1.0f, L.Size.X);
  Rect.Bottom = Rect.Top + std::max(1.0f, L.Size.Y);
}

double TVectorText::GetLineHeight(double Scale) const { return (double(Metrics.Ascent) + Metrics.Descent) * Scale; }

// Estimates the pixels that separate glyph pictures would cover. The box sums are taken at scale 1
// on the first call and kept, so another scale costs just the final formula.
double TVectorText::InkPixels(double Scale) {
  if (!FInkKnown) {
    FInk = TInkTotals();
    for (int32_t I = 0; I < LineCount; ++I)
      for (int32_t J = 0, Count = LineGlyphCount(I); J < Count; ++J) {
        const TGlyphInfoEx* G = GetGlyph(I, J);
        // A glyph without ink (a space) paints nothing and gives no picture of its own.
        if (!G || G->Info.B <= 0) continue;
        // A glyph's own picture holds its cell (pen to advance, ascent to descent) and its ink.
        // Metrics of a stored text may hold any values: a box is never less than nothing.
        const TGlyphInfo& M = G->Info;
        const double Left = std::min(0.0, double(M.A));
        const double Right = std::max({double(M.Advance), double(M.A) + M.B, 0.0});
        const double W = Right - Left, H = std::max(0.0, double(M.Height));
        FInk.Areas += W * H;
        FInk.Sides += W + H;
        FInk.Glyphs += 1;
      }
    FInkKnown = true;
  }
  // A box rounded out gains up to a pixel on each side.
  const double S = std::fabs(Scale);
  // The sum of (S * W + 2) * (S * H + 2) multiplied out: one box of 10 by 20 at scale 2 gives 800
  // + 120 + 4 = 924, which is 22 * 42.
  return S * S * FInk.Areas + 2 * S * FInk.Sides + 4 * FInk.Glyphs;
}

// ---------------------------------------------------------------------------------------------
// TSimpleVectorText

TTextElementEx* TSimpleVectorText::Element(int32_t Line) const {
  // Null also covers a text made without a vectorizer: it has a LineCount but no elements, and its
  // lines then count as empty.
  return Line >= 0 && Line < static_cast<int32_t>(Elements.size()) ? Elements[size_t(Line)].Get() : nullptr;
}

int32_t TSimpleVectorText::LineGlyphCount(int32_t Line) {
  TTextElementEx* E = Element(Line);
  return E ? E->GlyphCount() : 0;
}

void TSimpleVectorText::LineGlyphInfo(int32_t Line, int32_t Glyph, TGlyphInfo& Info) {
  Info = TGlyphInfo();
  if (TTextElementEx* E = Element(Line)) E->GetGlyphInfo(Glyph, Info);
}

void TSimpleVectorText::LineGlyphPath(int32_t Line, int32_t Glyph, TPath& Path) {
  Path = TPath();
  TTextElementEx* E = Element(Line);
  if (!E || !Vectorizer) return;
  TGlyphInfo Info;
  E->GetGlyphInfo(Glyph, Info);
  Vectorizer->GetGlyphPath(Info.ID, Path);
}

void TSimpleVectorText::Dispose() {
  Elements.clear();
  Vectorizer.Reset();
  inherited::Dispose();
}

RefPtr<TSimpleVectorText> CreateSimpleVectorText(const TFontParams& FontParams, std::span<const std::u16string> Lines) {
  RefPtr<TSimpleVectorText> Text = New<TSimpleVectorText>();
  Text->Vectorizer = CreateVectorizer();
  Text->LineCount = static_cast<int32_t>(Lines.size());
  if (!Text->Vectorizer) return Text;
  Text->Vectorizer->GetOutlineMetrics(Text->Metrics, FontParams);
  for (const std::u16string& Line : Lines) Text->Elements.push_back(Text->Vectorizer->CreateTextElement(FontParams, Line));
  return Text;
}

// ---------------------------------------------------------------------------------------------
// Glyph bitmaps

TTxtBmpItem::TTxtBmpItem(RefPtr<TBitmap> ABitmap) : Bitmap(std::move(ABitmap)) {
  if (Bitmap && ImageFromBitmap) Image = ImageFromBitmap(Bitmap, u"");
}

void TTxtBmpItem::Dispose() {
  Image.Reset();
  Bitmap.Reset();
  inherited::Dispose();
}

TTxtBmpItem* TxtBmpListItem(const TTxtBmpList& List, int32_t Index) {
  if (Index < 0 || Index >= List.Count || Index >= static_cast<int32_t>(List.Items.size())) return nullptr;
  return List.Items[size_t(Index)].Get();
}

int32_t TxtBmpListCount(const TTxtBmpList& List) { return List.Count; }

int32_t TxtBmpListAdd(TTxtBmpList& List, RefPtr<TTxtBmpItem> Item) {
  // Items.size() is the capacity and Count the number in use. The 17th item grows the list from 16
  // to 32 slots and gets index 16.
  if (List.Count >= static_cast<int32_t>(List.Items.size()))
    List.Items.resize(List.Items.empty() ? 16 : List.Items.size() * 2);
  List.Items[size_t(List.Count)] = std::move(Item);
  return List.Count++;
}

void TxtBmpListClear(TTxtBmpList& List) {
  List.Items.clear();
  List.Count = 0;
}

// ---------------------------------------------------------------------------------------------
// TTextProducer

struct TTextProducer::Placement {
  // One entry per line in both lists. PlaceLine adds the offset and alignment to a line's entries
  // in place, so it must run exactly once per line after Lay.
  std::vector<TRect> Rects;
  std::vector<TFloatPoint> Positions;
  TVectorLayout Layout;
  TFloatPoint Offset;
  double Scale = 0;
  double W = 0;  // the widest line cell, whole pixels
};

void TTextProducer::Dispose() {
  VectorText.Reset();
  // The callback is bound to this producer, so it is cleared before the raster is let go; another
  // holder of the raster could otherwise call into a disposed object.
  if (Raster) Raster->TransformProc = {};
  Raster.Reset();
  inherited::Dispose();
}

void TTextProducer::SetVectorText(RefPtr<TVectorText> Text) { VectorText = std::move(Text); }

RefPtr<TImage> TTextProducer::Render(uint32_t TextColor, uint32_t BackColor, double AScale) {
  return RenderEx(TextColor, BackColor, AScale, false, false, TFloatPoint{0, 0}, u"");
}

// Maps a font-pixel point to the canvas, with Origin as the glyph's pen on the baseline: at scale
// 0.5 and origin (10, 40), the point (8, -20) lands on (14, 30).
TFloatPoint TTextProducer::Transform(TRasterHelper*, const TFloatPoint& Point) {
  return TFloatPoint{Point.X * Scale + Origin.X, Point.Y * Scale + Origin.Y};
}

// Grows Bounds to whole pixels around the point but returns the point itself unclamped. Bounds
// must be reset before each glyph.
TFloatPoint TTextProducer::TrackingTransform(TRasterHelper* Helper, const TFloatPoint& Point) {
  const TFloatPoint P = Transform(Helper, Point);
  // Held where the painter holds points, so that the box stays within whole numbers.
  const double X = std::clamp<double>(P.X, -MaxPaintCoordinate, MaxPaintCoordinate);
  const double Y = std::clamp<double>(P.Y, -MaxPaintCoordinate, MaxPaintCoordinate);
  if (!std::isnan(X) && !std::isnan(Y)) {
    Bounds.MinX = std::min(Bounds.MinX, Narrow(FloorW(X)));
    Bounds.MinY = std::min(Bounds.MinY, Narrow(FloorW(Y)));
    Bounds.MaxX = std::max(Bounds.MaxX, Narrow(CeilW(X)));
    Bounds.MaxY = std::max(Bounds.MaxY, Narrow(CeilW(Y)));
  }
  return P;
}

// Asks OnProgress on each call and remembers a cancel, so a later callback that leaves Cancel
// false cannot take it back.
bool TTextProducer::Cancelled() {
  bool Cancel = false;
  if (OnProgress) OnProgress(this, Cancel);
  if (Cancel) FCancelled = true;
  return FCancelled;
}

void TTextProducer::Lay(Placement& P, double AScale, const TFloatPoint& Offset) {
  const int32_t Lines = std::max(VectorText->LineCount, 0);
  P.Rects.assign(size_t(Lines), TRect{});
  P.Positions.assign(size_t(Lines), TFloatPoint{});
  VectorText->ComputeLayout(AScale, LineSpacing, P.Rects, P.Positions, P.Layout);
  P.W = double(NearestW(P.Layout.Size.X));
  P.Offset = Offset;
  P.Scale = AScale;
  LineRects.Clear();
}

void TTextProducer::PlaceLines(double AScale, const TFloatPoint& Offset) {
  LineRects.Clear();
  if (!VectorText) return;
  Placement P;
  Lay(P, AScale, Offset);
  for (int32_t I = 0; I < VectorText->LineCount; ++I) PlaceLine(P, I);
}

bool TTextProducer::BeginRendering(Placement& P, uint32_t TextColor, double AScale, const TFloatPoint& Offset,
                                   bool Tracking) {
  FCancelled = false;
  if (!VectorText) return false;
  Lay(P, AScale, Offset);
  if (!Raster) Raster = New<TRasterHelper>();
  Raster->Color = TextColor;
  Raster->TransformProc = Tracking ? BindMethod<&TTextProducer::TrackingTransform>(this)
                                   : BindMethod<&TTextProducer::Transform>(this);
  int64_t Width = 0, Height = 0;
  RenderingSize(P.Layout, VectorText->Metrics, AScale, Width, Height);
  // Tests the 64-bit sizes before they are cast to 32 bits. A false return comes before
  // BeginPaintClear, so callers leave without EndPaint.
  if (Width < 1 || Height < 1 || Width > INT32_MAX || Height > INT32_MAX ||
      !IsPaintSizeValid(int32_t(Width), int32_t(Height)))
    return false;
  Raster->BeginPaintClear(int32_t(Width), int32_t(Height));
  Scale = static_cast<float>(AScale);
  return true;
}

void TTextProducer::PlaceLine(Placement& P, int32_t Line) {
  TFloatPoint& Pos = P.Positions[size_t(Line)];
  TRect& Rect = P.Rects[size_t(Line)];
  Pos.X += P.Offset.X + 1;
  Pos.Y += P.Offset.Y + 1;
  if (Alignment == 1)
    Pos.X = static_cast<float>(P.W * 0.5 + Pos.X - (double(Rect.Left) + Rect.Right) * 0.5);
  else if (Alignment == 2)
    Pos.X = static_cast<float>(P.W + Pos.X - Rect.Right);
  // Moves the baseline-relative rectangle to its place last, because the alignment needs its old
  // edges. MaxLeft and the ascent beyond the font's own are left out, though the glyph origins
  // include them.
  MoveSaturated(Rect, NearestW(Pos.X), NearestW(VectorText->Metrics.Ascent * P.Scale + Pos.Y));
  LineRects.Add(Rect);
}

// Needs a line that PlaceLine has already placed. Position counts upwards from the baseline, and
// both edges round to whole font pixels before scaling: position -7.4 and size 5 give the edges 7
// and 12.
void TTextProducer::FillLineBar(Placement& P, int32_t Line, float Position, float Size) {
  const TFloatPoint& Pos = P.Positions[size_t(Line)];
  Origin = TFloatPoint{static_cast<float>(Pos.X + P.Layout.MaxLeft), static_cast<float>(Pos.Y + P.Layout.MaxAscent)};
  TLineExtent E;
  VectorText->GetLineExtent(Line, E);
  const float Top = static_cast<float>(NearestW(-Position));
  const float Bottom = static_cast<float>(NearestW(double(-Position) + Size));
  Raster->DrawPath(BarPath(0, Top, static_cast<float>(int64_t(E.InkWidth) + E.RightSpace), Bottom), false);
}

// A cancel in the line loop stops after the current line, yet EndPaint still runs and the
// unfinished picture is returned without ApplyColors, so a non-null result does not prove
// completion. Null comes back when BeginRendering refuses or ImageFromBitmap is not set.
RefPtr<TImage> TTextProducer::RenderEx(uint32_t TextColor, uint32_t BackColor, double AScale, bool Underline,
                                       bool StrikeOut, const TFloatPoint& Offset, const std::u16string& Name) {
  Placement P;
  if (!BeginRendering(P, TextColor, AScale, Offset, false)) return nullptr;
  for (int32_t I = 0; I < VectorText->LineCount; ++I) {
    PlaceLine(P, I);
    const TFloatPoint& Pos = P.Positions[size_t(I)];
    const int32_t Count = VectorText->LineGlyphCount(I);
    for (int32_t J = 0; J < Count; ++J) {
      TGlyphInfoEx* G = VectorText->GetGlyph(I, J);
      if (!G) continue;
      Origin = TFloatPoint{static_cast<float>(Pos.X + P.Layout.MaxLeft + G->Info.X * AScale),
                           static_cast<float>(Pos.Y + P.Layout.MaxAscent)};
      Raster->DrawPath(VectorText->GlyphPath(I, J), false);
    }
    const TOutlineMetrics& M = VectorText->Metrics;
    if (Underline) FillLineBar(P, I, M.UnderlinePosition, M.UnderlineSize);
    if (StrikeOut) FillLineBar(P, I, M.StrikeoutPosition, M.StrikeoutSize);
    if (Cancelled()) break;
  }
  RefPtr<TDirectBitmap> Bitmap = Raster->EndPaint();
  if (!FCancelled) ApplyColors(Bitmap.Get(), TextColor, BackColor);
  return ImageFromBitmap ? ImageFromBitmap(Bitmap, Name) : nullptr;
}

// Cuts one glyph's picture out of the shared canvas right after it is drawn, so Origin and Bounds
// must still belong to this glyph. Sending the two cell corners through TrackingTransform widens
// Bounds, and the picture then holds the whole cell as well as the ink.
void TTextProducer::RenderGlyphItem(int32_t Line, int32_t Glyph, TGlyphInfoEx* G, uint32_t TextColor,
                                    uint32_t BackColor, TTxtBmpList& List, int32_t Word) {
  const TGlyphInfo& I = G->Info;
  const TFloatPoint TopLeft = TrackingTransform(Raster.Get(), TFloatPoint{0, static_cast<float>(-double(I.Ascent))});
  const TFloatPoint BottomRight = TrackingTransform(
      Raster.Get(), TFloatPoint{static_cast<float>(I.Advance), static_cast<float>(int64_t(I.Height) - I.Ascent)});
  const int64_t Width = int64_t(Bounds.MaxX) - Bounds.MinX, Height = int64_t(Bounds.MaxY) - Bounds.MinY;
  if (Width > INT32_MAX || Height > INT32_MAX || !IsPaintSizeValid(int32_t(Width), int32_t(Height))) return;
  TDirectBitmap* Canvas = Raster->Bitmap.Get();
  RefPtr<TDirectBitmap> B = New<TDirectBitmap>(int32_t(Width), int32_t(Height), PixelFormatA8R8G8B8);
  B->CopyRect(TRect{0, 0, int32_t(Width), int32_t(Height)}, Canvas, TPoint{Bounds.MinX, Bounds.MinY});
  ApplyColors(B.Get(), TextColor, BackColor);
  // Erases the glyph once copied, leaving the text colour at zero alpha; otherwise its ink would
  // show in the next picture wherever the two boxes overlap.
  Canvas->FillRect(TRect{Bounds.MinX, Bounds.MinY, Bounds.MaxX, Bounds.MaxY}, TextColor & 0x00FFFFFFu);
  RefPtr<TTxtBmpItem> Item = New<TTxtBmpItem>(std::move(B));
  Item->Position = TPoint{Bounds.MinX, Bounds.MinY};
  Item->CellTopLeft = TopLeft;
  Item->CellBottomRight = BottomRight;
  Item->Line = Line;
  Item->Word = Word;
  Item->Glyph = Glyph;
  TxtBmpListAdd(List, std::move(Item));
}

void TTextProducer::RenderGlyphBitmaps(uint32_t TextColor, uint32_t BackColor, double AScale, bool, bool,
                                       const TFloatPoint& Offset, TTxtBmpList& List) {
  Placement P;
  if (!BeginRendering(P, TextColor, AScale, Offset, true)) return;
  // Places all lines before painting, so LineRects is complete even when a cancel ends the glyph
  // loop early.
  for (int32_t I = 0; I < VectorText->LineCount; ++I) PlaceLine(P, I);
  int32_t Word = 0;
  for (int32_t I = 0; I < VectorText->LineCount && !FCancelled; ++I) {
    const TFloatPoint& Pos = P.Positions[size_t(I)];
    const int32_t Count = VectorText->LineGlyphCount(I);
    bool AfterInk = false;  // the glyph before produced an item
    for (int32_t J = 0; J < Count && !FCancelled; ++J) {
      TGlyphInfoEx* G = VectorText->GetGlyph(I, J);
      if (!G) continue;
      // Starts inverted, so the first tracked point sets all four edges, and a box still inverted
      // after drawing marks a glyph without ink.
      Bounds = TPixelBounds{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
      Origin = TFloatPoint{static_cast<float>(Pos.X + P.Layout.MaxLeft + G->Info.X * AScale),
                           static_cast<float>(Pos.Y + P.Layout.MaxAscent)};
      if (const TPath& Outline = VectorText->GlyphPath(I, J); Outline.Count > 2) Raster->DrawPath(Outline, false);
      if (Bounds.MinX <= Bounds.MaxX && Bounds.MinY <= Bounds.MaxY) {
        RenderGlyphItem(I, J, G, TextColor, BackColor, List, Word);
        AfterInk = true;
      } else if (AfterInk) {
        // For a line "ab cd" and then a line "e", a and b get word 0, the space moves to 1 for c
        // and d, and the line end moves to 2 for e. AfterInk makes a run of blanks count once; a
        // blank at a line's end makes the numbers skip one.
        ++Word;
        AfterInk = false;
      }
    }
    ++Word;
    if (!FCancelled) Cancelled();
  }
  // Closes the painting begun in BeginRendering; its bitmap is dropped, as the items hold their
  // own copies.
  Raster->EndPaint();
}

// Puts the picture over BackColor in place. When BackColor is the text colour at zero alpha, the
// pixels stay as painted, transparency included. A cancel returns between rows and leaves the
// lower rows uncoloured.
void TTextProducer::ApplyColors(TDirectBitmap* Bitmap, uint32_t TextColor, uint32_t BackColor) {
  if (BackColor == (TextColor & 0x00FFFFFFu)) return;
  for (int32_t Y = 0; Y < Bitmap->Height; ++Y) {
    uint32_t* Row = Bitmap->Rows32(Y);
    for (int32_t X = 0; X < Bitmap->Width; ++X) {
      const uint32_t Alpha = Row[X] >> 24;
      if (Alpha == 255) continue;
      if (Alpha == 0) {
        Row[X] = BackColor;
        continue;
      }
      uint32_t Over = BackColor;
      BlendColorAOver(Over, Row[X]);
      Row[X] = Over;
    }
    if (Cancelled()) return;
  }
}

}  // namespace app
